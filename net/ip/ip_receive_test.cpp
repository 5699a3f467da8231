// The IPv4 receive hook on hand-made frames: checksums (options included), lengths bounded
// by the frame, the destination filter with and without an address, and delivery to the
// ENPC receiver.
#include "net/ip/ip_receive.h"

#include "core/param_block.h"
#include "net/ip/ipno.h"
#include "net/ip/ipv4_settings.h"
#include "net/link/inet_sum.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Left at its defaults this describes a datagram the hook delivers, so a case names just what it
// changes and a refusal can be put down to that change. Designated initialisers must follow the
// declaration order, so moving a field here breaks the case tables below.
struct DatagramFields {
    const char* destination = "192.0.2.10";
    uint8_t protocol = 17;
    uint16_t source_port = 5000;
    uint16_t destination_port = ENPC_UDP_PORT;
    int option_words = 0;   // IPv4 options, in 4-byte words
    uint16_t fragment = 0;  // flags and offset field
    uint8_t ttl = 64;
    bool udp_checksum = true;
    bool break_udp_checksum = false;
    bool break_header_checksum = false;
    int claimed_extra = 0;  // added to the total length field
    int header_words = 0;   // overrides the header length (0: from the options)
};

// Lays the Ethernet, IPv4 and UDP headers out byte by byte in network order. With the defaults the
// IPv4 header is 20 bytes and the UDP part 8 + 10 = 18, so the total length is 38 and the frame 14
// + 38 = 52 bytes.
std::vector<uint8_t> make_frame(const DatagramFields& d) {
    const char payload[] = "ENPC-query";
    int header = 20 + 4 * d.option_words;
    int udp_length = 8 + int(sizeof payload - 1);
    int total = header + udp_length;
    std::vector<uint8_t> frame(14 + size_t(total), 0);
    frame[12] = 0x08;
    uint8_t* ip = frame.data() + 14;
    // header_words changes the claim alone, not the bytes that follow: 15 words claim a 60-byte
    // header in a datagram that is 38 bytes long.
    ip[0] = uint8_t(0x40 | (d.header_words ? d.header_words : header / 4));
    // The false length goes in before the header checksum is computed, so the checksum stays right
    // and only the length check can refuse the frame: 38 + 40 = 78 bytes claimed, 38 present.
    ip[2] = uint8_t((total + d.claimed_extra) >> 8);
    ip[3] = uint8_t(total + d.claimed_extra);
    ip[6] = uint8_t(d.fragment >> 8);
    ip[7] = uint8_t(d.fragment);
    ip[8] = d.ttl;
    ip[9] = d.protocol;
    uint32_t source = inet_addr("192.0.2.1");
    uint32_t destination = inet_addr(d.destination);
    memcpy(ip + 12, &source, 4);
    memcpy(ip + 16, &destination, 4);
    for (int n = 20; n < header; ++n)
        ip[n] = 0x01; // no-operation options
    // Bytes 10 and 11 are still zero here, as the sum requires. Every other header field and the
    // options must be written by now, since a later change would make the checksum wrong.
    uint16_t header_sum = uint16_t(~inet_fold(inet_sum(ip, header)));
    if (d.break_header_checksum) header_sum ^= 0x0100;
    ip[10] = uint8_t(header_sum >> 8);
    ip[11] = uint8_t(header_sum);
    uint8_t* udp = ip + header;
    udp[0] = uint8_t(d.source_port >> 8);
    udp[1] = uint8_t(d.source_port);
    udp[2] = uint8_t(d.destination_port >> 8);
    udp[3] = uint8_t(d.destination_port);
    // Only the low byte of the UDP length is written. The 18 bytes fit in it, but a payload of
    // more than 247 bytes would need byte 4 as well.
    udp[5] = uint8_t(udp_length);
    memcpy(udp + 8, payload, sizeof payload - 1);
    if (d.udp_checksum) {
        // The UDP checksum also covers a pseudo header: the 8 bytes of source and destination
        // address at offset 12, the protocol number 17 and the UDP length. The checksum field
        // itself is still zero while it is summed.
        uint32_t sum = inet_sum(ip + 12, 8, inet_sum(udp, udp_length));
        sum += 17 + uint32_t(udp_length);
        uint16_t checksum = uint16_t(~inet_fold(sum));
        if (d.break_udp_checksum) checksum ^= 0x0001;
        udp[6] = uint8_t(checksum >> 8);
        udp[7] = uint8_t(checksum);
    }
    return frame;
}

// Written by record_delivery and read by the tests. SetUp clears the count but not the payload,
// which keeps the text of the last delivery, so it means something only after a delivery in the
// same test.
int delivered = 0;
std::string delivered_payload;

// Copies the payload out, because it points into the receive buffer, which the next deliver()
// clears. The 1 hands the buffer back for reuse, and ip_receive passes it on.
int record_delivery(FrameBuffer*, const uint8_t* payload, int length) {
    ++delivered;
    delivered_payload.assign(reinterpret_cast<const char*>(payload), size_t(length));
    return 1;
}

class IpReceive : public ::testing::Test {
protected:
    void SetUp() override {
        saved = param_block;
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.ip_mask = inet_addr("255.255.255.0");
        ip_broadcast_update();
        ip_set_enpc_receiver(record_delivery);
        delivered = 0;
        buffer = new FrameBuffer{};
    }
    void TearDown() override {
        ip_set_enpc_receiver(nullptr);
        // A list left in force would refuse the frames of later tests, whose sender is 192.0.2.1.
        ipno_reset();
        param_block = saved;
        // Must follow the restored address and mask, as in SetUp.
        ip_broadcast_update();
        delete buffer;
    }
    // Runs the hook on the frame; true when the datagram reached the ENPC receiver.
    bool deliver(const std::vector<uint8_t>& frame, size_t frame_length = 0, uint16_t flags = 0) {
        // Clears the header pointers a previous frame left behind; tests read ip_header and
        // udp_header afterwards to learn how far this frame got.
        memset(buffer, 0, sizeof *buffer);
        buffer->flags = flags;
        memcpy(buffer->frame, frame.data(), frame.size());
        // A frame_length below the vector's size plays a truncated frame: the bytes are in the
        // buffer, but the hook is told of fewer.
        buffer->length = uint16_t(frame_length ? frame_length : frame.size());
        int before = delivered;
        // Dropped and delivered frames both give 1 here, so the result cannot tell them apart and
        // the delivery count has to.
        EXPECT_EQ(ip_receive(buffer), 1);
        return delivered == before + 1;
    }

    ParamBlock saved;
    FrameBuffer* buffer = nullptr;
};

// The same broken UDP checksum appears three times: refused without flags, accepted when the
// kernel verified it or left it unfinished. The header checksum gets no such leave, whatever the
// flags.
TEST_F(IpReceive, ChecksumsAndLengthsDecideDelivery) {
    struct Case {
        const char* name;
        DatagramFields datagram;
        bool delivered;
        uint16_t flags = 0; // the kernel's word on the checksum
    } cases[] = {
        {"good", {}, true},
        {"checksum left to an offload", {.break_udp_checksum = true}, true, FRAME_CSUM_UNFINISHED},
        {"checksum the kernel verified", {.break_udp_checksum = true}, true, FRAME_CSUM_VALID},
        {"the kernel vouches for no header checksum",
         {.break_header_checksum = true},
         false,
         FRAME_CSUM_VALID},
        {"udp checksum 0 is not checked", {.udp_checksum = false}, true},
        {"wrong udp checksum", {.break_udp_checksum = true}, false},
        {"header with options", {.option_words = 2}, true},
        {"wrong header checksum", {.break_header_checksum = true}, false},
        {"wrong checksum over the options", {.option_words = 1, .break_header_checksum = true},
         false},
        {"more fragments", {.fragment = 0x2000}, false},
        {"fragment offset", {.fragment = 0x0010}, false},
        {"time to live 0", {.ttl = 0}, false},
        {"total length beyond the frame", {.claimed_extra = 40}, false},
        {"header length beyond the frame", {.header_words = 15}, false},
        {"other port", {.destination_port = 161}, false},
        {"not UDP", {.protocol = 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliver(make_frame(c.datagram), 0, c.flags), c.delivered);
    }
    // The last case in the table is refused, so a good frame is sent again to have a payload and a
    // UDP header pointer to look at.
    ASSERT_TRUE(deliver(make_frame({})));
    EXPECT_EQ(delivered_payload, "ENPC-query");
    EXPECT_NE(buffer->udp_header, nullptr);
}

TEST_F(IpReceive, AccessListCoversTheDatagramsTakenFromFrames) {
    param_block.ip[0].sender = "192.0.2.99"; // the frames come from 192.0.2.1
    // The list is matched from its parsed form, so a changed sender has no effect until it is
    // parsed again.
    ipno_parse();
    EXPECT_FALSE(deliver(make_frame({})));
    param_block.ip[0].sender = "192.0.2.*";
    ipno_parse();
    EXPECT_TRUE(deliver(make_frame({})));
}

TEST_F(IpReceive, EthernetPaddingIsNoPartOfTheDatagram) {
    std::vector<uint8_t> frame = make_frame({});
    // 52 + 12 = 64 bytes. The payload must still come out as 10 bytes, which shows that its length
    // is taken from the headers and not from the frame.
    frame.resize(frame.size() + 12, 0xEE); // padded up to the minimum frame
    EXPECT_TRUE(deliver(frame));
    EXPECT_EQ(delivered_payload, "ENPC-query");
    // Cut short: the datagram claims more than the frame holds.
    std::vector<uint8_t> whole = make_frame({});
    // 49 bytes leave 35 after the Ethernet header, fewer than the 38 the total length field
    // claims.
    EXPECT_FALSE(deliver(whole, whole.size() - 3));
}

// Acceptance is judged by ip_header and not by delivery: the DHCP and NetBIOS datagrams pass the
// filter but are not for the ENPC port, so the receiver never sees them.
TEST_F(IpReceive, DestinationFilterWithAndWithoutAnAddress) {
    struct Case {
        const char* name;
        uint32_t own;
        DatagramFields datagram;
        bool accepted;
    } cases[] = {
        {"own address", inet_addr("192.0.2.10"), {}, true},
        {"subnet broadcast", inet_addr("192.0.2.10"), {.destination = "192.0.2.255"}, true},
        {"limited broadcast", inet_addr("192.0.2.10"), {.destination = "255.255.255.255"}, true},
        {"mDNS group", inet_addr("192.0.2.10"), {.destination = "224.0.0.251"}, true},
        {"another host", inet_addr("192.0.2.10"), {.destination = "192.0.2.77"}, false},
        {"no address: ENPC to the MAC", 0, {.destination = "192.0.2.10"}, true},
        {"no address: ENPC broadcast", 0, {.destination = "255.255.255.255"}, true},
        {"no address: other UDP",
         0,
         {.destination = "192.0.2.10", .destination_port = 9999},
         false},
        {"no address: DHCP reply",
         0,
         {.destination = "192.0.2.10", .source_port = 67, .destination_port = 68},
         true},
        {"no address: NetBIOS datagram",
         0,
         {.destination = "192.0.2.255", .source_port = 138, .destination_port = 138},
         true},
        {"no address: not UDP", 0, {.destination = "192.0.2.10", .protocol = 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        param_block.ip_addr = c.own;
        param_block.ip_mask = c.own ? inet_addr("255.255.255.0") : 0;
        ip_broadcast_update();
        deliver(make_frame(c.datagram));
        EXPECT_EQ(buffer->ip_header != nullptr, c.accepted);
    }
}

} // namespace
