// The generic-netlink seam: the kernel on the device, simair's nl80211 kernel on the
// simulated board.
#include "board/genl_io.h"

#include "board/board_path.h"
#include "board/genl_sim_wire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>

namespace board {

namespace {

// The simulated peer's port from its file: true when the file holds a port.
bool read_sim_port(uint32_t* port) {
    const std::string path = root() + GENL_SIM_PORT_FILE;
    FILE* file = fopen(path.c_str(), "re");
    if (!file) return false;
    // Reads at most 15 characters, leaving room for the terminator strtoul needs.
    char text[16] = {};
    size_t length = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    unsigned long value = strtoul(text, &end, 10);
    // Refuses text without a leading number, overflow, and 0, which would address the kernel
    // itself. Text after the digits is ignored, so "4711\n" gives 4711.
    if (end == text || errno || value == 0 || value > UINT32_MAX) return false;
    *port = uint32_t(value);
    return true;
}

} // namespace

bool genl_peer_port(uint32_t* port) {
    // Port 0 is the kernel's own netlink address.
    if (!simulated()) {
        *port = 0;
        return true;
    }
    return read_sim_port(port);
}

int genl_join_group(int fd, uint32_t group) {
    if (!simulated()) {
        int value = int(group);
        return setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &value, sizeof(value));
    }
    uint32_t port = 0;
    if (!read_sim_port(&port)) {
        // A missing file and an unusable port both end up as ENOENT.
        errno = ENOENT;
        return -1;
    }
    GenlSimSubscription message{};
    // The length covers header and group: 16 + 4 = 20 bytes.
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = GENL_SIM_SUBSCRIBE;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.group = group;
    sockaddr_nl peer{};
    peer.nl_family = AF_NETLINK;
    peer.nl_pid = port;
    ssize_t sent = sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&peer),
                          sizeof(peer));
    // Success means the message was sent whole; no acknowledgement is requested or awaited, so it
    // does not prove that the peer has added the subscription.
    return sent == ssize_t(sizeof(message)) ? 0 : -1;
}

} // namespace board
