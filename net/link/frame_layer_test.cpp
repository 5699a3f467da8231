// The raw frame layer on a veth pair in a network namespace of the test's own: frames sent
// from the far end arrive in the receive ring, frames sent through a transmit record arrive
// at the far end.
#include "net/ip/frame_dispatch.h"
#include "net/link/frame_ring.h"
#include "net/link/frame_tx.h"
#include "net/link/net_link.h"
#include "net/link/netif_counters.h"
#include "net/testing/net_test_support.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t TEST_ETHERTYPE = 0x88B5; // local experimental: no handler
const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int open_packet_socket(const char* interface, int* index, uint8_t mac[6]) {
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) return -1;
    *index = int(if_nametoindex(interface));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = *index;
    if (bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0) return -1;
    ifreq request{};
    strncpy(request.ifr_name, interface, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) return -1;
    memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    return fd;
}

class FrameLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        // Without IPv6 the kernel sends nothing of its own on the pair (no solicitations,
        // no listener reports): every frame seen is the test's.
        ASSERT_EQ(net_test::run("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                                "net.ipv6.conf.default.disable_ipv6=1 && "
                                "ip link add dev0 type veth peer name far0 && "
                                "ip link set dev0 up && ip link set far0 up"),
                  0);
        device = open_packet_socket("dev0", &device_index, device_mac);
        far = open_packet_socket("far0", &far_index, far_mac);
        ASSERT_GE(device, 0);
        ASSERT_GE(far, 0);
        net_link_set(device, device_index, device_mac);
        netif_counters_init();
        ASSERT_EQ(frame_ring_init(), 1);
        frame_tx_ring_reset();
        frame_set_handler(frame_dispatch);
        drain();
    }
    void TearDown() override {
        net_link_clear();
        if (device >= 0) close(device);
        if (far >= 0) close(far);
    }

    // Reads and drops whatever is pending on the device socket, through the ring.
    void drain() {
        for (int round = 0; round < 10; ++round) {
            frame_receive(device, device_index);
            frame_dispatch_all();
        }
        netif_counters_init();
    }

    void send_from_far(const uint8_t destination[6], const uint8_t source[6], uint16_t type,
                       size_t payload = 46) {
        std::vector<uint8_t> frame(14 + payload, 0x5A);
        memcpy(frame.data(), destination, 6);
        memcpy(frame.data() + 6, source, 6);
        frame[12] = uint8_t(type >> 8);
        frame[13] = uint8_t(type);
        ASSERT_EQ(send(far, frame.data(), frame.size(), 0), ssize_t(frame.size()));
    }

    // A frame the device sends itself, which its own packet socket sees as outgoing.
    void send_from_device() {
        std::vector<uint8_t> own(60, 0);
        memcpy(own.data(), BROADCAST, 6);
        memcpy(own.data() + 6, device_mac, 6);
        own[12] = uint8_t(TEST_ETHERTYPE >> 8);
        own[13] = uint8_t(TEST_ETHERTYPE);
        ASSERT_EQ(send(device, own.data(), own.size(), 0), 60);
    }

    // Waits until the device socket has something to read.
    void wait_readable() {
        pollfd entry{device, POLLIN, 0};
        poll(&entry, 1, 1000);
    }

    int device = -1;
    int far = -1;
    int device_index = 0;
    int far_index = 0;
    uint8_t device_mac[6];
    uint8_t far_mac[6];
};

TEST_F(FrameLayer, FullRingDropsAndCountsThenRecoversAfterDispatch) {
    for (int n = 0; n < FRAME_BUFFERS + 2; ++n)
        send_from_far(BROADCAST, far_mac, TEST_ETHERTYPE);
    wait_readable();
    frame_receive(device, device_index);
    EXPECT_EQ(frame_waiting(), FRAME_BUFFERS);
    EXPECT_EQ(frame_buffers_free(), 0);
    EXPECT_EQ(netif_counters().rx_no_buffer, 2u);
    EXPECT_EQ(netif_counters().rx_broadcast, uint32_t(FRAME_BUFFERS));
    EXPECT_FALSE(frame_wait_allowed());

    frame_dispatch_all();
    EXPECT_EQ(frame_buffers_free(), FRAME_BUFFERS);
    const uint32_t* words = netif_counters_snapshot();
    EXPECT_EQ(words[NETIF_NO_HANDLER], uint32_t(FRAME_BUFFERS)); // only that counter moved
    EXPECT_EQ(words[5], 2u);
    EXPECT_EQ(words[1], uint32_t(FRAME_BUFFERS));
    EXPECT_EQ(words[22], 0u); // no unicast
    EXPECT_EQ(words[23], uint32_t(FRAME_BUFFERS));

    send_from_far(device_mac, far_mac, TEST_ETHERTYPE);
    wait_readable();
    frame_receive(device, device_index);
    FrameBuffer* buffer = frame_next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->flags, FRAME_TO_OWN);
    EXPECT_EQ(buffer->length, 14 + 46 + 4);
    frame_buffer_return(buffer->frame + 100); // any pointer into the buffer finds it
    EXPECT_EQ(frame_buffers_free(), FRAME_BUFFERS);
}

TEST_F(FrameLayer, OwnFramesSeenAgainAreNotDispatched) {
    // One with the device's MAC address as source arriving from outside, and one the device
    // sends itself (the packet socket sees it as outgoing).
    send_from_far(BROADCAST, device_mac, TEST_ETHERTYPE);
    send_from_device();
    send_from_far(BROADCAST, far_mac, TEST_ETHERTYPE); // a marker that does arrive
    wait_readable();
    usleep(50000);
    frame_receive(device, device_index);
    EXPECT_EQ(frame_waiting(), 1);
    FrameBuffer* buffer = frame_next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(memcmp(buffer->frame + 6, far_mac, 6), 0);
    frame_buffer_return(buffer->frame);
}

TEST_F(FrameLayer, ForeignUnicastIsDispatchedByTypeAndDroppedByTheIpv4Hook) {
    const uint8_t other_host[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    send_from_far(other_host, far_mac, 0x0800);
    send_from_far(BROADCAST, far_mac, 0x86DD);
    send_from_far(BROADCAST, far_mac, 0x0100); // an 802.3 length, no type
    wait_readable();
    usleep(50000);
    frame_receive(device, device_index);
    EXPECT_EQ(netif_counters().rx_multicast, 1u);
    frame_dispatch_all();
    EXPECT_EQ(frame_buffers_free(), FRAME_BUFFERS);
    // Only the IPv6 frame has no handler; IPv4 and the length frame are simply dropped.
    EXPECT_EQ(netif_counters_snapshot()[NETIF_NO_HANDLER], 1u);
}

// A datagram from an ordinary UDP socket on the far end leaves its checksum to the veth's
// offload: the frame arrives marked unfinished. A frame built by hand carries no such mark,
// so its checksum is checked as it stands.
TEST_F(FrameLayer, ChecksumStatusMarksADatagramWhoseChecksumAnOffloadFillsIn) {
    ASSERT_TRUE(frame_socket_checksum_status(device));
    char mac[18];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", device_mac[0], device_mac[1],
             device_mac[2], device_mac[3], device_mac[4], device_mac[5]);
    ASSERT_EQ(net_test::run(std::string("ip addr add 192.0.2.1/24 dev far0 && "
                                        "ip neigh replace 192.0.2.10 lladdr ") +
                            mac + " dev far0 nud permanent"),
              0);
    drain();
    int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(3289);
    to.sin_addr.s_addr = inet_addr("192.0.2.10");
    ASSERT_EQ(sendto(sender, "query", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    close(sender);
    send_from_far(device_mac, far_mac, 0x0800); // by hand: no checksum status

    std::vector<uint16_t> udp_flags, hand_flags;
    for (int round = 0; round < 20 && udp_flags.size() + hand_flags.size() < 2; ++round) {
        wait_readable();
        frame_receive(device, device_index);
        while (FrameBuffer* buffer = frame_next()) {
            const uint8_t* frame = buffer->frame;
            bool ipv4 = frame[12] == 0x08 && frame[13] == 0x00;
            if (ipv4 && frame[14] == 0x5A) hand_flags.push_back(buffer->flags);
            if (ipv4 && frame[14] == 0x45 && frame[14 + 9] == 17) udp_flags.push_back(buffer->flags);
            frame_buffer_return(buffer->frame);
        }
    }
    ASSERT_EQ(udp_flags.size(), 1u);
    ASSERT_EQ(hand_flags.size(), 1u);
    EXPECT_TRUE(udp_flags[0] & (FRAME_CSUM_UNFINISHED | FRAME_CSUM_VALID)) << udp_flags[0];
    EXPECT_FALSE(hand_flags[0] & (FRAME_CSUM_UNFINISHED | FRAME_CSUM_VALID)) << hand_flags[0];
}

TEST_F(FrameLayer, TransmitRecordSendsItsSegmentsAsOneFrame) {
    FrameTx* record = frame_tx_alloc();
    ASSERT_NE(record, nullptr);
    static const char tail[] = "-tail";
    static const char head[] = "head";
    ASSERT_EQ(frame_tx_push(record, tail, 5), 1);
    ASSERT_EQ(frame_tx_push(record, head, 4), 1);
    ASSERT_EQ(frame_tx_send(record, far_mac, TEST_ETHERTYPE), 1);
    EXPECT_EQ(record->busy, 0); // sent at once, and free again

    uint8_t received[128];
    pollfd entry{far, POLLIN, 0};
    ssize_t count = -1;
    for (int tries = 0; tries < 5 && count < 0; ++tries) {
        poll(&entry, 1, 1000);
        count = recv(far, received, sizeof received, MSG_DONTWAIT);
        // The far socket also sees what it sends itself; skip anything not from the device.
        if (count >= 14 && memcmp(received + 6, device_mac, 6) != 0) count = -1;
    }
    ASSERT_EQ(count, 14 + 9);
    EXPECT_EQ(memcmp(received, far_mac, 6), 0);
    EXPECT_EQ(memcmp(received + 6, device_mac, 6), 0);
    EXPECT_EQ(received[12], 0x88);
    EXPECT_EQ(received[13], 0xB5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(received + 14), 9), "head-tail");
    EXPECT_EQ(netif_counters().tx_frames, 1u);
    EXPECT_EQ(netif_counters().tx_bytes, 23u);

    // A frame above 1514 bytes is dropped unsent; after the stop nothing is queued.
    static uint8_t large[1600];
    frame_tx_init(record);
    frame_tx_push(record, large, sizeof large);
    EXPECT_EQ(frame_tx_send(record, far_mac, TEST_ETHERTYPE), 1);
    EXPECT_EQ(netif_counters().tx_frames, 1u);
    frame_tx_stop();
    frame_tx_init(record);
    frame_tx_push(record, head, 4);
    EXPECT_EQ(frame_tx_send(record, far_mac, TEST_ETHERTYPE), -1);
    EXPECT_EQ(frame_tx_pending(), 0);
    frame_tx_ring_reset();
    frame_tx_free(record);
}

TEST_F(FrameLayer, WaitIsAllowedWhileNoFrameWaitsForDispatch) {
    frame_ring_init();
    EXPECT_TRUE(frame_wait_allowed());
    send_from_far(BROADCAST, far_mac, TEST_ETHERTYPE);
    wait_readable();
    frame_receive(device, device_index);
    EXPECT_FALSE(frame_wait_allowed()); // a frame waits
    FrameBuffer* buffer = frame_next();
    ASSERT_NE(buffer, nullptr);
    // A lent buffer comes back from the task that holds it, which the loop runs anyway.
    EXPECT_TRUE(frame_wait_allowed());
    frame_buffer_return(buffer->frame);
    EXPECT_TRUE(frame_wait_allowed());
}

TEST_F(FrameLayer, FramesSkippedWithinABatchLeaveNoGapInTheRing) {
    // Kept and skipped frames alternate within what one receive call takes; the kept ones
    // must come out in order, each with its own length, and every buffer must come back.
    struct {
        bool from_device; // source MAC of the device: skipped
        size_t payload;
    } frames[] = {{false, 46}, {true, 47}, {true, 48}, {false, 49}, {true, 50}, {false, 51}};
    for (const auto& frame : frames)
        send_from_far(BROADCAST, frame.from_device ? device_mac : far_mac, TEST_ETHERTYPE,
                      frame.payload);
    wait_readable();
    usleep(50000);
    frame_receive(device, device_index);
    ASSERT_EQ(frame_waiting(), 3);
    EXPECT_EQ(frame_buffers_free(), FRAME_BUFFERS - 3);
    for (size_t payload : {46u, 49u, 51u}) {
        FrameBuffer* buffer = frame_next();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->length, 14 + payload + 4) << payload;
        EXPECT_EQ(memcmp(buffer->frame + 6, far_mac, 6), 0) << payload;
        frame_buffer_return(buffer->frame);
    }
    EXPECT_EQ(netif_counters().rx_frames, 3u);
    EXPECT_EQ(netif_counters().rx_broadcast, 3u);

    // Every buffer is distinct still: a full ring holds 48 frames at 48 addresses.
    for (int n = 0; n < FRAME_BUFFERS; ++n)
        send_from_far(BROADCAST, far_mac, TEST_ETHERTYPE);
    wait_readable();
    usleep(50000);
    frame_receive(device, device_index);
    ASSERT_EQ(frame_waiting(), FRAME_BUFFERS);
    std::vector<FrameBuffer*> seen;
    while (FrameBuffer* buffer = frame_next())
        seen.push_back(buffer);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    for (FrameBuffer* buffer : seen)
        frame_buffer_return(buffer->frame);
    EXPECT_EQ(frame_buffers_free(), FRAME_BUFFERS);
}

TEST_F(FrameLayer, TheKernelKeepsTheDevicesOwnFramesAwayWhereItCan) {
    if (!frame_socket_ignore_outgoing(device)) GTEST_SKIP() << "no PACKET_IGNORE_OUTGOING";
    send_from_device();
    send_from_far(BROADCAST, far_mac, TEST_ETHERTYPE); // a marker that does arrive
    wait_readable();
    usleep(50000);
    int frames = 0;
    uint8_t frame[FRAME_MAX];
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    while (recvfrom(device, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                    &length) >= 0) {
        EXPECT_NE(from.sll_pkttype, PACKET_OUTGOING);
        ++frames;
        length = sizeof from;
    }
    EXPECT_EQ(frames, 1);
}

} // namespace
