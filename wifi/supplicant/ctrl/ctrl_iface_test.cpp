// The control-interface transport against client sockets, with the handlers driven directly
// and the event loop run for the timeouts.
#include "wifi/supplicant/ctrl/ctrl_iface.h"

#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/ctrl/ctrl_peers.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ctrl_iface_test {

namespace {

int client_counter = 0;

// A datagram client bound under the board's /tmp.
class Client {
public:
    Client() {
        m_path = wifi_test::board_root() + "/tmp/client-" + std::to_string(getpid()) + "-" +
                 std::to_string(++client_counter);
        unlink(m_path.c_str());
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = to_address(m_path);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Client() {
        close(m_fd);
        unlink(m_path.c_str());
    }
    void send(const std::string& to, const std::string& text) {
        sockaddr_un address = to_address(to);
        ASSERT_EQ(sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address),
                         sizeof address),
                  ssize_t(text.size()));
    }
    // The next datagram, or "(none)" when nothing comes within the time.
    std::string receive(int timeout_ms = 0) {
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) != 1) return "(none)";
        char buffer[8192];
        ssize_t length = recv(m_fd, buffer, sizeof buffer, 0);
        return length < 0 ? "(error)" : std::string(buffer, size_t(length));
    }
    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }

private:
    static sockaddr_un to_address(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    std::string m_path;
    int m_fd = -1;
};

std::string last_request;

char* test_dispatch(const char* request, size_t* reply_length) {
    last_request = request;
    if (strcmp(request, "PING") == 0) {
        *reply_length = 5;
        return strdup("PONG\n");
    }
    if (strcmp(request, "OKAY") == 0)
        *reply_length = 2;
    else if (strcmp(request, "SILENT") == 0)
        *reply_length = 0;
    else
        *reply_length = 1;
    return nullptr;
}

char* iface_dispatch(SuppIface*, char* request, size_t* reply_length) {
    return test_dispatch(request, reply_length);
}

char* global_dispatch(SuppGlobal*, char* request, size_t* reply_length) {
    return test_dispatch(request, reply_length);
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}

class CtrlIface : public ::testing::Test {
protected:
    void SetUp() override {
        root = wifi_test::board_root();
        ASSERT_FALSE(root.empty());
        std::string tag = std::to_string(getpid());
        device_directory = "/var/wifi-" + tag;
        global_device_path = "/var/wpactrl-" + tag;
        eloop_setup();
        global.ctrl_path = strdup(global_device_path.c_str());
        global.ctrl_iface = ctrl_global_open(&global, global_dispatch);
        ASSERT_NE(global.ctrl_iface, nullptr);
        conf.ctrl_interface = strdup(device_directory.c_str());
        iface.global = &global;
        iface.conf = &conf;
        strcpy(iface.ifname, "wlan0");
        global.ifaces = &iface;
        iface.ctrl_iface = ctrl_iface_open(&iface, iface_dispatch);
        ASSERT_NE(iface.ctrl_iface, nullptr);
    }

    void TearDown() override {
        ctrl_iface_close(iface.ctrl_iface);
        iface.ctrl_iface = nullptr;
        ctrl_global_close(global.ctrl_iface);
        global.ctrl_iface = nullptr;
        event_msg_set_sink(nullptr);
        eloop_teardown();
        free(global.ctrl_path);
        free(conf.ctrl_interface);
    }

    std::string iface_path() const { return root + device_directory + "/wlan0"; }
    std::string global_path() const { return root + global_device_path; }

    // Serves what waits on the interface socket (request by request).
    void serve_iface() {
        for (int i = 0; i < 100 && readable(iface.ctrl_iface->fd); ++i)
            ctrl_iface_receive(iface.ctrl_iface->fd, &iface, iface.ctrl_iface);
    }
    void serve_global() {
        for (int i = 0; i < 100 && readable(global.ctrl_iface->fd); ++i)
            ctrl_global_receive(global.ctrl_iface->fd, &global, global.ctrl_iface);
    }
    static bool readable(int fd) {
        pollfd ready{fd, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    }
    std::string request(Client& client, const std::string& text) {
        client.send(iface_path(), text);
        serve_iface();
        return client.receive(1000);
    }
    void run_loop_ms(unsigned int milliseconds) {
        eloop_add_timeout(0, milliseconds * 1000, stop_loop, nullptr, nullptr);
        eloop_main();
    }

    std::string root;
    std::string device_directory;
    std::string global_device_path;
    SuppGlobal global{};
    SuppConfig conf{};
    SuppIface iface{};
};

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

// A client that never reads its replies may hold its share of the send buffer unread, and
// loses the replies beyond it; the others are answered. The clients are told apart by their
// addresses here (the socket takes no credentials, as for a client of unknown process), and
// connected, as the kernel then leaves every limit to the socket's own buffer.
TEST_F(CtrlIface, ClientsThatNeverReadLoseOnlyTheirOwnReplies) {
    int fd = iface.ctrl_iface->fd;
    int off = 0;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &off, sizeof off), 0);
    int size = 0;
    socklen_t size_length = sizeof size;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &size_length), 0);
    Client cloggers[3];
    for (Client& clogger : cloggers) {
        sockaddr_un server{};
        server.sun_family = AF_UNIX;
        strncpy(server.sun_path, iface_path().c_str(), sizeof server.sun_path - 1);
        ASSERT_EQ(connect(clogger.fd(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    }
    Client reader;
    for (int round = 0; round < 300; ++round) {
        for (Client& clogger : cloggers)
            ASSERT_EQ(send(clogger.fd(), "PING", 4, 0), 4);
        serve_iface();
        if (round % 10 == 0) {
            EXPECT_EQ(request(reader, "PING"), "PONG\n") << round;
        }
    }
    EXPECT_EQ(request(reader, "PING"), "PONG\n");
    int unsent = 0;
    ASSERT_EQ(ioctl(fd, TIOCOUTQ, &unsent), 0);
    EXPECT_LE(unsent, size / 2 + size / 8) << "clients that hold replies hold half the buffer";
    for (Client& clogger : cloggers) {
        int got = 0;
        while (clogger.receive() == "PONG\n")
            ++got;
        EXPECT_GT(got, 0);
        EXPECT_LT(got, 300) << "a client over its share loses its own replies";
        // Having read, it is answered again (once the kernel's view is read anew: a client
        // that was seen holding its share is looked at again after a while only).
        usleep(useconds_t(CTRL_PEERS_REFRESH_USEC));
        ASSERT_EQ(send(clogger.fd(), "PING", 4, 0), 4);
        serve_iface();
        EXPECT_EQ(clogger.receive(1000), "PONG\n");
    }
}

// Monitors that never read get events up to their share, then lose them and are detached
// after more than ten failures in a row; a monitor that reads gets every event meanwhile.
TEST_F(CtrlIface, MonitorsThatNeverReadGoAndTheReaderGetsEveryEvent) {
    int off = 0;
    ASSERT_EQ(setsockopt(iface.ctrl_iface->fd, SOL_SOCKET, SO_PASSCRED, &off, sizeof off), 0);
    constexpr int SLEEPERS = 30;
    std::vector<std::unique_ptr<Client>> sleepers;
    for (int n = 0; n < SLEEPERS; ++n) {
        sleepers.push_back(std::make_unique<Client>());
        Client& sleeper = *sleepers.back();
        sockaddr_un server{};
        server.sun_family = AF_UNIX;
        strncpy(server.sun_path, iface_path().c_str(), sizeof server.sun_path - 1);
        ASSERT_EQ(connect(sleeper.fd(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
        ASSERT_EQ(send(sleeper.fd(), "ATTACH", 6, 0), 6);
        serve_iface(); // the socket takes a few requests at a time
    }
    Client reader;
    EXPECT_EQ(request(reader, "ATTACH"), "OK\n");
    EXPECT_EQ(iface.ctrl_iface->monitors.count, size_t(SLEEPERS + 1));
    std::string text(300, 'e');
    int got = 0;
    for (int i = 0; i < 300; ++i) {
        event_msg(&iface, MSG_INFO, "%d %s", i, text.c_str());
        run_loop_ms(0);
        for (std::string event = reader.receive(); event != "(none)"; event = reader.receive())
            if (event.substr(0, 3) == "<3>") ++got;
    }
    for (int i = 0; i < 100 && iface.ctrl_iface->pending.count > 0; ++i) {
        run_loop_ms(30);
        for (std::string event = reader.receive(); event != "(none)"; event = reader.receive())
            if (event.substr(0, 3) == "<3>") ++got;
    }
    EXPECT_EQ(got, 300);
    EXPECT_EQ(iface.ctrl_iface->monitors.count, 1u) << "the monitors that never read went";
}

// What a client holds is counted from the datagram at the head of its queue: replies it has
// read are taken off, those it has not stay.
TEST_F(CtrlIface, ReadRepliesAreTakenOffTheCount) {
    int off = 0;
    ASSERT_EQ(setsockopt(iface.ctrl_iface->fd, SOL_SOCKET, SO_PASSCRED, &off, sizeof off), 0);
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
    size_t three = ctrl_peer_unread(iface.ctrl_iface, &address, length, 0);
    EXPECT_GT(three, 0u);
    EXPECT_EQ(client.receive(), "PONG\n");
    size_t two = ctrl_peer_unread(iface.ctrl_iface, &address, length, 0);
    EXPECT_LT(two, three);
    EXPECT_GT(two, 0u);
    EXPECT_EQ(client.receive(), "OK\n");
    EXPECT_EQ(client.receive(), "FAIL\n");
    EXPECT_EQ(ctrl_peer_unread(iface.ctrl_iface, &address, length, 0), 0u);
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
    CtrlSocket* socket = ctrl_iface_open(&iface, iface_dispatch);
    ASSERT_NE(socket, nullptr);
    struct stat status {};
    ASSERT_EQ(stat((root + directory).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    EXPECT_EQ(status.st_gid, 0u);
    ASSERT_EQ(stat((root + directory + "/eth0").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0770u);

    // A second socket at the same live path fails and leaves the first one alone.
    SuppIface twin = iface;
    EXPECT_EQ(ctrl_iface_open(&twin, iface_dispatch), nullptr);
    EXPECT_EQ(stat((root + directory + "/eth0").c_str(), &status), 0);

    iface.ctrl_iface = socket;
    ctrl_iface_close(socket);
    event_msg_set_sink(nullptr);
    eloop_teardown();

    // A path that does not fit a socket address is refused.
    std::string long_setting = "/var/" + std::string(120, 'd');
    conf.ctrl_interface = long_setting.data();
    eloop_setup();
    EXPECT_EQ(ctrl_iface_open(&iface, iface_dispatch), nullptr);
    rmdir((root + long_setting).c_str());
    // An unknown group name is refused.
    std::string bad_group = "DIR=" + directory + " GROUP=no-such-group-here";
    conf.ctrl_interface = bad_group.data();
    EXPECT_EQ(ctrl_iface_open(&iface, iface_dispatch), nullptr);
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
    CtrlSocket* socket = ctrl_global_open(&global, global_dispatch);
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
