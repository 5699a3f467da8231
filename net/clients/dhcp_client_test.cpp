// The DHCP/BOOTP client against a scripted server on the other end of a veth pair, in a
// network namespace of the test's own: the exchange, replies it must ignore (wrong
// transaction id, wrong server, cut short), the lease timers, the ARP check, BOOTP, and how
// a reply's options reach the parameters.
#include "net/clients/dhcp_client.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/link_local.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/testing/net_test_support.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using net_test::DEVICE_MAC;
// Has to match the address SetUp gives peer0, because Server binds its UDP socket to it. It is
// also the default server identifier in lease_options.
const char* SERVER = "10.9.0.1";

using net_test::inet_address;

// Copies bytes that may be unaligned and keeps network order, so results compare directly with
// inet_address.
uint32_t get32(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

// The options of a request: code -> value.
struct Request {
    // Starts at the BOOTP header; collect() has removed the IP and UDP headers.
    Bytes message;
    bool unicast = false;
    // Test clock at the moment the server collected the request, used to measure the lease timers.
    Tick tick = 0;

    uint32_t xid() const { return get32(message.data() + DHCP_XID); }
    uint32_t ciaddr() const { return get32(message.data() + DHCP_CIADDR); }
    // The value of an option, empty when absent.
    Bytes option(uint8_t code) const {
        // Steps over code, length and value: {53, 1, 1} moves on by 3 bytes. Code 0 is padding of
        // a single byte without a length, and 255 ends the list.
        size_t at = DHCP_OPTIONS_OFFSET;
        while (at + 1 < message.size() && message[at] != 255) {
            if (message[at] == 0) {
                ++at;
                continue;
            }
            uint8_t length = message[at + 1];
            if (message[at] == code) return Bytes(message.begin() + long(at) + 2,
                                                  message.begin() + long(at) + 2 + length);
            at += 2 + length;
        }
        return {};
    }
    // Gives 0 for a request without option 53, which is how a plain BOOTP request shows up.
    int type() const {
        Bytes value = option(53);
        return value.empty() ? 0 : value[0];
    }
};

Bytes address_option(uint8_t code, const char* text) {
    uint32_t value = inet_address(text);
    Bytes option = {code, 4, 0, 0, 0, 0};
    memcpy(option.data() + 2, &value, 4);
    return option;
}

Bytes address_bytes(const char* text) {
    uint32_t value = inet_address(text);
    return Bytes(reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A DHCP server on peer0: broadcasts arrive on its packet socket, unicasts on its UDP
// socket; replies go out as broadcast frames.
class Server {
public:
    Server() {
        // SOCK_DGRAM on a packet socket strips the Ethernet header, so received data begins with
        // the IP header. Non-blocking mode lets collect() read until nothing is left.
        m_packet = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
        m_index = int(if_nametoindex("peer0"));
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = m_index;
        bind(m_packet, reinterpret_cast<sockaddr*>(&link), sizeof link);
        m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(67);
        local.sin_addr.s_addr = inet_address(SERVER);
        bind(m_udp, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~Server() {
        close(m_packet);
        close(m_udp);
    }

    // Takes every request that has arrived.
    void collect() {
        uint8_t buffer[2048];
        for (;;) {
            ssize_t length = recv(m_packet, buffer, sizeof buffer, 0);
            if (length <= 0) break;
            // The low four bits count the IP header in 32-bit words, so 0x45 means 20 bytes. The
            // UDP header behind it takes 8 more.
            int header = (buffer[0] & 0x0F) * 4;
            // Protocol 17 is UDP; the next check reads the destination port from the third and
            // fourth bytes of the UDP header.
            if (length < header + 8 || buffer[9] != 17) continue;
            if ((buffer[header + 2] << 8 | buffer[header + 3]) != 67) continue;
            add(Bytes(buffer + header + 8, buffer + length), false);
        }
        for (;;) {
            ssize_t length = recv(m_udp, buffer, sizeof buffer, 0);
            if (length <= 0) break;
            add(Bytes(buffer, buffer + length), true);
        }
    }

    // Sends a reply to the request with the options (end option added), from the server
    // identifier given in them.
    void reply(const Request& request, const Bytes& options, const char* yiaddr,
               uint32_t xid_change = 0, size_t cut = 0) {
        Bytes message(DHCP_OPTIONS_OFFSET, 0);
        message[DHCP_OP] = BOOTREPLY;
        message[1] = 1;
        message[2] = 6;
        // Zero keeps the request's id. Any other value flips bits in it, giving a reply to a
        // transaction the client did not start.
        uint32_t xid = request.xid() ^ xid_change;
        memcpy(message.data() + DHCP_XID, &xid, 4);
        uint32_t yours = inet_address(yiaddr);
        memcpy(message.data() + DHCP_YIADDR, &yours, 4);
        // The client matches replies by chaddr as well, so the request's hardware address is
        // copied back.
        memcpy(message.data() + DHCP_CHADDR, request.message.data() + DHCP_CHADDR, 16);
        const uint8_t cookie[4] = {0x63, 0x82, 0x53, 0x63};
        memcpy(message.data() + DHCP_COOKIE_OFFSET, cookie, 4);
        message.insert(message.end(), options.begin(), options.end());
        message.push_back(255);
        // Padding comes before the cut, so a test can work out what is left from the padded size
        // of 300.
        if (message.size() < 300) message.resize(300, 0);
        if (cut) message.resize(message.size() - cut);
        send_frame(message);
    }

    std::vector<Request> requests;

private:
    void add(Bytes message, bool unicast) {
        // Drops what is too short to hold the fixed part, so that the Request accessors can read
        // its fields from a stored message.
        if (message.size() < DHCP_OPTIONS_OFFSET || message[DHCP_OP] != BOOTREQUEST) return;
        Request request;
        request.message = std::move(message);
        request.unicast = unicast;
        request.tick = ticks_now();
        requests.push_back(std::move(request));
    }

    void send_frame(const Bytes& message) {
        // Room for a 20-byte IP header and an 8-byte UDP header; the message is appended once
        // these are filled in.
        Bytes frame(28, 0);
        frame[0] = 0x45;
        // Lengths are stored high byte first: a message of 300 bytes makes a total of 328, stored
        // as 0x01 and 0x48.
        int total = int(28 + message.size());
        frame[2] = uint8_t(total >> 8);
        frame[3] = uint8_t(total);
        frame[8] = 64;
        frame[9] = 17;
        // Not an address of this namespace: the kernel drops what seems to come from itself.
        uint32_t source = inet_address("10.9.0.2");
        memcpy(frame.data() + 12, &source, 4);
        memset(frame.data() + 16, 0xFF, 4);
        // The IP checksum adds up the header as 16-bit words, folds the carries back in and stores
        // the complement. It has to come after the other header fields are set and while its own
        // two bytes are still zero.
        uint32_t sum = 0;
        for (int n = 0; n < 20; n += 2)
            sum += uint32_t(frame[size_t(n)] << 8 | frame[size_t(n) + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        frame[10] = uint8_t(~sum >> 8);
        frame[11] = uint8_t(~sum);
        // Low bytes of the source port 67 and the destination port 68; the high bytes stay zero.
        frame[21] = 67;
        frame[23] = 68;
        int udp_length = int(8 + message.size());
        frame[24] = uint8_t(udp_length >> 8);
        frame[25] = uint8_t(udp_length); // UDP checksum 0: none
        frame.insert(frame.end(), message.begin(), message.end());
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = m_index;
        link.sll_halen = 6;
        memset(link.sll_addr, 0xFF, 6);
        sendto(m_packet, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&link),
               sizeof link);
    }

    int m_packet = -1;
    int m_udp = -1;
    int m_index = 0;
};

// Gives each test a network of its own, a clock moved by hand and a scripted server. The client
// runs as a task in the same process, so tests can look at its record and at param_block directly.
class DhcpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        ASSERT_EQ(net_test::run("ip link add eth0 type veth peer name peer0 && "
                                "ip link set eth0 up && ip link set peer0 up && "
                                "ip addr add 10.9.0.1/24 dev peer0"),
                  0);
        net_set_active_interface("eth0");
        conn_manager_init();
        // The parameters and the product description are global, so they are saved before the test
        // changes them and put back in TearDown.
        saved_block = param_block;
        saved_product = product;
        // Values stored by an earlier test would otherwise still be in the file.
        std::filesystem::remove(net_test::board_root() + "/etc/params.dat");
        params_defaults_reset();
        memcpy(product.mac, DEVICE_MAC, 6);
        ParamBlock& block = param_block;
        block.ip_dhcp = 1;
        block.ip_bootp = 0;
        block.ip_addr = 0;
        block.ip_mask = 0;
        block.ip_gate = 0;
        block.ip_set_by = 0;
        // Zero makes the client begin with a DISCOVER; the reboot test sets an address here before
        // it starts the client.
        block.ip_bootp_addr = 0;
        block.sys_name = "printsrv";
        block.sntp_server.name = "";
        block.nf_smtp_srv.name = "";
        block.sntp_tzone = 0;
        // These values outlive a client. A server left over from an earlier test would turn up in
        // option 54 of the next one's requests.
        dhcp_lease_values() = DhcpLeaseValues{};
        // Created after the link, since the constructor looks up peer0 and binds to its address.
        server = std::make_unique<Server>();
    }
    void TearDown() override {
        // Let a running client come to its end, so nothing it holds is left behind.
        if (body && !finished) {
            // A bound client notices the cleared flags only after its run stops: the lease of
            // 360000 ticks has to run out, then a DISCOVER has to go unanswered. The limit of
            // 1000000 covers that, and the clock jumps over the waiting.
            param_block.ip_dhcp = 0;
            param_block.ip_bootp = 0;
            EXPECT_TRUE(run_until([&] { return finished; }, 1000000));
        }
        server.reset();
        param_block = saved_block;
        product = saved_product;
        zeroconf_state_set(ZEROCONF_PROBING);
    }

    // Starts the client in a task of the test, so its record stays visible.
    void start_client() {
        // Kept in a member because the task is given a pointer to it, and the function has to
        // exist for as long as the task runs. The finished flag is set after the sockets are
        // closed, so it also tells that the cleanup is done.
        body = [this] {
            dhcp_client_init(&client);
            dhcp_client_run(&client);
            dhcp_sockets_close(&client);
            finished = true;
        };
        ASSERT_GE(net_test::start_task(&body, "bootp"), 0);
    }

    // Runs the kernel and the connection manager, jumping the clock to the next timer
    // whenever nothing else is left to do, until done() holds or ticks have passed.
    bool run_until(const std::function<bool()>& done, int32_t ticks) {
        // The limit counts ticks of the test clock, not real time.
        Tick end = tick_add(ticks_now(), ticks);
        for (;;) {
            server->collect();
            if (done()) return true;
            conn_manager.poll(0);
            timers_run(ticks_now());
            // While a task can run the clock stands still, so work that is ready takes no test
            // time and the timing checks stay exact.
            if (!scheduler_idle()) {
                scheduler_step();
                continue;
            }
            conn_manager.poll(3); // frames still on their way
            if (!scheduler_idle()) continue;
            server->collect();
            if (done()) return true;
            if (tick_reached(ticks_now(), end)) return false;
            Tick due;
            // The jump goes to the next timer but not past the end of the wait, so a timer due
            // later is not set off by this call.
            if (!timers_next_due(&due) || tick_before(end, due)) due = end;
            // A timer that is due now or overdue would leave the clock where it is; moving on by
            // at least one tick keeps the loop from going round forever.
            if (!tick_before(ticks_now(), due)) due = tick_add(ticks_now(), 1);
            clock.set(due);
        }
    }

    // Waits for the next request of the given type and returns it.
    Request next_request(int type, int32_t ticks = 2000) {
        // Requests collected before this call do not count, so a repeated type, such as a second
        // DHCPREQUEST, is found as a new one.
        size_t seen = server->requests.size();
        Request found;
        bool ok = run_until(
            [&] {
                for (size_t n = seen; n < server->requests.size(); ++n)
                    if (server->requests[n].type() == type) {
                        found = server->requests[n];
                        return true;
                    }
                return false;
            },
            ticks);
        // A timeout fails the test without ending it, and the returned request is then empty.
        EXPECT_TRUE(ok) << "no request of type " << type;
        return found;
    }

    // A complete answer with a lease of 0x0E10 = 3600 seconds, from which the client derives a T1
    // of 1800 and a T2 of 3150.
    Bytes lease_options(uint8_t type, const char* server_id = SERVER) {
        return concat({{53, 1, type}, address_option(54, server_id),
                       address_option(1, "255.255.255.0"), address_option(3, "10.9.0.1"),
                       address_option(6, "10.9.0.53"), {51, 4, 0, 0, 0x0E, 0x10},
                       {12, 7, 'p', 'r', 'i', 'n', 't', 'e', 'r'}});
    }

    kernel_test::ManualClock clock;
    ParamBlock saved_block;
    ProductParams saved_product;
    std::unique_ptr<Server> server;
    DhcpClient client;
    std::function<void()> body;
    bool finished = false;
};

TEST_F(DhcpClientTest, LeaseIgnoresForeignRepliesThenRenewsRebindsAndFallsBack) {
    start_client();
    Request discover = next_request(DHCPDISCOVER);
    // Code 50 is absent because no earlier address is remembered.
    EXPECT_EQ(discover.option(55), (Bytes{1, 3, 12, 44}));
    EXPECT_EQ(discover.option(12), (Bytes{'p', 'r', 'i', 'n', 't', 's', 'r', 'v', 0}));
    EXPECT_EQ(discover.option(61), (Bytes{1, 0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}));
    EXPECT_EQ(memcmp(discover.message.data() + DHCP_CHADDR, DEVICE_MAC, 6), 0);
    // The high bit of the flags field asks the server to answer by broadcast, as the client has no
    // address yet.
    EXPECT_EQ(discover.message[DHCP_FLAGS], 0x80);

    // An offer for an earlier transaction is ignored; the right one is taken.
    server->reply(discover, lease_options(DHCPOFFER), "10.9.0.66", 1);
    // Sent second, so taking .50 rather than .66 shows that the transaction id is checked.
    server->reply(discover, lease_options(DHCPOFFER), "10.9.0.50");
    Request request = next_request(DHCPREQUEST);
    EXPECT_EQ(request.option(50), address_bytes("10.9.0.50"));
    EXPECT_EQ(request.option(54), address_bytes(SERVER));
    // Each message gets a new id, so a late answer to the DISCOVER cannot pass for an answer to
    // this request.
    EXPECT_NE(request.xid(), discover.xid());
    EXPECT_EQ(request.option(55).size(), 14u);

    // An ACK from another server and one cut short are ignored.
    server->reply(request, lease_options(DHCPACK, "10.9.0.99"), "10.9.0.77");
    // Takes 40 bytes off the 300, leaving the 240 fixed bytes and 20 of options. The data then
    // breaks off inside the router option, after three of its four address bytes.
    server->reply(request, lease_options(DHCPACK), "10.9.0.78", 0, 300 - 240 - 20);
    Tick acknowledged = ticks_now();
    server->reply(request, lease_options(DHCPACK), "10.9.0.50");
    // Reaching this state from the last ACK alone matters: had .77 or .78 been accepted, the
    // address checks below would fail.
    ASSERT_TRUE(run_until([&] { return client.state == DHCP_BOUND; }, 1000));
    Tick bound = ticks_now();
    EXPECT_GE(bound - acknowledged, DHCP_ARP_CHECK_TICKS); // the ARP check waited
    EXPECT_EQ(param_block.ip_addr, inet_address("10.9.0.50"));
    EXPECT_EQ(param_block.ip_set_by, IP_SET_BY_DHCP);
    EXPECT_EQ(param_block.ip_mask, inet_address("255.255.255.0"));
    EXPECT_EQ(param_block.ip_gate, inet_address("10.9.0.1"));
    EXPECT_EQ(param_block.ip_bootp_addr, inet_address("10.9.0.50"));
    EXPECT_EQ(param_block.dns_primary, inet_address("10.9.0.53"));
    // Option 12 of the reply has replaced the name "printsrv" set in SetUp.
    EXPECT_STREQ(param_block.sys_name, "printer");
    EXPECT_EQ(net_test::output_of("ip -4 -o addr show dev eth0 | awk '{print $4}'"),
              "10.9.0.50/24\n");
    EXPECT_EQ(client.t1, 1800u);
    EXPECT_EQ(client.t2, 3150u);

    // Renewal by unicast at T1, rebinding by broadcast at T2, link-local at the end.
    Request renewal = next_request(DHCPREQUEST, 200000);
    EXPECT_TRUE(renewal.unicast);
    EXPECT_EQ(renewal.ciaddr(), inet_address("10.9.0.50"));
    // At 100 ticks a second, T1 of 1800 seconds is 180000 ticks. In the same way T2 falls at
    // 315000 and the end of the lease at 360000, all counted from the moment the client was bound.
    EXPECT_NEAR(double(renewal.tick - bound), 180000, 10);
    Request rebinding = next_request(DHCPREQUEST, 200000);
    EXPECT_FALSE(rebinding.unicast);
    // ciaddr still names the leased address, which holds only if the request is built before the
    // state changes to DHCP_REBINDING.
    EXPECT_EQ(rebinding.ciaddr(), inet_address("10.9.0.50"));
    EXPECT_NEAR(double(rebinding.tick - bound), 315000, 10);
    ASSERT_TRUE(run_until([] { return param_block.ip_set_by == IP_SET_BY_ZEROCONF; }, 60000));
    EXPECT_NEAR(double(ticks_now() - bound), 360000, 10);
    EXPECT_TRUE(ip_is_link_local(param_block.ip_addr));
}

TEST_F(DhcpClientTest, RenewalAnsweredKeepsTheLease) {
    start_client();
    Request discover = next_request(DHCPDISCOVER);
    server->reply(discover, lease_options(DHCPOFFER), "10.9.0.50");
    Request request = next_request(DHCPREQUEST);
    server->reply(request, lease_options(DHCPACK), "10.9.0.50");
    ASSERT_TRUE(run_until([&] { return client.state == DHCP_BOUND; }, 1000));
    Request renewal = next_request(DHCPREQUEST, 200000);
    // A NAK from a stranger does not end the lease; the server's ACK renews it.
    server->reply(renewal, lease_options(DHCPNAK, "10.9.0.99"), "0.0.0.0");
    server->reply(renewal, lease_options(DHCPACK), "10.9.0.50");
    Tick renewed = ticks_now();
    ASSERT_TRUE(run_until([&] { return client.state == DHCP_BOUND; }, 1000));
    EXPECT_EQ(param_block.ip_set_by, IP_SET_BY_DHCP);
    Request second = next_request(DHCPREQUEST, 200000);
    EXPECT_TRUE(second.unicast);
    // The timers count from the renewal, not from the first ACK.
    EXPECT_NEAR(double(second.tick - renewed), 180000, 10);
}

TEST_F(DhcpClientTest, RebootAsksForTheLeasedAddressAndALinkChangeStartsAgain) {
    // Set before the start, because dhcp_client_run picks its first state by this value.
    param_block.ip_bootp_addr = inet_address("10.9.0.50");
    start_client();
    Request request = next_request(DHCPREQUEST);
    EXPECT_EQ(request.option(50), address_bytes("10.9.0.50"));
    EXPECT_TRUE(request.option(54).empty()); // no server chosen yet
    EXPECT_EQ(request.ciaddr(), 0u);
    server->reply(request, lease_options(DHCPACK), "10.9.0.50");
    // The limit of 100 ticks is shorter than the 200 of the ARP check, so this also shows that a
    // remembered address is taken without that check.
    ASSERT_TRUE(run_until([&] { return client.state == DHCP_BOUND; }, 100));
    EXPECT_EQ(param_block.ip_addr, inet_address("10.9.0.50"));

    // Ends the wait in the bound state long before T1. The client then sends a DISCOVER instead of
    // a renewal, and asks for the same address in it.
    task_broadcast(EV_LINK);
    Request discover = next_request(DHCPDISCOVER, 100);
    EXPECT_EQ(discover.option(50), address_bytes("10.9.0.50"));
    EXPECT_EQ(discover.option(55), (Bytes{50, 1, 3, 12, 44}));
}

TEST_F(DhcpClientTest, AddressAnsweredByAnotherHostIsDeclined) {
    // With the address also on peer0, the kernel answers the client's ARP probe for it, just as
    // another host on the network would.
    ASSERT_EQ(net_test::run("ip addr add 10.9.0.50/32 dev peer0"), 0);
    start_client();
    Request discover = next_request(DHCPDISCOVER);
    server->reply(discover, lease_options(DHCPOFFER), "10.9.0.50");
    Request request = next_request(DHCPREQUEST);
    server->reply(request, lease_options(DHCPACK), "10.9.0.50");
    Request decline = next_request(DHCPDECLINE);
    EXPECT_EQ(decline.option(50), address_bytes("10.9.0.50"));
    EXPECT_EQ(decline.ciaddr(), inet_address("10.9.0.50"));
    // Without an answer the probe would take the full 200 ticks.
    EXPECT_LT(ticks_now() - request.tick, DHCP_ARP_CHECK_TICKS); // the answer ended the wait
    // After declining, the client starts over and does not put the address on its interface.
    next_request(DHCPDISCOVER);
    EXPECT_NE(param_block.ip_addr, inet_address("10.9.0.50"));
}

TEST_F(DhcpClientTest, NakWhileRequestingStartsAgain) {
    start_client();
    Request discover = next_request(DHCPDISCOVER);
    server->reply(discover, lease_options(DHCPOFFER), "10.9.0.50");
    Request request = next_request(DHCPREQUEST);
    server->reply(request, lease_options(DHCPNAK), "0.0.0.0");
    Request again = next_request(DHCPDISCOVER);
    // A lost reply would lead to a DISCOVER as well, but only after 500 ticks. Less than 50 shows
    // that the NAK itself caused it.
    EXPECT_LT(again.tick - request.tick, 50);
    EXPECT_NE(param_block.ip_addr, inet_address("10.9.0.50"));
}

TEST_F(DhcpClientTest, NoServerMeansADiscoverEvery500TicksUntilTheIdleDeadline) {
    start_client();
    ASSERT_TRUE(run_until([&] { return finished; }, DHCP_IDLE_TICKS + 1000));
    size_t discovers = 0;
    for (const Request& request : server->requests)
        discovers += request.type() == DHCPDISCOVER;
    // Each unanswered DISCOVER takes 500 ticks, and the deadline is checked before the next: 30000
    // / 500 = 60, sent at 0, 500 and so on up to 29500.
    EXPECT_EQ(discovers, size_t(DHCP_IDLE_TICKS / DHCP_REPLY_TICKS));
}

TEST_F(DhcpClientTest, BootpReplySetsTheAddressAndTheClientEnds) {
    param_block.ip_dhcp = 0;
    param_block.ip_bootp = 1;
    start_client();
    ASSERT_TRUE(run_until([&] { return !server->requests.empty(); }, 100));
    Request request = server->requests.back();
    // The option list begins with the end mark, so the request carries no DHCP message type.
    EXPECT_EQ(request.message[DHCP_OPTIONS_OFFSET], 255);
    // A DHCP answer does not count as BOOTP.
    server->reply(request, lease_options(DHCPOFFER), "10.9.0.61");
    // The second request shows that the offer was dropped and the client tried again after its
    // wait.
    ASSERT_TRUE(run_until([&] { return server->requests.size() >= 2; }, 1000));
    EXPECT_NE(param_block.ip_addr, inet_address("10.9.0.61"));
    // Answers the second request, because the transaction id of the first is no longer valid. With
    // no option 53 in the reply, it counts as BOOTP.
    server->reply(server->requests[1], address_option(1, "255.255.0.0"), "10.9.0.60");
    // A BOOTP address has no lease to look after, so the client ends soon after applying it.
    ASSERT_TRUE(run_until([&] { return finished; }, 100));
    EXPECT_EQ(param_block.ip_addr, inet_address("10.9.0.60"));
    EXPECT_EQ(param_block.ip_mask, inet_address("255.255.0.0"));
    EXPECT_EQ(param_block.ip_set_by, IP_SET_BY_BOOTP);
}

// The reply's options as the parameters take them.
class DhcpOptionsParse : public DhcpClientTest {
protected:
    // Calls the parser directly, with no task or network in between. The address fields stay zero,
    // so only the options have an effect, and the block merely borrows the local buffer, which is
    // why it is not released.
    void parse(const Bytes& options) {
        Bytes message(DHCP_OPTIONS_OFFSET, 0);
        message.insert(message.end(), options.begin(), options.end());
        message.push_back(255);
        DataBlock reply;
        reply.data = message.data();
        reply.length = int32_t(message.size());
        dhcp_options_parse(&client, &reply);
    }
};

TEST_F(DhcpOptionsParse, TimeOffsetServersAndTimers) {
    dhcp_client_init(&client);
    // 0xFFFFB9B0 is -18000 seconds as a signed number, or -5 hours; 0x0E10 is a lease of 3600
    // seconds.
    parse({2, 4, 0xFF, 0xFF, 0xB9, 0xB0, 51, 4, 0, 0, 0x0E, 0x10});
    EXPECT_EQ(param_block.sntp_tzone, -5);
    EXPECT_EQ(client.t1, 1800u);
    EXPECT_EQ(client.t2, 3150u);
    // A zone already set stays; so do configured time and mail servers.
    param_block.sntp_server.name = "time.example";
    // The offset of 3600 seconds would give zone 1 if the zone were still 0. The mail server was
    // left empty, so it is taken from the reply, in padded form.
    parse(concat({{2, 4, 0, 0, 0x0E, 0x10}, address_option(42, "10.9.0.123"),
                  address_option(69, "10.9.0.25")}));
    EXPECT_EQ(param_block.sntp_tzone, -5);
    EXPECT_STREQ(param_block.sntp_server.name, "time.example");
    EXPECT_STREQ(param_block.nf_smtp_srv.name, "010.009.000.025");

    // The first case lowers a T1 of 3600 to the T2 of 1800. The second lowers a T2 of 3600 to the
    // lease of 100, with T1 at its default of half. In the third, an infinite lease is held as 0
    // and the T1 of 10 that was sent is discarded.
    struct Case {
        Bytes options;
        uint32_t lease, t1, t2;
    } cases[] = {
        {{51, 4, 0, 0, 0x0E, 0x10, 58, 4, 0, 0, 0x0E, 0x10, 59, 4, 0, 0, 0x07, 0x08},
         3600, 1800, 1800},                                               // T1 > T2
        {{51, 4, 0, 0, 0, 100, 59, 4, 0, 0, 0x0E, 0x10}, 100, 50, 100}, // T2 > lease
        {{51, 4, 0xFF, 0xFF, 0xFF, 0xFF, 58, 4, 0, 0, 0, 10}, 0, 0, 0}, // infinite
    };
    // The cases share one client record, but each names its own lease, so the order does not
    // affect the results.
    for (const Case& c : cases) {
        parse(c.options);
        EXPECT_EQ(client.lease, c.lease);
        EXPECT_EQ(client.t1, c.t1);
        EXPECT_EQ(client.t2, c.t2);
    }
}

} // namespace
