/*
 * Keeps the one active link in file-level variables that the setters replace and the getters read.
 * net_own_mac hands out the live array, so a later set or clear shows through a pointer already
 * taken.
 */
#include "net/link/net_link.h"

#include <cstring>

namespace {

int packet_fd = -1;
int interface_index = 0;
uint8_t own_mac[MAC_LENGTH];

} // namespace

int net_packet_fd() {
    return packet_fd;
}

int net_ifindex() {
    return interface_index;
}

const uint8_t* net_own_mac() {
    return own_mac;
}

void net_link_set(int fd, int ifindex, const uint8_t mac[MAC_LENGTH]) {
    packet_fd = fd;
    interface_index = ifindex;
    memcpy(own_mac, mac, MAC_LENGTH);
}

void net_link_forget_fd() {
    packet_fd = -1;
}

void net_link_clear() {
    packet_fd = -1;
    interface_index = 0;
    memset(own_mac, 0, sizeof own_mac);
}
