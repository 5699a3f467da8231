// Test support for the control-interface transport: datagram clients bound under the board's
// /tmp, a test dispatcher, and a fixture with an interface socket (wlan0) and a global socket
// whose handlers the test drives directly, running the event loop for the timeouts.
#pragma once

#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/ctrl/ctrl_iface.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace wifi_test {

inline sockaddr_un unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A datagram client bound under the board's /tmp.
class CtrlClient {
public:
    CtrlClient() {
        static int made = 0;
        m_path =
            board_root() + "/tmp/client-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        unlink(m_path.c_str());
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = unix_address(m_path);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~CtrlClient() {
        close(m_fd);
        unlink(m_path.c_str());
    }
    CtrlClient(const CtrlClient&) = delete;
    CtrlClient& operator=(const CtrlClient&) = delete;

    void send(const std::string& to, const std::string& text) {
        sockaddr_un address = unix_address(to);
        ASSERT_EQ(sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address),
                         sizeof address),
                  ssize_t(text.size()));
    }
    // Connects to the socket of the path: the client then takes datagrams from it alone.
    void connect_to(const std::string& path) {
        sockaddr_un address = unix_address(path);
        ASSERT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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
    std::string m_path;
    int m_fd = -1;
};

// The dispatcher of the fixture's sockets: "PING" is answered "PONG\n", "OKAY" "OK\n",
// "SILENT" not at all, anything else "FAIL\n"; the last request is kept.
inline std::string ctrl_last_request;

inline char* ctrl_test_dispatch(const char* request, size_t* reply_length) {
    ctrl_last_request = request;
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

inline char* ctrl_iface_dispatch(SuppIface*, char* request, size_t* reply_length) {
    return ctrl_test_dispatch(request, reply_length);
}

inline char* ctrl_global_dispatch(SuppGlobal*, char* request, size_t* reply_length) {
    return ctrl_test_dispatch(request, reply_length);
}

class CtrlSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = board_root();
        ASSERT_FALSE(root.empty());
        std::string tag = std::to_string(getpid());
        device_directory = "/var/wifi-" + tag;
        global_device_path = "/var/wpactrl-" + tag;
        eloop_setup();
        global.ctrl_path = strdup(global_device_path.c_str());
        global.ctrl_iface = ctrl_global_open(&global, ctrl_global_dispatch);
        ASSERT_NE(global.ctrl_iface, nullptr);
        conf.ctrl_interface = strdup(device_directory.c_str());
        iface.global = &global;
        iface.conf = &conf;
        strcpy(iface.ifname, "wlan0");
        global.ifaces = &iface;
        iface.ctrl_iface = ctrl_iface_open(&iface, ctrl_iface_dispatch);
        ASSERT_NE(iface.ctrl_iface, nullptr);
    }
    void TearDown() override {
        ctrl_iface_close(std::exchange(iface.ctrl_iface, nullptr));
        ctrl_global_close(std::exchange(global.ctrl_iface, nullptr));
        event_msg_set_sink(nullptr);
        eloop_teardown();
        free(global.ctrl_path);
        free(conf.ctrl_interface);
    }

public:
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
    std::string request(CtrlClient& client, const std::string& text) {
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

private:
    static void stop_loop(void*, void*) { eloop_request_stop(); }
};

} // namespace wifi_test
