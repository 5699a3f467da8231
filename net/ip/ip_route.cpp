/*
 * Adds and deletes kernel routes by filling one rtentry and handing it to SIOCADDRT or SIOCDELRT
 * on a datagram socket opened for that call and closed on return. The default route is destination
 * 0 with mask 0, so both default-route functions differ from a plain route only in those zeros.
 * SetLinkLocal reads the interface's address first and goes on to the default route only if that
 * address is link-local.
 */
#include "net/ip/ip_route.h"

#include "core/unique_fd.h"
#include "net/ip/link_local.h"
#include "net/socket/if_ioctl.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

// Fills the route record; interface must stay valid for the ioctl.
rtentry route_record(char* interface, uint32_t destination, uint32_t gateway, uint32_t mask) {
    rtentry route{};
    put_address(&route.rt_dst, destination);
    put_address(&route.rt_gateway, gateway);
    put_address(&route.rt_genmask, mask);
    route.rt_flags = RTF_UP;
    if (gateway != 0) route.rt_flags |= RTF_GATEWAY;
    route.rt_dev = interface;
    return route;
}

// line is the caller's, so the message shows which operation failed.
UniqueFd route_socket(int line) {
    UniqueFd fd(socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) fprintf(stderr, "%10s(%4d) socket(PF_INET, SOCK_DGRAM, 0): %m\n", "if", line);
    return fd;
}

} // namespace

int route_add(const char* interface, uint32_t destination, uint32_t gateway, uint32_t mask) {
    UniqueFd fd = route_socket(__LINE__);
    if (!fd) return -1;
    // rt_dev is a writable char pointer, so the name is copied into a local array that outlives
    // the ioctl. A name longer than IFNAMSIZ - 1 characters is cut.
    char name[IFNAMSIZ] = {};
    snprintf(name, sizeof name, "%s", interface);
    rtentry route = route_record(name, destination, gateway, mask);
    int result = ioctl(fd.get(), SIOCADDRT, &route);
    if (result < 0)
        fprintf(stderr, "%10s(%4d) ioctl(%d,SIOCADDRT): %m\n", "if", __LINE__, fd.get());
    return result;
}

int route_add_default(const char* interface, uint32_t gateway) {
    return route_add(interface, 0, gateway, 0);
}

int route_del_default(const char* interface, uint32_t gateway) {
    UniqueFd fd = route_socket(__LINE__);
    if (!fd) return -1;
    char name[IFNAMSIZ] = {};
    snprintf(name, sizeof name, "%s", interface);
    rtentry route = route_record(name, 0, gateway, 0);
    // Unlike route_add, a failing ioctl is not printed here, only returned.
    return ioctl(fd.get(), SIOCDELRT, &route);
}

int SetLinkLocal(int fd, const char* interface) {
    sockaddr_in address{};
    if (if_get_addr(fd, interface, reinterpret_cast<sockaddr*>(&address)) < 0) return -1;
    if (address.sin_family == AF_INET && ip_is_link_local(address.sin_addr.s_addr))
        return route_add_default(interface, 0);
    fprintf(stderr,
            "%10s(%4d) SetLinkLocal stopped with non valid link local address/family:%08x/%x.\n",
            "if", __LINE__, ntohl(address.sin_addr.s_addr), unsigned(address.sin_family));
    return 1;
}
