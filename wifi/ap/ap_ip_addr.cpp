/*
 * Turns dotted IPv4 text into a tagged address, leaving the output untouched on failure.
 */
#include "wifi/ap/ap_ip_addr.h"

#include <arpa/inet.h>
#include <cstring>

int ipaddr_parse_v4(const char* text, ApIpAddr* address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) return -1;
    address->family = AP_IPADDR_FAMILY_V4;
    memcpy(address->v4, &parsed, 4);
    return 0;
}
