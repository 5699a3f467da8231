/*
 * Puts an IPv4 address, netmask and default gateway into effect by writing them to the parameter
 * block and then handing them to the kernel through socket ioctls and route calls. Setting an
 * address runs on into setting a mask, which in turn recomputes the cached broadcast address, so
 * the block must hold the new address before the mask step starts. With the store flag set, a
 * short task writes the values to the stored parameters; it reads address, mask and gateway from
 * the block when it runs. Addresses and masks stay in network order except inside the two mask
 * calculations.
 */
#include "net/ip/ipv4_settings.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/params_hooks.h"
#include "core/task.h"
#include "core/texts.h"
#include "core/unique_fd.h"
#include "net/ip/ip_route.h"
#include "net/ip/ipno.h"
#include "net/ip/link_local.h"
#include "net/ip/net_init.h"
#include "net/link/mii.h"
#include "net/socket/if_ioctl.h"
#include "net/socket/net_state.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

// The underlying type is intptr_t because a kind travels as a plain task argument and is compared
// again in ip_settings_store_task.
enum StoreKind : intptr_t { STORE_ADDRESS = 0, STORE_MASK = 1, STORE_GATE = 2 };
constexpr int STORE_STACK = 2048;
// More addresses than an interface of the device ever holds: a bound for ip_withdraw.
constexpr int WITHDRAW_LIMIT = 32;

// Network order like the other addresses; all ones reads the same in either byte order. Recomputed
// by ip_broadcast_update.
uint32_t broadcast = INADDR_BROADCAST;

// Indexed directly by the origin code, so the empty entry 0 keeps code 1 at index 1. A new origin
// needs an entry at its own code and a new upper bound in both lookup functions.
const char* const SET_BY_NAMES[] = {
    "",           "via SNMP",     "via BOOTP",  "via DHCP",   "via ARP/PING",
    "printer panel", "via ZeroConf", "param file", "via RARP", "via SLP",
    "EPSON ENPC", "via _ADM prt", "via HTTP",   "via Zebra",
};
// Text number of origin code 1; the following codes use consecutive numbers, so code 3 maps to 377
// + 3 - 1 = 379.
constexpr int SET_BY_FIRST_TEXT = 377;

const char* dotted(uint32_t address) {
    return ipv4_text(reinterpret_cast<const uint8_t*>(&address));
}

ifreq interface_request() {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", net_active_interface());
    return request;
}

// Starts the task with the kind and one value. For an address the value is its origin; mask and
// gateway pass 0, since the task takes them from the parameter block.
void store_later(const char* name, StoreKind kind, intptr_t value) {
    task_create(ip_settings_store_task, STORE_STACK, kind, value, name);
}

void interface_set_address(uint32_t address) {
    UniqueFd fd(socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_IP));
    if (!fd) {
        perror("socket(PF_INET,SOCK_DGRAM,IPPROTO_IP)");
        return;
    }
    ifreq request = interface_request();
    put_address(&request.ifr_addr, address);
    if (ioctl(fd.get(), SIOCSIFADDR, &request) < 0) perror("ioctl(SIOCSIFADDR)");
    request = interface_request();
    if (ioctl(fd.get(), SIOCGIFADDR, &request) < 0) perror("ioctl(SIOCGIFADDR)");
}

} // namespace

void ip_setaddr(uint32_t address, int store, int set_by) {
    printf("ip_setaddr(%s) by:%s store:%d\n",
           ipv4_text(reinterpret_cast<const uint8_t*>(&address), Ip4Padding::ZeroPadded),
           ip_set_by_text(set_by, 0), store);
    // The block is filled before anything else: the store task reads ip_addr from it, and
    // ip_setmask below derives the broadcast address from it.
    param_block.ip_addr = address;
    param_block.ip_set_by = uint16_t(set_by);
    if (params_hooks().mib_ipaddr_index_update) params_hooks().mib_ipaddr_index_update();
    if (store) store_later("ipno", STORE_ADDRESS, set_by);
    led_update(mii_link_ok(0), address != 0 && !ip_is_link_local(address));
    // Must come before the mask: when Linux takes an address through SIOCSIFADDR it also resets
    // the netmask to the class default, and it refuses a netmask on an interface without an
    // address.
    interface_set_address(address);
    uint32_t mask = param_block.ip_mask;
    if (mask == 0 || set_by == IP_SET_BY_ZEROCONF) mask = ip_class_mask(address);
    ip_setmask(mask, store);
}

void ip_setaddr(const uint8_t address[4], int store, int set_by) {
    uint32_t value;
    memcpy(&value, address, 4);
    ip_setaddr(value, store, set_by);
}

int ip_withdraw(const char* interface) {
    UniqueFd fd(socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_IP));
    if (!fd) {
        perror("socket(PF_INET,SOCK_DGRAM,IPPROTO_IP)");
        return 0;
    }
    int withdrawn = 0;
    // Setting 0.0.0.0 deletes the interface's primary address (with its secondaries of the
    // same subnet); an address of another subnet becomes the next one asked for.
    while (withdrawn < WITHDRAW_LIMIT) {
        ifreq request{};
        snprintf(request.ifr_name, IFNAMSIZ, "%s", interface);
        // Fails once no address is left, or when the interface does not exist, which is the normal
        // way out of the loop.
        if (ioctl(fd.get(), SIOCGIFADDR, &request) < 0) break;
        // The address is copied out for the message first, because put_address overwrites the same
        // field of the request.
        sockaddr_in held{};
        memcpy(&held, &request.ifr_addr, sizeof held);
        put_address(&request.ifr_addr, 0);
        if (ioctl(fd.get(), SIOCSIFADDR, &request) < 0) {
            perror("ioctl(SIOCSIFADDR)");
            break;
        }
        printf("ip_withdraw(%s) from %s\n", dotted(held.sin_addr.s_addr), interface);
        ++withdrawn;
    }
    return withdrawn;
}

int ip_setmask(uint32_t mask, int store) {
    // Checked before any change, so a refused mask leaves the block, the broadcast address and the
    // interface as they were.
    if (!ip_mask_contiguous(mask)) return 0;
    param_block.ip_mask = mask;
    ip_broadcast_update();
    if (store) store_later("mask", STORE_MASK, 0);
    UniqueFd fd(socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_IP));
    if (!fd) {
        perror("socket(PF_INET,SOCK_DGRAM,IPPROTO_IP)");
        return 1;
    }
    ifreq request = interface_request();
    put_address(&request.ifr_netmask, mask);
    if (ioctl(fd.get(), SIOCSIFNETMASK, &request) < 0) perror("ioctl(SIOCSIFNETMASK)");
    return 1;
}

int ip_setgate(uint32_t gateway, int store) {
    param_block.ip_gate = gateway;
    if (store) store_later("gate", STORE_GATE, 0);
    const char* interface = net_active_interface();
    // The old default route goes first, so that the new one replaces it instead of standing beside
    // it or being refused as a duplicate. The result is ignored because there may be no default
    // route yet.
    route_del_default(interface, 0);
    return route_add(interface, 0, gateway, 0);
}

uint32_t ip_class_mask(uint32_t address) {
    uint8_t first = uint8_t(ntohl(address) >> 24);
    if (first < 128) return htonl(0xFF000000u);
    if (first < 192) return htonl(0xFFFF0000u);
    if (first < 224) return htonl(0xFFFFFF00u);
    return 0;
}

bool ip_mask_contiguous(uint32_t mask) {
    uint32_t host = ~ntohl(mask);
    return (host & (host + 1)) == 0;
}

uint32_t ip_broadcast_address() {
    return broadcast;
}

void ip_broadcast_update() {
    uint32_t mask = param_block.ip_mask;
    broadcast = param_block.ip_addr == 0 && mask == 0 ? INADDR_BROADCAST
                                                       : (~mask | (mask & param_block.ip_addr));
}

const char* ip_set_by_name(int code) {
    if (code < 1 || code > IP_SET_BY_ZEBRA) return "";
    return SET_BY_NAMES[code];
}

const char* ip_set_by_text(int code, int html) {
    if (code < 1 || code > IP_SET_BY_ZEBRA) return "";
    return text_by_id(SET_BY_FIRST_TEXT + code - 1, html ? TEXT_UTF8 : TEXT_LATIN1);
}

void ip_settings_store_task(intptr_t kind, intptr_t value) {
    char text[16];
    switch (kind) {
    case STORE_ADDRESS:
        snprintf(text, sizeof text, "%d", int(value));
        // ip_setaddr has put the origin into the block already: unforced, an origin that was
        // never stored would count as unchanged and not be stored.
        params_set("ip_set_by", text, PARAMS_FORCE);
        params_set("ip_addr", dotted(param_block.ip_addr), PARAMS_FORCE);
        break;
    case STORE_MASK:
        params_set("ip_mask", dotted(param_block.ip_mask), PARAMS_FORCE);
        break;
    case STORE_GATE:
        params_set("ip_gate", dotted(param_block.ip_gate), PARAMS_FORCE);
        break;
    // Host name resolution shares this task body; here value is an entry number and nothing is
    // stored by this function.
    case IPNO_RESOLVE_KIND:
        ipno_resolve_entry(int(value));
        break;
    default:
        break;
    }
    // Reached for each kind, unknown ones included, so the task ends itself however it was
    // started.
    task_exit();
}
