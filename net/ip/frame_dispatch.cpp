/*
 * Passes each received frame to the IPv4 hook or the ARP handler by its ethertype and hands back
 * the receiver's result, which tells the caller whether the buffer may be reused.
 */
#include "net/ip/frame_dispatch.h"

#include "net/ip/arp.h"
#include "net/ip/ip_receive.h"
#include "net/link/net_link.h"
#include "net/link/netif_counters.h"

#include <cstring>

int frame_dispatch(FrameBuffer* buffer) {
    int length = buffer->length;
    if (length < ETHER_HEADER) return 1;
    const uint8_t* frame = buffer->frame;
    // Without this, the device's own broadcast ARP requests, if they came back, would look to
    // arp_receive like another host using its link-local address.
    if ((buffer->flags & (FRAME_BROADCAST | FRAME_MULTICAST)) &&
        memcmp(frame + 6, net_own_mac(), MAC_LENGTH) == 0)
        return 1;
    uint16_t type = uint16_t(frame[12] << 8 | frame[13]);
    if (type < 0x600) return 1; // an 802.3 length field
    switch (type) {
    case 0x0800:
        return ip_receive_enabled() ? ip_receive(buffer) : 1;
    case 0x0806:
        return arp_receive(frame + ETHER_HEADER, length - ETHER_HEADER);
    default:
        netif_count_no_handler();
        return 1;
    }
}
