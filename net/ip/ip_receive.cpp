#include "net/ip/ip_receive.h"

#include "core/big_endian.h"
#include "core/param_block.h"
#include "net/ip/ipno.h"
#include "net/ip/ipv4_settings.h"
#include "net/link/inet_sum.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

constexpr int IP_HEADER_MINIMUM = 20;
constexpr int UDP_HEADER = 8;
constexpr uint32_t MDNS_GROUP = 0xE00000FB; // 224.0.0.251

EnpcReceiver enpc_receiver = nullptr;
bool enabled = false;

// DHCP/BOOTP replies (67 to 68) and NetBIOS datagrams (from 138) pass with or without an
// address.
bool always_accepted_udp(const uint8_t* udp) {
    uint16_t source = get16(udp);
    uint16_t destination = get16(udp + 2);
    return (source == 67 && destination == 68) || source == 138;
}

} // namespace

int ip_receive(FrameBuffer* buffer) {
    int available = int(buffer->length) - ETHER_HEADER;
    if (available < IP_HEADER_MINIMUM) return 1;
    const uint8_t* ip = buffer->frame + ETHER_HEADER;
    int header_length = (ip[0] & 0x0F) * 4;
    int total_length = get16(ip + 2);
    if ((ip[0] >> 4) != 4 || header_length < IP_HEADER_MINIMUM || header_length > available ||
        total_length < header_length || total_length > available)
        return 1;
    if (get16(ip + 6) & 0x3FFF) return 1; // more fragments, or a fragment offset
    if (inet_fold(inet_sum(ip, header_length)) != 0xFFFF || ip[8] == 0) return 1;

    const uint8_t* transport = ip + header_length;
    int transport_length = total_length - header_length;
    uint32_t transport_sum = inet_sum(transport, transport_length);

    bool udp = ip[9] == IPPROTO_UDP && transport_length >= UDP_HEADER;
    uint32_t own = param_block.ip_addr;
    uint32_t destination = get_address(ip + 16);
    bool accepted = udp && always_accepted_udp(transport);
    // ENPC finds and addresses a device that has no address yet.
    if (own == 0 && udp && get16(transport + 2) == ENPC_UDP_PORT) accepted = true;
    if (own != 0 && !accepted)
        accepted = destination == own || destination == ip_broadcast_address() ||
                   destination == INADDR_BROADCAST || destination == htonl(MDNS_GROUP);
    if (!accepted) return 1;

    buffer->ip_header = ip;
    if (!udp) return 1;
    return ip_udp_receive(buffer, transport_sum);
}

int ip_udp_receive(FrameBuffer* buffer, uint32_t transport_sum) {
    const uint8_t* ip = buffer->ip_header;
    int header_length = (ip[0] & 0x0F) * 4;
    int udp_length = get16(ip + 2) - header_length;
    const uint8_t* udp = ip + header_length;
    buffer->udp_header = udp;
    if (udp_length < UDP_HEADER) return 1;
    // A checksum the kernel has verified, or one a sender on this host left for an offload
    // to fill in, is not the datagram's to fail on.
    bool vouched = buffer->flags & (FRAME_CSUM_VALID | FRAME_CSUM_UNFINISHED);
    if (get16(udp + 6) != 0 && !vouched) {
        uint32_t sum = inet_sum(ip + 12, 8, transport_sum); // source and destination
        sum += IPPROTO_UDP + uint32_t(udp_length);
        if (inet_fold(sum) != 0xFFFF) return 1;
    }
    if (get16(udp + 2) != ENPC_UDP_PORT || !enpc_receiver) return 1;
    // Datagrams taken straight from the frames are covered by the access list as well.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    memcpy(&source.sin_addr, ip + 12, 4);
    if (!ipno_check_peer(reinterpret_cast<const sockaddr*>(&source))) return 1;
    return enpc_receiver(buffer, udp + UDP_HEADER, udp_length - UDP_HEADER);
}

void ip_set_enpc_receiver(EnpcReceiver receiver) {
    enpc_receiver = receiver;
}

void ip_receive_enable(bool on) {
    enabled = on;
}

bool ip_receive_enabled() {
    return enabled;
}
