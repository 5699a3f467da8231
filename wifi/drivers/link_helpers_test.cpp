// The route-netlink listener, the interface and bridge requests and the sysfs lookups, for
// real, on veth pairs and bridges in a network namespace of the test's own.
#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/eloop.h"
#include "wifi/testing/event_wait.h"
#include "wifi/testing/test_netns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace link_helpers_test {

namespace {

using wifi_test::shell;
using wifi_test::shell_output;

// Waits (on the real clock) are bounded generously; each ends as soon as its event is seen.
using wifi_test::EVENT_WAIT_SECONDS;

// Gives each test its own namespace with the veth pair v0 and v1, an event loop and a socket for
// the interface requests. A test opens its own listener and closes it before TearDown ends the
// loop.
class LinkHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(wifi_test::enter_own_netns(&why)) << why;
        eloop_setup();
        // A socket belongs to the network namespace in which it was created, so it must be opened
        // after entering the new one. Close-on-exec keeps it out of the programs the tests start.
        m_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_sock, 0);
        ASSERT_EQ(shell("ip link add v0 type veth peer name v1"), 0);
    }
    void TearDown() override {
        close(m_sock);
        eloop_teardown();
    }
    // Stays -1 if SetUp fails early. TearDown still runs then, and closing -1 does nothing but
    // fail.
    int m_sock = -1;
};

struct LinkEvent {
    char kind; // 'N' new link, 'D' deleted link
    int index;
    // The administrative flag IFF_UP, not the carrier: v0 counts as up even while its peer v1 is
    // down.
    bool up;
};

// Filled by the callbacks and read by the tests. A test that looks at the whole list must clear it
// first.
std::vector<LinkEvent> events;
// The state that ends the current wait. Interface indexes start at 1, so 0 matches no link.
int awaited_index = 0;
bool awaited_up = false;

// The event is stored before the loop is asked to stop, so await_link finds it afterwards.
// Deletions are stored too but never end a wait.
void record(char kind, const ifinfomsg* link) {
    events.push_back({kind, link->ifi_index, (link->ifi_flags & IFF_UP) != 0});
    if (kind == 'N' && link->ifi_index == awaited_index &&
        ((link->ifi_flags & IFF_UP) != 0) == awaited_up)
        eloop_request_stop();
}

void on_new(void*, const ifinfomsg* link, const uint8_t*, size_t) {
    record('N', link);
}
void on_del(void*, const ifinfomsg* link, const uint8_t*, size_t) {
    record('D', link);
}
// Ends the loop just as an awaited event does, so the caller has to look into the events to tell
// the two apart.
void give_up(void*, void*) {
    eloop_request_stop();
}

// Runs the loop until the awaited link state arrives or the bound passes; true when it came.
bool await_link(int index, bool up) {
    awaited_index = index;
    awaited_up = up;
    // Only events from here on count, so an earlier report of the same state cannot satisfy this
    // wait.
    size_t before = events.size();
    eloop_add_timeout(EVENT_WAIT_SECONDS, 0, give_up, nullptr, nullptr);
    eloop_main();
    // When the event came first, the timeout is still pending and would cut a later wait short.
    eloop_remove_timeouts(give_up, nullptr, nullptr);
    for (size_t i = before; i < events.size(); ++i)
        if (events[i].kind == 'N' && events[i].index == index && events[i].up == up) return true;
    return false;
}

TEST_F(LinkHelpers, VethUpAndDownReachTheListenerInOrder) {
    events.clear();
    RtnlListener* listener = rtnl_listener_open({nullptr, on_new, on_del});
    ASSERT_NE(listener, nullptr);
    // if_nametoindex gives 0 for a name that does not exist.
    const int index = int(if_nametoindex("v0"));
    ASSERT_GT(index, 0);

    ASSERT_EQ(iface_set_up(m_sock, "v0", true), 0);
    EXPECT_TRUE(await_link(index, true));
    EXPECT_EQ(iface_is_up(m_sock, "v0"), 1);
    // Up again changes nothing and succeeds.
    EXPECT_EQ(iface_set_up(m_sock, "v0", true), 0);
    ASSERT_EQ(iface_set_up(m_sock, "v0", false), 0);
    EXPECT_TRUE(await_link(index, false));
    EXPECT_EQ(iface_is_up(m_sock, "v0"), 0);

    // Every up report of v0 comes before its last down report.
    int last_up = -1, last_down = -1;
    // Keeps the position of the last report of each kind. Both start at -1, so the comparison also
    // fails when no down report was seen, as no position is below -1.
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].index != index || events[i].kind != 'N') continue;
        (events[i].up ? last_up : last_down) = int(i);
    }
    EXPECT_LT(last_up, last_down);
    EXPECT_LT(iface_set_up(m_sock, "nosuchif", true), 0);
    EXPECT_LT(iface_is_up(m_sock, "nosuchif"), 0);
    // An unusable socket is reported as an error, not as an interface that is down.
    EXPECT_EQ(iface_is_up(-1, "v0"), -1);
    rtnl_listener_close(listener);
}

TEST_F(LinkHelpers, SetLinkShowsAsDormant) {
    // No callbacks are given: here the listener serves only to send the request.
    RtnlListener* listener = rtnl_listener_open({});
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(rtnl_link_set_state(listener, int(if_nametoindex("v0")), 1, 5), 0);
    // No answer is awaited: the request takes effect when the kernel has read it.
    std::string details;
    // The steady clock keeps the bound right even if the system time is changed during the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_WAIT_SECONDS);
    // Asks again every 50 ms until the mode shows. If the bound passes, the last output is printed
    // with the failure.
    while (std::chrono::steady_clock::now() < deadline) {
        details = shell_output("ip -d link show v0");
        if (details.find("mode DORMANT") != std::string::npos) break;
        usleep(50000);
    }
    EXPECT_NE(details.find("mode DORMANT"), std::string::npos) << details;
    rtnl_listener_close(listener);
}

TEST_F(LinkHelpers, BridgeJoinedAndLeftAndItsSysfsLinks) {
    ASSERT_EQ(bridge_create(m_sock, "br-test"), 0);
    ASSERT_EQ(bridge_port_add(m_sock, "br-test", "v0"), 0);
    // The ip tool confirms the port independently of the lookups tested below.
    EXPECT_NE(shell_output("ip link show master br-test").find("v0"), std::string::npos);
    char name[LINK_IFNAME_SIZE] = {};
    ASSERT_EQ(bridge_of_iface(name, "v0"), 0);
    EXPECT_STREQ(name, "br-test");
    ASSERT_EQ(master_of_iface(name, "v0"), 0);
    EXPECT_STREQ(name, "br-test");
    // v1 never joined a bridge, so neither lookup has a master to name.
    EXPECT_EQ(bridge_of_iface(name, "v1"), -1);
    EXPECT_EQ(master_of_iface(name, "v1"), -1);

    ASSERT_EQ(bridge_port_remove(m_sock, "br-test", "v0"), 0);
    EXPECT_EQ(shell_output("ip link show master br-test").find("v0"), std::string::npos);
    EXPECT_EQ(bridge_of_iface(name, "v0"), -1);
    EXPECT_EQ(bridge_port_add(m_sock, "br-test", "nosuchif"), -1);
    EXPECT_EQ(bridge_delete(m_sock, "br-test"), 0);
    // The first call removed the bridge, so a repeated delete has to fail.
    EXPECT_EQ(bridge_delete(m_sock, "br-test"), -1);
}

TEST_F(LinkHelpers, HardwareAddressSetReadsBack) {
    // The first byte 0x02 marks a locally administered unicast address. An odd first byte would
    // mean multicast, which the kernel refuses for an interface.
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(iface_hwaddr_set(m_sock, "v0", address), 0);
    uint8_t read_back[6] = {};
    ASSERT_EQ(iface_hwaddr_get(m_sock, "v0", read_back), 0);
    // The address is checked twice, through the matching getter and through ip, so a mistake
    // shared by setter and getter would still show.
    EXPECT_EQ(memcmp(read_back, address, 6), 0);
    EXPECT_NE(shell_output("ip link show v0").find("02:11:22:33:44:55"), std::string::npos);
    // Loopback is no Ethernet interface.
    EXPECT_EQ(iface_hwaddr_get(m_sock, "lo", read_back), -1);
    EXPECT_EQ(iface_hwaddr_get(m_sock, "nosuchif", read_back), -1);
}

// The receive walk, on hand-made reads.
std::vector<uint8_t> link_message(uint16_t type, int index, size_t attribute_bytes) {
    // 32 is the 16-byte netlink header plus the 16-byte ifinfomsg; the attribute bytes stay zero.
    // The buffer is padded to a multiple of four so that messages can be joined end to end, while
    // nlmsg_len keeps the unpadded length.
    std::vector<uint8_t> message(NLMSG_ALIGN(32 + attribute_bytes));
    nlmsghdr header{};
    header.nlmsg_len = uint32_t(32 + attribute_bytes);
    header.nlmsg_type = type;
    memcpy(message.data(), &header, sizeof(header));
    ifinfomsg link{};
    link.ifi_index = index;
    memcpy(message.data() + 16, &link, sizeof(link));
    return message;
}

// Collects one entry per reported message, as kind, index and attribute length: "N1/8 " is a new
// link 1 with 8 attribute bytes.
std::string walked;
// Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "N" + a number's text.
void note_walk(char kind, const ifinfomsg* link, size_t length) {
    walked += kind;
    walked.append(std::to_string(link->ifi_index)).append("/");
    walked.append(std::to_string(length)).append(" ");
}
void walk_new(void*, const ifinfomsg* link, const uint8_t*, size_t length) {
    note_walk('N', link, length);
}
void walk_del(void*, const ifinfomsg* link, const uint8_t*, size_t length) {
    note_walk('D', link, length);
}

TEST(RtnlWalk, MessagesInOrderAndATruncatedLastOneIgnored) {
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    std::vector<uint8_t> truncated =
        cat({link_message(RTM_NEWLINK, 1, 8), link_message(RTM_DELLINK, 2, 20)});
    // The messages take 40 and 52 bytes, and the cut leaves 80. The second still claims 52 but has
    // 40, so it must be dropped while the first is still reported.
    truncated.resize(truncated.size() - 12);
    // Buffer and header length are both set to 24, so the message is complete but too small for an
    // ifinfomsg. The walk must step over it and still report the message that follows.
    std::vector<uint8_t> short_link = link_message(RTM_NEWLINK, 4, 0);
    short_link.resize(24);
    nlmsghdr header;
    memcpy(&header, short_link.data(), sizeof(header));
    header.nlmsg_len = 24;
    memcpy(short_link.data(), &header, sizeof(header));
    // The last row has 12 bytes, less than a netlink header, so nothing may be reported. The
    // expected texts also fix the order of the reports.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        const char* expected;
    } cases[] = {
        {"two link messages",
         cat({link_message(RTM_NEWLINK, 1, 8), link_message(RTM_DELLINK, 2, 0)}), "N1/8 D2/0 "},
        {"truncated last message", truncated, "N1/8 "},
        {"other types skipped",
         cat({link_message(RTM_NEWADDR, 3, 4), link_message(RTM_NEWLINK, 5, 0)}), "N5/0 "},
        {"a link message under 32 bytes", cat({short_link, link_message(RTM_NEWLINK, 6, 0)}),
         "N6/0 "},
        {"a header alone", std::vector<uint8_t>(12, 0), ""},
    };
    // The listener is real, but the loop is not run: the bytes go straight to the walk, so no
    // report from the system's own links mixes with them.
    eloop_setup();
    RtnlListener* listener = rtnl_listener_open({nullptr, walk_new, walk_del});
    ASSERT_NE(listener, nullptr);
    for (const auto& c : cases) {
        // Cleared for each case, since the callbacks only append.
        walked.clear();
        rtnl_listener_walk(listener, c.data.data(), c.data.size());
        EXPECT_EQ(walked, c.expected) << c.name;
    }
    rtnl_listener_close(listener);
    eloop_teardown();
}

} // namespace

} // namespace link_helpers_test
