/*
 * Answers MII requests with the real ioctl, or on the simulated board from the state of the
 * interface. There mii_request first asks interface_state for carrier, speed and duplex, then has
 * mii_simulated_registers build the whole register set anew for each register read. Nothing is
 * kept between calls, so a change of the interface shows at the next read.
 */
#include "board/mii_registers.h"

#include "board/board_path.h"

#include <cstdio>
#include <linux/ethtool.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace board {

namespace {

constexpr unsigned short SIMULATED_PHY_ADDRESS = 1;

// The interface's carrier, speed and duplex.
bool interface_state(int fd, const char* name, bool* link, int* speed, bool* full) {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", name);
    if (ioctl(fd, SIOCGIFFLAGS, &request) < 0) return false;
    *link = (request.ifr_flags & IFF_RUNNING) != 0;
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    // ifr_data shares a union with ifr_flags, so the flags must have been read before this. The
    // name lies outside the union and still serves the second ioctl.
    request.ifr_data = reinterpret_cast<char*>(&command);
    *speed = 1000;
    *full = true;
    // A refused ethtool request is no error: the defaults of 1000 Mbit/s and full duplex stand, as
    // they do for an unknown speed.
    if (ioctl(fd, SIOCETHTOOL, &request) == 0) {
        uint32_t value = ethtool_cmd_speed(&command);
        if (value != 0 && value != uint32_t(SPEED_UNKNOWN)) *speed = int(value);
        if (command.duplex == DUPLEX_HALF) *full = false;
    }
    return true;
}

} // namespace

void mii_simulated_registers(bool link, int speed_mbps, bool full_duplex, unsigned short out[32]) {
    memset(out, 0, 32 * sizeof out[0]);
    out[MII_BMCR] = BMCR_ANENABLE | BMCR_FULLDPLX | BMCR_SPEED1000;
    out[MII_BMSR] = 0x7949; // 10/100 abilities, extended status, can negotiate
    if (link) out[MII_BMSR] |= BMSR_LSTATUS | BMSR_ANEGCOMPLETE;
    out[MII_PHYSID1] = 0x004D;
    out[MII_PHYSID2] = 0xD072;
    out[MII_ADVERTISE] = ADVERTISE_ALL | ADVERTISE_CSMA;
    // Without a link, the partner's abilities and the PHY's status register stay zero from the
    // memset.
    if (!link) return;
    out[MII_LPA] = LPA_LPACK | ADVERTISE_ALL | ADVERTISE_CSMA;
    // The PHY's own status register: speed (bits 15-14), duplex (13), resolved (11) and the
    // real-time link bit (10).
    unsigned short status = 0x0800 | 0x0400;
    // Full duplex at 1000 Mbit/s gives 0xAC00 and at 100 gives 0x6C00; half duplex at 10 leaves
    // 0x0C00.
    if (speed_mbps >= 1000)
        status |= 0x8000;
    else if (speed_mbps >= 100)
        status |= 0x4000;
    if (full_duplex) status |= 0x2000;
    out[17] = status;
}

int mii_request(int fd, unsigned long request, ifreq* interface_request) {
    if (!simulated()) return ioctl(fd, request, interface_request);
    auto* data = reinterpret_cast<mii_ioctl_data*>(&interface_request->ifr_ifru);
    bool link = false;
    int speed = 0;
    bool full = false;
    // The state is queried with a separate ifreq, so the register number in the caller's union
    // survives.
    if (!interface_state(fd, interface_request->ifr_name, &link, &speed, &full)) return -1;
    switch (request) {
    case SIOCGMIIPHY:
        data->phy_id = SIMULATED_PHY_ADDRESS;
        return 0;
    case SIOCGMIIREG: {
        unsigned short registers[32];
        mii_simulated_registers(link, speed, full, registers);
        // The mask keeps the index within the 32 registers: 33 reads register 1.
        data->val_out = registers[data->reg_num & 0x1F];
        return 0;
    }
    case SIOCSMIIREG:
        return 0; // writes change nothing the simulated PHY shows
    default:
        errno = EOPNOTSUPP;
        return -1;
    }
}

} // namespace board
