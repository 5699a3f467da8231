// What the socket layer knows of the network interface: its name, whether bring-up has
// finished, and the device's own IPv4 address.
#pragma once

#include <cstdint>

// The name of the active network interface that new socket objects take: the wired
// interface of the command line until bring-up makes another one active.
const char* net_active_interface();

// Makes name (at most 15 characters; kept as a copy) the active interface.
void net_set_active_interface(const char* name);

// The interface-up flag: set once interface bring-up has finished, cleared when the
// interface is taken down. The connection manager opens its services on the first poll
// that finds it set together with an IPv4 address.
bool net_interface_up();

// Sets or clears the interface-up flag. Interface bring-up calls it at its end; tests call
// it to start the services.
void net_set_interface_up(bool up);

// The device's own IPv4 address (network order), 0 when it has none.
uint32_t net_own_ipv4();

// True when the IPv6 services are on (one dual-stack listener per TCP service).
bool net_ipv6_enabled();
