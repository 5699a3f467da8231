// Packet sockets on veth pairs in a network namespace of the test's own: raw and datagram
// sockets, a Linux bridge with the member's workaround socket (a frame both sockets see is
// passed on once, in either order; twins on one socket both; never a frame from the own
// address), and the IPv4 address text.
#include "wifi/supplicant/conn/l2_packet.h"

#include "wifi/helpers/eloop.h"
#include "wifi/testing/test_netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace l2_packet_test {

namespace {

using wifi_test::shell;
using wifi_test::shell_output;

constexpr int WAIT_MS = 20000;
const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t ELSEWHERE[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};

struct Delivery {
    std::vector<uint8_t> source;
    std::vector<uint8_t> frame;
};

void record(void* context, const uint8_t* source, const uint8_t* frame, size_t length) {
    static_cast<std::vector<Delivery>*>(context)->push_back(
        {std::vector<uint8_t>(source, source + 6), std::vector<uint8_t>(frame, frame + length)});
}

// The hardware address of a link of the namespace.
std::vector<uint8_t> mac_of(const std::string& link) {
    std::string text = shell_output("cat /sys/class/net/" + link + "/address");
    std::vector<uint8_t> mac;
    for (size_t i = 0; i + 1 < text.size() && mac.size() < 6; i += 3)
        mac.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return mac;
}

class L2Packet : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(wifi_test::enter_own_netns(&why)) << why;
        eloop_setup();
        ASSERT_EQ(shell("ip link add v0 type veth peer name v1"), 0);
        ASSERT_EQ(shell("ip link set v0 up && ip link set v1 up"), 0);
        injector = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        ASSERT_GE(injector, 0);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = int(if_nametoindex("v1"));
        address.sll_protocol = htons(ETH_P_ALL);
        ASSERT_EQ(bind(injector, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        if (injector >= 0) close(injector);
        eloop_teardown();
    }

    // Sends an Ethernet frame into v0 from its peer.
    void inject(const uint8_t* destination, const uint8_t* source, uint16_t ethertype,
                const std::vector<uint8_t>& body) {
        std::vector<uint8_t> frame(destination, destination + 6);
        frame.insert(frame.end(), source, source + 6);
        frame.push_back(uint8_t(ethertype >> 8));
        frame.push_back(uint8_t(ethertype));
        frame.insert(frame.end(), body.begin(), body.end());
        ASSERT_EQ(send(injector, frame.data(), frame.size(), 0), ssize_t(frame.size()));
    }

    int injector = -1;
};

bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, WAIT_MS) == 1;
}

TEST_F(L2Packet, RawAndDatagramSocketsReceiveAndSend) {
    const struct {
        const char* name;
        int link_header;
    } cases[] = {{"datagram", 0}, {"raw", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Delivery> got;
        L2Socket* l2 = l2sock_open("v0", nullptr, ETH_P_EAPOL_TYPE, record, &got, c.link_header);
        ASSERT_NE(l2, nullptr);
        uint8_t own[6];
        ASSERT_EQ(l2sock_own_addr(l2, own), 0);
        EXPECT_EQ(std::vector<uint8_t>(own, own + 6), mac_of("v0"));

        // Another ethertype never arrives; an EAPOL frame does, with or without its header.
        inject(own, PEER, 0x0800, {9, 9, 9});
        const std::vector<uint8_t> body = {2, 1, 0, 0};
        inject(own, PEER, ETH_P_EAPOL_TYPE, body);
        while (got.empty() && l2sock_receive_now(l2, 0, WAIT_MS)) {
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].source, std::vector<uint8_t>(PEER, PEER + 6));
        std::vector<uint8_t> expected = body;
        if (c.link_header) {
            expected.insert(expected.begin(), {0x88, 0x8e});
            expected.insert(expected.begin(), PEER, PEER + 6);
            expected.insert(expected.begin(), own, own + 6);
        }
        // A veth pads short frames to the Ethernet minimum: compare the beginning.
        ASSERT_GE(got[0].frame.size(), expected.size());
        EXPECT_EQ(std::vector<uint8_t>(got[0].frame.begin(), got[0].frame.begin() +
                                                                  long(expected.size())),
                  expected);

        // Sending: the datagram socket gets its header from the kernel, the raw one sends the
        // caller's bytes as they are.
        std::vector<uint8_t> out = {2, 3, 0, 1, 0x42};
        if (c.link_header) {
            std::vector<uint8_t> header(PEER, PEER + 6);
            header.insert(header.end(), own, own + 6);
            header.insert(header.end(), {0x88, 0x8e});
            out.insert(out.begin(), header.begin(), header.end());
        }
        ASSERT_EQ(l2sock_send(l2, PEER, ETH_P_EAPOL_TYPE, out.data(), out.size()), int(out.size()));
        uint8_t heard[2048];
        bool found = false;
        for (int i = 0; i < 100 && !found && readable(injector); ++i) {
            ssize_t n = recv(injector, heard, sizeof heard, 0);
            found = n >= 19 && memcmp(heard, PEER, 6) == 0 && memcmp(heard + 6, own, 6) == 0 &&
                    heard[12] == 0x88 && heard[13] == 0x8e && heard[18] == 0x42;
        }
        EXPECT_TRUE(found);
        l2sock_close(l2);
    }
    EXPECT_EQ(l2sock_send(nullptr, PEER, ETH_P_EAPOL_TYPE, PEER, 6), -1);
    EXPECT_EQ(l2sock_open("nosuchlink", nullptr, ETH_P_EAPOL_TYPE, record, nullptr, 0), nullptr);
}

class L2Bridge : public L2Packet {
protected:
    void SetUp() override {
        L2Packet::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(shell("ip link add br0 type bridge && ip link set v0 master br0 && "
                        "ip link set br0 up"),
                  0);
        // Frames reach br0 only once its port forwards, which may come a moment after up.
        bool forwarding = false;
        for (int i = 0; i < 500 && !forwarding; ++i) {
            forwarding =
                shell("ip -d link show dev v0 | grep -q 'bridge_slave state forwarding'") == 0;
            if (!forwarding) poll(nullptr, 0, 20);
        }
        ASSERT_TRUE(forwarding);
        l2 = l2sock_open_bridge("br0", "v0", nullptr, ETH_P_EAPOL_TYPE, record, &got, 1);
        ASSERT_NE(l2, nullptr);
        ASSERT_EQ(l2sock_has_workaround(l2), 1);
        ASSERT_EQ(l2sock_own_addr(l2, bridge), 0);
        EXPECT_EQ(std::vector<uint8_t>(bridge, bridge + 6), mac_of("br0"));
    }
    void TearDown() override {
        l2sock_close(l2);
        L2Packet::TearDown();
    }

    // Reads from one socket (the workaround socket with workaround set) until it delivered
    // or dropped a frame: what it delivered.
    size_t read_one(int workaround) {
        size_t before = got.size();
        EXPECT_EQ(l2sock_receive_now(l2, workaround, WAIT_MS), 1);
        return got.size() - before;
    }

    // Two frames only the workaround socket sees (to an address the bridge does not take),
    // so that it counts more than one frame and stays open.
    void warm_up() {
        inject(ELSEWHERE, PEER, ETH_P_EAPOL_TYPE, {2, 1, 0, 0});
        inject(ELSEWHERE, PEER, ETH_P_EAPOL_TYPE, {2, 1, 0, 1});
        EXPECT_EQ(read_one(1), 1u);
        EXPECT_EQ(read_one(1), 1u);
    }

    std::vector<Delivery> got;
    L2Socket* l2 = nullptr;
    uint8_t bridge[6] = {};
};

TEST_F(L2Bridge, AFrameOnBothSocketsIsDeliveredOnceInEitherOrder) {
    warm_up();
    const struct {
        const char* name;
        int first;
        uint8_t marker;
    } cases[] = {{"main socket first", 0, 0x10}, {"workaround socket first", 1, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        inject(bridge, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, c.marker});
        EXPECT_EQ(read_one(c.first), 1u);
        EXPECT_EQ(read_one(1 - c.first), 0u);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].frame[18], c.marker);
        EXPECT_EQ(l2sock_has_workaround(l2), 1);
    }
    // One other frame in between still counts as the same frame's twin.
    got.clear();
    inject(bridge, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x30});
    inject(ELSEWHERE, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x31});
    EXPECT_EQ(read_one(0), 1u);  // 0x30 on the main socket
    EXPECT_EQ(read_one(1), 0u);  // 0x30 again on the workaround socket
    EXPECT_EQ(read_one(1), 1u);  // 0x31, only there
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(L2Bridge, TwinsOnOneSocketAreBothDeliveredAndTheOwnSourceNever) {
    warm_up();
    got.clear();
    inject(bridge, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x40});
    inject(bridge, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x40});
    EXPECT_EQ(read_one(0), 1u);
    EXPECT_EQ(read_one(0), 1u);
    // Their copies on the workaround socket go.
    EXPECT_EQ(read_one(1), 0u);
    EXPECT_EQ(read_one(1), 0u);
    // A frame from the own address reaches the workaround socket and is never passed on.
    inject(ELSEWHERE, bridge, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x50});
    EXPECT_EQ(read_one(1), 0u);
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(L2Bridge, TheMainSocketsFirstFrameClosesAnIdleWorkaround) {
    inject(bridge, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x60});
    EXPECT_EQ(read_one(0), 1u);
    EXPECT_EQ(l2sock_has_workaround(l2), 0);
    // Without the workaround socket frames keep coming on the main one.
    inject(bridge, PEER, ETH_P_EAPOL_TYPE, {2, 3, 0, 1, 0x61});
    EXPECT_EQ(read_one(0), 1u);
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(L2Packet, AddressText) {
    ASSERT_EQ(shell("ip addr add 192.168.100.200/24 dev v0"), 0);
    L2Socket* l2 = l2sock_open("v0", nullptr, ETH_P_EAPOL_TYPE, record, nullptr, 0);
    ASSERT_NE(l2, nullptr);
    const struct {
        size_t size;
        int result;
        const char* text;
    } cases[] = {{7, -1, nullptr}, {15, -1, nullptr}, {16, 0, "192.168.100.200"}, {64, 0,
                                                                                 "192.168.100.200"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char text[64] = {};
        EXPECT_EQ(l2sock_ip_addr(l2, text, c.size), c.result);
        if (c.text) {
            EXPECT_STREQ(text, c.text);
        }
    }
    ASSERT_EQ(shell("ip addr flush dev v0"), 0);
    char text[64];
    EXPECT_EQ(l2sock_ip_addr(l2, text, sizeof text), -1);
    l2sock_close(l2);
}

} // namespace

} // namespace l2_packet_test
