#include "net/ip/zeroconf.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/ip/arp.h"
#include "net/ip/ip_route.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/link_local.h"
#include "net/ip/net_init.h"
#include "net/ip/net_start.h"
#include "net/link/mii.h"
#include "net/socket/net_state.h"

#include <sys/socket.h>

#include <cstdio>

namespace {

constexpr int BONJOUR_END_WAITS = 10;
constexpr int32_t BONJOUR_END_TICKS = 25;

bool claiming = false;

bool link_local_applies() {
    uint32_t address = param_block.ip_addr;
    return param_block.ip_zconf && (address == 0 || ip_is_link_local(address));
}

// Without link-local addressing: give a running "Bonjour" (one that saw the link change)
// time to end, then start it again.
void restart_bonjour() {
    if (!param_block.bonjour) return;
    for (int n = 0; n < BONJOUR_END_WAITS && net_bonjour_task() >= 0; ++n)
        task_wait(0, BONJOUR_END_TICKS);
    net_start_bonjour();
}

bool undisturbed(Tick link_time) {
    return zeroconf_state() != ZEROCONF_PICK && net_last_link_change() == link_time;
}

// The two announcements of the kept address. False when a conflict or a link change came
// before or between them.
bool announce(uint32_t address, Tick link_time) {
    if (!undisturbed(link_time)) return false;
    arp_request_send(address, 0);
    task_wait(EV_LINK, ZEROCONF_ANNOUNCE_GAP);
    if (!undisturbed(link_time)) return false;
    arp_request_send(address, 0);
    return true;
}

} // namespace

bool zeroconf_claiming() {
    return claiming;
}

void zeroconf_task(intptr_t, intptr_t) {
    Tick link_time = net_last_link_change();
    if (wifi_state() != WIFI_STATE_ACTIVE)
        while (!mii_link_ok(1)) task_wait(0, 1);
    if (claiming) task_exit();
    if (!link_local_applies()) {
        restart_bonjour();
        task_exit();
    }
    claiming = true;

    // Candidates go into ip_addr at once, so that the ARP handler sees answers for them;
    // the interface takes the address only once it is kept.
    uint32_t& address = param_block.ip_addr;
    bool changed = false;
    if (address == 0) {
        zeroconf_pick_address(&address);
        ip_setaddr(address, 0, IP_SET_BY_ZEROCONF);
        changed = true;
    }
    uint32_t candidate = address;
    for (int attempt = 0; attempt < ZEROCONF_ATTEMPTS;) {
        if (zeroconf_state() == ZEROCONF_PICK) {
            zeroconf_pick_address(&address);
            candidate = address;
            changed = true;
            attempt = 1;
        } else {
            ++attempt;
            if (zeroconf_state() == ZEROCONF_CLAIMED) zeroconf_state_set(ZEROCONF_PROBING);
        }
        bool answered = arp_resolve(candidate, ZEROCONF_PROBE_TICKS, 1) != nullptr;
        // Someone else (DHCP, a management protocol) set the address meanwhile: it stays.
        if (address != candidate) break;
        if (answered) {
            zeroconf_pick_address(&address);
            candidate = address;
            changed = true;
            if (attempt > 9) task_wait(0, ZEROCONF_BUSY_PAUSE);
            continue;
        }
        if (zeroconf_state() == ZEROCONF_PICK) continue;
        if (changed) {
            ip_setaddr(candidate, 1, IP_SET_BY_ZEROCONF);
            changed = false;
        }
        if (announce(candidate, link_time)) {
            if (param_block.bonjour && net_bonjour_task() < 0) net_start_bonjour();
            break;
        }
        // A link change during the announcements: the new link may hold another claimant,
        // so the address is probed again (a conflict picks a new one).
        link_time = net_last_link_change();
    }
    claiming = false;
    zeroconf_state_set(ZEROCONF_CLAIMED);

    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd)
        SetLinkLocal(fd.get(), net_active_interface());
    else
        perror("ZeroConf socket");
    task_exit();
}
