// Test support for the print services: a client on the loopback interface whose accepted
// end becomes a service's connection task, on top of the printer tests' clean port manager
// and job list.
#pragma once

#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_socket.h"
#include "net/testing/net_test_support.h"
#include "printer/testing/printer_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace service_test {

// A TCP client over the loopback interface and the daemon's accepted end of it.
class Client {
public:
    // A client from the loopback address given.
    explicit Client(const char* source = "127.0.0.1") {
        net_test::LoopbackConnection connection = net_test::loopback_connect(source);
        m_fd = connection.client;
        m_accepted = connection.accepted;
        m_accepted->last_activity = ticks_now();
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        // Small pieces go out at once: the manual clock's loop passes far faster than the
        // peer's delayed acknowledgement that Nagle's algorithm would wait for.
        int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Client() {
        delete m_accepted; // only when no task took it
        if (m_fd >= 0) close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts the service body as the connection's task, as the connection manager does.
    int serve(TaskBody body, intptr_t argument, const char* name) {
        ConnSocket* socket = m_accepted;
        m_accepted = nullptr;
        manager_link(socket);
        m_task = task_create(body, 4096, reinterpret_cast<intptr_t>(socket), argument, name);
        socket->owner = m_task;
        return m_task;
    }
    bool task_ended() const { return m_task >= 0 && task_entry(m_task)->state == TaskState::Free; }

    // Queues bytes; feed() sends what the socket takes now.
    void send(const std::string& bytes) {
        m_outgoing += bytes;
        feed();
    }
    void feed() {
        while (!m_outgoing.empty()) {
            ssize_t count = ::send(m_fd, m_outgoing.data(), m_outgoing.size(), MSG_NOSIGNAL);
            if (count <= 0) return;
            m_outgoing.erase(0, size_t(count));
        }
    }
    bool all_sent() const { return m_outgoing.empty(); }
    // Shuts the client's sending side once everything queued is sent.
    void finish_when_sent() {
        feed();
        if (m_outgoing.empty() && !m_finished) {
            shutdown(m_fd, SHUT_WR);
            m_finished = true;
        }
    }
    void close_now() {
        close(m_fd);
        m_fd = -1;
    }

    // Collects what arrived; true once the daemon closed its side.
    bool receive() {
        char buffer[65536];
        for (;;) {
            ssize_t count = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                received.append(buffer, size_t(count));
                continue;
            }
            if (count == 0 || (errno != EAGAIN && errno != EINTR)) m_closed = true;
            return m_closed;
        }
    }
    bool closed() const { return m_closed; }
    int local_port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    std::string received;

private:
    int m_fd = -1;
    ConnSocket* m_accepted = nullptr;
    int m_task = -1;
    std::string m_outgoing;
    bool m_finished = false;
    bool m_closed = false;
};

// The printer tests' fixture with the connection manager's main loop.
class ServiceTest : public printer_test::PrinterTest {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN); // as the daemon has it
        PrinterTest::SetUp();
        conn_manager_init();
    }
    void TearDown() override {
        conn_manager_init();
        PrinterTest::TearDown();
    }

    // Main-loop passes for the given ticks.
    void settle(int32_t ticks) {
        net_test::run_until(
            clock, [] { return false; }, ticks);
    }

    // Main-loop passes until done() holds; false when the ticks ran out first.
    bool run(const std::function<bool()>& done, int32_t ticks = 2000) {
        return net_test::run_until(clock, done, ticks);
    }
};

// A byte pattern that is not text.
inline std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// The records of the job list that are not free, newest first.
inline std::vector<PrintJob*> jobs_in_use() {
    std::vector<PrintJob*> jobs;
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        if (job->state != JOB_FREE) jobs.push_back(job);
    return jobs;
}

} // namespace service_test
