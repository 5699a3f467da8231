// Association: the start of a connection to a chosen BSS and network (supp_associate and the
// "connect" radio work, or the hand-over to the SME), the own elements of the Association
// Request, deauthentication, the authentication timeout, the random own address, the
// Extended Capabilities element and the channel of an IBSS.
#pragma once

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct FreqParams;
struct NetworkBlock;
struct RadioWork;
struct SuppIface;

// The reason code of a deauthentication the supplicant itself asks for.
constexpr uint16_t WLAN_REASON_DEAUTH_LEAVING = 3;

// The context of a "connect" or "sme-connect" radio work.
struct ConnectWork {
    unsigned int flags; // CONNECT_WORK_*
    BssEntry* bss;      // the target, or nullptr
    NetworkBlock* ssid;
};
constexpr unsigned int CONNECT_WORK_SME = 0x1;
constexpr unsigned int CONNECT_WORK_BSS_REMOVED = 0x2; // set by the BSS table

constexpr const char* CONNECT_WORK_TYPE = "connect";
constexpr const char* SME_CONNECT_WORK_TYPE = "sme-connect";

// Starts the connection to the BSS (nullptr: let the driver choose) with the network: AP
// mode, the SME, or a "connect" work for a driver that associates itself.
void supp_associate(SuppIface* iface, BssEntry* bss, NetworkBlock* network);

// The "connect" work's callback: deinit 0 starts the attempt, 1 frees its context.
void supp_assoc_work(RadioWork* work, int deinit);

// Ends the current association or attempt with the reason code (the frame to the peer, then
// the locally generated deauthentication event).
void supp_deauthenticate(SuppIface* iface, uint16_t reason_code);

// The authentication timeout: set (replacing a pending one; nothing for a wired driver with
// ap_scan 0), cancel (also taking the current BSSID off the blacklist), and its handler
// (first context: the interface).
void supp_auth_timeout_set(SuppIface* iface, int seconds, int microseconds);
void supp_auth_timeout_cancel(SuppIface* iface);
void supp_auth_timeout(void* iface, void* unused);

// Ends the running "connect" or "sme-connect" work.
void supp_connect_work_done(SuppIface* iface);

// A random own address of the style (1 fully random, 2 keeping the permanent address's
// OUI), unless the last one of that style is younger than rand_addr_lifetime: 0, or -1.
int supp_random_addr_update(SuppIface* iface, int style);
// The configuration's preassoc_mac_addr style before a scan while unassociated: 0 or -1.
int supp_random_addr_before_assoc(SuppIface* iface);

// The IBSS channel of the network: its frequency, HT40 and VHT where the driver and the
// neighbourhood allow.
void ibss_setup_freq(SuppIface* iface, NetworkBlock* network, FreqParams* freq);

// 1 when the BSS (when given) is still in the table and the network (when given) still
// configured, else 0.
int supp_bss_ssid_valid(SuppIface* iface, BssEntry* bss, NetworkBlock* network);

// 1 when the driver selects the BSS itself (ap_scan 1 with BSS_SELECTION), else 0.
int supp_driver_bss_selection(SuppIface* iface);

// The security and own elements of an association attempt into the buffer (room in
// *length, out its length): the WPA/RSN or WPS element, the P2P element, the radio
// measurement element (SME), the Extended Capabilities element and the vendor elements.
// wps_mode gets the WPS mode. 0, or -1 when the suites cannot be set (the event says why).
int supp_assoc_ies_build(SuppIface* iface, BssEntry* bss, NetworkBlock* network, int sme,
                         uint8_t* buffer, size_t* length, int* wps_mode);

// The authentication algorithms of an attempt (AUTH_ALG_* bits): open, or LEAP for an
// 802.1X network without WPA that allows it; the network's auth_alg when set.
int supp_assoc_auth_alg(const NetworkBlock* network);
