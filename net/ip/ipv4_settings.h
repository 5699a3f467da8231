// The device's IPv4 address, mask and gateway: applying them to the active interface and
// the parameter block, and keeping them in the stored parameters.
//
// The parameter block holds the values in effect (ip_addr, ip_mask, ip_gate, ip_set_by);
// every module that learns an address applies it through ip_setaddr. Stored values are
// written by a small task per change, so the caller never waits for the partition.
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
    IP_SET_BY_RARP = 8,
    IP_SET_BY_SLP = 9,
    IP_SET_BY_ENPC = 10,
    IP_SET_BY_ADM_PRINTER = 11,
    IP_SET_BY_HTTP = 12,
    IP_SET_BY_ZEBRA = 13,
};

// Applies an IPv4 address (network order): the parameter block (ip_addr, and ip_set_by as
// the address's origin), the status LED, the interface, and then the mask: ip_mask, or the
// class default when none is set or the address is link-local (set_by 6). With store set
// the address and its origin are also stored (task "ipno").
void ip_setaddr(uint32_t address, int store, int set_by);
// The same for the address as four bytes.
void ip_setaddr(const uint8_t address[4], int store, int set_by);

// Applies a netmask (network order): 0 and no change unless it is a contiguous prefix,
// else 1. Sets the broadcast address; with store set the mask is stored (task "mask").
int ip_setmask(uint32_t mask, int store);

// Applies the default gateway (0: the default route goes straight out of the interface):
// replaces the default route; with store set it is stored (task "gate"). The route call's
// result.
int ip_setgate(uint32_t gateway, int store);

// Takes every IPv4 address off an interface the device does not use (the wired port while
// Wi-Fi is the medium, Wi-Fi while the wired port is), and with them the kernel's routes
// through it: an address left there by an earlier run, or applied before bring-up chose
// the medium, would otherwise give the unused interface routes that may come first. The
// number of addresses taken off.
int ip_withdraw(const char* interface);

// The class default mask of an address (network order): 255.0.0.0 below 128.x,
// 255.255.0.0 to 191.x, 255.255.255.0 to 223.x, else 0.
uint32_t ip_class_mask(uint32_t address);

// True when the mask (network order) is a contiguous prefix, 0.0.0.0 and 255.255.255.255
// included.
bool ip_mask_contiguous(uint32_t mask);

// The subnet broadcast address (network order): NOT mask OR (mask AND address) of the
// values in effect.
uint32_t ip_broadcast_address();
void ip_broadcast_update();

// The origin's English name ("via DHCP", ...), or "" for codes outside 1-13.
const char* ip_set_by_name(int code);
// The origin's localised text ("assigned via DHCP", ...): UTF-8 with html set, else
// Latin-1; "" for codes outside 1-13.
const char* ip_set_by_text(int code, int html);

// Body of the settings-store tasks "ipno", "mask" and "gate": kind 0 stores ip_set_by
// (value) and ip_addr, 1 ip_mask, 2 ip_gate, 3 resolves the host name of sender entry
// number value.
void ip_settings_store_task(intptr_t kind, intptr_t value);
