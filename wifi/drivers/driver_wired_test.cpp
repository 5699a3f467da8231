// The wired 802.1X back-end on a veth pair in a network namespace of the test's own: the PAE
// group membership and what close undoes, the authenticator half's EAPOL frames and DHCP
// snooping (a DISCOVER built by scapy).
#include "wifi/drivers/driver_wired.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_report.h"
#include "wifi/helpers/eloop.h"
#include "wifi/testing/event_wait.h"
#include "wifi/testing/test_netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace driver_wired_test {

namespace {

using wifi_test::shell;
using wifi_test::shell_output;

// Lower case, because the text is searched for in the output of ip, which prints addresses that
// way.
constexpr const char* PAE_TEXT = "01:80:c2:00:00:03";
using wifi_test::EVENT_WAIT_SECONDS;

class WiredDriver : public ::testing::Test {
protected:
    // Runs before each test. The new veth interface v0 is left down, so a test decides itself
    // whether the back-end finds it up, while its peer v1 is ready to carry frames.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(wifi_test::enter_own_netns(&why)) << why;
        eloop_setup();
        ASSERT_EQ(shell("ip link add v0 type veth peer name v1"), 0);
        ASSERT_EQ(shell("ip link set v1 up"), 0);
    }
    void TearDown() override {
        // The membership switch and the observer are global to the process, so they are reset
        // here, where even a test that stopped at a failed assertion passes through.
        driver_wired_fail_membership(false);
        driver_report_set_observer(nullptr);
        eloop_teardown();
    }
    static bool listed() {
        return shell_output("ip maddr show dev v0").find(PAE_TEXT) != std::string::npos;
    }
    static bool up() {
        const std::string line = shell_output("ip -o link show v0");
        // The flag is matched with the character before it, so that LOWER_UP in a list such as
        // <BROADCAST,MULTICAST,UP,LOWER_UP> does not count as UP.
        return line.find(",UP") != std::string::npos || line.find("<UP") != std::string::npos;
    }
};

TEST_F(WiredDriver, QueriesBeforeAndAfterOpen) {
    uint8_t bssid[6] = {};
    // The address is a constant and the record is not looked at, so the query works with a null
    // priv before any open.
    ASSERT_EQ(driver_wired_ops.query_bssid(nullptr, bssid), 0);
    EXPECT_EQ(memcmp(bssid, PAE_GROUP_ADDR, 6), 0);
    uint8_t ssid[32] = {};
    EXPECT_EQ(driver_wired_ops.query_ssid(nullptr, ssid), 0);
    void* priv = driver_wired_ops.iface_open(nullptr, "v0");
    ASSERT_NE(priv, nullptr);
    memset(bssid, 0, 6);
    ASSERT_EQ(driver_wired_ops.query_bssid(priv, bssid), 0);
    EXPECT_EQ(memcmp(bssid, PAE_GROUP_ADDR, 6), 0);
    DriverCapa capa{};
    capa.enc = DriverEnc::Ccmp; // whatever the record held is replaced
    capa.key_mgmt = DriverKeyMgmt::Wpa2Psk;
    capa.max_stations = 99;
    ASSERT_EQ(driver_wired_ops.query_capabilities(priv, &capa), 0);
    EXPECT_EQ(capa.max_stations, 0u);
    EXPECT_EQ(capa.flags.word(), uint64_t(DriverFlag::Wired));
    EXPECT_TRUE(capa.key_mgmt.empty());
    EXPECT_TRUE(capa.enc.empty());
    driver_wired_ops.iface_close(priv);
}

TEST_F(WiredDriver, OpenJoinsThePaeGroupAndBringsUpCloseUndoesBoth) {
    // Each row gives the starting state and the exact undo bits expected: 0x1 | 0x8 = 0x9 for the
    // first, 0x1 alone for the second, where the interface was already up, and 0x2 | 0x8 = 0xA for
    // the third.
    const struct {
        const char* name;
        bool membership_fails;
        bool was_up;
        unsigned undo;
    } cases[] = {
        {"down, packet membership", false, false, WIRED_UNDO_MEMBERSHIP | WIRED_UNDO_UP},
        {"up, packet membership", false, true, WIRED_UNDO_MEMBERSHIP},
        // The first way fails: the group is added with SIOCADDMULTI, and close removes it
        // with SIOCDELMULTI and drops no membership.
        {"down, SIOCADDMULTI", true, false, WIRED_UNDO_MULTI | WIRED_UNDO_UP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shell(std::string("ip link set v0 ") + (c.was_up ? "up" : "down")), 0);
        // The group has to be absent beforehand; otherwise finding it after the open would prove
        // nothing about the open.
        ASSERT_FALSE(listed());
        driver_wired_fail_membership(c.membership_fails);
        void* priv = driver_wired_ops.iface_open(nullptr, "v0");
        ASSERT_NE(priv, nullptr);
        EXPECT_EQ(driver_wired_undo_steps(priv), c.undo);
        EXPECT_TRUE(listed());
        EXPECT_TRUE(up());
        driver_wired_ops.iface_close(priv);
        EXPECT_FALSE(listed());
        // Close restores the starting state, so an interface that was up has to stay up.
        EXPECT_EQ(up(), c.was_up);
    }
}

TEST_F(WiredDriver, OpenOfAMissingInterfaceFailsAndLeavesNothing) {
    // Without the interface its flags cannot be read and no way of joining works, so the open
    // reaches its last branch, frees the record and returns null.
    EXPECT_EQ(driver_wired_ops.iface_open(nullptr, "nosuchif"), nullptr);
}

struct Observed {
    int new_sta = 0;
    uint8_t addr[6] = {};
};
// Its address also serves as the owner context handed to the open, which lets observe ignore
// events of another context.
Observed observed;

void observe(void* ctx, DriverEvent event, DriverEventData* data) {
    if (ctx != &observed || event != DriverEvent::NEW_STA || !data) return;
    ++observed.new_sta;
    // The bytes are copied because the event's address points into a buffer that is gone once
    // on_dhcp returns.
    memcpy(observed.addr, data->new_sta.addr, 6);
    eloop_request_stop();
}
// Ends the loop when no event arrives, so that the test fails on its count of 0 instead of
// hanging.
void give_up(void*, void*) {
    eloop_request_stop();
}

TEST_F(WiredDriver, AuthenticatorHalfSendsEapolAndReportsDhcpClients) {
    ASSERT_EQ(shell("ip link set v0 up && ip addr add 192.0.2.1/24 dev v0"), 0);
    driver_report_set_observer(observe);
    observed = Observed{};
    uint8_t own[6] = {};
    ApIfaceParams params;
    params.ifname = "v0";
    params.use_pae_group_addr = 1;
    params.own_addr = own;
    void* priv = driver_wired_ops.ap_iface_open(&observed, &params);
    ASSERT_NE(priv, nullptr);

    // EAPOL to the PAE group address, from the own address.
    int sniffer = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_PAE));
    ASSERT_GE(sniffer, 0);
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_PAE);
    // Listens on the peer v1, where frames sent out of v0 arrive. The sniffer is bound before the
    // send, so the frame cannot be missed.
    local.sll_ifindex = int(if_nametoindex("v1"));
    ASSERT_EQ(bind(sniffer, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    const uint8_t station[6] = {0x02, 0, 0, 0, 0, 0x42};
    const uint8_t body[] = {2, 0, 0, 4, 1, 1, 0, 4};
    // The station address is passed in but must not show up in the frame, as use_pae_group_addr is
    // set. The expected result is 8 bytes of body plus the 14-byte header, 22.
    EXPECT_EQ(driver_wired_ops.ap_eapol_send(priv, station, body, sizeof(body), 0, own, 0),
              int(sizeof(body) + 14));
    pollfd ready{sniffer, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, int(EVENT_WAIT_SECONDS) * 1000), 1);
    uint8_t frame[64];
    ASSERT_EQ(recv(sniffer, frame, sizeof(frame), 0), ssize_t(sizeof(body) + 14));
    EXPECT_EQ(memcmp(frame, PAE_GROUP_ADDR, 6), 0);
    EXPECT_EQ(memcmp(frame + 6, own, 6), 0);
    EXPECT_EQ(memcmp(frame + 14, body, sizeof(body)), 0);
    close(sniffer);

    // A DHCP DISCOVER from scapy names its client.
    ASSERT_EQ(
        shell("/usr/bin/python3 -c 'from scapy.all import *; "
              "m=\"02:00:00:00:00:77\"; "
              "sendp(Ether(src=m,dst=\"ff:ff:ff:ff:ff:ff\")/"
              "IP(src=\"0.0.0.0\",dst=\"255.255.255.255\")"
              "/UDP(sport=68,dport=67)/BOOTP(chaddr=mac2str(m))"
              "/DHCP(options=[(\"message-type\",\"discover\"),\"end\"]),iface=\"v1\",verbose=0)'"),
        0);
    // The DISCOVER was sent before the loop starts; it waits in the DHCP socket, which has been
    // bound since the open, until the loop reads it.
    eloop_add_timeout(EVENT_WAIT_SECONDS, 0, give_up, nullptr, nullptr);
    eloop_main();
    // When the event came first, the timeout is still pending and has to be removed.
    eloop_remove_timeouts(give_up, nullptr, nullptr);
    EXPECT_EQ(observed.new_sta, 1);
    const uint8_t client[6] = {0x02, 0, 0, 0, 0, 0x77};
    EXPECT_EQ(memcmp(observed.addr, client, 6), 0);
    driver_wired_ops.ap_iface_close(priv);
}

} // namespace

} // namespace driver_wired_test
