/*
 * Keeps the running counts in a struct that callers add to by reference, except two that live in
 * the snapshot array itself. Each snapshot rebuilds that array in place.
 */
#include "net/link/netif_counters.h"

#include <cstring>

namespace {

NetifCounters counters;
uint32_t snapshot[NETIF_SNAPSHOT_WORDS];

} // namespace

void netif_counters_init() {
    memset(&counters, 0, sizeof counters);
    memset(snapshot, 0, sizeof snapshot);
}

NetifCounters& netif_counters() {
    return counters;
}

void netif_count_no_handler() {
    ++snapshot[NETIF_NO_HANDLER];
}

void netif_count_tx_ring_full() {
    ++snapshot[NETIF_TX_RING_FULL];
}

const uint32_t* netif_counters_snapshot() {
    const NetifCounters& c = counters;
    // Taken out before the memset: these two words are running counts with no other copy.
    uint32_t no_handler = snapshot[NETIF_NO_HANDLER];
    uint32_t ring_full = snapshot[NETIF_TX_RING_FULL];
    memset(snapshot, 0, sizeof snapshot);
    snapshot[0] = c.rx_bytes;
    snapshot[1] = c.rx_frames;
    snapshot[2] = c.rx_broadcast;
    snapshot[3] = c.rx_multicast;
    snapshot[4] = c.rx_oversize;
    snapshot[5] = c.rx_no_buffer;
    snapshot[9] = c.rx_oversize2;
    snapshot[10] = c.tx_bytes;
    snapshot[11] = c.tx_frames;
    // Unicasts are what remains: 10 frames with 2 broadcasts and 3 multicasts give 5.
    snapshot[22] = c.rx_frames - c.rx_broadcast - c.rx_multicast;
    snapshot[23] = c.rx_broadcast + c.rx_multicast;
    snapshot[NETIF_NO_HANDLER] = no_handler;
    snapshot[25] = c.tx_frames; // minus the two send-error slots, which nothing counts
    snapshot[NETIF_TX_RING_FULL] = ring_full;
    return snapshot;
}
