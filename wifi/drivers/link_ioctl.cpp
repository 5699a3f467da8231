/*
 * The interface and bridge calls build a zeroed request or a name buffer on the stack, hand it to
 * one or two ioctls and turn the outcome into a return code, so no state is kept between calls.
 * The two flag functions pass errno on, while the address, bridge and sysfs functions reduce a
 * failure to -1. Adding and removing a port share one helper, as do the two sysfs lookups, which
 * need no socket.
 */
#include "wifi/drivers/link_ioctl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// ioctl's failure as a negative errno, never 0.
int failure() {
    // With errno 0 a plain -errno would be 0, which iface_set_up's callers read as success and
    // iface_is_up's as "down".
    return errno ? -errno : -999;
}

void name_into(char* destination, const char* ifname) {
    snprintf(destination, IFNAMSIZ, "%s", ifname);
}

constexpr size_t SYSFS_LINK_MAX = 128;

int sysfs_link_last_part(char* out, const char* ifname, const char* which) {
    char path[128];
    snprintf(path, sizeof(path), "/sys/class/net/%s/%s", ifname, which);
    char link[SYSFS_LINK_MAX];
    ssize_t n = readlink(path, link, sizeof(link));
    // readlink adds no terminator and cuts silently, so a full buffer may hold a cut link; 127
    // bytes is the longest accepted and leaves room for the terminator.
    if (n < 0 || size_t(n) >= sizeof(link)) return -1;
    link[n] = '\0';
    const char* slash = strrchr(link, '/');
    if (!slash) return -1;
    // A link of "../../br0" gives "br0".
    snprintf(out, LINK_IFNAME_SIZE, "%s", slash + 1);
    return 0;
}

int bridge_port_request(int sock, const char* bridge, const char* ifname, unsigned long request) {
    // The request carries the bridge by name and the port by index, so the port's name is resolved
    // first; 0 means there is no such interface.
    unsigned int index = if_nametoindex(ifname);
    if (index == 0) return -1;
    ifreq ifr{};
    name_into(ifr.ifr_name, bridge);
    ifr.ifr_ifindex = int(index);
    return ioctl(sock, request, &ifr) < 0 ? -1 : 0;
}

} // namespace

int iface_set_up(int sock, const char* ifname, bool up) {
    if (sock < 0) return -1;
    ifreq ifr{};
    name_into(ifr.ifr_name, ifname);
    // SIOCSIFFLAGS writes the whole flag word, so the current flags are read first and only IFF_UP
    // is altered.
    if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) return failure();
    if (bool(ifr.ifr_flags & IFF_UP) == up) return 0;
    if (up)
        ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    else
        ifr.ifr_flags = short(ifr.ifr_flags & ~IFF_UP);
    if (ioctl(sock, SIOCSIFFLAGS, &ifr) != 0) return failure();
    return 0;
}

int iface_is_up(int sock, const char* ifname) {
    if (sock < 0) return -1;
    ifreq ifr{};
    name_into(ifr.ifr_name, ifname);
    if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) return failure();
    return (ifr.ifr_flags & IFF_UP) ? 1 : 0;
}

int iface_hwaddr_get(int sock, const char* ifname, uint8_t* address) {
    ifreq ifr{};
    name_into(ifr.ifr_name, ifname);
    // The family is checked before the copy because the 6-byte length holds for Ethernet
    // addresses; on failure the caller's buffer stays untouched.
    if (ioctl(sock, SIOCGIFHWADDR, &ifr) != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return -1;
    memcpy(address, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

int iface_hwaddr_set(int sock, const char* ifname, const uint8_t* address) {
    ifreq ifr{};
    name_into(ifr.ifr_name, ifname);
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    memcpy(ifr.ifr_hwaddr.sa_data, address, 6);
    return ioctl(sock, SIOCSIFHWADDR, &ifr) != 0 ? -1 : 0;
}

int bridge_create(int sock, const char* bridge) {
    char name[IFNAMSIZ];
    name_into(name, bridge);
    return ioctl(sock, SIOCBRADDBR, name) < 0 ? -1 : 0;
}

int bridge_delete(int sock, const char* bridge) {
    char name[IFNAMSIZ];
    name_into(name, bridge);
    return ioctl(sock, SIOCBRDELBR, name) < 0 ? -1 : 0;
}

int bridge_port_add(int sock, const char* bridge, const char* ifname) {
    return bridge_port_request(sock, bridge, ifname, SIOCBRADDIF);
}

int bridge_port_remove(int sock, const char* bridge, const char* ifname) {
    return bridge_port_request(sock, bridge, ifname, SIOCBRDELIF);
}

int bridge_of_iface(char* bridge, const char* ifname) {
    return sysfs_link_last_part(bridge, ifname, "brport/bridge");
}

int master_of_iface(char* master, const char* ifname) {
    return sysfs_link_last_part(master, ifname, "master");
}
