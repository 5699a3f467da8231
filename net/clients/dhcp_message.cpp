/*
 * Reads DHCP replies into a DhcpOptions record and builds outgoing messages with their IPv4 and
 * UDP headers, in buffers the caller owns. On the way in, dhcp_frame_payload finds the message in
 * a packet, dhcp_reply_matches ties it to a request, and dhcp_options_walk passes each complete
 * option to take_option; the walk itself does not look at the cookie. On the way out,
 * DhcpOptionWriter fills the option area, end() closes it, and dhcp_frame_build wraps the finished
 * message.
 */
#include "net/clients/dhcp_message.h"

#include "core/big_endian.h"
#include "net/link/inet_sum.h"

#include <cstring>

namespace {

constexpr uint8_t COOKIE[4] = {0x63, 0x82, 0x53, 0x63};
constexpr int OPTIONS_SIZE = DHCP_MESSAGE - DHCP_OPTIONS_OFFSET;
constexpr uint32_t LEASE_MAX = 0x2000000;
constexpr uint32_t TIMER_MAX = 0x1000000;

// Copies the bytes unswapped, so the address stays in network order; memcpy because an option
// value can start at any alignment.
uint32_t address_at(const uint8_t* at) {
    uint32_t address;
    memcpy(&address, at, 4);
    return address;
}

void copy_text(char* target, int size, const uint8_t* value, int length, bool printable) {
    int n = 0;
    for (; n < length && n < size - 1 && value[n] != 0; ++n) {
        char c = char(value[n]);
        if (printable && (value[n] < 0x20 || value[n] == 0x7F)) c = '_';
        target[n] = c;
    }
    target[n] = '\0';
}

// A value too short for its option leaves the field as it was, and a repeated option overwrites
// the earlier one.
void take_option(uint8_t code, const uint8_t* value, int length, DhcpOptions* out) {
    switch (code) {
    case 1:
        if (length >= 4) {
            out->has_mask = true;
            out->mask = address_at(value);
        }
        break;
    case 2:
        if (length >= 4) {
            out->has_time_offset = true;
            out->time_offset = int32_t(get32(value));
        }
        break;
    case 3:
        if (length >= 4) out->router = address_at(value);
        break;
    case 6:
        if (length >= 4) {
            out->dns[0] = address_at(value);
            out->dns_count = 1;
            if (length >= 8) {
                out->dns[1] = address_at(value + 4);
                out->dns_count = 2;
            }
        }
        break;
    case 12:
        out->has_host_name = true;
        copy_text(out->host_name, DHCP_HOST_NAME, value, length, true);
        break;
    case 15:
        out->has_domain = true;
        copy_text(out->domain, DHCP_DOMAIN, value, length, true);
        break;
    case 42:
        if (length >= 4) out->ntp = address_at(value);
        break;
    case 51:
        if (length >= 4) {
            uint32_t lease = get32(value);
            // Infinity has to become 0 before the cap, which would otherwise turn it into
            // 0x2000000. has_lease tells this 0 from an absent option.
            if (lease == 0xFFFFFFFFu) lease = 0;
            if (lease >= LEASE_MAX) lease = LEASE_MAX;
            out->has_lease = true;
            out->lease = lease;
        }
        break;
    case 53:
        if (length >= 1) out->message_type = value[0];
        break;
    case 54:
        if (length >= 4) {
            out->has_server = true;
            out->server = address_at(value);
        }
        break;
    case 58:
    case 59:
        if (length >= 4) {
            uint32_t time = get32(value);
            // Unlike the lease, 0xFFFFFFFF gets no special meaning here and is cut to 0x1000000.
            if (time >= TIMER_MAX) time = TIMER_MAX;
            if (code == 58) {
                out->has_t1 = true;
                out->t1 = time;
            } else {
                out->has_t2 = true;
                out->t2 = time;
            }
        }
        break;
    case 69:
        if (length >= 4) out->smtp = address_at(value);
        break;
    default:
        break;
    }
}

} // namespace

int dhcp_options_walk(const uint8_t* message, int length, DhcpOptions* out) {
    *out = DhcpOptions{};
    int at = DHCP_OPTIONS_OFFSET;
    while (at < length) {
        uint8_t code = message[at];
        if (code == 255) return 0;
        if (code == 0) {
            ++at;
            continue;
        }
        if (at + 2 > length) return -1;
        int option_length = message[at + 1];
        // Checked before the value is touched: in a 247-byte message, an option at 243 with length
        // 4 would end at 249, so the walk stops with -1.
        if (at + 2 + option_length > length) return -1;
        take_option(code, message + at + 2, option_length, out);
        at += 2 + option_length;
    }
    return 0;
}

// The length test comes first because the comparisons after it read up to byte 239.
bool dhcp_reply_matches(const uint8_t* reply, int length, const uint8_t mac[6], uint32_t xid) {
    return length >= DHCP_OPTIONS_OFFSET && memcmp(reply + DHCP_COOKIE_OFFSET, COOKIE, 4) == 0 &&
           reply[DHCP_OP] == BOOTREPLY && memcmp(reply + DHCP_CHADDR, mac, 6) == 0 &&
           memcmp(reply + DHCP_XID, &xid, 4) == 0;
}

uint32_t dhcp_reply_server(const uint8_t* reply, const DhcpOptions& options) {
    if (options.has_server) return options.server;
    return address_at(reply + DHCP_SIADDR);
}

DhcpOptionWriter::DhcpOptionWriter(uint8_t* message) : m_options(message + DHCP_OPTIONS_OFFSET) {
    memcpy(message + DHCP_COOKIE_OFFSET, COOKIE, 4);
}

bool DhcpOptionWriter::add(uint8_t code, const void* value, int length) {
    // One of the 308 bytes stays free for end(), so 307 are usable: with 260 used, a 45-byte value
    // still fits and 46 does not. A refused add changes nothing.
    if (length < 0 || length > 255 || m_used + 2 + length > OPTIONS_SIZE - 1) return false;
    m_options[m_used] = code;
    m_options[m_used + 1] = uint8_t(length);
    if (length > 0) memcpy(m_options + m_used + 2, value, size_t(length));
    m_used += 2 + length;
    return true;
}

// m_used does not move, so a later add would overwrite the 255.
void DhcpOptionWriter::end() {
    m_options[m_used] = 255;
    memset(m_options + m_used + 1, 0, size_t(OPTIONS_SIZE - m_used - 1));
}

void inet_checksum(uint8_t out[2], const uint8_t* data, int length) {
    // Bytes are read one at a time, so any alignment of data will do.
    put16(out, uint16_t(~inet_fold(inet_sum(data, length))));
}

void dhcp_frame_build(const uint8_t message[DHCP_MESSAGE], uint8_t frame[DHCP_FRAME]) {
    memset(frame, 0, DHCP_IP_UDP_HEADER);
    uint8_t* ip = frame;
    ip[0] = 0x45;
    put16(ip + 2, DHCP_FRAME);
    ip[8] = 64;
    ip[9] = 17;
    memset(ip + 16, 0xFF, 4); // destination 255.255.255.255, source stays 0.0.0.0
    // Must follow the other header fields, and the checksum field itself must still be zero from
    // the memset.
    inet_checksum(ip + 10, ip, 20);

    uint8_t* udp = frame + 20;
    int udp_length = DHCP_FRAME - 20;
    put16(udp, DHCP_CLIENT_PORT);
    put16(udp + 2, DHCP_SERVER_PORT);
    put16(udp + 4, uint16_t(udp_length));
    memcpy(frame + DHCP_IP_UDP_HEADER, message, DHCP_MESSAGE);
    // Pseudo header: source, destination, protocol and UDP length.
    uint32_t sum = inet_sum(ip + 12, 8);
    sum += 17 + uint32_t(udp_length);
    sum = inet_sum(udp, udp_length, sum);
    uint16_t checksum = uint16_t(~inet_fold(sum));
    // In UDP over IPv4 a zero checksum means none was computed; 0xFFFF is the same value in one's
    // complement.
    if (checksum == 0) checksum = 0xFFFF;
    put16(udp + 6, checksum);
}

bool dhcp_frame_payload(const uint8_t* packet, int length, int* offset, int* payload_length) {
    if (length < 20 || (packet[0] >> 4) != 4 || packet[9] != 17) return false;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    int header = (packet[0] & 0x0F) * 4;
    int total = get16(packet + 2);
    // Bytes behind the total length are tolerated, but the UDP header must lie inside it.
    if (header < 20 || total > length || total < header + 8) return false;
    // Fragments cannot be read whole here.
    if (get16(packet + 6) & 0x3FFF) return false;
    // The mask above leaves out the don't-fragment bit 0x4000, so such packets get this far.
    const uint8_t* udp = packet + header;
    int udp_length = get16(udp + 4);
    if (get16(udp + 2) != DHCP_CLIENT_PORT || udp_length < 8 || header + udp_length > total)
        return false;
    *offset = header + 8;
    *payload_length = udp_length - 8;
    return true;
}
