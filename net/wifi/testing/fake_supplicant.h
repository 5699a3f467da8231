// Test support for the Wi-Fi client: the supplicant's per-interface control socket, played
// inside the test's main loop. It binds "/var/wifi/<interface>" on the test's board root,
// records every request, answers as the supplicant does ("OK\n", the network id for
// "ADD_NETWORK", the STATUS and BSS replies it is given, "LEVEL" answered "OK\n" only for an
// attached socket) and sends "<3>" events to the sockets that attached. Its socket is served
// by the connection manager's poll, so a task of the test gets each reply within the same
// main-loop pass.
#pragma once

#include "net/socket/conn_manager.h"
#include "net/socket/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace wifi_test {

class FakeSupplicant {
public:
    explicit FakeSupplicant(const char* interface = "wlan0") {
        std::string path = std::string("/var/wifi/") + interface;
        EXPECT_EQ(unix_socket_bind(&m_socket, path.c_str()), 1) << path;
        m_socket.callback = [](int, int readable, void* data) {
            if (readable) static_cast<FakeSupplicant*>(data)->serve();
        };
        m_socket.callback_data = this;
        manager_link(&m_socket);
        set_readfds(&conn_manager, m_socket.fd);
        m_path = m_socket.local.un.sun_path;
    }
    ~FakeSupplicant() {
        clr_readfds(&conn_manager, m_socket.fd);
        unlink(m_path.c_str());
    }
    FakeSupplicant(const FakeSupplicant&) = delete;
    FakeSupplicant& operator=(const FakeSupplicant&) = delete;

    // Every request in order.
    std::vector<std::string> requests;
    // The reply to "STATUS", and to "BSS <bssid>" by BSSID (unknown ones get an empty reply).
    std::string status;
    std::map<std::string, std::string> bss;
    // Requests beginning so are answered "FAIL\n".
    std::vector<std::string> refused;
    // Requests beginning so get no reply at all.
    std::vector<std::string> unanswered;
    // The network id "ADD_NETWORK" gives ("" for a reply without a line end).
    std::string network_id = "0";

    // Sends "<3>" and the text to every socket that attached.
    void event(const std::string& text) {
        std::string datagram = "<3>" + text;
        for (const sockaddr_un& monitor : m_monitors)
            sendto(m_socket.fd, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&monitor), sizeof monitor);
    }
    // Sends the datagram as it stands (empty, or garbage) to every socket that attached.
    void raw(const std::string& datagram) {
        for (const sockaddr_un& monitor : m_monitors)
            sendto(m_socket.fd, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&monitor), sizeof monitor);
    }
    bool attached() const { return !m_monitors.empty(); }
    // Drops every monitor, as the supplicant drops one it could not send to.
    void drop_monitors() { m_monitors.clear(); }

private:
    static bool begins(const std::string& text, const std::vector<std::string>& prefixes) {
        for (const std::string& prefix : prefixes)
            if (text.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    std::string answer(const std::string& request, const sockaddr_un& sender) {
        if (begins(request, refused)) return "FAIL\n";
        if (request == "ATTACH") m_monitors.push_back(sender);
        if (request.compare(0, 6, "LEVEL ") == 0) return monitor(sender) ? "OK\n" : "FAIL\n";
        if (request == "ADD_NETWORK") return network_id.empty() ? "7" : network_id + "\n";
        if (request == "STATUS") return status;
        if (request.compare(0, 4, "BSS ") == 0) {
            auto found = bss.find(request.substr(4));
            return found == bss.end() ? std::string() : found->second;
        }
        return "OK\n";
    }

    bool monitor(const sockaddr_un& sender) const {
        for (const sockaddr_un& monitor : m_monitors)
            if (strcmp(monitor.sun_path, sender.sun_path) == 0) return true;
        return false;
    }

    void serve() {
        for (;;) {
            char buffer[8192];
            sockaddr_un sender{};
            socklen_t length = sizeof sender;
            ssize_t got = recvfrom(m_socket.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &length);
            if (got < 0) return;
            std::string request(buffer, size_t(got));
            requests.push_back(request);
            if (begins(request, unanswered)) continue;
            std::string reply = answer(request, sender);
            sendto(m_socket.fd, reply.data(), reply.size(), 0,
                   reinterpret_cast<const sockaddr*>(&sender), length);
        }
    }

    NetSocket m_socket;
    std::string m_path;
    std::vector<sockaddr_un> m_monitors;
};

// Closes the control sockets a client task left open when the test ends it (the monitor
// listens for the rest of the run): no later test sees their descriptors.
inline void close_client_sockets() {
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head;) {
        Node* next = node->next;
        NetSocket* socket = static_cast<SocketLink*>(node)->socket;
        if (socket->family == AF_UNIX &&
            strstr(socket->local.un.sun_path, "/var/unixsock_") != nullptr)
            control_socket_close(socket);
        node = next;
    }
}

} // namespace wifi_test
