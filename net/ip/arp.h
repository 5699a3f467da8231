// ARP at frame level, on top of the kernel's own: gratuitous requests that announce the
// address after start-up, the probes of link-local claiming, and the table of hosts that
// answered a probe or claimed the device's link-local address. The handler also defends a
// claimed link-local address: a second conflict soon after the first starts a new claim.
#pragma once

#include "core/ticks.h"

#include <cstdint>

constexpr int ARP_ENTRIES = 10;
constexpr int32_t ARP_FRESH_TICKS = 99999;  // an entry counts this long after its update
constexpr int32_t ARP_DEFEND_TICKS = 2001;  // two conflicts closer than this: claim anew
constexpr int ARP_PACKET = 28;

struct ArpEntry {
    uint8_t mac[6];
    uint32_t address; // network order
    Tick updated;     // 0: never
};

// Fills the request template, allocates its transmit record and creates the task
// "arp_init", which announces ip_addr three times (at 0, 2 and 5 seconds) unless it is a
// link-local address under ip_zconf.
void arp_start();

// Sends one request for the address (sender address 0.0.0.0 with the probe flag, else
// ip_addr): frame_tx_send's result, or 0 without sending while the previous request is
// still queued.
int arp_request_send(uint32_t address, int probe);

// The fresh table entry of the address, asking for it when there is none: outside a task
// one request and nullptr; in a task up to timeout/33 passes (at least one) of a request
// and a wait of at most 33 ticks for EV_ARP_ANSWER. nullptr when nobody answered.
ArpEntry* arp_resolve(uint32_t address, int32_t timeout, int probe);

// The ARP handler of the frame dispatch (length bytes from the ARP header on). Always 1.
int arp_receive(const uint8_t* packet, int length);

// Enters a sender in the table (hosts outside the own subnet only while link-local
// addressing is in play).
void arp_table_update(uint32_t address, const uint8_t mac[6]);

// The fresh entry of the address, or nullptr.
ArpEntry* arp_table_find(uint32_t address);

// Empties the table and forgets the last conflict (tests).
void arp_table_reset();
