#include "net/link/frame_ring.h"

#include "net/link/net_link.h"
#include "net/link/netif_counters.h"

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uintptr_t BUFFER_MASK = FRAME_BUFFER_SIZE - 1;
// A flood must not keep the main loop in one receive call for ever.
constexpr int DROPS_PER_CALL = 256;
// Frames taken by one receive call: as many as there are buffers.
constexpr int RECEIVE_BATCH = FRAME_BUFFERS;

uint8_t* pool = nullptr;
FrameBuffer* slots[FRAME_RING_SLOTS];
int return_index = 0;
int receive_index = 0;
int dispatch_index = 0;
int free_count = 0;

int drop_frame(FrameBuffer*) {
    return 1;
}

FrameHandler handler = drop_frame;

int slot_after(int index, int steps) {
    return (index + steps) % FRAME_RING_SLOTS;
}

int next_slot(int index) {
    return slot_after(index, 1);
}

bool from_own_mac(const uint8_t* frame) {
    return memcmp(frame + 6, net_own_mac(), MAC_LENGTH) == 0;
}

// One receive call takes up to RECEIVE_BATCH frames: straight into the free buffers behind
// the receive index, or all into one scratch buffer when they are to be dropped.
mmsghdr batch[RECEIVE_BATCH];
iovec batch_parts[RECEIVE_BATCH];
sockaddr_ll batch_from[RECEIVE_BATCH];
// Room for each frame's auxiliary data (its checksum status).
union BatchControl {
    cmsghdr align;
    char bytes[CMSG_SPACE(sizeof(tpacket_auxdata))];
};
BatchControl batch_control[RECEIVE_BATCH];
uint8_t scratch[FRAME_MAX];

enum class Into { Buffers, Scratch };

// The frames read without waiting; 0 when none was pending or the socket failed.
int receive_batch(int packet_fd, int wanted, Into into) {
    for (int n = 0; n < wanted; ++n) {
        batch_parts[n].iov_base =
            into == Into::Buffers ? slots[slot_after(receive_index, n)]->frame : scratch;
        batch_parts[n].iov_len = FRAME_MAX;
        msghdr& header = batch[n].msg_hdr;
        header = msghdr{};
        header.msg_name = &batch_from[n];
        header.msg_namelen = sizeof batch_from[n];
        header.msg_iov = &batch_parts[n];
        header.msg_iovlen = 1;
        header.msg_control = batch_control[n].bytes;
        header.msg_controllen = sizeof batch_control[n].bytes;
    }
    // With MSG_TRUNC each length is the frame's own, also beyond what the buffer kept.
    int count = recvmmsg(packet_fd, batch, unsigned(wanted), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    return count > 0 ? count : 0;
}

// Fills in a received buffer and counts it: false for a frame that is not taken (another
// interface's, a runt, or the device's own frame seen again).
bool frame_take(FrameBuffer* buffer, const sockaddr_ll& from, unsigned count, int ifindex,
                uint16_t checksum) {
    if (from.sll_ifindex != ifindex || count < unsigned(ETHER_HEADER) ||
        from.sll_pkttype == PACKET_OUTGOING || from_own_mac(buffer->frame))
        return false;
    NetifCounters& counters = netif_counters();
    uint32_t length = count + 4;
    buffer->length = uint16_t(length > 0xFFFF ? 0xFFFF : length);
    buffer->ip_header = buffer->udp_header = nullptr;
    buffer->raw_length = 0;
    static const uint8_t broadcast[MAC_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (memcmp(buffer->frame, net_own_mac(), MAC_LENGTH) == 0) {
        buffer->flags = FRAME_TO_OWN;
    } else if (memcmp(buffer->frame, broadcast, MAC_LENGTH) == 0) {
        buffer->flags = FRAME_BROADCAST;
        ++counters.rx_broadcast;
    } else {
        buffer->flags = FRAME_MULTICAST;
        ++counters.rx_multicast;
    }
    buffer->flags |= checksum;
    if (length > FRAME_MAX) {
        buffer->flags |= FRAME_OVERSIZE;
        ++counters.rx_oversize;
        ++counters.rx_oversize2;
    }
    counters.rx_bytes += length;
    ++counters.rx_frames;
    return true;
}

} // namespace

int frame_ring_init() {
    if (!pool) {
        pool = static_cast<uint8_t*>(aligned_alloc(FRAME_BUFFER_SIZE,
                                                   size_t(FRAME_BUFFERS) * FRAME_BUFFER_SIZE));
        if (!pool) return 0;
    }
    memset(slots, 0, sizeof slots);
    for (int n = 0; n < FRAME_BUFFERS; ++n)
        slots[n] = reinterpret_cast<FrameBuffer*>(pool + size_t(n) * FRAME_BUFFER_SIZE);
    return_index = FRAME_BUFFERS;
    receive_index = dispatch_index = 0;
    free_count = FRAME_BUFFERS;
    handler = drop_frame;
    return 1;
}

void frame_set_handler(FrameHandler new_handler) {
    handler = new_handler ? new_handler : drop_frame;
}

void frame_receive(int packet_fd, int ifindex) {
    if (!pool || packet_fd < 0) return;
    int drops = 0;
    for (;;) {
        if (free_count == 0) {
            // No buffer: the frames are read into scratch and counted as dropped.
            int count = receive_batch(packet_fd, RECEIVE_BATCH, Into::Scratch);
            if (count == 0) return;
            netif_counters().rx_no_buffer += uint32_t(count);
            drops += count;
            if (count < RECEIVE_BATCH || drops >= DROPS_PER_CALL) return;
            continue;
        }
        int wanted = free_count < RECEIVE_BATCH ? free_count : RECEIVE_BATCH;
        int count = receive_batch(packet_fd, wanted, Into::Buffers);
        if (count == 0) return;
        int kept = 0;
        for (int n = 0; n < count; ++n) {
            int slot = slot_after(receive_index, n);
            if (!frame_take(slots[slot], batch_from[n], batch[n].msg_len, ifindex,
                            frame_checksum_flags(batch[n].msg_hdr)))
                continue;
            // Kept frames close up behind the receive index; a skipped frame's buffer is
            // used for the next one.
            int place = slot_after(receive_index, kept++);
            FrameBuffer* buffer = slots[slot];
            slots[slot] = slots[place];
            slots[place] = buffer;
        }
        receive_index = slot_after(receive_index, kept);
        free_count -= kept;
        // A short batch emptied the socket: the next frame makes it readable again.
        if (count < wanted) return;
    }
}

FrameBuffer* frame_next() {
    if (dispatch_index == receive_index || !pool) return nullptr;
    FrameBuffer* buffer = slots[dispatch_index];
    dispatch_index = next_slot(dispatch_index);
    return buffer;
}

void frame_dispatch_all() {
    while (FrameBuffer* buffer = frame_next()) {
        buffer->length = uint16_t(buffer->length - 4);
        if (buffer->flags & FRAME_OVERSIZE) {
            frame_buffer_return(buffer->frame);
            continue;
        }
        if (handler(buffer) == 1) frame_buffer_return(buffer->frame);
    }
}

void frame_buffer_return(const uint8_t* pointer) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uintptr_t start = reinterpret_cast<uintptr_t>(pool);
    if (!pool || address < start || address >= start + size_t(FRAME_BUFFERS) * FRAME_BUFFER_SIZE ||
        free_count >= FRAME_BUFFERS) {
        fprintf(stderr, "frame_buffer_return: %p is no lent receive buffer\n",
                static_cast<const void*>(pointer));
        return;
    }
    slots[return_index] = reinterpret_cast<FrameBuffer*>(address & ~BUFFER_MASK);
    return_index = next_slot(return_index);
    ++free_count;
}

void frame_block_return(DataBlock* block) {
    // A task that ends gives back every queued block this way, whatever its owner.
    if (!(block->flags & DB_FRAME_RING)) {
        data_block_release(block);
        return;
    }
    const uint8_t* pointer = block->data ? block->data : block->base;
    if (pointer) frame_buffer_return(pointer);
}

int frame_buffers_free() {
    return free_count;
}

int frame_waiting() {
    return (receive_index - dispatch_index + FRAME_RING_SLOTS) % FRAME_RING_SLOTS;
}

bool frame_wait_allowed() {
    return frame_waiting() == 0;
}

bool frame_socket_checksum_status(int packet_fd) {
    int on = 1;
    return setsockopt(packet_fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) == 0;
}

uint16_t frame_checksum_flags(const msghdr& header) {
    uint16_t flags = 0;
    // A cut control area may hold a partial record: only whole ones are read.
    if (header.msg_flags & MSG_CTRUNC) return 0;
    for (const cmsghdr* message = CMSG_FIRSTHDR(&header); message;
         message = CMSG_NXTHDR(const_cast<msghdr*>(&header), const_cast<cmsghdr*>(message))) {
        if (message->cmsg_level != SOL_PACKET || message->cmsg_type != PACKET_AUXDATA ||
            message->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata)))
            continue;
        tpacket_auxdata data;
        memcpy(&data, CMSG_DATA(message), sizeof data);
        if (data.tp_status & TP_STATUS_CSUMNOTREADY) flags |= FRAME_CSUM_UNFINISHED;
        if (data.tp_status & TP_STATUS_CSUM_VALID) flags |= FRAME_CSUM_VALID;
    }
    return flags;
}

bool frame_socket_ignore_outgoing(int packet_fd) {
    int on = 1;
    return setsockopt(packet_fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on) == 0;
}
