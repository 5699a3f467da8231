/*
 * Builds a zeroed ifreq for the named interface, passes it through ioctl() and copies the answer
 * out only on success, so a failed request leaves the caller's output as it was.
 */
#include "net/socket/if_ioctl.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

namespace {

ifreq request_for(const char* interface) {
    ifreq request{};
    // A name longer than 15 characters is cut, and the field still ends in a zero byte.
    snprintf(request.ifr_name, IFNAMSIZ, "%s", interface);
    return request;
}

} // namespace

int if_get_flags(int fd, const char* interface, int* flags) {
    ifreq request = request_for(interface);
    if (ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
        fprintf(stderr, "%10s(%4d) ioctl(%dSIOCGIFFLAGS): %m\n", "if", __LINE__, fd);
        return -1;
    }
    *flags = request.ifr_flags;
    return 0;
}

int if_set_flags(int fd, const char* interface, int flags) {
    ifreq request = request_for(interface);
    // The request replaces the whole flag word, so read the flags first and change bits in that
    // value; ifr_flags is a short, so only the low 16 bits get through.
    request.ifr_flags = short(flags);
    if (ioctl(fd, SIOCSIFFLAGS, &request) < 0) {
        fprintf(stderr, "%10s(%4d) ioctl(%d,SIOCSIFFLAGS): %m\n", "if", __LINE__, fd);
        return -1;
    }
    return 0;
}

int if_get_addr(int fd, const char* interface, sockaddr* address) {
    ifreq request = request_for(interface);
    if (ioctl(fd, SIOCGIFADDR, &request) < 0) {
        fprintf(stderr, "%10s(%4d) ioctl(%d,SIOCGIFADDR): %m\n", "if", __LINE__, fd);
        return -1;
    }
    memcpy(address, &request.ifr_addr, sizeof(sockaddr_in));
    return 0;
}

void put_address(sockaddr* target, uint32_t address) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    memcpy(target, &in, sizeof in);
}
