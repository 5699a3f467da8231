// IP addresses as the access-point code keeps them (the Wi-Fi Direct group owner's address
// pool is configured with them): a family tag and the address bytes.
#pragma once

#include <cstdint>

constexpr int AP_IPADDR_FAMILY_V4 = 2;

struct ApIpAddr {
    int family; // AP_IPADDR_FAMILY_V4
    uint8_t v4[4];
};

// A dotted IPv4 address: 0, or -1 when the text is not one.
int ipaddr_parse_v4(const char* text, ApIpAddr* address);
