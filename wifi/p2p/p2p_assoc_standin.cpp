// Wi-Fi Direct for the association code until it lands: no engine, no Wi-Fi Direct
// connection.
#include "wifi/p2p/p2p_assoc.h"

int p2psup_cross_connect_disallowed(const uint8_t*, size_t) {
    return 0;
}

int p2psup_ip_addr_alloc_offered(const uint8_t*, size_t) {
    return 0;
}

