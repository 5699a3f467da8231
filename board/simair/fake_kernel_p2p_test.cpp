// simair's nl80211 kernel for Wi-Fi Direct, driven over generic netlink from the test in
// network namespaces of its own (the device's, with a wlan0, and the LAN's): the radio's
// profile words p2pdev and concurrent, P2P device and group interfaces, a scan of the P2P
// device without 802.11b rates, and Probe Requests reaching a frame registration during
// remain-on-channel. The test turns the kernel's descriptors by hand, so nothing runs beside
// it.
#include "board/simair/air_control.h"
#include "board/simair/fake_kernel.h"

#include "board/genl_sim_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using air::Bytes;
using air::NlAttrs;
using air::NlWriter;

// PEER_MAC is the address of a second radio on the simulated air; its bytes return as the source
// address in the last test's Probe Request.
const char* const RADIO_MAC = "02:00:00:00:5a:01";
const char* const PEER_MAC = "02:00:00:00:5a:02";

// True only when the command exits with status 0. Output is thrown away, so the tests also use it
// to ask whether a link exists.
bool shell(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// One message the kernel sent the test, kept whole.
struct Received {
    uint16_t type = 0;
    uint8_t cmd = 0;
    int error = 0; // of an NLMSG_ERROR
    Bytes raw;
    NlAttrs attrs() const {
        // The attributes start at byte 20: 16 of netlink header and 4 of generic-netlink header. A
        // message that ends there or sooner gives an empty set.
        const size_t start = NLMSG_HDRLEN + 4; // the generic-netlink header
        return raw.size() > start ? NlAttrs(raw.data() + start, raw.size() - start) : NlAttrs();
    }
};

class FakeKernelP2p : public ::testing::Test {
protected:
    // The order matters: both namespaces must exist before the veth pair that joins them, the
    // AirControl before the FakeKernel built on it, and the kernel must run before its port can be
    // read. A failed assertion skips the test body, yet TearDown still runs.
    void SetUp() override {
        // Process id plus a counter keeps names apart between parallel runs and between tests of
        // one run: process 1234 gets s59dev12341, then s59dev12342.
        const std::string tag = std::to_string(getpid()) + std::to_string(++s_count);
        device_ns = "s59dev" + tag;
        lan_ns = "s59lan" + tag;
        ASSERT_TRUE(shell("ip netns add " + device_ns));
        ASSERT_TRUE(shell("ip netns add " + lan_ns));
        ASSERT_TRUE(shell("ip -n " + device_ns + " link add wlan0 address " + RADIO_MAC +
                          " type veth peer name lan0 netns " + lan_ns));
        char root_template[] = "/tmp/s59fkXXXXXX";
        // mkdtemp writes the chosen name into the array, so that must be writable. root is set
        // only on success, which TearDown relies on.
        ASSERT_NE(mkdtemp(root_template), nullptr);
        root = root_template;
        ASSERT_TRUE(shell("mkdir -p " + root + "/sim"));

        control = std::make_unique<air::AirControl>(
            medium, nullptr, [this](const std::string& to, const std::string& line) {
                // Lines for listeners whose name starts with the prefix go to the kernel with the
                // prefix cut off; the rest collect in heard for peer_frames().
                const std::string prefix = air::FAKE_KERNEL_LISTENER;
                // kernel is still null while the FakeKernel is being constructed and again while
                // reset() destroys it, so a line sent at either time lands in heard instead of a
                // half-built object.
                if (kernel && to.compare(0, prefix.size(), prefix) == 0)
                    kernel->air_line(to.substr(prefix.size()), line);
                else
                    heard.emplace_back(to, line);
            });
        kernel = std::make_unique<air::FakeKernel>(medium, *control);
        ASSERT_TRUE(kernel->start(root, device_ns, lan_ns));
        std::ifstream port_file(root + board::GENL_SIM_PORT_FILE);
        port_file >> kernel_port;
        // The kernel writes its netlink port to a file under root. Port 0 would address the host's
        // real kernel, so a missing or empty file must stop the test here.
        ASSERT_NE(kernel_port, 0u);
        ASSERT_TRUE(open_client());
    }

    // Runs after a failed SetUp too, hence the checks on client and root. The kernel goes before
    // the control it was built on, and both go while heard still exists for the callback.
    void TearDown() override {
        if (client >= 0) close(client);
        kernel.reset();
        control.reset();
        shell("ip netns del " + device_ns);
        shell("ip netns del " + lan_ns);
        if (!root.empty()) shell("rm -rf " + root);
    }

    // The test's own generic-netlink socket, in the device namespace.
    bool open_client() {
        // setns moves the calling thread, and a socket keeps the namespace it was created in. So
        // the thread enters the device namespace just long enough to create the socket, then uses
        // this handle to go back.
        int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = open(("/run/netns/" + device_ns).c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = own >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (ok) {
            // Non-blocking, because turn() reads until nothing is left and must not wait there.
            client = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_GENERIC);
            // Going back is tried even when socket() failed, or later steps would run in the wrong
            // namespace.
            ok = setns(own, CLONE_NEWNET) == 0 && client >= 0;
        }
        if (own >= 0) close(own);
        if (target >= 0) close(target);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        socklen_t length = sizeof address;
        return ok && bind(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               getsockname(client, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    }

    void send_raw(const Bytes& message) {
        sockaddr_nl to{};
        to.nl_family = AF_NETLINK;
        to.nl_pid = kernel_port;
        ASSERT_GE(sendto(client, message.data(), message.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  0);
    }

    // Lets the kernel read what waits for it, then takes what it sent the test.
    std::vector<Received> turn() {
        // A zero timeout makes this one pass: a descriptor with nothing waiting is skipped, and a
        // ready one gets a single readable() call per turn.
        for (int fd : kernel->descriptors()) {
            pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, 0) == 1) kernel->readable(fd);
        }
        std::vector<Received> received;
        // Static to keep 64 KiB off the stack. Each message is copied into its Received, since the
        // next recv() overwrites the buffer.
        static uint8_t buffer[65536];
        for (;;) {
            ssize_t length = recv(client, buffer, sizeof buffer, 0);
            if (length <= 0) return received;
            for (const air::NlMessage& message : air::nl_split(buffer, size_t(length))) {
                if (message.type == NLMSG_NOOP) continue;
                Received one;
                one.type = message.type;
                one.cmd = message.cmd;
                one.raw.assign(message.raw, message.raw + message.raw_length);
                if (message.type == NLMSG_ERROR && message.raw_length >= NLMSG_HDRLEN + 4)
                    memcpy(&one.error, message.raw + NLMSG_HDRLEN, 4);
                received.push_back(one);
            }
        }
    }

    // One nl80211 command: its error (0 for success) and the messages that came with it.
    int request(uint8_t cmd, const std::function<void(NlWriter&)>& attributes,
                std::vector<Received>* replies = nullptr) {
        NlWriter writer(air::FAKE_NL80211_FAMILY, NLM_F_REQUEST | NLM_F_ACK, ++seq, 0, cmd);
        attributes(writer);
        send_raw(writer.finish());
        // NLM_F_ACK asks for an NLMSG_ERROR even on success. 1 is neither success nor a negative
        // errno, so a kernel that stayed silent matches no expected result.
        int error = 1;
        // Messages are not matched by sequence number: whatever turn() returns counts as this
        // request's. After subscribe() that includes multicast events, which the scan test reads
        // through replies.
        for (const Received& message : turn()) {
            if (message.type == NLMSG_ERROR)
                error = message.error;
            else if (replies)
                replies->push_back(message);
        }
        return error;
    }

    // Joins the group with a message to the fake kernel in place of a socket option. The turn()
    // makes the kernel read it before the caller goes on, and drops whatever had arrived by then.
    void subscribe(uint32_t group) {
        board::GenlSimSubscription subscription{};
        subscription.header.nlmsg_len = sizeof subscription;
        subscription.header.nlmsg_type = board::GENL_SIM_SUBSCRIBE;
        subscription.group = group;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&subscription);
        send_raw(Bytes(bytes, bytes + sizeof subscription));
        turn();
    }

    // The radio's wiphy in one message: its interface types and the channel count of its
    // station-and-P2P combination (0 without one).
    void wiphy(std::vector<uint16_t>* iftypes, uint32_t* channels, bool* device_limit) {
        // Results go through pointers because ASSERT_ macros need a function that returns void.
        // iftypes is appended to, so callers pass an empty vector.
        std::vector<Received> replies;
        ASSERT_EQ(request(NL80211_CMD_GET_WIPHY, [](NlWriter& w) { w.put_u32(NL80211_ATTR_WIPHY, 0); },
                          &replies),
                  0);
        ASSERT_EQ(replies.size(), 1u);
        const NlAttrs attrs = replies[0].attrs();
        // A nest of flags in which the attribute's type is itself the NL80211_IFTYPE value, so
        // there is no payload to read.
        const NlAttrs types(attrs.get(NL80211_ATTR_SUPPORTED_IFTYPES));
        for (const air::NlAttr& type : types.all())
            iftypes->push_back(type.type);
        *channels = 0;
        *device_limit = false;
        const NlAttrs combinations(attrs.get(NL80211_ATTR_INTERFACE_COMBINATIONS));
        for (const air::NlAttr& combination : combinations.all()) {
            // Should there be several combinations, channels ends as the last one's count, while
            // device_limit stays true once a limit names the P2P device.
            const NlAttrs fields(combination);
            *channels = fields.get(NL80211_IFACE_COMB_NUM_CHANNELS).u32();
            const NlAttrs limits(fields.get(NL80211_IFACE_COMB_LIMITS));
            for (const air::NlAttr& limit : limits.all())
                if (NlAttrs(NlAttrs(limit).get(NL80211_IFACE_LIMIT_TYPES)).has(NL80211_IFTYPE_P2P_DEVICE))
                    *device_limit = true;
        }
    }

    // words brings its own leading space, so " p2pdev" becomes "caps wlan0 p2pdev". control()
    // returning true only means that it answered: a refused word still gives true, with "FAIL" as
    // the answer.
    std::string caps(const std::string& words) {
        std::string answer;
        EXPECT_TRUE(kernel->control("caps wlan0" + words, &answer));
        return answer;
    }

    // NEW_INTERFACE on the radio: its error, the reply in *replies.
    int new_interface(const char* name, uint32_t type, std::vector<Received>* replies = nullptr) {
        return request(NL80211_CMD_NEW_INTERFACE,
                       [name, type](NlWriter& w) {
                           w.put_u32(NL80211_ATTR_WIPHY, 0);
                           w.put_string(NL80211_ATTR_IFNAME, name);
                           w.put_u32(NL80211_ATTR_IFTYPE, type);
                       },
                       replies);
    }

    // A P2P device of the radio, started: its wireless-device id.
    uint64_t p2p_device() {
        std::vector<Received> replies;
        // EXPECT_ rather than ASSERT_, which can't be used in a function that returns a value. A
        // return of 0 stands for a missing reply, and callers check for it.
        EXPECT_EQ(new_interface("p2p-dev-wlan0", NL80211_IFTYPE_P2P_DEVICE, &replies), 0);
        if (replies.size() != 1) return 0;
        const uint64_t wdev = replies[0].attrs().get(NL80211_ATTR_WDEV).u64();
        EXPECT_EQ(request(NL80211_CMD_START_P2P_DEVICE,
                          [wdev](NlWriter& w) { w.put_u64(NL80211_ATTR_WDEV, wdev); }),
                  0);
        return wdev;
    }

    // The frames the peer radio's listener heard since the last call.
    std::vector<Bytes> peer_frames() {
        std::vector<Bytes> frames;
        for (const auto& [to, line] : heard) {
            Bytes frame;
            // The frame is the last word of an "rx " line, in hex.
            if (to == "peer-listener" && line.compare(0, 3, "rx ") == 0 &&
                air::parse_hex(line.substr(line.rfind(' ') + 1), &frame))
                frames.push_back(frame);
        }
        heard.clear();
        return frames;
    }

    // freq is in MHz. Listening under the name peer-listener is what brings the peer's lines to
    // heard, where peer_frames() looks for that name. A failed assertion here ends just this
    // helper, not the test.
    void add_peer(int freq) {
        ASSERT_EQ(control->handle("radio peer " + std::string(PEER_MAC) + " " + std::to_string(freq), ""),
                  "OK");
        ASSERT_EQ(control->handle("listen peer", "peer-listener"), "OK");
    }

    static int s_count;
    std::string device_ns, lan_ns, root;
    // Declared ahead of control and kernel, which are built on it: members are destroyed in
    // reverse order, so it outlives them.
    air::Air medium;
    std::unique_ptr<air::AirControl> control;
    std::unique_ptr<air::FakeKernel> kernel;
    std::vector<std::pair<std::string, std::string>> heard;
    uint32_t kernel_port = 0;
    uint32_t seq = 0;
    int client = -1;
};

int FakeKernelP2p::s_count = 0;

bool has(const std::vector<uint16_t>& list, uint16_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Each caps line replaces the one before it: after p2pdev, concurrent alone must take the P2P
// device away again. A channel count of 0 means that no interface combination is offered.
TEST_F(FakeKernelP2p, ProfileWordsOfferAP2pDeviceAndTwoChannels) {
    struct Case {
        const char* words;
        bool device;
        uint32_t channels;
    };
    for (const Case& c : {Case{"", false, 0}, Case{" p2pdev", true, 1},
                          Case{" concurrent", false, 2}, Case{" p2pdev concurrent", true, 2}}) {
        SCOPED_TRACE(c.words);
        ASSERT_EQ(caps(c.words), "OK");
        std::vector<uint16_t> iftypes;
        uint32_t channels = 0;
        bool device_limit = false;
        wiphy(&iftypes, &channels, &device_limit);
        EXPECT_TRUE(has(iftypes, NL80211_IFTYPE_P2P_GO));
        EXPECT_TRUE(has(iftypes, NL80211_IFTYPE_P2P_CLIENT));
        EXPECT_EQ(has(iftypes, NL80211_IFTYPE_P2P_DEVICE), c.device);
        EXPECT_EQ(device_limit, c.device);
        EXPECT_EQ(channels, c.channels);
    }
    ASSERT_EQ(caps(" nop2p"), "OK");
    std::vector<uint16_t> iftypes;
    uint32_t channels = 0;
    bool device_limit = false;
    wiphy(&iftypes, &channels, &device_limit);
    EXPECT_FALSE(has(iftypes, NL80211_IFTYPE_P2P_GO));
    EXPECT_EQ(channels, 0u);
    // One unknown word fails the line even after a known one.
    EXPECT_EQ(caps(" p2pdev bogus"), "FAIL");
}

TEST_F(FakeKernelP2p, P2pDeviceAndGroupInterfaces) {
    // Without p2pdev the radio refuses a P2P device.
    EXPECT_EQ(new_interface("p2p-dev-wlan0", NL80211_IFTYPE_P2P_DEVICE), -EOPNOTSUPP);
    ASSERT_EQ(caps(" p2pdev"), "OK");
    std::vector<Received> replies;
    ASSERT_EQ(new_interface("p2p-dev-wlan0", NL80211_IFTYPE_P2P_DEVICE, &replies), 0);
    ASSERT_EQ(replies.size(), 1u);
    const NlAttrs device = replies[0].attrs();
    const uint64_t wdev = device.get(NL80211_ATTR_WDEV).u64();
    EXPECT_NE(wdev, 0u);
    EXPECT_FALSE(device.has(NL80211_ATTR_IFINDEX)); // a wireless device alone
    EXPECT_EQ(device.get(NL80211_ATTR_IFTYPE).u32(), uint32_t(NL80211_IFTYPE_P2P_DEVICE));
    EXPECT_EQ(device.get(NL80211_ATTR_MAC).length, 6u);
    auto start = [this, wdev](uint8_t cmd) {
        return request(cmd, [wdev](NlWriter& w) { w.put_u64(NL80211_ATTR_WDEV, wdev); });
    };
    EXPECT_EQ(start(NL80211_CMD_START_P2P_DEVICE), 0);
    // The kernel keeps the started state, so a repeated start is refused rather than ignored.
    EXPECT_EQ(start(NL80211_CMD_START_P2P_DEVICE), -EALREADY);
    EXPECT_EQ(start(NL80211_CMD_STOP_P2P_DEVICE), 0);

    // A group owner's interface: a veth whose far end is in the LAN namespace.
    replies.clear();
    ASSERT_EQ(new_interface("p2p-wlan0-0", NL80211_IFTYPE_P2P_GO, &replies), 0);
    ASSERT_EQ(replies.size(), 1u);
    const uint32_t ifindex = replies[0].attrs().get(NL80211_ATTR_IFINDEX).u32();
    EXPECT_GT(ifindex, 0u);
    EXPECT_TRUE(shell("ip -n " + device_ns + " link show p2p-wlan0-0 type veth"));
    EXPECT_TRUE(shell("ip -n " + lan_ns + " link show nlpeer1"));
    // The radio's driver answers a private command on the group interface as on its own, and
    // an unknown interface gets none.
    std::string answer;
    const std::string country = "COUNTRY DE";
    std::string hex;
    for (char c : country) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", uint8_t(c));
        hex += digits;
    }
    // The added 00 ends the command text. control_reply_priv() finds "COUNTRY DE" before it,
    // stores DE and echoes the buffer in hex, so only the start of the answer is compared.
    ASSERT_TRUE(kernel->control("priv p2p-wlan0-0 " + hex + "00", &answer));
    EXPECT_EQ(answer.rfind("OK ", 0), 0u) << answer;
    ASSERT_TRUE(kernel->control("priv p2p-wlan0-9 " + hex + "00", &answer));
    EXPECT_EQ(answer, "FAIL");
    EXPECT_EQ(request(NL80211_CMD_DEL_INTERFACE,
                      [ifindex](NlWriter& w) { w.put_u32(NL80211_ATTR_IFINDEX, ifindex); }),
              0);
    EXPECT_FALSE(shell("ip -n " + device_ns + " link show p2p-wlan0-0"));
}

TEST_F(FakeKernelP2p, AP2pDeviceScansWithoutCckRates) {
    ASSERT_EQ(caps(" p2pdev"), "OK");
    const uint64_t wdev = p2p_device();
    ASSERT_NE(wdev, 0u);
    // Subscribing before the scan is needed for the start event to arrive with the request's
    // messages.
    subscribe(air::FAKE_GROUP_SCAN);
    add_peer(2412);
    for (bool no_cck : {true, false}) {
        SCOPED_TRACE(no_cck ? "no CCK" : "CCK");
        std::vector<Received> events;
        ASSERT_EQ(request(NL80211_CMD_TRIGGER_SCAN,
                          [wdev, no_cck](NlWriter& w) {
                              w.put_u64(NL80211_ATTR_WDEV, wdev);
                              size_t freqs = w.begin_nest(NL80211_ATTR_SCAN_FREQUENCIES);
                              w.put_u32(0, 2412);
                              w.end_nest(freqs);
                              size_t ssids = w.begin_nest(NL80211_ATTR_SCAN_SSIDS);
                              w.put(1, "DIRECT-", 7);
                              w.end_nest(ssids);
                              if (no_cck) w.put_flag(NL80211_ATTR_TX_NO_CCK_RATE);
                          },
                          &events),
                  0);
        // The scan's start is the P2P device's: its wireless-device id, no interface index.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].cmd, NL80211_CMD_TRIGGER_SCAN);
        EXPECT_EQ(events[0].attrs().get(NL80211_ATTR_WDEV).u64(), wdev);
        EXPECT_FALSE(events[0].attrs().has(NL80211_ATTR_IFINDEX));
        std::vector<Bytes> frames = peer_frames();
        ASSERT_EQ(frames.size(), 1u);
        const Bytes& probe = frames[0];
        ASSERT_GT(probe.size(), 24u + 9u + 2u);
        EXPECT_EQ(probe[0], 0x40);
        EXPECT_EQ(Bytes(probe.begin() + 24, probe.begin() + 33),
                  (Bytes{0, 7, 'D', 'I', 'R', 'E', 'C', 'T', '-'}));
        // Rates count in units of 500 kb/s: 0x0c is 12, or 6 Mb/s, and 0x6c is 108, or 54 Mb/s.
        // The mixed list opens with the four 802.11b rates 1, 2, 5.5 and 11 Mb/s, which leaves
        // room for just four OFDM ones among its eight.
        const Bytes ofdm = {1, 8, 0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c};
        const Bytes mixed = {1, 8, 0x02, 0x04, 0x0b, 0x16, 0x0c, 0x12, 0x18, 0x24};
        EXPECT_EQ(Bytes(probe.begin() + 33, probe.begin() + 43), no_cck ? ofdm : mixed);
        ASSERT_EQ(request(NL80211_CMD_ABORT_SCAN,
                          [wdev](NlWriter& w) { w.put_u64(NL80211_ATTR_WDEV, wdev); }),
                  0);
    }
}

TEST_F(FakeKernelP2p, ProbeRequestsHeardDuringRemainOnChannelReachTheRegistration) {
    ASSERT_EQ(caps(" p2pdev"), "OK");
    const uint64_t wdev = p2p_device();
    ASSERT_NE(wdev, 0u);
    ASSERT_EQ(request(NL80211_CMD_REGISTER_FRAME,
                      [wdev](NlWriter& w) {
                          w.put_u64(NL80211_ATTR_WDEV, wdev);
                          // 0x0040 is the Probe Request type, the 40 that opens the frame below;
                          // the empty match takes such frames whatever their body holds.
                          w.put_u16(NL80211_ATTR_FRAME_TYPE, 0x0040);
                          w.put(NL80211_ATTR_FRAME_MATCH, nullptr, 0);
                      }),
              0);
    add_peer(2437);
    // A P2P Probe Request of the peer on channel 6.
    const std::string probe = std::string("40000000ffffffffffff") + "020000005a02" +
                              "ffffffffffff0000" + "00074449524543542d" + "01080c121824304860" +
                              "6c";
    auto peer_probes = [this, &probe]() {
        // The frame is broadcast, which nobody acknowledges, so noack is expected even when the
        // radio hears it.
        EXPECT_EQ(control->handle("tx peer " + probe, ""), "noack");
        std::vector<Received> frames;
        for (const Received& message : turn())
            if (message.cmd == NL80211_CMD_FRAME) frames.push_back(message);
        return frames;
    };
    // The radio is on channel 1: nothing heard.
    EXPECT_TRUE(peer_probes().empty());

    std::vector<Received> replies;
    // Asks for 5000 ms on channel 6, which the test ends itself by cookie rather than by waiting.
    ASSERT_EQ(request(NL80211_CMD_REMAIN_ON_CHANNEL,
                      [wdev](NlWriter& w) {
                          w.put_u64(NL80211_ATTR_WDEV, wdev);
                          w.put_u32(NL80211_ATTR_WIPHY_FREQ, 2437);
                          w.put_u32(NL80211_ATTR_DURATION, 5000);
                      },
                      &replies),
              0);
    ASSERT_FALSE(replies.empty());
    // The cookie names this one period; the cancel below has to hand it back.
    const uint64_t cookie = replies[0].attrs().get(NL80211_ATTR_COOKIE).u64();
    std::vector<Received> frames = peer_probes();
    ASSERT_EQ(frames.size(), 1u);
    const NlAttrs event = frames[0].attrs();
    EXPECT_EQ(event.get(NL80211_ATTR_WDEV).u64(), wdev);
    EXPECT_EQ(event.get(NL80211_ATTR_WIPHY_FREQ).u32(), 2437u);
    Bytes expected;
    ASSERT_TRUE(air::parse_hex(probe, &expected));
    EXPECT_EQ(event.get(NL80211_ATTR_FRAME).bytes(), expected);

    // Once the period is cancelled the radio is back on channel 1.
    ASSERT_EQ(request(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL,
                      [wdev, cookie](NlWriter& w) {
                          w.put_u64(NL80211_ATTR_WDEV, wdev);
                          w.put_u64(NL80211_ATTR_COOKIE, cookie);
                      }),
              0);
    EXPECT_TRUE(peer_probes().empty());
}

} // namespace
