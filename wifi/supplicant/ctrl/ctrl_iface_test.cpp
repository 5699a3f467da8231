// The control-interface transport against client sockets, with the handlers driven directly
// and the event loop run for the timeouts.
#include "wifi/supplicant/ctrl/ctrl_iface.h"

#include "wifi/supplicant/ctrl/ctrl_peers.h"
#include "wifi/testing/ctrl_socket_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ctrl_iface_test {

namespace {

using Client = wifi_test::CtrlClient;
using wifi_test::ctrl_global_dispatch;
using wifi_test::ctrl_iface_dispatch;
std::string& last_request = wifi_test::ctrl_last_request;

class CtrlIface : public wifi_test::CtrlSocketTest {};

TEST_F(CtrlIface, DispatcherContract) {
    Client client;
    EXPECT_EQ(request(client, "PING"), "PONG\n");
    EXPECT_EQ(last_request, "PING");
    EXPECT_EQ(request(client, "OKAY"), "OK\n");
    EXPECT_EQ(request(client, "WHAT"), "FAIL\n");
    client.send(iface_path(), "SILENT");
    serve_iface();
    EXPECT_EQ(client.receive(100), "(none)");
    client.send(global_path(), "PING");
    serve_global();
    EXPECT_EQ(client.receive(1000), "PONG\n");
}

TEST_F(CtrlIface, RequestSizeLimit) {
    Client client;
    std::string longest = "X" + std::string(CTRL_REQUEST_MAX - 1, 'a');
    EXPECT_EQ(request(client, longest), "FAIL\n");
    EXPECT_EQ(last_request.size(), CTRL_REQUEST_MAX); // served whole
    last_request.clear();
    EXPECT_EQ(request(client, longest + "b"), "FAIL\n");
    EXPECT_EQ(last_request, "") << "an over-long request must not run";
    client.send(global_path(), std::string(5000, 'P'));
    serve_global();
    EXPECT_EQ(client.receive(1000), "FAIL\n");
    EXPECT_EQ(last_request, "");
}

TEST_F(CtrlIface, MonitorsLevelsAndPrefixes) {
    Client monitor;
    Client global_monitor;
    Client stranger;
    EXPECT_EQ(request(stranger, "LEVEL 4"), "FAIL\n");
    EXPECT_EQ(request(monitor, "ATTACH"), "OK\n");
    EXPECT_EQ(request(monitor, "ATTACH"), "OK\n");
    global_monitor.send(global_path(), "ATTACH");
    serve_global();
    EXPECT_EQ(global_monitor.receive(1000), "OK\n");

    event_msg(&iface, MSG_INFO, "WPS-SUCCESS");
    EXPECT_EQ(monitor.receive(), "<3>WPS-SUCCESS");
    EXPECT_EQ(monitor.receive(), "<3>WPS-SUCCESS"); // attached twice: two copies
    EXPECT_EQ(global_monitor.receive(), "IFNAME=wlan0 <3>WPS-SUCCESS");
    event_msg_global(&iface, MSG_INFO, "P2P-DEVICE-FOUND x");
    EXPECT_EQ(global_monitor.receive(), "<3>P2P-DEVICE-FOUND x");
    event_msg_local(&iface, MSG_INFO, "local");
    EXPECT_EQ(global_monitor.receive(), "(none)");
    for (const char* event :
         {"<3>P2P-DEVICE-FOUND x", "<3>P2P-DEVICE-FOUND x", "<3>local", "<3>local"})
        EXPECT_EQ(monitor.receive(), event);

    EXPECT_EQ(request(monitor, "DETACH"), "OK\n");
    EXPECT_EQ(request(monitor, "LEVEL 4"), "OK\n");
    event_msg(&iface, MSG_INFO, "info");
    event_msg(&iface, MSG_WARNING, "warning");
    EXPECT_EQ(monitor.receive(), "<4>warning");
    EXPECT_EQ(monitor.receive(), "(none)");
    EXPECT_EQ(request(monitor, "DETACH"), "OK\n");
    EXPECT_EQ(request(monitor, "DETACH"), "FAIL\n");
    EXPECT_EQ(global_monitor.receive(), "IFNAME=wlan0 <3>info");
    EXPECT_EQ(global_monitor.receive(), "IFNAME=wlan0 <4>warning");
    global_monitor.send(global_path(), "LEVEL 4"); // no LEVEL on the global socket
    serve_global();
    EXPECT_EQ(global_monitor.receive(1000), "FAIL\n");
    EXPECT_EQ(last_request, "LEVEL 4");
}

TEST_F(CtrlIface, MonitorWhoseSocketIsGoneIsDetached) {
    {
        Client gone;
        EXPECT_EQ(request(gone, "ATTACH"), "OK\n");
    } // closes and removes the client socket
    Client watcher;
    EXPECT_EQ(request(watcher, "ATTACH"), "OK\n");
    event_msg(&iface, MSG_INFO, "first");
    EXPECT_EQ(iface.ctrl_iface->monitors.count, 1u);
    EXPECT_EQ(watcher.receive(), "<3>first");
}

TEST_F(CtrlIface, NeverReadingMonitorIsDroppedAndOthersAreServed) {
    Client sleeper;
    Client watcher;
    EXPECT_EQ(request(sleeper, "ATTACH"), "OK\n");
    for (int i = 0; i < 200; ++i)
        event_msg(&iface, MSG_INFO, "event %d", i);
    EXPECT_EQ(iface.ctrl_iface->monitors.count, 0u)
        << "more than ten failed sends in a row detach a monitor";
    EXPECT_EQ(request(watcher, "PING"), "PONG\n");
}

TEST_F(CtrlIface, CongestedSocketHoldsEventsBackUntilTheyCanGo) {
    Client slow;
    EXPECT_EQ(request(slow, "ATTACH"), "OK\n");
    // A small send buffer makes the interface socket congested after a few unread events.
    int size = 4096;
    ASSERT_EQ(setsockopt(iface.ctrl_iface->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    std::string text(1500, 'e');
    for (int i = 0; i < 10; ++i)
        event_msg(&iface, MSG_INFO, "%d %s", i, text.c_str());
    size_t held = iface.ctrl_iface->pending.count;
    EXPECT_GT(held, 0u);
    EXPECT_EQ(iface.ctrl_iface->monitors.count, 1u) << "held back, not failed";
    // The events come out in order as the monitor reads.
    for (int i = 0; i < 10; ++i) {
        run_loop_ms(30);
        std::string event = slow.receive(200);
        EXPECT_EQ(event.substr(0, 5), "<3>" + std::to_string(i) + " ") << i;
    }
    EXPECT_EQ(iface.ctrl_iface->pending.count, 0u);
}

TEST_F(CtrlIface, HoldBackQueueIsBoundedAndDroppedWithItsInterface) {
    Client slow;
    slow.send(global_path(), "ATTACH");
    serve_global();
    EXPECT_EQ(slow.receive(1000), "OK\n");
    int size = 4096;
    ASSERT_EQ(setsockopt(global.ctrl_iface->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    std::string text(1500, 'g');
    for (int i = 0; i < 2500; ++i)
        event_msg(&iface, MSG_INFO, "%d %s", i, text.c_str());
    EXPECT_LE(global.ctrl_iface->pending.count, CTRL_THROTTLE_LIMIT);
    EXPECT_GT(global.ctrl_iface->pending.count, 1000u);
    // The oldest were dropped: the queue ends with the newest.
    EXPECT_EQ(std::string(global.ctrl_iface->pending.tail->text, 5), "2499 ");

    // Removing the interface drops its events from the global queue.
    ctrl_iface_close(iface.ctrl_iface);
    iface.ctrl_iface = nullptr;
    EXPECT_EQ(global.ctrl_iface->pending.count, 0u);
}

// What a client holds is counted from the datagram at the head of its queue: replies it has
// read are taken off, those it has not stay.
TEST_F(CtrlIface, ReadRepliesAreTakenOffTheCount) {
    Client client;
    for (const char* text : {"PING", "OKAY", "WHAT"}) {
        client.send(iface_path(), text);
        serve_iface();
    }
    sockaddr_storage address{};
    auto* un = reinterpret_cast<sockaddr_un*>(&address);
    un->sun_family = AF_UNIX;
    strncpy(un->sun_path, client.path().c_str(), sizeof un->sun_path - 1);
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + client.path().size() + 1);
    size_t three = ctrl_peer_unread(iface.ctrl_iface, &address, length);
    EXPECT_GT(three, 0u);
    EXPECT_EQ(client.receive(), "PONG\n");
    size_t two = ctrl_peer_unread(iface.ctrl_iface, &address, length);
    EXPECT_LT(two, three);
    EXPECT_GT(two, 0u);
    EXPECT_EQ(client.receive(), "OK\n");
    EXPECT_EQ(client.receive(), "FAIL\n");
    EXPECT_EQ(ctrl_peer_unread(iface.ctrl_iface, &address, length), 0u);
}

// A send buffer full of what many clients hold, each within its allowance, makes the socket
// anew with a fresh buffer: every request is answered, a monitor that did not connect keeps
// its events, and a client connected to the old socket is refused and must connect again.
TEST_F(CtrlIface, ABufferFullOfManyClientsMakesTheSocketAnew) {
    int size = 32768; // the kernel makes it twice this
    ASSERT_EQ(setsockopt(iface.ctrl_iface->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    Client watcher;
    EXPECT_EQ(request(watcher, "ATTACH"), "OK\n");
    Client connected;
    connected.connect_to(iface_path());
    EXPECT_EQ(request(connected, "PING"), "PONG\n");
    struct stat before {};
    ASSERT_EQ(fstat(iface.ctrl_iface->fd, &before), 0);
    std::vector<std::unique_ptr<Client>> holders;
    for (int n = 0; n < 120; ++n) {
        holders.push_back(std::make_unique<Client>());
        holders.back()->send(iface_path(), "PING");
        serve_iface();
    }
    for (auto& holder : holders)
        EXPECT_EQ(holder->receive(), "PONG\n");
    struct stat after {};
    ASSERT_EQ(fstat(iface.ctrl_iface->fd, &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "made anew";
    Client fresh;
    EXPECT_EQ(request(fresh, "PING"), "PONG\n");
    event_msg(&iface, MSG_INFO, "still watched");
    EXPECT_EQ(watcher.receive(), "<3>still watched");
    EXPECT_EQ(send(connected.fd(), "PING", 4, 0), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(CtrlIface, CloseRemovesSocketAndEmptyDirectory) {
    struct stat status {};
    ASSERT_EQ(stat(iface_path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    ctrl_iface_close(iface.ctrl_iface);
    iface.ctrl_iface = nullptr;
    EXPECT_NE(stat(iface_path().c_str(), &status), 0);
    EXPECT_NE(stat((root + device_directory).c_str(), &status), 0);
    ctrl_global_close(global.ctrl_iface);
    global.ctrl_iface = nullptr;
    EXPECT_NE(stat(global_path().c_str(), &status), 0);
}

TEST(CtrlIfaceBind, DirectoryGroupAndModes) {
    std::string root = wifi_test::board_root();
    eloop_setup();
    std::string directory = "/var/grp-" + std::to_string(getpid());
    SuppConfig conf{};
    std::string setting = "DIR=" + directory + " GROUP=0";
    conf.ctrl_interface = setting.data();
    SuppGlobal global{};
    SuppIface iface{};
    iface.global = &global;
    iface.conf = &conf;
    strcpy(iface.ifname, "eth0");
    CtrlSocket* socket = ctrl_iface_open(&iface, ctrl_iface_dispatch);
    ASSERT_NE(socket, nullptr);
    struct stat status {};
    ASSERT_EQ(stat((root + directory).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    EXPECT_EQ(status.st_gid, 0u);
    ASSERT_EQ(stat((root + directory + "/eth0").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0770u);

    // A second socket at the same live path fails and leaves the first one alone.
    SuppIface twin = iface;
    EXPECT_EQ(ctrl_iface_open(&twin, ctrl_iface_dispatch), nullptr);
    EXPECT_EQ(stat((root + directory + "/eth0").c_str(), &status), 0);

    iface.ctrl_iface = socket;
    ctrl_iface_close(socket);
    event_msg_set_sink(nullptr);
    eloop_teardown();

    // A path that does not fit a socket address is refused.
    std::string long_setting = "/var/" + std::string(120, 'd');
    conf.ctrl_interface = long_setting.data();
    eloop_setup();
    EXPECT_EQ(ctrl_iface_open(&iface, ctrl_iface_dispatch), nullptr);
    rmdir((root + long_setting).c_str());
    // An unknown group name is refused.
    std::string bad_group = "DIR=" + directory + " GROUP=no-such-group-here";
    conf.ctrl_interface = bad_group.data();
    EXPECT_EQ(ctrl_iface_open(&iface, ctrl_iface_dispatch), nullptr);
    rmdir((root + directory).c_str());
    eloop_teardown();
}

TEST(CtrlIfaceBind, AbstractGlobalSocket) {
    wifi_test::board_root();
    eloop_setup();
    SuppGlobal global{};
    std::string name = "psw-test-" + std::to_string(getpid());
    std::string path = "@abstract:" + name;
    global.ctrl_path = path.data();
    CtrlSocket* socket = ctrl_global_open(&global, ctrl_global_dispatch);
    ASSERT_NE(socket, nullptr);
    Client client;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_GT(sendto(client.fd(), "PING", 4, 0, reinterpret_cast<sockaddr*>(&address),
                     socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ctrl_global_receive(socket->fd, &global, socket);
    EXPECT_EQ(client.receive(1000), "PONG\n");
    ctrl_global_close(socket);
    event_msg_set_sink(nullptr);
    eloop_teardown();
}

} // namespace

} // namespace ctrl_iface_test
