// DHCP and BOOTP messages (RFC 2131, RFC 951 with the RFC 1497 vendor extensions): the
// 548-byte request the client sends, the 576-byte broadcast frame that carries it before
// the device has an address, and the bounded reading of a server's reply.
#pragma once

#include <cstdint>

constexpr int DHCP_MESSAGE = 548;        // fixed part, cookie and 308 bytes of options
constexpr int DHCP_FRAME = 576;          // IPv4 and UDP header in front of the message
constexpr int DHCP_IP_UDP_HEADER = 28;
constexpr int DHCP_COOKIE_OFFSET = 236;
constexpr int DHCP_OPTIONS_OFFSET = 240; // also the shortest reply taken
constexpr int DHCP_SERVER_PORT = 67;
constexpr int DHCP_CLIENT_PORT = 68;

// Field offsets of the fixed part.
constexpr int DHCP_OP = 0;
constexpr int DHCP_XID = 4;
constexpr int DHCP_SECS = 8;
constexpr int DHCP_FLAGS = 10;
constexpr int DHCP_CIADDR = 12;
constexpr int DHCP_YIADDR = 16;
constexpr int DHCP_SIADDR = 20;
constexpr int DHCP_GIADDR = 24;
constexpr int DHCP_CHADDR = 28;

constexpr uint8_t BOOTREQUEST = 1;
constexpr uint8_t BOOTREPLY = 2;
constexpr uint16_t DHCP_FLAG_BROADCAST = 0x8000;

enum DhcpMessageType : uint8_t {
    DHCPDISCOVER = 1,
    DHCPOFFER = 2,
    DHCPREQUEST = 3,
    DHCPDECLINE = 4,
    DHCPACK = 5,
    DHCPNAK = 6,
};

// Longest values taken from a reply.
constexpr int DHCP_HOST_NAME = 64; // 63 characters and the terminator
constexpr int DHCP_DOMAIN = 256;

// What a reply's options carry (addresses in network order).
struct DhcpOptions {
    uint8_t message_type = 0; // option 53, 0 when absent
    bool has_server = false;
    uint32_t server = 0; // option 54
    bool has_mask = false;
    uint32_t mask = 0;
    uint32_t router = 0; // first address of option 3, 0 when absent
    bool has_time_offset = false;
    int32_t time_offset = 0; // seconds
    int dns_count = 0;       // 0, 1 or 2 addresses of option 6
    uint32_t dns[2] = {};
    bool has_host_name = false;
    char host_name[DHCP_HOST_NAME] = {};
    bool has_domain = false;
    char domain[DHCP_DOMAIN] = {};
    uint32_t ntp = 0;  // first address of option 42
    uint32_t smtp = 0; // first address of option 69
    bool has_lease = false;
    uint32_t lease = 0; // seconds, 0 = infinite, at most 0x2000000
    bool has_t1 = false;
    uint32_t t1 = 0; // at most 0x1000000
    bool has_t2 = false;
    uint32_t t2 = 0;
};

// Walks the options from byte 240 up to length: 0 pads, 255 ends, every other option is
// code, length and value. Returns 0 when every option lies inside the datagram, -1 when
// one runs past its end (what was read before stays in *out). Texts stop at a zero byte;
// control characters in the host name become '_'.
int dhcp_options_walk(const uint8_t* message, int length, DhcpOptions* out);

// True when the reply has the magic cookie, op BOOTREPLY, the MAC address in chaddr and
// the transaction id xid (as stored in the message, network order).
bool dhcp_reply_matches(const uint8_t* reply, int length, const uint8_t mac[6], uint32_t xid);

// The server a reply comes from: option 54 when present, else siaddr (0 when neither).
uint32_t dhcp_reply_server(const uint8_t* reply, const DhcpOptions& options);

// Appends options to a message's option area (bytes 240 to 547), keeping one byte for the
// end option. Every add is refused (returns false) once it would not fit.
class DhcpOptionWriter {
public:
    explicit DhcpOptionWriter(uint8_t* message);
    bool add(uint8_t code, const void* value, int length);
    bool add_byte(uint8_t code, uint8_t value) { return add(code, &value, 1); }
    bool add_address(uint8_t code, uint32_t address) { return add(code, &address, 4); }
    // Writes option 255 and zeroes the rest of the area.
    void end();

private:
    uint8_t* m_options;
    int m_used = 0;
};

// The Internet checksum (RFC 1071) of the data, written big-endian into out[0..1]: the
// complement of the one's-complement sum of its 16-bit words.
void inet_checksum(uint8_t out[2], const uint8_t* data, int length);

// Builds the broadcast frame of a message: an IPv4 header from 0.0.0.0 to 255.255.255.255
// (TTL 64, UDP, checksummed), a UDP header from port 68 to 67 with its checksum, then the
// message.
void dhcp_frame_build(const uint8_t message[DHCP_MESSAGE], uint8_t frame[DHCP_FRAME]);

// Finds the UDP payload of an IPv4 datagram (as an IPv4 packet socket reads it) when it is
// UDP to port 68 and its lengths hold: true with its offset and length.
bool dhcp_frame_payload(const uint8_t* packet, int length, int* offset, int* payload_length);
