// The interface counters of the raw frame layer, as the SNMP agent reads them.
//
// The frame layer counts received and sent frames here; netif_counters_snapshot turns the
// counts into the 29-word record the agent's Ethernet statistics are served from.
#pragma once

#include <cstdint>

// The running counts. Slots that nothing on this device counts stay 0.
struct NetifCounters {
    uint32_t rx_bytes;      // frame lengths plus 4
    uint32_t rx_frames;
    uint32_t rx_broadcast;
    uint32_t rx_multicast;  // every destination other than the own address and broadcast
    uint32_t rx_oversize;   // counted twice over (two counters of the record)
    uint32_t rx_oversize2;
    uint32_t rx_no_buffer;  // dropped for want of a receive buffer
    uint32_t tx_bytes;
    uint32_t tx_frames;
    uint32_t unused[20];    // slots 14, 15, 18 and 19 among them: never counted
};

// Words of the snapshot record (0-based).
constexpr int NETIF_SNAPSHOT_WORDS = 29;
constexpr int NETIF_NO_HANDLER = 24;   // frames of an ethertype without handler
constexpr int NETIF_TX_RING_FULL = 28; // frames refused because the transmit ring was full

// Zeroes every count and the snapshot record. Called once at start-up.
void netif_counters_init();

// The running counts, for the frame layer to add to.
NetifCounters& netif_counters();

// Counts kept in the snapshot record itself (its words 25 and 29).
void netif_count_no_handler();
void netif_count_tx_ring_full();

// Fills the snapshot record from the counts and returns its 29 words (valid until the next
// call): received bytes, frames, broadcasts, multicasts, oversize, no buffer, three zeros,
// oversize, sent bytes, sent frames, ten zeros, received unicasts, broadcasts plus
// multicasts, frames without handler, sent frames, two zeros, transmit-ring refusals.
const uint32_t* netif_counters_snapshot();
