// The device's IPv4 address, mask and gateway.
#pragma once

#include <cstdint>

// Who set the address (ip_set_by).
enum IpSetBy : int {
    IP_SET_BY_SNMP = 1,
    IP_SET_BY_BOOTP = 2,
    IP_SET_BY_DHCP = 3,
    IP_SET_BY_ARP_PING = 4,
    IP_SET_BY_PANEL = 5,
    IP_SET_BY_ZEROCONF = 6,
    IP_SET_BY_PARAM_FILE = 7,
};

// Applies an IPv4 address (network byte order bytes) to the interface and the parameter
// block; with store set it is also kept in the stored parameters.
void ip_setaddr(const uint8_t address[4], int store, int set_by);
