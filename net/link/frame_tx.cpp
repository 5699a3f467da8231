/*
 * Builds outgoing Ethernet frames from pushed segments and sends them through a circular queue.
 * frame_tx_send adds the header, marks the record busy and enqueues it; frame_tx_enqueue flushes
 * at once, so with an open socket the frame is handled and completed before frame_tx_send returns.
 * With a negative descriptor, entries wait in the ring. write_index leads, send_index follows and
 * done_index comes last; a record stays in use until done_index has passed it.
 */
#include "net/link/frame_tx.h"

#include "core/task.h"
#include "net/link/frame_ring.h"
#include "net/link/netif_counters.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The header is sent straight from the record: destination, source and type in a row.
static_assert(offsetof(FrameTx, source) == offsetof(FrameTx, destination) + 6 &&
              offsetof(FrameTx, type) == offsetof(FrameTx, destination) + 12);

namespace {

struct RingEntry {
    FrameTx* record;
    int segments;
};

RingEntry ring[FRAME_TX_RING];
int write_index = 0;
int send_index = 0;
int done_index = 0;
bool stopped = false;

int next(int index) {
    return (index + 1) % FRAME_TX_RING;
}

void* create_for_task(int id) {
    FrameTx* record = frame_tx_alloc();
    // frame_tx_init made the current task the owner, so the new task's id has to replace it here.
    if (record) record->owner = id;
    return record;
}

void destroy_for_task(void* record) {
    frame_tx_free(static_cast<FrameTx*>(record));
}

} // namespace

FrameTx* frame_tx_alloc() {
    void* memory = aligned_alloc(alignof(FrameTx), sizeof(FrameTx));
    if (!memory) return nullptr;
    auto* record = new (memory) FrameTx{};
    record->allocation = memory;
    frame_tx_init(record);
    return record;
}

void frame_tx_free(FrameTx* record) {
    if (!record) return;
    // The ring entry points at this record and its segments, so the frame has to go out before the
    // memory is freed.
    if (record->busy) frame_tx_flush(net_packet_fd());
    // Still queued only when there is no socket to send on: take it out of the ring.
    for (RingEntry& entry : ring)
        if (entry.record == record) entry.record = nullptr;
    free(record->allocation);
}

void frame_tx_reset(FrameTx* record) {
    record->owner = task_current();
    record->segment_count = 0;
    record->busy = 0;
    record->return_to_ring = 0;
    record->type = 0;
}

void frame_tx_init(FrameTx* record) {
    memset(record->segments, 0, sizeof record->segments);
    memset(record->destination, 0xFF, MAC_LENGTH);
    frame_tx_reset(record);
}

int frame_tx_push(FrameTx* record, const void* data, int length) {
    // At most 15 parts fit, which leaves the 16th segment for the header.
    if (record->segment_count >= FRAME_TX_SEGMENTS - 1 || length < 0) return 0;
    record->segments[record->segment_count++] = {static_cast<const uint8_t*>(data), length};
    return 1;
}

int frame_tx_send(FrameTx* record, const uint8_t destination[MAC_LENGTH], uint16_t type) {
    if (stopped) return -1;
    if (record->segment_count == 0 || record->busy) return 0;
    memcpy(record->destination, destination, MAC_LENGTH);
    memcpy(record->source, net_own_mac(), MAC_LENGTH);
    record->type = htons(type);
    record->segments[record->segment_count++] = {record->destination, ETHER_HEADER};
    // Set before the enqueue because the flush in there clears busy on completion; set afterwards,
    // it would still read 1 once the frame has gone.
    record->busy = 1;
    if (!frame_tx_enqueue(record, net_packet_fd())) {
        record->busy = 0;
        // Takes the header off again, so a retry with the same parts does not carry two.
        --record->segment_count;
        return 0;
    }
    return 1;
}

void frame_tx_stop() {
    stopped = true;
}

void frame_tx_ring_reset() {
    write_index = send_index = done_index = 0;
    memset(ring, 0, sizeof ring);
    stopped = false;
}

int frame_tx_enqueue(FrameTx* record, int packet_fd) {
    // One slot stays empty, because equal indexes mean an empty ring. This record is refused even
    // if the flush frees slots; a retry can then succeed.
    if (next(write_index) == done_index) {
        netif_count_tx_ring_full();
        frame_tx_flush(packet_fd);
        return 0;
    }
    ring[write_index] = {record, record->segment_count};
    write_index = next(write_index);
    frame_tx_flush(packet_fd);
    return 1;
}

void frame_tx_flush(int packet_fd) {
    if (packet_fd < 0) return;
    while (send_index != write_index)
        frame_tx_send_one(packet_fd);
    // Completes in queue order. After frame_buffer_return the record is not touched again, since
    // it lies inside the returned buffer.
    while (done_index != send_index) {
        FrameTx* record = ring[done_index].record;
        ring[done_index].record = nullptr;
        done_index = next(done_index);
        if (!record) continue;
        if (record->owner >= 0) task_post(record->owner, EV_FRAME_SENT);
        if (record->return_to_ring)
            frame_buffer_return(reinterpret_cast<const uint8_t*>(record));
        else
            record->busy = 0;
    }
}

void frame_tx_send_one(int packet_fd) {
    RingEntry entry = ring[send_index];
    // Moves on before the checks, so a dropped or failed frame is passed too and the loop in
    // frame_tx_flush ends.
    send_index = next(send_index);
    if (!entry.record) return;
    iovec vector[FRAME_TX_SEGMENTS];
    size_t total = 0;
    int count = 0;
    // Parts were pushed from the frame's end, so reversing gives wire order: payload 0, IP header
    // 1 and Ethernet header 2 go out as 2, 1, 0.
    for (int n = entry.segments - 1; n >= 0; --n) {
        const FrameSegment& segment = entry.record->segments[n];
        vector[count++] = {const_cast<uint8_t*>(segment.data), size_t(segment.length)};
        total += size_t(segment.length);
    }
    if (total > size_t(FRAME_SEND_MAX)) return;
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = net_ifindex();
    msghdr message{};
    message.msg_name = &link;
    message.msg_namelen = sizeof link;
    message.msg_iov = vector;
    message.msg_iovlen = size_t(count);
    if (sendmsg(packet_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        perror("sendmsg");
        return;
    }
    NetifCounters& counters = netif_counters();
    counters.tx_bytes += uint32_t(total);
    ++counters.tx_frames;
}

int frame_tx_pending() {
    // Adding the ring size keeps the difference positive after a wrap: write 2 and send 14 give (2
    // - 14 + 16) % 16 = 4.
    return (write_index - send_index + FRAME_TX_RING) % FRAME_TX_RING;
}

void frame_tx_task_hooks_install() {
    TaskFrameHooks hooks;
    hooks.create = create_for_task;
    hooks.destroy = destroy_for_task;
    task_set_frame_hooks(hooks);
}
