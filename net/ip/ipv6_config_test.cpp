// IPv6 configuration on a veth named eth0 in a network namespace of the test's own, and the
// routing-table rows from a prepared table.
#include "net/ip/ipv6_config.h"

#include "core/param_block.h"
#include "net/socket/net_state.h"
#include "net/testing/net_test_support.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// Gives an empty string when the file cannot be opened, which then fails the comparison with "0\n"
// or "1\n".
std::string read_file(const char* path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class Ipv6Config : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        // The switches are always those of "eth0": the namespace's interface has that name.
        ASSERT_EQ(net_test::run("ip link add eth0 type veth peer name peer0 && "
                                "ip link set eth0 up && ip link set peer0 up"),
                  0);
        net_set_active_interface("eth0");
        saved = param_block;
        // The applied values are static variables of the module, so without this a test could
        // delete or compare against what an earlier one had set up.
        ipv6_applied_reset();
    }
    void TearDown() override { param_block = saved; }
    ParamBlock saved;
};

TEST_F(Ipv6Config, AutoconfigurationSwitches) {
    // Off comes first and on second, so both switches must really change at least once, whatever
    // value they started with. The newline in the expected text is added by the kernel when it
    // reads the value out.
    EXPECT_EQ(ipv6_autoconf(0), 1);
    EXPECT_EQ(read_file("/proc/sys/net/ipv6/conf/eth0/autoconf"), "0\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv6/conf/eth0/accept_ra"), "0\n");
    EXPECT_EQ(ipv6_autoconf(1), 1);
    EXPECT_EQ(read_file("/proc/sys/net/ipv6/conf/eth0/autoconf"), "1\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv6/conf/eth0/accept_ra"), "1\n");
}

TEST_F(Ipv6Config, StaticAddressAndGatewayRouteComeAndGoAsApplied) {
    param_block.ipv6_auto = 0;
    param_block.ipv6_addr = "2001:db8:7::10";
    param_block.ipv6_plen = 64;
    param_block.ipv6_gate = "2001:db8:7::1";
    ipv6_setup();
    EXPECT_NE(net_test::output_of("ip -6 addr show dev eth0").find("2001:db8:7::10/64"),
              std::string::npos);
    // Filtering by metric 1 singles out the route added by ipv6_route; the kernel adds its own
    // route for the same prefix along with the address. The expected 2001:db8:7::/64 is the
    // gateway address cut to the prefix length of 64.
    EXPECT_NE(net_test::output_of("ip -6 route show dev eth0 metric 1").find("2001:db8:7::/64"),
              std::string::npos);

    // Shutdown deletes what was applied, even after the parameters changed.
    param_block.ipv6_addr = "2001:db8:8::10";
    // With "::" here, a deletion that looked at the parameter block would return at once and leave
    // the route standing, so the empty route list below proves that the applied copy was used.
    param_block.ipv6_gate = "::";
    ipv6_address(0);
    ipv6_route(0);
    EXPECT_EQ(net_test::output_of("ip -6 addr show dev eth0").find("2001:db8:7::10"),
              std::string::npos);
    EXPECT_EQ(net_test::output_of("ip -6 route show dev eth0 metric 1"), "");
}

TEST_F(Ipv6Config, UnconfiguredOrInvalidTextsChangeNothing) {
    // Limited to global scope, so that the link-local address, which the kernel manages by itself,
    // cannot disturb the comparison.
    std::string before = net_test::output_of("ip -6 addr show dev eth0 scope global");
    // The first two texts count as not configured and stop at once; the other two get past that
    // check and are refused when they are parsed as addresses.
    for (const char* text : {"::", "", "not-an-address", "2001:db8::zz"}) {
        SCOPED_TRACE(text);
        param_block.ipv6_addr = text;
        param_block.ipv6_gate = text;
        ipv6_address(1);
        ipv6_route(1);
        EXPECT_EQ(net_test::output_of("ip -6 addr show dev eth0 scope global"), before);
    }
}

TEST_F(Ipv6Config, AddressListHasTheIpv4AddressFirst) {
    // nodad skips duplicate address detection, so the addresses are usable at once.
    ASSERT_EQ(net_test::run("ip addr add 192.0.2.10/24 dev eth0 && "
                            "ip -6 addr add 2001:db8:7::10/64 dev eth0 nodad && "
                            "ip -6 addr add 2001:db8:7::11/64 dev eth0 nodad && "
                            "sysctl -qw net.ipv6.conf.eth0.disable_ipv6=0"),
              0);
    // A head that points to itself in both directions is the empty list that if_address_list
    // expects.
    Node list(&list, &list);
    if_address_list(&list, "eth0");
    int count = 0;
    int ipv6 = 0;
    for (Node* node = list.next; node != &list; node = node->next, ++count) {
        auto* entry = reinterpret_cast<IfAddress*>(node);
        if (count == 0) {
            EXPECT_EQ(entry->family, AF_INET);
            EXPECT_EQ(memcmp(entry->address, "\xc0\x00\x02\x0a", 4), 0);
        } else {
            EXPECT_EQ(entry->family, AF_INET6);
            char text[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, entry->address, text, sizeof text);
            std::string address = text;
            if (address == "2001:db8:7::10" || address == "2001:db8:7::11") ++ipv6;
        }
    }
    // The two static ones, and the link-local address the kernel gave the interface.
    EXPECT_EQ(ipv6, 2);
    // One IPv4 address, the two static IPv6 ones and the link-local one make 4; the link-local
    // address is left out of ipv6 because its value is not fixed.
    EXPECT_EQ(count, 4);
    if_address_list_free(&list);
    // Freeing must leave the head as an empty list, not pointing at deleted nodes.
    EXPECT_EQ(list.next, &list);
}

TEST(Ipv6Routes, RowsListUpRoutesOtherThanLoopback) {
    std::string path = net_test::board_root() + "/ipv6_route";
    // The stream is a temporary, closed at the end of this statement, so the table is complete on
    // disk before it is read. Its first two rows must appear; the third is on "lo", and the fourth
    // has flags 00200200, without the bit for a route that is up.
    std::ofstream(path)
        << "20010db8000700000000000000000000 40 00000000000000000000000000000000 00 "
           "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
           "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
           "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n"
           "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
           "00000000000000000000000000000000 00000000 00000001 00000000 80200001       lo\n"
           "20010db8000900000000000000000000 40 00000000000000000000000000000000 00 "
           "00000000000000000000000000000000 00000100 00000001 00000000 00200200     eth0\n";
    char rows[2048];
    int length = ipv6_route_rows_from(path.c_str(), rows, sizeof rows, 2);
    EXPECT_EQ(length, int(strlen(rows)));
    char first[128], second[128];
    // The table gives the prefix length in hexadecimal, so its 40 must come out as 64.
    snprintf(first, sizeof first, "%-43s %-39s<br>\n", "2001:db8:7::/64", "::");
    snprintf(second, sizeof second, "%-43s %-39s<br>\n", "::/0", "fe80::1");
    EXPECT_EQ(std::string(rows),
              std::string("\n<TR><TD>IPv6 routing table<TD>") + first + second);
    EXPECT_EQ(ipv6_route_rows_from(path.c_str(), rows, sizeof rows, 1), 0);

    // "2001" is taken as the destination, but "short" is no hexadecimal number, so the row stops
    // after one field with input still left and the result is 0.
    std::ofstream(path) << "2001 short line\n";
    EXPECT_EQ(ipv6_route_rows_from(path.c_str(), rows, sizeof rows, 2), 0);
}

} // namespace
