/*
 * Formats addresses as text. The IPv4 and MAC functions that return a pointer each rotate through
 * their own four static buffers, so calls to one do not use up the other's.
 */
#include "core/addr_text.h"

#include <cstdio>

int ip4_format(const uint8_t address[4], char* buffer, Ip4Padding padding) {
    const char* format = padding == Ip4Padding::ZeroPadded ? "%03d.%03d.%03d.%03d" : "%d.%d.%d.%d";
    return snprintf(buffer, 16, format, address[0], address[1], address[2], address[3]);
}

const char* ipv4_text(const uint8_t address[4], Ip4Padding padding) {
    static char buffers[4][16];
    static int next;
    char* buffer = buffers[next];
    next = (next + 1) % 4;
    ip4_format(address, buffer, padding);
    return buffer;
}

const char* mac_text(const uint8_t mac[6]) {
    static char buffers[4][20];
    static int next;
    char* buffer = buffers[next];
    next = (next + 1) % 4;
    snprintf(buffer, 20, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    return buffer;
}
