/*
 * Sends ARP requests from one shared packet and transmit record, and keeps a small table of
 * link-local claimants. A resolving task sends a request and sleeps on EV_ARP_ANSWER; arp_receive
 * enters the conflicting sender, broadcasts the event, and the task searches the table again. Once
 * the address is claimed, conflicts are no longer entered but timed against last_conflict, and two
 * close together start a new claim.
 */
#include "net/ip/arp.h"

#include "core/big_endian.h"
#include "core/param_block.h"
#include "core/task.h"
#include "net/ip/link_local.h"
#include "net/ip/net_start.h"
#include "net/link/frame_tx.h"
#include "net/link/net_link.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t ETHERTYPE_ARP = 0x0806;
constexpr uint16_t ARP_REQUEST = 1;
constexpr uint16_t ARP_REPLY = 2;
constexpr int32_t PASS_TICKS = 33;

// Shared by all requests; arp_request_send rewrites it only when the record is not busy.
uint8_t request[ARP_PACKET];
FrameTx* record = nullptr;
ArpEntry arp_table[ARP_ENTRIES];
Tick last_conflict = 0;

void fill_template() {
    put16(request, 1);      // Ethernet
    put16(request + 2, 0x0800);
    request[4] = MAC_LENGTH;
    request[5] = 4;
    put16(request + 6, ARP_REQUEST);
    memcpy(request + 8, net_own_mac(), MAC_LENGTH);
    memcpy(request + 14, &param_block.ip_addr, 4);
    memset(request + 18, 0, MAC_LENGTH);
}

bool link_local_claim_applies() {
    return param_block.ip_zconf && ip_is_link_local(param_block.ip_addr);
}

void arp_init_task(intptr_t, intptr_t) {
    uint32_t address = param_block.ip_addr;
    if (address != 0 && !link_local_claim_applies()) {
        // Without the probe flag the sender is ip_addr too, so sender and target are the same
        // address, which makes this an announcement.
        arp_request_send(address, 0);
        task_wait(0, 200);
        arp_request_send(address, 0);
        task_wait(0, 300);
        arp_request_send(address, 0);
    }
    task_exit();
}

bool fresh(const ArpEntry& entry, Tick now) {
    // The difference is taken unsigned and read as signed, so it survives a wrap of the counter:
    // now 5 and updated 0xFFFFFFFB give an age of 10. An age of exactly ARP_FRESH_TICKS is already
    // stale.
    return entry.updated != 0 && int32_t(uint32_t(now) - uint32_t(entry.updated)) < ARP_FRESH_TICKS;
}

void start_new_claim() {
    // Leaving ZEROCONF_CLAIMED first sends further conflicts down the other branch of arp_receive,
    // so they do not create a second claim task.
    zeroconf_state_set(ZEROCONF_PICK);
    if (TaskBody body = net_start_hooks().zeroconf_task)
        task_create(body, 1280, 0, 0, "ZConf");
}

} // namespace

void arp_start() {
    arp_table_reset();
    fill_template();
    if (!record) record = frame_tx_alloc();
    if (record) frame_tx_init(record);
    task_create(arp_init_task, 512, 0, 0, "arp_init");
}

int arp_request_send(uint32_t address, int probe) {
    if (!record) {
        record = frame_tx_alloc();
        if (!record) return 0;
    }
    if (record->busy) return 0;
    fill_template();
    // A zero sender keeps a probe from teaching other hosts an address that is not claimed yet.
    uint32_t sender = probe ? 0 : param_block.ip_addr;
    memcpy(request + 14, &sender, 4);
    memcpy(request + 24, &address, 4);
    frame_tx_init(record);
    frame_tx_push(record, request, ARP_PACKET);
    return frame_tx_send(record, BROADCAST_MAC, ETHERTYPE_ARP);
}

ArpEntry* arp_resolve(uint32_t address, int32_t timeout, int probe) {
    if (address == 0) return nullptr;
    if (ArpEntry* entry = arp_table_find(address)) return entry;
    if (task_current() < 0) {
        arp_request_send(address, probe);
        return nullptr;
    }
    // A timeout of 148 gives 4 passes of 33 ticks; a timeout of 10 gives one pass of 10; zero or
    // less gives one pass of 33.
    int passes = std::max(1, int(timeout / PASS_TICKS));
    int32_t wait = std::min(timeout, PASS_TICKS);
    if (wait <= 0) wait = PASS_TICKS;
    for (int pass = 0; pass < passes; ++pass) {
        arp_request_send(address, probe);
        // The event does not say which address was answered, so a wake-up without a matching entry
        // waits again, for the full time, without sending another request.
        for (;;) {
            uint32_t events = task_wait(EV_ARP_ANSWER, wait);
            if (!(events & EV_ARP_ANSWER)) break; // timed out: next pass
            if (ArpEntry* entry = arp_table_find(address)) return entry;
        }
    }
    return nullptr;
}

int arp_receive(const uint8_t* packet, int length) {
    if (length < ARP_PACKET || get16(packet) != 1 || get16(packet + 2) != 0x0800 ||
        packet[4] != MAC_LENGTH || packet[5] != 4)
        return 1;
    uint16_t operation = get16(packet + 6);
    const uint8_t* sender_mac = packet + 8;
    uint32_t sender = get_address(packet + 14);
    uint32_t target = get_address(packet + 24);
    uint32_t own = param_block.ip_addr;

    bool conflict = false;
    if (link_local_claim_applies())
        conflict = sender == own || (operation == ARP_REQUEST && sender == 0 && target == own);
    if (conflict) {
        int state = zeroconf_state();
        if (state != ZEROCONF_CLAIMED) {
            // A probe carries no sender address, so while probing it is entered under the own
            // address, where arp_resolve looks for it.
            arp_table_update(state == ZEROCONF_PROBING && sender == 0 ? own : sender, sender_mac);
            task_broadcast(EV_ARP_ANSWER);
        } else {
            Tick now = ticks_now();
            bool repeated = last_conflict != 0 &&
                            int32_t(uint32_t(now) - uint32_t(last_conflict)) < ARP_DEFEND_TICKS;
            // Recorded for every conflict, so each is measured against the one before: conflicts
            // 2500 ticks apart never start a new claim.
            last_conflict = now;
            if (repeated) start_new_claim();
        }
        return 1;
    }
    if (operation == ARP_REPLY && target == own) task_broadcast(EV_ARP_ANSWER);
    return 1;
}

void arp_table_update(uint32_t address, const uint8_t mac[6]) {
    // Every claimant counts, whatever make of device it is: an exception for the device's
    // own make would let two such devices keep the same link-local address.
    uint32_t own = param_block.ip_addr;
    uint32_t mask = param_block.ip_mask;
    if ((address & mask) != (own & mask) &&
        !(param_block.ip_zconf && (ip_is_link_local(own) || ip_is_link_local(address))))
        return;
    Tick now = ticks_now();
    // A known address is refreshed in place, so it neither gets a second entry nor pushes out
    // another host.
    for (ArpEntry& entry : arp_table) {
        if (entry.address == address) {
            memcpy(entry.mac, mac, MAC_LENGTH);
            entry.updated = now;
            return;
        }
    }
    ArpEntry* oldest = &arp_table[0];
    for (ArpEntry& entry : arp_table)
        if (!tick_before(oldest->updated, entry.updated)) oldest = &entry;
    memcpy(oldest->mac, mac, MAC_LENGTH);
    oldest->address = address;
    oldest->updated = now;
}

ArpEntry* arp_table_find(uint32_t address) {
    Tick now = ticks_now();
    // Empty entries have address 0, so a search for 0 must not match.
    for (ArpEntry& entry : arp_table)
        if (entry.address == address && address != 0 && fresh(entry, now)) return &entry;
    return nullptr;
}

void arp_table_reset() {
    for (ArpEntry& entry : arp_table) {
        memset(entry.mac, 0xFF, MAC_LENGTH);
        entry.address = 0;
        entry.updated = 0;
    }
    last_conflict = 0;
}
