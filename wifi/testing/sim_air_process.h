// simair started on the test board for the tests of the test radio and of the supplicant
// on it (SIMAIR_PATH names the program), with a client for single commands.
#pragma once

#include "wifi/testing/event_wait.h"
#include "wifi/testing/test_board.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace wifi_test {

inline bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// simair on the test board, stopped at the end.
class SimAir {
public:
    SimAir() {
        std::string root = wifi_test::board_root();
        m_socket = root + "/sim/air";
        unlink(m_socket.c_str());
        m_pid = fork();
        if (m_pid == 0) {
            freopen("/dev/null", "w", stdout);
            execl(SIMAIR_PATH, "simair", "--root", root.c_str(), nullptr);
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wifi_test::EVENT_WAIT_SECONDS);
        while (!exists(m_socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~SimAir() { stop(); }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool serving() const { return exists(m_socket); }

    // One command from a client of its own: the answer.
    std::string command(const std::string& text) {
        std::string path = wifi_test::board_root() + "/tmp/air-client";
        unlink(path.c_str());
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un own{}, air{};
        own.sun_family = air.sun_family = AF_UNIX;
        path.copy(own.sun_path, sizeof own.sun_path - 1);
        m_socket.copy(air.sun_path, sizeof air.sun_path - 1);
        bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own);
        timeval wait{time_t(wifi_test::EVENT_WAIT_SECONDS), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&air), sizeof air);
        char answer[64];
        ssize_t length = recv(fd, answer, sizeof answer, 0);
        close(fd);
        unlink(path.c_str());
        return length < 0 ? "<nothing>" : std::string(answer, size_t(length));
    }

private:
    std::string m_socket;
    pid_t m_pid = -1;
};

} // namespace wifi_test
