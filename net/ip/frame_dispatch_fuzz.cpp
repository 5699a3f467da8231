// Fuzzes the frame handler with whole received frames: the IPv4 receive hook (header,
// options, lengths, checksums, the destination filter) and the ARP handler must never read
// past the frame, whatever its length fields claim. The first input byte chooses the
// device's state (with or without an address, link-local claiming on or off).
#include "core/param_block.h"
#include "net/ip/frame_dispatch.h"
#include "net/ip/ip_receive.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/link_local.h"

#include <arpa/inet.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int delivered_bytes = 0;

int count_payload(FrameBuffer*, const uint8_t* payload, int length) {
    // Touch every byte the hook hands over: a length beyond the frame shows up here.
    for (int n = 0; n < length; ++n)
        delivered_bytes += payload[n];
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t state = data[0];
    ++data;
    --size;
    param_block.ip_addr = (state & 1) ? inet_addr("192.0.2.10")
                          : (state & 2) ? inet_addr("169.254.7.7")
                                        : 0;
    param_block.ip_mask = param_block.ip_addr ? inet_addr("255.255.0.0") : 0;
    param_block.ip_zconf = (state & 4) ? 1 : 0;
    zeroconf_state_set((state >> 3) % 3 - 1);
    ip_broadcast_update();
    ip_receive_enable(true);
    ip_set_enpc_receiver(count_payload);

    size_t length = size > FRAME_MAX ? FRAME_MAX : size;
    std::vector<uint8_t> storage(sizeof(FrameBuffer));
    auto* buffer = reinterpret_cast<FrameBuffer*>(storage.data());
    memcpy(buffer->frame, data, length);
    buffer->length = uint16_t(length);
    buffer->flags = (state & 0x40) ? FRAME_BROADCAST : FRAME_TO_OWN;
    // Whatever lies behind the frame in its buffer is out of bounds for the receivers.
    ASAN_POISON_MEMORY_REGION(buffer->frame + length, FRAME_MAX - length);
    frame_dispatch(buffer);
    ASAN_UNPOISON_MEMORY_REGION(buffer->frame + length, FRAME_MAX - length);
    return 0;
}
