/*
 * Keeps the interface name and the up flag in file-scope variables, and reads the address and the
 * IPv6 switch from the parameter block at each call.
 */
#include "net/socket/net_state.h"

#include "core/options.h"
#include "core/param_block.h"

#include <cstdio>
#include <net/if.h>

#include <cstring>

namespace {

char active_interface[IFNAMSIZ];
bool interface_up = false;

} // namespace

const char* net_active_interface() {
    // An empty name means that no interface has been made active.
    if (active_interface[0] == '\0') return startup_options.wired_interface;
    return active_interface;
}

void net_set_active_interface(const char* name) {
    snprintf(active_interface, sizeof active_interface, "%s", name);
    active_interface[sizeof active_interface - 1] = '\0';
}

bool net_interface_up() {
    return interface_up;
}

void net_set_interface_up(bool up) {
    interface_up = up;
}

uint32_t net_own_ipv4() {
    return param_block.ip_addr;
}

bool net_ipv6_enabled() {
    return param_block.ipv6 != 0;
}
