#include "net/ipv4_settings.h"

#include "core/addr_text.h"

#include <cstdio>

// The interface configuration comes with the network bring-up; until then the address is
// only reported.
void ip_setaddr(const uint8_t address[4], int store, int set_by) {
    printf("ip_setaddr %s store %d set by %d\n", ipv4_text(address), store, set_by);
}
