// IPv4 address, mask and gateway on a dummy interface in a network namespace of the test's
// own: class default masks, the link-local mask, contiguous masks only, the default route,
// and the withdrawal of every address from an interface that is not the medium.
#include "net/ip/ipv4_settings.h"

#include "core/param_block.h"
#include "core/testing/kernel_test_support.h"
#include "core/unique_fd.h"
#include "net/ip/ip_route.h"
#include "net/socket/net_state.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace {

// Asks the kernel instead of the parameter block, so the tests see what really took effect on
// eth0. Gives "none" when the ioctl fails, for example when the interface has no address. The
// netmask can be read through ifr_addr as well, because both are members of the same union in
// ifreq.
std::string kernel_value(unsigned long request) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
    ifreq interface{};
    strncpy(interface.ifr_name, "eth0", IFNAMSIZ - 1);
    if (ioctl(fd.get(), request, &interface) < 0) return "none";
    return inet_ntoa(reinterpret_cast<sockaddr_in*>(&interface.ifr_addr)->sin_addr);
}

// Gives each test its own namespace with a fresh eth0 as the active interface, so addresses and
// routes of one test cannot reach the next. The parameter block is process-wide, which is why a
// copy of it is kept for TearDown.
class Ipv4Settings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        // The interface of the namespace is called as the device calls its own.
        ASSERT_EQ(net_test::run("ip link add eth0 type veth peer name peer0 && ip link set eth0 up && ip link set peer0 up"), 0);
        net_set_active_interface("eth0");
        saved = param_block;
        // Zero means that no mask is set, so the first address of a test takes its class default
        // unless the test sets a mask itself.
        param_block.ip_mask = 0;
    }
    void TearDown() override { param_block = saved; }

    kernel_test::ManualClock clock;
    ParamBlock saved;
};

TEST_F(Ipv4Settings, AddressTakesTheClassDefaultMaskWhenNoneIsSet) {
    struct Case {
        const char* address;
        const char* mask;
    } cases[] = {
        {"10.1.2.3", "255.0.0.0"},
        {"172.16.0.9", "255.255.0.0"},
        {"192.168.7.7", "255.255.255.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        param_block.ip_mask = 0;
        ip_setaddr(inet_addr(c.address), 0, IP_SET_BY_PANEL);
        EXPECT_EQ(kernel_value(SIOCGIFADDR), c.address);
        EXPECT_EQ(kernel_value(SIOCGIFNETMASK), c.mask);
        EXPECT_EQ(param_block.ip_mask, inet_addr(c.mask));
    }
    EXPECT_EQ(param_block.ip_set_by, IP_SET_BY_PANEL);
}

TEST_F(Ipv4Settings, ConfiguredMaskHoldsExceptForALinkLocalAddress) {
    param_block.ip_mask = inet_addr("255.255.255.128");
    ip_setaddr(inet_addr("192.168.7.7"), 0, IP_SET_BY_PANEL);
    EXPECT_EQ(kernel_value(SIOCGIFNETMASK), "255.255.255.128");
    EXPECT_EQ(ip_broadcast_address(), inet_addr("192.168.7.127"));

    // The /25 mask is still in the block here, so this shows the origin code overriding a
    // configured mask. The broadcast address must follow both the new address and the new mask.
    ip_setaddr(inet_addr("169.254.33.44"), 0, IP_SET_BY_ZEROCONF);
    EXPECT_EQ(kernel_value(SIOCGIFNETMASK), "255.255.0.0");
    EXPECT_EQ(ip_broadcast_address(), inet_addr("169.254.255.255"));
}

TEST_F(Ipv4Settings, OnlyContiguousMasksAreTaken) {
    // The interface needs an address first, since the kernel does not take a netmask for an
    // interface without one.
    ip_setaddr(inet_addr("192.168.7.7"), 0, IP_SET_BY_PANEL);
    struct Case {
        const char* mask;
        int taken;
    } cases[] = {
        {"255.255.255.255", 1}, {"255.255.255.254", 1}, {"255.255.240.0", 1},
        {"255.0.255.0", 0},     {"255.255.255.253", 0}, {"0.255.255.255", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Puts a known mask back before each case, so that a refused mask can be told from one
        // that was taken: after a refusal the kernel and the block must both still hold
        // 255.255.255.0.
        ASSERT_EQ(ip_setmask(inet_addr("255.255.255.0"), 0), 1);
        EXPECT_EQ(ip_setmask(inet_addr(c.mask), 0), c.taken);
        EXPECT_EQ(kernel_value(SIOCGIFNETMASK), c.taken ? c.mask : "255.255.255.0");
        EXPECT_EQ(param_block.ip_mask, inet_addr(c.taken ? c.mask : "255.255.255.0"));
    }
}

TEST_F(Ipv4Settings, GatewayReplacesTheDefaultRoute) {
    ip_setaddr(inet_addr("192.168.7.7"), 0, IP_SET_BY_PANEL);
    EXPECT_EQ(ip_setgate(inet_addr("192.168.7.1"), 0), 0);
    EXPECT_EQ(net_test::output_of("ip -4 route show default"),
              "default via 192.168.7.1 dev eth0 \n");
    EXPECT_EQ(ip_setgate(inet_addr("192.168.7.254"), 0), 0);
    EXPECT_EQ(net_test::output_of("ip -4 route show default"),
              "default via 192.168.7.254 dev eth0 \n");
    EXPECT_EQ(param_block.ip_gate, inet_addr("192.168.7.254"));

    // A link-local address gets its default route straight out of the interface.
    ip_setaddr(inet_addr("169.254.33.44"), 0, IP_SET_BY_ZEROCONF);
    // Clears the way, so that the default route checked below can only come from SetLinkLocal.
    route_del_default("eth0", 0);
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
    EXPECT_EQ(SetLinkLocal(fd.get(), "eth0"), 0);
    EXPECT_EQ(net_test::output_of("ip -4 route show default"), "default dev eth0 scope link \n");
    ip_setaddr(inet_addr("192.168.7.7"), 0, IP_SET_BY_PANEL);
    // With a routable address on the interface the same call answers 1 instead of 0.
    EXPECT_EQ(SetLinkLocal(fd.get(), "eth0"), 1);
}

TEST_F(Ipv4Settings, WithdrawTakesEveryAddressAndItsRoutesOffTheInterface) {
    // wlan0 is the medium; eth0 holds what an earlier run left there: the same subnet, whose
    // route comes first, a second address of it, another subnet and a default route.
    ASSERT_EQ(net_test::run("ip link add wlan0 type veth peer name peer1 && "
                            "ip link set wlan0 up && ip link set peer1 up && "
                            "ip addr add 192.0.2.10/24 dev eth0 && "
                            "ip addr add 192.0.2.11/24 dev eth0 && "
                            "ip addr add 10.9.9.9/8 dev eth0 && "
                            "ip route add default via 192.0.2.1 dev eth0 && "
                            "ip addr add 192.0.2.10/24 dev wlan0"),
              0);
    // Checks the starting point: with the same subnet on both interfaces, traffic goes out of
    // eth0. Otherwise the check after the withdrawal would prove nothing.
    ASSERT_NE(net_test::output_of("ip -4 route get 192.0.2.1").find(" dev eth0 "),
              std::string::npos);

    EXPECT_GE(ip_withdraw("eth0"), 2);
    EXPECT_EQ(net_test::output_of("ip -4 -o addr show dev eth0"), "");
    EXPECT_EQ(net_test::output_of("ip -4 route show dev eth0"), "");
    // wlan0 holds the same address as eth0 did, so this shows that the withdrawal goes by
    // interface and not by address.
    EXPECT_NE(net_test::output_of("ip -4 -o addr show dev wlan0").find(" 192.0.2.10/24 "),
              std::string::npos);
    EXPECT_NE(net_test::output_of("ip -4 route get 192.0.2.1").find(" dev wlan0 "),
              std::string::npos);

    // Nothing left, or no such interface: nothing to do.
    EXPECT_EQ(ip_withdraw("eth0"), 0);
    // The first address query already fails for an unknown name, so the loop ends with a count of
    // 0.
    EXPECT_EQ(ip_withdraw("none0"), 0);
}

TEST_F(Ipv4Settings, StoringAChangeIsLeftToATaskPerValue) {
    // One call is expected to start two tasks, since ip_setaddr passes its store flag on to
    // ip_setmask.
    ip_setaddr(inet_addr("192.168.7.7"), 1, IP_SET_BY_DHCP);
    EXPECT_GE(task_find("ipno"), 0);
    EXPECT_GE(task_find("mask"), 0);
    ip_setgate(inet_addr("192.168.7.1"), 1);
    EXPECT_GE(task_find("gate"), 0);
}

// Needs no fixture, as the lookups touch neither the network nor the parameter block. Codes 0 and
// 14 are the nearest values outside the range on both sides.
TEST(Ipv4SetBy, NamesAndTextsOfTheOrigins) {
    EXPECT_STREQ(ip_set_by_name(3), "via DHCP");
    EXPECT_STREQ(ip_set_by_name(6), "via ZeroConf");
    EXPECT_STREQ(ip_set_by_name(13), "via Zebra");
    EXPECT_STREQ(ip_set_by_name(0), "");
    EXPECT_STREQ(ip_set_by_name(14), "");
    EXPECT_STREQ(ip_set_by_text(3, 1), "assigned via DHCP");
    EXPECT_STREQ(ip_set_by_text(11, 0), "assigned via virtual _ADM printer");
    EXPECT_STREQ(ip_set_by_text(0, 1), "");
    EXPECT_STREQ(ip_set_by_text(14, 0), "");
}

} // namespace
