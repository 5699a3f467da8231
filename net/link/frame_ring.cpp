#include "net/link/frame_ring.h"

#include "core/flash_stream.h"
#include "core/ticks.h"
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

uint8_t* pool = nullptr;
FrameBuffer* slots[FRAME_RING_SLOTS];
int return_index = 0;
int receive_index = 0;
int dispatch_index = 0;
int free_count = 0;
bool receiving = false; // a frame has ever been received: the idle test applies
Tick last_frame = 0;
int (*busy_check)() = nullptr;

int drop_frame(FrameBuffer*) {
    return 1;
}

FrameHandler handler = drop_frame;

int next_slot(int index) {
    return (index + 1) % FRAME_RING_SLOTS;
}

bool from_own_mac(const uint8_t* frame) {
    return memcmp(frame + 6, net_own_mac(), MAC_LENGTH) == 0;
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
    last_frame = 0;
    receiving = false;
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
        NetifCounters& counters = netif_counters();
        if (free_count == 0) {
            uint8_t scratch[FRAME_MAX];
            if (recv(packet_fd, scratch, sizeof scratch, MSG_DONTWAIT) < 0) return;
            ++counters.rx_no_buffer;
            if (++drops >= DROPS_PER_CALL) return;
            continue;
        }
        FrameBuffer* buffer = slots[receive_index];
        sockaddr_ll from{};
        socklen_t from_length = sizeof from;
        ssize_t count = recvfrom(packet_fd, buffer->frame, FRAME_MAX, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
        if (count < 0) return;
        // Frames of other interfaces, runts, and the device's own frames seen again: the
        // buffer is simply used for the next one.
        if (from.sll_ifindex != ifindex || count < ETHER_HEADER ||
            from.sll_pkttype == PACKET_OUTGOING || from_own_mac(buffer->frame))
            continue;
        receiving = true;
        last_frame = ticks_now();
        uint32_t length = uint32_t(count) + 4;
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
        if (length > FRAME_MAX) {
            buffer->flags |= FRAME_OVERSIZE;
            ++counters.rx_oversize;
            ++counters.rx_oversize2;
        }
        counters.rx_bytes += length;
        ++counters.rx_frames;
        receive_index = next_slot(receive_index);
        --free_count;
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
    if (busy_check && busy_check()) return false;
    int flash = flash_state();
    if (flash == FLASH_COLLECTING || flash == FLASH_WRITING) return false;
    if (!pool) return true;
    if (free_count != FRAME_BUFFERS) return false;
    return !receiving || int32_t(uint32_t(ticks_now()) - uint32_t(last_frame)) > 1;
}

void frame_set_busy_check(int (*port_job_active)()) {
    busy_check = port_job_active;
}
