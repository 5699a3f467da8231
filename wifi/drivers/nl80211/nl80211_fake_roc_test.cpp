// simair's nl80211 kernel off the channel, spoken to as the kernel is: raw generic-netlink
// requests from a socket of the test's own in the device namespace, subscribed to the MLME
// events. REMAIN_ON_CHANNEL and its cancel (cookie, the start event after the answer, the end
// event when the period runs out, is cancelled, is replaced or its interface goes, -EBUSY and
// a stale cookie), and FRAME to another frequency with and without OFFCHANNEL_TX_OK. Where
// the radio is shows on the air: a peer's unicast frame to it is acknowledged only on the
// radio's frequency.
#include "board/genl_sim_wire.h"
#include "board/simair/fake_kernel.h"
#include "core/unique_fd.h"
#include "wifi/drivers/nl80211/testing/fake_kernel_fixture.h"
#include "wifi/testing/test_board.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace nl80211_fake_roc_test {

namespace {

using nl80211_test::FakeKernelNet;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t HOME = 2412;
constexpr uint32_t AWAY = 2437;
const char* const PEER_MAC = "02:00:00:00:5e:01";
const uint8_t PEER[6] = {0x02, 0, 0, 0, 0x5e, 0x01};

// One message from the kernel: an answer (NLMSG_ERROR with its error) or a family message.
struct Message {
    uint32_t seq = 0;
    bool answer = false;
    int error = 0;
    uint8_t cmd = 0;
    std::map<uint16_t, Bytes> attrs;

    uint64_t u64(uint16_t type) const {
        uint64_t value = 0;
        auto found = attrs.find(type);
        if (found != attrs.end())
            memcpy(&value, found->second.data(), std::min(found->second.size(), sizeof value));
        return value;
    }
    bool has(uint16_t type) const { return attrs.count(type) != 0; }
};

// Attributes of a request.
class Attrs {
public:
    Attrs& put(uint16_t type, const void* data, size_t length) {
        nlattr header{uint16_t(NLA_HDRLEN + length), type};
        const size_t at = m_bytes.size();
        m_bytes.resize(at + NLA_ALIGN(NLA_HDRLEN + length));
        memcpy(m_bytes.data() + at, &header, sizeof header);
        if (length) memcpy(m_bytes.data() + at + NLA_HDRLEN, data, length);
        return *this;
    }
    Attrs& u32(uint16_t type, uint32_t value) { return put(type, &value, 4); }
    Attrs& u64(uint16_t type, uint64_t value) { return put(type, &value, 8); }
    Attrs& flag(uint16_t type) { return put(type, nullptr, 0); }
    Attrs& string(uint16_t type, const std::string& text) {
        return put(type, text.c_str(), text.size() + 1);
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// A generic-netlink socket of the test's own, talking to the fake kernel's port.
class RawKernel {
public:
    RawKernel() {
        m_fd.reset(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC));
        sockaddr_nl own{};
        own.nl_family = AF_NETLINK;
        if (!m_fd || bind(m_fd.get(), reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) return;
        std::ifstream file(wifi_test::board_root() + board::GENL_SIM_PORT_FILE);
        file >> m_peer;
        board::GenlSimSubscription subscription{};
        subscription.header.nlmsg_len = sizeof subscription;
        subscription.header.nlmsg_type = board::GENL_SIM_SUBSCRIBE;
        subscription.group = air::FAKE_GROUP_MLME;
        m_ready = m_peer != 0 && send(&subscription, sizeof subscription);
    }

    bool ready() const { return m_ready; }

    // Sends a request with NLM_F_ACK and reads until its answer: the error (0 for success),
    // with every message read kept in seen(); -1000 when no answer came.
    int request(uint8_t cmd, const Attrs& attrs, Message* reply = nullptr) {
        Bytes message(NLMSG_HDRLEN + GENL_HDRLEN);
        nlmsghdr header{uint32_t(message.size() + attrs.bytes().size()), air::FAKE_NL80211_FAMILY,
                        uint16_t(NLM_F_REQUEST | NLM_F_ACK), ++m_seq, 0};
        genlmsghdr genl{cmd, 1, 0};
        memcpy(message.data(), &header, sizeof header);
        memcpy(message.data() + NLMSG_HDRLEN, &genl, sizeof genl);
        message.insert(message.end(), attrs.bytes().begin(), attrs.bytes().end());
        if (!send(message.data(), message.size())) return -1000;
        const uint32_t seq = m_seq;
        for (size_t index = m_seen.size();;) {
            if (index == m_seen.size() && !read()) return -1000;
            for (; index < m_seen.size(); ++index) {
                const Message& seen = m_seen[index];
                if (seen.seq != seq) continue;
                if (!seen.answer) {
                    if (reply) *reply = seen;
                    continue;
                }
                return seen.error;
            }
        }
    }

    // The index in seen() of the first event cmd from `from` on, waiting for it within the
    // bound; -1 when none came.
    long event(uint8_t cmd, size_t from = 0,
               std::chrono::seconds bound = std::chrono::seconds(wifi_test::EVENT_WAIT_SECONDS)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (size_t index = from;;) {
            for (; index < m_seen.size(); ++index)
                if (m_seen[index].seq == 0 && !m_seen[index].answer && m_seen[index].cmd == cmd)
                    return long(index);
            if (!read(deadline)) return -1;
        }
    }

    const std::vector<Message>& seen() const { return m_seen; }
    // The index of the answer to the last request.
    long last_answer() const {
        for (size_t index = m_seen.size(); index-- > 0;)
            if (m_seen[index].answer && m_seen[index].seq == m_seq) return long(index);
        return -1;
    }

private:
    bool send(const void* data, size_t length) {
        sockaddr_nl peer{};
        peer.nl_family = AF_NETLINK;
        peer.nl_pid = m_peer;
        return sendto(m_fd.get(), data, length, 0, reinterpret_cast<sockaddr*>(&peer),
                      sizeof peer) == ssize_t(length);
    }

    // Reads one datagram into seen(): false when none came by the deadline (one that is
    // already there is read even when the deadline has passed).
    bool read(std::chrono::steady_clock::time_point deadline =
                  std::chrono::steady_clock::now() +
                  std::chrono::seconds(wifi_test::EVENT_WAIT_SECONDS)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{m_fd.get(), POLLIN, 0};
        if (poll(&ready, 1, int(std::max<int64_t>(left.count(), 0))) != 1) return false;
        static uint8_t buffer[65536];
        const ssize_t length = recv(m_fd.get(), buffer, sizeof buffer, 0);
        if (length < 0) return false;
        for (size_t at = 0; size_t(length) - at >= NLMSG_HDRLEN;) {
            nlmsghdr header;
            memcpy(&header, buffer + at, sizeof header);
            if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > size_t(length) - at) break;
            Message message;
            message.seq = header.nlmsg_seq;
            if (header.nlmsg_type == NLMSG_ERROR &&
                header.nlmsg_len >= NLMSG_HDRLEN + sizeof(int)) {
                message.answer = true;
                memcpy(&message.error, buffer + at + NLMSG_HDRLEN, sizeof(int));
            } else if (header.nlmsg_type == air::FAKE_NL80211_FAMILY &&
                       header.nlmsg_len >= NLMSG_HDRLEN + GENL_HDRLEN) {
                message.cmd = buffer[at + NLMSG_HDRLEN];
                for (size_t attr = at + NLMSG_HDRLEN + GENL_HDRLEN;
                     attr + NLA_HDRLEN <= at + header.nlmsg_len;) {
                    nlattr head;
                    memcpy(&head, buffer + attr, sizeof head);
                    if (head.nla_len < NLA_HDRLEN || attr + head.nla_len > at + header.nlmsg_len)
                        break;
                    message.attrs[head.nla_type & NLA_TYPE_MASK] =
                        Bytes(buffer + attr + NLA_HDRLEN, buffer + attr + head.nla_len);
                    attr += NLA_ALIGN(head.nla_len);
                }
            }
            m_seen.push_back(message);
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
        return true;
    }

    UniqueFd m_fd;
    uint32_t m_peer = 0;
    uint32_t m_seq = 0;
    bool m_ready = false;
    std::vector<Message> m_seen;
};

// An Action frame (Public, vendor specific) from the sender to the receiver.
Bytes action(const uint8_t* to, const uint8_t* from) {
    Bytes frame = {0xd0, 0, 0, 0};
    frame.insert(frame.end(), to, to + 6);
    frame.insert(frame.end(), from, from + 6);
    frame.insert(frame.end(), from, from + 6);
    frame.insert(frame.end(), {0, 0, 0x04, 0x09, 0x50, 0x6f, 0x9a, 0x09});
    return frame;
}

// wlan0 as the kernel and the air know it.
struct Wlan0 {
    uint32_t ifindex = 0;
    uint8_t mac[6] = {};
};

Wlan0 wlan0() {
    Wlan0 wlan;
    wlan.ifindex = if_nametoindex("wlan0");
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "wlan0");
    if (fd && ioctl(fd.get(), SIOCGIFHWADDR, &request) == 0)
        memcpy(wlan.mac, request.ifr_hwaddr.sa_data, 6);
    return wlan;
}

// The test's peer on AWAY, and whether wlan0 is there now (it acknowledges the peer's frame).
class Peer {
public:
    Peer(FakeKernelNet& net, const Wlan0& wlan)
        : m_net(net), m_frame(wifi_test::to_hex(action(wlan.mac, PEER))) {}
    bool start() {
        return m_net.command(std::string("radio roc-peer ") + PEER_MAC + " " +
                             std::to_string(AWAY)) == "OK";
    }
    bool hears_wlan0_away() { return m_net.command("tx roc-peer " + m_frame) == "acked"; }

private:
    FakeKernelNet& m_net;
    std::string m_frame;
};

struct Fixture {
    FakeKernelNet net;
    RawKernel kernel;
    Wlan0 wlan;

    // wlan0 on HOME, and on the air (a command naming its radio puts it there).
    bool start() {
        wlan = wlan0();
        return kernel.ready() && wlan.ifindex &&
               kernel.request(NL80211_CMD_SET_WIPHY, Attrs()
                                                         .u32(NL80211_ATTR_IFINDEX, wlan.ifindex)
                                                         .u32(NL80211_ATTR_WIPHY_FREQ, HOME)) == 0;
    }

    int remain(const Attrs& target, uint32_t ms, uint64_t* cookie) {
        Message reply;
        Attrs attrs = target;
        int error = kernel.request(
            NL80211_CMD_REMAIN_ON_CHANNEL,
            attrs.u32(NL80211_ATTR_WIPHY_FREQ, AWAY).u32(NL80211_ATTR_DURATION, ms), &reply);
        if (cookie) *cookie = reply.u64(NL80211_ATTR_COOKIE);
        return error;
    }
    Attrs on_wlan0() const { return Attrs().u32(NL80211_ATTR_IFINDEX, wlan.ifindex); }
};

#define START(f)                                                                                   \
    Fixture f;                                                                                     \
    NEED_NET(f.net);                                                                               \
    ASSERT_TRUE(f.start());                                                                        \
    Peer peer(f.net, f.wlan);                                                                      \
    ASSERT_TRUE(peer.start())

TEST(Nl80211FakeRoc, PeriodStartsAfterItsAnswerAndEndsWhenItsTimeIsUp) {
    START(f);
    EXPECT_FALSE(peer.hears_wlan0_away());
    uint64_t cookie = 0;
    ASSERT_EQ(f.remain(f.on_wlan0(), 400, &cookie), 0);
    EXPECT_NE(cookie, 0u);
    const long answer = f.kernel.last_answer();
    const long started = f.kernel.event(NL80211_CMD_REMAIN_ON_CHANNEL);
    ASSERT_GE(started, 0);
    EXPECT_GT(started, answer) << "the start event comes after the answer with the cookie";
    const Message& start = f.kernel.seen()[size_t(started)];
    EXPECT_EQ(start.u64(NL80211_ATTR_COOKIE), cookie);
    EXPECT_EQ(uint32_t(start.u64(NL80211_ATTR_WIPHY_FREQ)), AWAY);
    EXPECT_EQ(uint32_t(start.u64(NL80211_ATTR_DURATION)), 400u);

    // The radio is away meanwhile, unless the period already ran out on a slow machine,
    // when its end event is there.
    const bool away = peer.hears_wlan0_away();
    EXPECT_TRUE(away || f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, 0,
                                       std::chrono::seconds(0)) >= 0);

    const long ended = f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, size_t(started));
    ASSERT_GE(ended, 0);
    EXPECT_EQ(f.kernel.seen()[size_t(ended)].u64(NL80211_ATTR_COOKIE), cookie);
    EXPECT_FALSE(peer.hears_wlan0_away());
    // The ended period's cookie is stale.
    EXPECT_EQ(f.kernel.request(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL,
                               f.on_wlan0().u64(NL80211_ATTR_COOKIE, cookie)),
              -ENOENT);
}

TEST(Nl80211FakeRoc, CancelEndsThePeriodOnceAndOnlyWithItsCookieAndABusyRadioRefusesAnother) {
    START(f);
    uint64_t cookie = 0;
    ASSERT_EQ(f.remain(f.on_wlan0(), 5000, &cookie), 0);
    ASSERT_GE(f.kernel.event(NL80211_CMD_REMAIN_ON_CHANNEL), 0);
    EXPECT_TRUE(peer.hears_wlan0_away());
    EXPECT_EQ(f.kernel.request(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL,
                               f.on_wlan0().u64(NL80211_ATTR_COOKIE, cookie + 1000)),
              -ENOENT);
    EXPECT_TRUE(peer.hears_wlan0_away());
    // A second period while one runs is refused, as is one without a duration.
    EXPECT_EQ(f.remain(f.on_wlan0(), 400, nullptr), -EBUSY);
    EXPECT_EQ(f.kernel.request(NL80211_CMD_REMAIN_ON_CHANNEL,
                               f.on_wlan0().u32(NL80211_ATTR_WIPHY_FREQ, AWAY)),
              -EINVAL)
        << "no duration";

    const size_t before = f.kernel.seen().size();
    ASSERT_EQ(f.kernel.request(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL,
                               f.on_wlan0().u64(NL80211_ATTR_COOKIE, cookie)),
              0);
    const long answer = f.kernel.last_answer();
    const long ended = f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, before);
    ASSERT_GE(ended, 0);
    EXPECT_GT(ended, answer);
    EXPECT_EQ(f.kernel.seen()[size_t(ended)].u64(NL80211_ATTR_COOKIE), cookie);
    EXPECT_FALSE(peer.hears_wlan0_away());
    EXPECT_EQ(f.kernel.request(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL,
                               f.on_wlan0().u64(NL80211_ATTR_COOKIE, cookie)),
              -ENOENT);
    // One end event only.
    EXPECT_LT(f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, size_t(ended) + 1,
                             std::chrono::seconds(1)),
              0);
}

TEST(Nl80211FakeRoc, OffChannelFrameNeedsItsFlagMovesTheRadioAndReplacesAPeriod) {
    START(f);
    const Bytes frame = action(PEER, f.wlan.mac);
    auto send = [&](bool offchannel, uint32_t wait, Message* reply) {
        Attrs attrs = f.on_wlan0();
        attrs.u32(NL80211_ATTR_WIPHY_FREQ, AWAY)
            .put(NL80211_ATTR_FRAME, frame.data(), frame.size());
        if (wait) attrs.u32(NL80211_ATTR_DURATION, wait);
        if (offchannel) attrs.flag(NL80211_ATTR_OFFCHANNEL_TX_OK);
        return f.kernel.request(NL80211_CMD_FRAME, attrs, reply);
    };
    EXPECT_EQ(send(false, 0, nullptr), -EOPNOTSUPP);
    EXPECT_FALSE(peer.hears_wlan0_away());

    // With the flag the frame goes out on the other frequency, where the peer acknowledges it,
    // and the radio stays there for the wait.
    Message reply;
    size_t before = f.kernel.seen().size();
    ASSERT_EQ(send(true, 5000, &reply), 0);
    const uint64_t cookie = reply.u64(NL80211_ATTR_COOKIE);
    EXPECT_NE(cookie, 0u);
    const long status = f.kernel.event(NL80211_CMD_FRAME_TX_STATUS, before);
    ASSERT_GE(status, 0);
    EXPECT_EQ(f.kernel.seen()[size_t(status)].u64(NL80211_ATTR_COOKIE), cookie);
    EXPECT_TRUE(f.kernel.seen()[size_t(status)].has(NL80211_ATTR_ACK));
    EXPECT_TRUE(peer.hears_wlan0_away());
    ASSERT_EQ(f.kernel.request(NL80211_CMD_FRAME_WAIT_CANCEL,
                               f.on_wlan0().u64(NL80211_ATTR_COOKIE, cookie)),
              0);
    EXPECT_FALSE(peer.hears_wlan0_away());

    // A frame off the channel during a period replaces it: the period's end is reported.
    uint64_t period = 0;
    ASSERT_EQ(f.remain(f.on_wlan0(), 5000, &period), 0);
    ASSERT_GE(f.kernel.event(NL80211_CMD_REMAIN_ON_CHANNEL), 0);
    before = f.kernel.seen().size();
    const Bytes elsewhere_frame = frame;
    Attrs attrs = f.on_wlan0();
    attrs.u32(NL80211_ATTR_WIPHY_FREQ, 2462)
        .u32(NL80211_ATTR_DURATION, 100)
        .flag(NL80211_ATTR_OFFCHANNEL_TX_OK);
    attrs.put(NL80211_ATTR_FRAME, elsewhere_frame.data(), elsewhere_frame.size());
    ASSERT_EQ(f.kernel.request(NL80211_CMD_FRAME, attrs), 0);
    const long ended = f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, before);
    ASSERT_GE(ended, 0);
    EXPECT_EQ(f.kernel.seen()[size_t(ended)].u64(NL80211_ATTR_COOKIE), period);
}

// A period on an interface that goes ends with it: the end event names the period, and the
// radio is back on its own frequency.
TEST(Nl80211FakeRoc, AnInterfaceThatGoesEndsItsPeriod) {
    const struct {
        const char* name;
        uint32_t iftype;
        bool by_link; // removed with `ip link del` rather than DEL_INTERFACE
    } cases[] = {
        {"p2p-dev-roc", NL80211_IFTYPE_P2P_DEVICE, false},
        {"roc-sta", NL80211_IFTYPE_STATION, false},
        {"roc-stal", NL80211_IFTYPE_STATION, true},
    };
    START(f);
    ASSERT_EQ(f.net.command("caps wlan0 p2pdev"), "OK"); // a radio with a P2P device
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message made;
        ASSERT_EQ(
            f.kernel.request(
                NL80211_CMD_NEW_INTERFACE,
                f.on_wlan0().string(NL80211_ATTR_IFNAME, c.name).u32(NL80211_ATTR_IFTYPE, c.iftype),
                &made),
            0);
        const uint64_t wdev = made.u64(NL80211_ATTR_WDEV);
        ASSERT_NE(wdev, 0u);
        uint64_t cookie = 0;
        size_t before = f.kernel.seen().size();
        ASSERT_EQ(f.remain(Attrs().u64(NL80211_ATTR_WDEV, wdev), 5000, &cookie), 0);
        ASSERT_GE(f.kernel.event(NL80211_CMD_REMAIN_ON_CHANNEL, before), 0);
        ASSERT_TRUE(peer.hears_wlan0_away());

        before = f.kernel.seen().size();
        if (c.by_link) {
            ASSERT_EQ(system((std::string("ip link del ") + c.name).c_str()), 0);
        } else {
            ASSERT_EQ(
                f.kernel.request(NL80211_CMD_DEL_INTERFACE, Attrs().u64(NL80211_ATTR_WDEV, wdev)),
                0);
        }
        const long ended = f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, before);
        ASSERT_GE(ended, 0) << "no end of the period";
        const Message& end = f.kernel.seen()[size_t(ended)];
        EXPECT_EQ(end.u64(NL80211_ATTR_COOKIE), cookie);
        EXPECT_EQ(end.u64(NL80211_ATTR_WDEV), wdev);
        EXPECT_FALSE(peer.hears_wlan0_away());
        // The radio is free for a new period.
        ASSERT_EQ(f.remain(f.on_wlan0(), 5000, &cookie), 0);
        ASSERT_EQ(f.kernel.request(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL,
                                   f.on_wlan0().u64(NL80211_ATTR_COOKIE, cookie)),
                  0);
        ASSERT_GE(f.kernel.event(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, size_t(ended) + 1), 0);
    }
}

} // namespace

#undef START

} // namespace nl80211_fake_roc_test
