#include "net/ip/link_local.h"

#include "net/link/net_link.h"

#include <arpa/inet.h>

namespace {

uint8_t previous_third = 0;
uint8_t previous_fourth = 0;
int state = ZEROCONF_PROBING;

// One step of the generator: m XOR ((value + m) shifted left by one), in 32-bit two's
// complement with the MAC byte taken as a signed 8-bit value.
uint32_t step(uint32_t value, uint8_t mac_byte) {
    uint32_t m = uint32_t(int32_t(int8_t(mac_byte)));
    return m ^ ((value + m) << 1);
}

// (value remainder 253) + 1 with the remainder taking the sign of the dividend, modulo 256.
uint8_t candidate_byte(uint32_t value) {
    return uint8_t(int32_t(value) % 253 + 1);
}

} // namespace

bool ip_is_link_local(uint32_t address) {
    return (ntohl(address) & 0xFFFF0000u) == 0xA9FE0000u;
}

void link_local_from_mac(const uint8_t mac[6], uint32_t* address) {
    // A negative remainder can put the third byte on 0 or 255: 169.254.0.0/24 and
    // 169.254.255.0/24 are reserved, so such a candidate is passed over.
    int tries = 0;
    do {
        uint32_t a = ~uint32_t(previous_third) ^ uint32_t(previous_fourth);
        uint32_t b = previous_third;
        for (int k = 1; k <= 5; ++k) {
            a = step(a, mac[k]);     // m2 .. m6
            b = step(b, mac[6 - k]); // m6 .. m2
        }
        previous_third = candidate_byte(a);
        previous_fourth = candidate_byte(b);
    } while ((previous_third == 0 || previous_third == 255) && ++tries < 64);
    *address = htonl(0xA9FE0000u | uint32_t(previous_third) << 8 | previous_fourth);
}

void link_local_reset() {
    previous_third = previous_fourth = 0;
}

int zeroconf_state() {
    return state;
}

void zeroconf_state_set(int new_state) {
    state = new_state;
}

void zeroconf_pick_address(uint32_t* address) {
    link_local_from_mac(net_own_mac(), address);
    state = ZEROCONF_PROBING;
}
