// The wired PHY over MII: its registers, the link mode decoded from them, and the texts of
// the status pages (link status, the register dump).
#pragma once

#include <net/if.h>

#include <cstddef>
#include <cstdint>

constexpr int MII_REGISTERS = 32;

// Link modes.
enum MiiMode : int {
    MII_10_HALF = 0,
    MII_10_FULL = 1,
    MII_100_HALF = 2,
    MII_100_FULL = 3,
    MII_100_T4 = 4,
    MII_FLOW_CONTROL = 5,
    MII_1000_HALF = 6,
    MII_1000_FULL = 7,
    MII_UNKNOWN = 8,
    MII_NO_LINK = 9,
    MII_NEGOTIATING = 10,
};

// PHYs with their own speed and duplex registers.
constexpr uint32_t MII_PHY_07_0430 = 0x00070430;
constexpr uint32_t MII_PHY_4D_D070 = 0x004DD070;
constexpr uint32_t MII_PHY_20_60C0 = 0x002060C0;

struct MiiPhy {
    uint16_t registers[MII_REGISTERS]; // 0xFFFF where a read failed
    uint32_t phy_id;                   // register 2 << 16 | register 3 without its low 4 bits
    int address;
    int mode;
    int query_fd; // -1 outside a query
    bool full_duplex;
    bool forced; // the mode was not negotiated
    char interface[IFNAMSIZ];
};

// The wired PHY's record.
MiiPhy& mii_phy();

// Clears the record for the interface: address 0, mode unknown, no query socket.
void mii_phy_reset(const char* interface);

// One register of the wired PHY: its value, or 0 on failure.
int mii_read(int reg);
// Writes one register: 0, -1 when no socket could be opened, -2 when the request failed.
int mii_write(int reg, int value);

// Reads every register and decodes the link mode: returns it and stores the forced flag.
int mii_read_status(int* forced);

// Decodes the link mode from the registers: forced and full duplex go to the pointers.
// For the PHY 0x002060C0 speed_probe is called (it writes register 28 with 0x7000 and
// returns register 28, or -1 when that fails; nullptr counts as failing).
int mii_decode(const uint16_t registers[MII_REGISTERS], uint32_t phy_id, bool* forced,
               bool* full_duplex, int (*speed_probe)());

// 1 when the wired link counts as up (re-reading the registers first when asked).
int mii_link_ok(int reread);

// The link speed in bit/s for the status agents (0 without link or for other network
// types than 1, 2, 5 and 7).
uint32_t mii_link_speed();

// The text of a mode (and of the current one): plain, or the localised variant.
const char* mii_mode_name(int mode, int localised);
const char* mii_mode_text(int localised);

// The link status text of the status pages, bounded by size; returns its length. While the
// Wi-Fi interface is the active one (and on a Wi-Fi-only network type) it is the Wi-Fi
// client's text.
int net_interface(char* buffer, size_t size, int localised);

// The Wi-Fi side of the link status text: writes it bounded by size (HTML when localised)
// and returns its length. Installed by main (the Wi-Fi client sits above this room);
// without it the Wi-Fi side is empty.
using WifiLinkText = int (*)(char* buffer, size_t size, int localised);
void net_interface_set_wifi_text(WifiLinkText text);

// The "MII controller register" block (HTML for mode 2, else plain text), bounded by size;
// returns its length.
int mii_register_page(char* buffer, size_t size, int mode);
