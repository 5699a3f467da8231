// The supplicant thread as the print server starts and stops it: created with SIGTERM
// blocked, serving its two control sockets, ended by SIGTERM sent to the thread.
#include "board/board_path.h"
#include "wifi/supplicant/supp_thread.h"
#include "wifi/testing/event_wait.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace supp_thread_test {

namespace {

// Takes a path as the device sees it and checks it under the test's board root, so the tests never
// look at the host's own /var.
bool exists(const std::string& device_path) {
    struct stat status {};
    return stat(board::path(device_path).c_str(), &status) == 0;
}

// Polls every 20 ms. The condition is tested before the deadline, so one that already holds
// returns at once. It is a plain function pointer, so a lambda passed here cannot capture
// anything.
bool wait_for(bool (*condition)(), int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A client socket under the board's /tmp.
class Client {
public:
    Client() {
        m_path = board::path("/tmp/thread-client-" + std::to_string(getpid()));
        // A socket file left by an earlier process with the same id would make bind fail with an
        // address already in use.
        unlink(m_path.c_str());
        m_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address = to_address(m_path);
        // A datagram client needs a bound path of its own, or the server has no address to send
        // replies and events to.
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        timeval wait{time_t(wifi_test::EVENT_WAIT_SECONDS), 0};
        // With the timeout a missing reply makes recv fail, which receive() turns into
        // "<nothing>", so the test fails instead of hanging.
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Client() {
        close(m_fd);
        unlink(m_path.c_str());
    }
    std::string request(const std::string& device_path, const std::string& text) {
        sockaddr_un address = to_address(board::path(device_path));
        sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
        return receive();
    }
    std::string receive() {
        // Each recv takes one datagram, so one reply or event; anything past 4096 bytes would be
        // cut off.
        char buffer[4096];
        ssize_t length = recv(m_fd, buffer, sizeof buffer, 0);
        return length < 0 ? "<nothing>" : std::string(buffer, size_t(length));
    }

private:
    static sockaddr_un to_address(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed structure then supplies
        // the terminator.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return address;
    }
    std::string m_path;
    int m_fd = -1;
};

pthread_t start_thread(SuppStartRecord* record) {
    sigset_t stop;
    sigset_t previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    // A new thread inherits the mask of its creator, so blocking SIGTERM around pthread_create
    // gives the thread the blocked signal from its first instruction. The caller's own mask is put
    // back afterwards.
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, nullptr, supp_thread_main, record), 0);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

// Undoes the cast of the thread's result, so -1 and 0 compare as plain numbers. The start record
// lives on the test's stack and must not go away before this returns.
intptr_t join(pthread_t thread) {
    void* result = nullptr;
    pthread_join(thread, &result);
    return reinterpret_cast<intptr_t>(result);
}

TEST(SuppThread, ServesBothSocketsUntilSigtermAndRemovesThem) {
    wifi_test::board_root();
    supp_test_driver_install(&wifi_test::test_driver_ops);
    SuppStartRecord record;
    record.wireless = 1;
    snprintf(record.ifname, sizeof record.ifname, "thr0");
    testing::internal::CaptureStdout();
    pthread_t thread = start_thread(&record);
    // The interface is added after the global context is set up, so once its socket exists both
    // sockets can be asked.
    ASSERT_TRUE(wait_for([] { return exists("/var/wifi/thr0"); },
                         int(wifi_test::EVENT_WAIT_SECONDS)));
    Client client;
    EXPECT_EQ(client.request("/var/wpactrl", "PING"), "PONG\n");
    EXPECT_EQ(client.request("/var/wpactrl", "INTERFACES ctrl"), "thr0 ctrl_iface=/var/wifi\n");
    // Attaching subscribes this client to events; the terminating event expected below depends on
    // it.
    EXPECT_EQ(client.request("/var/wifi/thr0", "ATTACH"), "OK\n");
    pthread_kill(thread, SIGTERM);
    EXPECT_EQ(join(thread), 0);
    // Read after the join: the event was queued on the client's socket while the thread was
    // ending, and the socket is still open.
    EXPECT_EQ(client.receive(), "<3>CTRL-EVENT-TERMINATING ");
    EXPECT_FALSE(exists("/var/wifi/thr0"));
    EXPECT_FALSE(exists("/var/wifi"));
    EXPECT_FALSE(exists("/var/wpactrl"));
    std::string output = testing::internal::GetCapturedStdout();
    const std::string banner = "************ start wpa supplicant *******************\n";
    // Equal first and last positions mean the banner is not printed twice. They are also equal
    // when it is missing, hence the next check.
    EXPECT_EQ(output.find(banner), output.rfind(banner));
    EXPECT_NE(output.find(banner), std::string::npos);
    supp_test_driver_install(nullptr);
}

TEST(SuppThread, AnInterfaceThatCannotStartEndsTheThread) {
    wifi_test::board_root();
    supp_test_driver_install(&wifi_test::test_driver_ops);
    SuppStartRecord record;
    record.wireless = 1;
    snprintf(record.ifname, sizeof record.ifname, "bad0"); // the test driver refuses it
    testing::internal::CaptureStdout();
    // The refused interface skips the event loop, so the thread ends by itself and the join needs
    // no signal.
    EXPECT_EQ(join(start_thread(&record)), -1);
    testing::internal::GetCapturedStdout();
    // The global context had already started when the interface failed, so its socket must be gone
    // through the teardown.
    EXPECT_FALSE(exists("/var/wpactrl"));
    // Without the test record, nl80211 opens nothing here.
    supp_test_driver_install(nullptr);
    snprintf(record.ifname, sizeof record.ifname, "wlan0");
    testing::internal::CaptureStdout();
    EXPECT_EQ(join(start_thread(&record)), -1);
    testing::internal::GetCapturedStdout();
}

} // namespace

} // namespace supp_thread_test
