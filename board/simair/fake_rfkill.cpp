/*
 * Serves a simulated RF-kill device: a SOCK_SEQPACKET Unix socket at dev/rfkill under a root
 * directory, with the sysfs links that tie switches to radios. start() comes first, since it sets
 * the root that the other paths are built on. A new client is sent an add event for each known
 * switch, then a one-byte end of list; later add_radio() and set_blocked() calls send their events
 * to the clients in m_clients. The owner polls descriptors() and hands a ready one to readable(),
 * which accepts connections and drops closed ones.
 */
#include "board/simair/fake_rfkill.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace air {

namespace {

// The device's event: index, type (1 WLAN), operation (0 add, 2 change), soft, hard.
struct RfkillEvent {
    uint32_t index;
    uint8_t type;
    uint8_t operation;
    uint8_t soft;
    uint8_t hard;
};
// The struct is sent as raw bytes, so padding would change what clients read.
static_assert(sizeof(RfkillEvent) == 8, "an RF-kill event is 8 bytes");

constexpr uint8_t TYPE_WLAN = 1;
constexpr uint8_t OPERATION_ADD = 0;
constexpr uint8_t OPERATION_CHANGE = 2;
constexpr uint8_t END_OF_LIST = 0xFF;

void make_directories(const std::string& path) {
    // Starts at 1 to skip the leading slash. mkdir results are ignored, since a parent that
    // already exists is no error.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void link_to(const std::string& target, const std::string& link) {
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0)
        fprintf(stderr, "simair: cannot link %s: %s\n", link.c_str(), strerror(errno));
}

} // namespace

FakeRfkill::~FakeRfkill() {
    for (int fd : m_clients)
        close(fd);
    if (m_listen >= 0) {
        close(m_listen);
        unlink((m_root + "/dev/rfkill").c_str());
    }
}

bool FakeRfkill::start(const std::string& root) {
    m_root = root;
    make_directories(root + "/dev");
    const std::string path = root + "/dev/rfkill";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, so a length equal to sun_path's size is refused
    // too.
    if (path.size() >= sizeof(address.sun_path)) return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listen, 16) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    return true;
}

void FakeRfkill::add_radio(int index, const std::string& ifname, bool blocked) {
    for (const auto& entry : m_switches)
        if (entry.first == index) return;
    m_switches.push_back({index, blocked});
    const std::string phy = "phy" + std::to_string(index);
    make_directories(m_root + "/sys/devices/simair/" + phy);
    make_directories(m_root + "/sys/class/net/" + ifname);
    make_directories(m_root + "/sys/class/rfkill/rfkill" + std::to_string(index));
    // The target is relative: from sys/class/net/wlan0 three steps up lead to sys, so the link
    // resolves inside m_root wherever that lies.
    link_to("../../../devices/simair/" + phy, m_root + "/sys/class/net/" + ifname + "/phy80211");
    link_to("../../../devices/simair/" + phy,
            m_root + "/sys/class/rfkill/rfkill" + std::to_string(index) + "/device");
    for (int fd : m_clients)
        send_event(fd, index, OPERATION_ADD, blocked);
}

void FakeRfkill::set_blocked(int index, bool blocked) {
    for (auto& entry : m_switches)
        if (entry.first == index) entry.second = blocked;
    for (int fd : m_clients)
        send_event(fd, index, OPERATION_CHANGE, blocked);
}

std::vector<int> FakeRfkill::descriptors() const {
    // A copy, so the caller's loop survives readable() adding or erasing clients.
    std::vector<int> fds = m_clients;
    if (m_listen >= 0) fds.push_back(m_listen);
    return fds;
}

bool FakeRfkill::readable(int fd) {
    if (fd == m_listen) {
        int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return true;
        // Known switches go out before the client joins m_clients, so it gets the list first and
        // changes after it.
        for (const auto& entry : m_switches)
            send_event(client, entry.first, OPERATION_ADD, entry.second);
        send(client, &END_OF_LIST, 1, MSG_NOSIGNAL);
        m_clients.push_back(client);
        return true;
    }
    auto client = std::find(m_clients.begin(), m_clients.end(), fd);
    if (client == m_clients.end()) return false;
    // Clients only read; anything readable here is the connection's end.
    char discard[64];
    ssize_t length = recv(fd, discard, sizeof(discard), MSG_DONTWAIT);
    // A length of 0 is taken as the peer's close. EAGAIN means nothing to read yet and keeps the
    // client; other errors drop it.
    if (length == 0 || (length < 0 && errno != EAGAIN)) {
        close(fd);
        m_clients.erase(client);
    }
    return true;
}

void FakeRfkill::send_event(int fd, int index, uint8_t operation, bool blocked) {
    RfkillEvent event{uint32_t(index), TYPE_WLAN, operation, uint8_t(blocked ? 1 : 0), 0};
    send(fd, &event, sizeof(event), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace air
