// Stand-ins for the route-netlink, interface-ioctl and RF-kill helpers of the wireless
// back-ends until their own code lands: each answers as the helper would on an interface
// that nothing changes. The listener reports no link event, the interface counts as down,
// its address reads as zeros, no bridge exists and no radio has an RF-kill switch. This file
// goes when the helpers come; nothing else refers to it.
#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rfkill_watch.h"
#include "wifi/drivers/rtnl_listener.h"

#include <cstring>

struct RtnlListener {};

namespace {

RtnlListener quiet_listener;

} // namespace

int iface_set_up(int sock, const char*, bool) {
    return sock < 0 ? -1 : 0;
}

int iface_is_up(int sock, const char*) {
    return sock < 0 ? -1 : 0;
}

int iface_hwaddr_get(int sock, const char*, uint8_t* address) {
    if (sock < 0) return -1;
    memset(address, 0, 6);
    return 0;
}

int iface_hwaddr_set(int sock, const char*, const uint8_t*) {
    return sock < 0 ? -1 : 0;
}

int bridge_create(int, const char*) {
    return -1;
}

int bridge_delete(int, const char*) {
    return -1;
}

int bridge_port_add(int, const char*, const char*) {
    return -1;
}

int bridge_port_remove(int, const char*, const char*) {
    return -1;
}

int bridge_of_iface(char*, const char*) {
    return -1;
}

int master_of_iface(char*, const char*) {
    return -1;
}

RtnlListener* rtnl_listener_open(const RtnlCallbacks&) {
    return &quiet_listener;
}

void rtnl_listener_close(RtnlListener*) {}

int rtnl_link_set_state(RtnlListener* listener, int, int, int) {
    return listener ? 0 : -1;
}

void rtnl_listener_walk(const RtnlListener*, const uint8_t*, size_t) {}

RfkillWatch* rfkill_watch_start(const RfkillConfig&) {
    return nullptr;
}

void rfkill_watch_stop(RfkillWatch*) {}

int rfkill_is_blocked(const RfkillWatch*) {
    return 0;
}
