// The task "snmpd" on a UDP socket of the loopback interface, driven by the main loop.
#include "snmp/start/snmp_task.h"

#include "core/params_test_fixture.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/net_state.h"
#include "net/testing/net_test_support.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/agent/snmp_test_messages.h"
#include "snmp/mib/mib_table.h"
#include "snmp/start/snmp_init.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

// The BER helpers by name: their integer() and octets() are not the MIB tests' values.
namespace snmp_task_test {

using snmp_test::Bytes;
using snmp_test::Response;
using snmp_test::get;
using snmp_test::parse;

namespace {

// Prepares parameters and MIB for the real agent task on the loopback interface, with address
// configuration off and a known sys_name to ask for.
class SnmpTask : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(net_test::board_root().empty());
        ParamsTest::SetUp();
        ParamsHooks hooks;
        // The hook is installed before params_init, so it is already in place while the parameters
        // load.
        hooks.mib_bind_string = mib_bind_string;
        params_hooks_set(hooks);
        params_init();
        snmp_init();
        // snmp_init does nothing if it already ran in this process, so the keys are bound again
        // for this test's parameters.
        mib_bind_keys();
        // With either of these two on, snmp_task would wait ADDRESS_WAIT before serving its first
        // request.
        params_set("ip_dhcp", "off");
        params_set("ip_bootp", "off");
        params_set("sys_name", "looped");
        conn_manager_init();
        net_set_active_interface("lo");
    }
    void TearDown() override {
        ParamsTest::TearDown();
        // Runs after the base class has taken the parameters down, so that the rows are bound to
        // what is there now.
        mib_bind_keys();
    }
};

TEST_F(SnmpTask, AnswersOnItsSocketAndKeepsServing) {
    kernel_test::ManualClock clock;
    auto* socket = new NetSocket;
    ASSERT_EQ(sock_create(socket, AF_INET, SOCK_DGRAM, 0), 1);
    // Port 0 lets the system pick a free port, which is read back below for the peer to send to.
    ASSERT_EQ(udp_bind(socket, 0, nullptr, DontRoute::No, BindAddress::Any), 1);
    ASSERT_EQ(sock_set_nonblock(socket), 1);
    int port = ntohs(socket->local.in.sin_port);
    int id = task_create(snmp_task, 2048, reinterpret_cast<intptr_t>(socket), 0, "snmpd");
    ASSERT_GE(id, 0);
    socket->owner = id;
    manager_link(socket);

    int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(uint16_t(port));
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The wrong community goes first, so an answer to it would arrive first and fail the community
    // check below.
    for (const char* community : {"publicX", "public"}) {
        Bytes request = get(community, {"1.3.6.1.2.1.1.5.0"});
        sendto(peer, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&agent),
               sizeof agent);
    }
    char reply[1500];
    ssize_t length = -1;
    ASSERT_TRUE(net_test::run_until(
        clock,
        [&] {
            // Must not block: the agent runs in the same loop that calls this condition, and a
            // waiting recv would keep it from answering.
            length = recv(peer, reply, sizeof reply, MSG_DONTWAIT);
            return length > 0;
        },
        100));
    Response response = parse(Bytes(reply, size_t(length)));
    EXPECT_EQ(response.community, "public"); // the bad community got no answer
    EXPECT_EQ(response.varbinds.at(0).second.bytes, "looped");
    EXPECT_EQ(snmp_stats[snmpInBadCommunityNames], 1u);

    // A second request shows that the task returned to its loop after the first reply.
    Bytes again = get("public", {"1.3.6.1.2.1.1.3.0"});
    sendto(peer, again.data(), again.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    ASSERT_TRUE(net_test::run_until(
        clock,
        [&] {
            length = recv(peer, reply, sizeof reply, MSG_DONTWAIT);
            return length > 0;
        },
        100));
    EXPECT_EQ(parse(Bytes(reply, size_t(length))).varbinds.at(0).second.tag, 0x43);
    close(peer);

    // A socket that fails is not spun on; the task then waits without holding a buffer,
    // so the test can end it there.
    sock_reset(socket);
    // Wakes the task if it is waiting, so that it goes round its loop and meets the reset socket.
    task_post(id, EV_MESSAGE);
    int passes = 0;
    // Becomes true on the 21st call. It only gives the task time to run, so the result is not
    // checked.
    net_test::run_until(
        clock, [&] { return ++passes > 20; }, 5);
    delete socket;
}

} // namespace
} // namespace snmp_task_test
