// The IP access list: entry forms, matching, when the list is in force, the kernel rules in
// a network namespace of the test's own, and the check of accepted connections and received
// datagrams.
#include "net/ip/ipno.h"

#include "core/param_block.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/net_state.h"
#include "net/socket/service_table.h"
#include "net/testing/net_test_support.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

namespace {

using Senders = std::array<const char*, IPNO_ENTRIES>;

// Entries missing from a short initialiser are null and become "", which marks them unused.
// Parsing at once means the list is in effect on return.
void set_senders(const Senders& senders) {
    for (int n = 0; n < IPNO_ENTRIES; ++n)
        param_block.ip[n].sender = senders[n] ? senders[n] : "";
    ipno_parse();
}

sockaddr_in ipv4_peer(const char* address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr(address);
    return peer;
}

sockaddr_in6 ipv6_peer(const char* address) {
    sockaddr_in6 peer{};
    peer.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &peer.sin6_addr);
    return peer;
}

// Asks the matcher directly, whether or not the list is in force; checked() below asks the gate
// the socket layer uses, which passes everyone while it is not. The two differ for an empty list.
template <typename Address> int allowed(const Address& peer) {
    return ipno_peer_allowed(reinterpret_cast<const sockaddr*>(&peer));
}

template <typename Address> bool checked(const Address& peer) {
    return ipno_check_peer(reinterpret_cast<const sockaddr*>(&peer));
}

// The parameter block and the parsed list are global, so both are put back after each test.
class Ipno : public ::testing::Test {
protected:
    void SetUp() override { saved = param_block; }
    void TearDown() override {
        param_block = saved;
        ipno_reset();
    }
    kernel_test::ManualClock clock; // the tasks that resolve host names never run
    ParamBlock saved;
};

TEST_F(Ipno, EntryForms) {
    struct Case {
        const char* text;
        bool valid;
        const char* address;
        const char* mask;
    } cases[] = {
        {"192.168.1.77", true, "192.168.1.77", "255.255.255.255"},
        {"192.168.1.*", true, "192.168.1.0", "255.255.255.0"},
        {"10.20.*", true, "10.20.0.0", "255.255.0.0"},
        {"10.*", true, "10.0.0.0", "255.0.0.0"},
        {"*", true, "0.0.0.0", "0.0.0.0"},
        {"printer.example", false, "0.0.0.0", "255.255.255.255"},
        {"1.2.3", false, "0.0.0.0", "0.0.0.0"},
        {"1.2.3.4.5", false, "0.0.0.0", "0.0.0.0"},
        {"300.1.1.1", false, "0.0.0.0", "0.0.0.0"},
        {"10.*.1", false, "0.0.0.0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IpnoEntry entry;
        ipno_parse_entry(c.text, &entry);
        EXPECT_EQ(entry.valid, c.valid);
        EXPECT_EQ(entry.address, inet_addr(c.address));
        EXPECT_EQ(entry.mask, inet_addr(c.mask));
    }
}

TEST_F(Ipno, MatchingAndWhenTheListIsInForce) {
    set_senders({"192.168.1.*"});
    EXPECT_TRUE(ipno_in_force());
    EXPECT_EQ(allowed(ipv4_peer("192.168.1.77")), 1);
    EXPECT_EQ(allowed(ipv4_peer("192.168.2.5")), 0);
    EXPECT_EQ(allowed(ipv6_peer("::ffff:192.168.1.9")), 1); // an IPv4 peer of a dual-stack socket
    EXPECT_EQ(allowed(ipv6_peer("2001:db8::1")), 0);        // a native IPv6 peer is not listed
    EXPECT_FALSE(checked(ipv4_peer("192.168.2.5")));

    // A leading "*" switches the list off, whatever follows it.
    set_senders({"*", "10.0.0.1"});
    EXPECT_FALSE(ipno_in_force());
    EXPECT_EQ(allowed(ipv4_peer("192.168.2.5")), 1);
    EXPECT_EQ(allowed(ipv6_peer("2001:db8::1")), 1);

    set_senders({"", "*", "10.0.0.1"});
    EXPECT_TRUE(ipno_in_force()); // kernel rules, while "*" lets everyone pass the check
    EXPECT_EQ(allowed(ipv4_peer("192.168.2.5")), 1);

    set_senders({"printer.example"});
    EXPECT_TRUE(ipno_in_force());
    EXPECT_EQ(allowed(ipv4_peer("0.0.0.0")), 0); // unresolved: nobody
    EXPECT_GE(task_find("ipno"), 0);

    set_senders({});
    EXPECT_FALSE(ipno_in_force()); // no rules, nothing extra checked ...
    EXPECT_EQ(allowed(ipv4_peer("10.0.0.1")), 0); // ... and the services' own check refuses
    EXPECT_TRUE(checked(ipv4_peer("10.0.0.1")));
}

TEST_F(Ipno, KernelRulesAcceptTheListedAndDropOtherTcp) {
    if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
    if (net_test::run("iptables-legacy -S INPUT") != 0) GTEST_SKIP() << "no legacy iptables";
    // Of the six entries only the address and the prefix get an ACCEPT rule. The empty one, "*",
    // the unresolved name and the malformed "1.2.3" must leave no trace in the chain.
    set_senders({"", "192.0.2.1", "198.51.100.*", "*", "printer.example", "1.2.3"});
    ipno_filter_setup();
    EXPECT_EQ(net_test::output_of("iptables-legacy -S INPUT"),
              "-P INPUT ACCEPT\n"
              "-A INPUT -s 192.0.2.1/32 -j ACCEPT\n"
              "-A INPUT -s 198.51.100.0/24 -j ACCEPT\n"
              "-A INPUT -p tcp -j DROP\n");
    ipno_filter_setup(); // a second set-up starts from an empty chain
    // The count of 3 is the policy line and two rules; had the first set-up's rules stayed, it
    // would be 5.
    EXPECT_EQ(net_test::output_of("iptables-legacy -S INPUT | grep -c ACCEPT"), "3\n");
    EXPECT_EQ(ipno_rules_flush(), 1);
    EXPECT_EQ(net_test::output_of("iptables-legacy -S INPUT"), "-P INPUT ACCEPT\n");

    set_senders({"*", "192.0.2.1"});
    ipno_filter_setup();
    EXPECT_EQ(net_test::output_of("iptables-legacy -S INPUT"), "-P INPUT ACCEPT\n");
}

// The services' side: a TCP service and a UDP service on loopback, in a namespace of the
// test's own.
int accepted = 0;
int datagrams = 0;
int udp_port = 0;

// Started for an accepted connection that passed the access check, so the count stands for
// admitted peers. The task owns the socket it is given and deletes it.
void count_connection(intptr_t argument, intptr_t) {
    ++accepted;
    delete reinterpret_cast<NetSocket*>(argument);
    task_exit();
}

bool stop_datagrams = false;
bool datagrams_ended = false;

void count_datagrams(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(argument);
    sockaddr_in6 local{};
    socklen_t length = sizeof local;
    getsockname(socket->fd, reinterpret_cast<sockaddr*>(&local), &length);
    // The service is added with port 0, so the real port is known only once the socket is bound. A
    // non-zero value also tells open_services that this task is running.
    udp_port = ntohs(local.sin6_port);
    while (!stop_datagrams) {
        DataBlock block{};
        if (udp_receive(socket, &block, 5, nullptr) > 0) ++datagrams;
        // Released on every pass, also when nothing was received.
        data_block_release(&block);
    }
    // Set after the last use of the socket, so TearDown can wait for it before closing the
    // sockets.
    datagrams_ended = true;
    task_exit();
}

// Runs one TCP and one UDP service under the real connection manager. A test sets the senders
// first, then opens the services and calls contact() to see which counts move.
class IpnoServices : public Ipno {
protected:
    void SetUp() override {
        Ipno::SetUp();
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        conn_manager_init();
        accepted = datagrams = udp_port = 0;
        stop_datagrams = datagrams_ended = false;
        service_add("counter", 0, SOCK_STREAM, 8, count_connection, 0, 1024);
        // A dual-stack datagram service, as ENPC has with IPv6 on.
        service_add("datagrams", 0, SOCK_DGRAM, 0, count_datagrams, 0, 1024)->family = AF_INET6;
        param_block.ipv6 = 1; // dual-stack: IPv4 peers arrive as mapped addresses
        // Not the peers' address: datagrams from the device's own address are dropped.
        param_block.ip_addr = inet_addr("127.0.0.9");
    }
    void TearDown() override {
        stop_datagrams = true;
        // The datagram task must leave its loop before its socket is closed under it. A port of 0
        // means it never got going, so there is nothing to wait for.
        if (udp_port != 0) net_test::run_until(clock, [] { return datagrams_ended; }, 50);
        manager_close_all();
        conn_manager_init();
        net_set_interface_up(false);
        Ipno::TearDown();
    }
    // One poll with the interface up sets the services up; the datagram task then needs some turns
    // before it publishes its port. The TCP port is read from the listening socket.
    void open_services() {
        net_set_interface_up(true);
        conn_manager.poll(0);
        ASSERT_TRUE(conn_manager.services_set_up);
        ASSERT_TRUE(net_test::run_until(clock, [] { return udp_port != 0; }, 20));
        // The list is circular with its head as sentinel, so the walk ends when it is back at the
        // head.
        for (Node* node = conn_manager.sockets.next; node != &conn_manager.sockets;
             node = node->next) {
            NetSocket* socket = static_cast<SocketLink*>(node)->socket;
            if (socket->listening) {
                sockaddr_in6 local{};
                socklen_t length = sizeof local;
                getsockname(socket->fd, reinterpret_cast<sockaddr*>(&local), &length);
                // The port lies at the same offset in sockaddr_in and sockaddr_in6, so this reads
                // correctly for either family.
                tcp_port = ntohs(local.sin6_port);
            }
        }
        ASSERT_GT(tcp_port, 0);
    }
    // Connects and sends one datagram from the address; the counts that moved.
    std::pair<int, int> contact(const char* address) {
        // A colon marks an IPv6 address. The sockets below are not bound, so over loopback the
        // kernel also uses the target address as the source, and that is the sender being tested.
        int family = strchr(address, ':') ? AF_INET6 : AF_INET;
        sockaddr_storage target{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&target);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address, &in6->sin6_addr);
            length = sizeof *in6;
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&target);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = inet_addr(address);
            length = sizeof *in;
        }
        int before_tcp = accepted;
        int before_udp = datagrams;
        auto port_of = [](sockaddr_storage* s, int family, int port) {
            if (family == AF_INET6)
                reinterpret_cast<sockaddr_in6*>(s)->sin6_port = htons(uint16_t(port));
            else
                reinterpret_cast<sockaddr_in*>(s)->sin_port = htons(uint16_t(port));
        };
        port_of(&target, family, tcp_port);
        int tcp = socket(family, SOCK_STREAM, 0);
        // The result is ignored: the kernel can complete the handshake before the access check
        // sees the peer, so a successful connect does not prove admission. Only the service's
        // count does.
        connect(tcp, reinterpret_cast<sockaddr*>(&target), length);
        port_of(&target, family, udp_port);
        int udp = socket(family, SOCK_DGRAM, 0);
        sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&target), length);
        // The condition never holds, so the whole span is run. A refusal shows only as a count
        // that has not moved, which takes time to establish, and both sockets stay open until
        // then.
        net_test::run_until(clock, [] { return false; }, 10);
        close(tcp);
        close(udp);
        return {accepted - before_tcp, datagrams - before_udp};
    }
    int tcp_port = 0;
};

TEST_F(IpnoServices, ListedSendersReachTheServicesOthersDoNot) {
    set_senders({"127.0.0.*"});
    open_services();
    EXPECT_EQ(contact("127.0.0.1"), std::make_pair(1, 1));
    EXPECT_EQ(contact("::1"), std::make_pair(0, 0)); // IPv6 is covered the same way
}

// open_services is relied on to leave the chain without rules, so the zeros can come only from the
// check inside the process, for TCP and UDP alike.
TEST_F(IpnoServices, UnlistedIpv4SendersAreRefusedWithoutKernelRules) {
    // No packet filter in this namespace's INPUT chain: the services' check alone keeps
    // the unlisted sender out.
    set_senders({"10.0.0.1"});
    open_services();
    EXPECT_EQ(contact("127.0.0.1"), std::make_pair(0, 0));
}

// The leading "*" keeps the list out of force, so IPv6 peers, which no numeric entry could name,
// are served as well.
TEST_F(IpnoServices, WithoutAListEveryoneIsServed) {
    set_senders({"*"});
    open_services();
    EXPECT_EQ(contact("127.0.0.1"), std::make_pair(1, 1));
    EXPECT_EQ(contact("::1"), std::make_pair(1, 1));
}

} // namespace
