/*
 * Queries the wired PHY through MII ioctls, decodes its registers into a link mode and formats
 * that for status output. mii_read_status refreshes the shared record phy; mii_link_ok(0) and
 * mii_mode_text work from whatever it last stored, while mii_link_speed and the wired path of
 * net_interface refresh it first. mii_phy_reset has to run before any query, because the requests
 * take the interface name from the record.
 */
#include "net/link/mii.h"

#include "board/mii_registers.h"
#include "core/html_text.h"
#include "core/options.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "core/unique_fd.h"
#include "net/socket/net_state.h"

#include <linux/mii.h>
#include <linux/sockios.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

MiiPhy phy{};
WifiLinkText wifi_link_text = nullptr;

struct ModeText {
    const char* text;
    int id; // localised variant, 0 for none
};

// Indexed by MiiMode, so the rows must keep the enum's order from 0 to 10.
constexpr ModeText MODE_TEXTS[] = {
    {"10BaseT HALF", 134},      {"10BaseT FULL", 135},      {"100BaseTX HALF", 138},
    {"100BaseTX FULL", 141},    {"100BaseT4", 0},           {"Flow control", 447},
    {"1000BaseT/SX half", 143}, {"1000BaseT/SX FULL", 142}, {"Unknown", 433},
    {"No Link", 448},           {"Negotiating", 449},
};

bool bit(uint16_t value, int number) {
    return (value >> number) & 1;
}

mii_ioctl_data* mii_data(ifreq* request) {
    return reinterpret_cast<mii_ioctl_data*>(&request->ifr_ifru);
}

ifreq phy_request() {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", phy.interface);
    return request;
}

UniqueFd query_socket() {
    // Protocol 0 means the socket receives no packets; it serves just as a descriptor for the
    // ioctls.
    UniqueFd fd(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) perror("socket");
    return fd;
}

bool read_register(int fd, int reg, uint16_t* value) {
    ifreq request = phy_request();
    // SIOCGMIIPHY stores the PHY address in the request, and the register access reuses that same
    // request, so the order matters. On failure *value is left alone.
    if (board::mii_request(fd, SIOCGMIIPHY, &request) < 0) return false;
    mii_data(&request)->reg_num = uint16_t(reg);
    if (board::mii_request(fd, SIOCGMIIREG, &request) < 0) return false;
    *value = mii_data(&request)->val_out;
    return true;
}

int write_register(int fd, int reg, int value) {
    ifreq request = phy_request();
    if (board::mii_request(fd, SIOCGMIIPHY, &request) < 0) return -2;
    mii_ioctl_data* data = mii_data(&request);
    data->reg_num = uint16_t(reg);
    data->val_in = uint16_t(value);
    if (board::mii_request(fd, SIOCSMIIREG, &request) < 0) return -2;
    return 0;
}

// The PHY 0x002060C0 reports its speed in register 28 after a write of 0x7000.
int probe_register_28() {
    // Works only while mii_read_status has its socket in query_fd. A register value is 0 to 65535,
    // so -1 stays distinct as failure.
    if (phy.query_fd < 0 || write_register(phy.query_fd, 28, 0x7000) != 0) return -1;
    uint16_t value = 0;
    return read_register(phy.query_fd, 28, &value) ? value : -1;
}

int mode_by_speed(bool speed1000, bool speed100, bool full) {
    if (speed1000) return full ? MII_1000_FULL : MII_1000_HALF;
    if (speed100) return full ? MII_100_FULL : MII_100_HALF;
    return full ? MII_10_FULL : MII_10_HALF;
}

bool full_mode(int mode) {
    return mode == MII_10_FULL || mode == MII_100_FULL || mode == MII_1000_FULL;
}

bool link_up_now() {
    return mii_link_ok(0) != 0;
}

} // namespace

MiiPhy& mii_phy() {
    return phy;
}

void mii_phy_reset(const char* interface) {
    // Clears the record before the name is copied, so interface must not point into the record
    // itself.
    phy = MiiPhy{};
    phy.address = 0;
    phy.mode = MII_UNKNOWN;
    phy.query_fd = -1;
    snprintf(phy.interface, IFNAMSIZ, "%s", interface);
}

int mii_read(int reg) {
    UniqueFd fd = query_socket();
    if (!fd) return 0;
    uint16_t value = 0;
    // A failed read and a register holding 0 look the same to the caller. The cached registers in
    // phy are not updated.
    return read_register(fd.get(), reg, &value) ? value : 0;
}

int mii_write(int reg, int value) {
    UniqueFd fd = query_socket();
    if (!fd) return -1;
    return write_register(fd.get(), reg, value);
}

// Tests run from the general to the specific: link, forced mode, unfinished negotiation, then the
// negotiated result, by PHY-specific registers where the id is known. An early return before
// negotiation is accepted leaves forced true.
int mii_decode(const uint16_t r[MII_REGISTERS], uint32_t phy_id, bool* forced, bool* full_duplex,
               int (*speed_probe)()) {
    *forced = true;
    *full_duplex = false;
    // 0xFFFF is what mii_read_status stores for a failed read; bit 2 of register 1 is the link
    // status.
    if (r[0] == 0xFFFF || r[1] == 0 || !bit(r[1], 2)) return MII_NO_LINK;
    if (!bit(r[0], 12)) {
        *full_duplex = bit(r[0], 8);
        // Autonegotiation is off, so register 0 itself names the mode: 0x2100 has bits 13 and 8
        // set and bit 6 clear, which gives 100 Mbit/s full duplex.
        return mode_by_speed(bit(r[0], 6), bit(r[0], 13), *full_duplex);
    }
    // The PHY can negotiate (bit 3) but has not completed it (bit 5), so register 5 is not used
    // yet.
    if (bit(r[1], 3) && !bit(r[1], 5)) return MII_NEGOTIATING;
    int mode = MII_NO_LINK;
    if (bit(r[5], 14)) {
        *forced = false;
        // This default survives only for the PHY 0x002060C0 when its probe fails; the other
        // branches overwrite it.
        mode = MII_10_HALF;
        if (phy_id == MII_PHY_07_0430) {
            bool full = bit(r[28], 5);
            if (bit(r[17], 12))
                mode = full ? MII_1000_FULL : MII_1000_HALF;
            else if (bit(r[16], 12))
                mode = full ? MII_100_FULL : MII_100_HALF;
            else if (bit(r[22], 6))
                mode = MII_10_FULL;
            else
                mode = MII_UNKNOWN;
            *full_duplex = full;
            return mode;
        }
        if (phy_id == MII_PHY_4D_D070) {
            bool full = bit(r[17], 13);
            bool speed1000 = bit(r[17], 15);
            bool speed100 = bit(r[17], 14);
            // Both speed bits at once are contradictory. With register 17 at 0xA000, bits 15 and
            // 13 are set, which gives 1000 full.
            if (speed1000 && speed100)
                mode = MII_UNKNOWN;
            else if (speed1000)
                mode = full ? MII_1000_FULL : MII_1000_HALF;
            else if (speed100)
                mode = full ? MII_100_FULL : MII_100_HALF;
            else
                mode = MII_10_FULL;
            *full_duplex = full;
            return mode;
        }
        if (phy_id == MII_PHY_20_60C0) {
            int value = speed_probe ? speed_probe() : -1;
            // Bit 3 chooses only the duplex of a gigabit mode; a negative value leaves the mode as
            // it was.
            if (value >= 0) mode = bit(uint16_t(value), 3) ? MII_1000_FULL : MII_1000_HALF;
            *full_duplex = full_mode(mode);
            return mode;
        }
        // Keeps the abilities that both ends advertise. The table runs from best to worst and the
        // first match wins: 0x01E1 & 0x40A1 = 0x00A1 lacks bits 8 and 9 but has bit 7, so the mode
        // is 100 half. No match gives MII_UNKNOWN.
        uint16_t common = uint16_t(r[4] & r[5]);
        static const struct {
            int bit;
            int mode;
        } order[] = {{8, MII_100_FULL}, {9, MII_100_T4}, {7, MII_100_HALF}, {6, MII_10_FULL},
                     {5, MII_10_HALF}};
        mode = MII_UNKNOWN;
        for (const auto& ability : order) {
            if (bit(common, ability.bit)) {
                mode = ability.mode;
                break;
            }
        }
        *full_duplex = full_mode(mode);
        return mode;
    }
    // Without the partner's acknowledge bit, its ability bits 5 to 8 are taken alone, not combined
    // with register 4: 0x0081 gives 100 half. With none of them set there is no link.
    if ((r[5] & 0x01E0) == 0) return MII_NO_LINK;
    *forced = false;
    if (bit(r[5], 8))
        mode = MII_100_FULL;
    else if (bit(r[5], 7))
        mode = MII_100_HALF;
    else if (bit(r[5], 6))
        mode = MII_10_FULL;
    else
        mode = MII_10_HALF;
    *full_duplex = full_mode(mode);
    return mode;
}

int mii_read_status(int* forced) {
    // Set first, so a failed socket or register read reports no link and a forced mode.
    phy.mode = MII_NO_LINK;
    phy.forced = true;
    phy.full_duplex = false;
    UniqueFd fd = query_socket();
    if (!fd) {
        if (forced) *forced = 1;
        return phy.mode;
    }
    // Lent to probe_register_28, which mii_decode may call below; it is reset before the socket
    // closes.
    phy.query_fd = fd.get();
    int read = 0;
    for (; read < 6; ++read)
        if (!read_register(fd.get(), read, &phy.registers[read])) break;
    // Registers 0 to 5 are mandatory: if register 3 fails, 3 to 31 become 0xFFFF and decoding is
    // skipped. From 6 on, a failure marks just that register.
    for (int reg = read; reg < MII_REGISTERS; ++reg)
        phy.registers[reg] = 0xFFFF;
    if (read == 6) {
        // The low 4 bits are the revision, masked so that revisions share one id: 0x0007 and
        // 0x0431 give 0x00070430.
        phy.phy_id = uint32_t(phy.registers[2]) << 16 | (phy.registers[3] & 0xFFF0u);
        for (int reg = 6; reg < MII_REGISTERS; ++reg)
            if (!read_register(fd.get(), reg, &phy.registers[reg])) phy.registers[reg] = 0xFFFF;
        phy.mode = mii_decode(phy.registers, phy.phy_id, &phy.forced, &phy.full_duplex,
                              probe_register_28);
    }
    phy.query_fd = -1;
    if (forced) *forced = phy.forced ? 1 : 0;
    return phy.mode;
}

int mii_link_ok(int reread) {
    if (reread) mii_read_status(nullptr);
    // On network type 5 a zero partner register with a nonzero status register counts as link up,
    // whatever mode was decoded.
    if (product.network_type == 5 && phy.registers[5] == 0 && phy.registers[1] != 0) return 1;
    return phy.mode >= 0 && phy.mode <= MII_1000_FULL ? 1 : 0;
}

uint32_t mii_link_speed() {
    uint32_t type = product.network_type;
    if (type != 1 && type != 2 && type != 5 && type != 7) return 0;
    static const uint32_t speeds[] = {10000000,   10000000,   100000000, 100000000, 100000000,
                                      0,          1000000000, 1000000000, 1000000000};
    int mode = mii_read_status(nullptr);
    // No link (9) and negotiating (10) lie beyond the table and give 0.
    return mode >= 0 && mode <= MII_UNKNOWN ? speeds[mode] : 0;
}

const char* mii_mode_name(int mode, int localised) {
    if (mode < 0 || mode > MII_NEGOTIATING) return "Unexpected value";
    uint32_t type = product.network_type;
    if ((mode == MII_100_HALF || mode == MII_100_FULL) && (type == 4 || type == 5)) {
        bool full = mode == MII_100_FULL;
        static const ModeText fibre[2][2] = {
            {{"100BaseFX HALF", 136}, {"100BaseFX FULL", 139}},
            {{"100BaseTX/FX HALF", 137}, {"100BaseTX/FX FULL", 140}},
        };
        // The row is the network type, the column the duplex: type 5 with MII_100_FULL picks
        // "100BaseTX/FX FULL".
        const ModeText& text = fibre[type == 5][full];
        return localised ? text_by_id(text.id) : text.text;
    }
    const ModeText& text = MODE_TEXTS[mode];
    return localised && text.id ? text_by_id(text.id) : text.text;
}

const char* mii_mode_text(int localised) {
    return mii_mode_name(phy.mode, localised);
}

void net_interface_set_wifi_text(WifiLinkText text) {
    wifi_link_text = text;
}

int net_interface(char* buffer, size_t size, int localised) {
    TextWriter out(buffer, size);
    uint32_t type = product.network_type;
    bool wifi_active = !strcmp(net_active_interface(), startup_options.wifi_interface);
    // The Wi-Fi check comes first, so an active Wi-Fi interface gets its text even on a network
    // type unknown here.
    if (!wifi_active && (type > 8 || type == 0 || type == 6)) {
        out.append(localised ? text_by_id(433) : "Unknown");
        return int(out.length());
    }
    if (wifi_active || type == 3)
        return wifi_link_text ? wifi_link_text(buffer, size, localised) : int(out.length());
    mii_read_status(nullptr);
    out.append(mii_mode_text(localised));
    // Uses the registers just read, without a second query. The result reads, for example,
    // "100BaseTX FULL (negotiated)".
    if (type != 4 && link_up_now()) {
        const char* how = phy.forced ? (localised ? text_by_id(445) : "not negotiated")
                                     : (localised ? text_by_id(446) : "negotiated");
        out.format(" (%s)", how);
    }
    return int(out.length());
}

int mii_register_page(char* buffer, size_t size, int mode) {
    TextWriter out(buffer, size);
    const char* current = task_name(task_current());
    const char* end = current && strcmp(current, "EMail") == 0 ? "\r\n" : "\n";
    const uint16_t* r = phy.registers;
    if (mode == 2) {
        out.format("<HR><H3>MII controller register</H3>%s%s", end,
                   "<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
        static const int widths[] = {120, 120, 120, 120, 120, 0};
        char row[128];
        html_th_row(row, sizeof row, widths);
        out.append(row);
        out.format("<TR><TD>Mii[00]:0x%04x<TD>Mii[01]:0x%04x<TD>Mii[02]:0x%04x<TD>Mii[03]:0x%04x"
                   "<TD>Mii[04]:0x%04x%s",
                   r[0], r[1], r[2], r[3], r[4], end);
        out.format("<TR><TD>Mii[05]:0x%04x<TD>Mii[06]:0x%04x<TD>Mii[16]:0x%04x<TD>Mii[17]:0x%04x"
                   "<TD>Mii[18]:0x%04x%s",
                   r[5], r[6], r[16], r[17], r[18], end);
        out.append("</tbody></TABLE>\n");
        out.append("<p>Link status: ");
        char status[128];
        // On a wired interface this rereads the PHY, whereas the table above was formatted from
        // the registers cached before.
        net_interface(status, sizeof status, 0);
        out.append(status);
        return int(out.length());
    }
    out.format("%sMII controller register%s", end, end);
    out.format("  [00]:0x%04x [01]:0x%04x [02]:0x%04x [03]:0x%04x [04]:0x%04x%s", r[0], r[1], r[2],
               r[3], r[4], end);
    out.format("  [05]:0x%04x [06]:0x%04x [16]:0x%04x [17]:0x%04x [18]:0x%04x%s", r[5], r[6],
               r[16], r[17], r[18], end);
    out.format("%s%s", end, end);
    return int(out.length());
}
