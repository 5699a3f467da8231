// The private-command seam: the ioctl on the device, simair on the simulated board.
#include "board/priv_io.h"

#include "board/board_path.h"
#include "board/hex_digit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace board {

namespace {

constexpr int SIM_ANSWER_MS = 5000;
constexpr size_t SIM_DATAGRAM_MAX = 65536;

bool unix_address(const std::string& path, sockaddr_un* address) {
    // The path must leave at least one byte free, where the zero from the memset ends it.
    if (path.size() >= sizeof address->sun_path) return false;
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// simair's answer into the buffer: 0, the negative errno of "FAIL", or -EIO for anything else.
int read_answer(const char* answer, size_t length, char* buf, size_t buf_len) {
    const std::string text(answer, length);
    if (text.rfind("FAIL ", 0) == 0) {
        char* end = nullptr;
        long error = strtol(text.c_str() + 5, &end, 10);
        // Accepts only a whole number from -4095 to -1: "FAIL -95" gives -95, while "FAIL 95",
        // "FAIL -95x" and "FAIL " alone give -EIO.
        return *end == '\0' && error < 0 && error > -4096 ? int(error) : -EIO;
    }
    if (text.rfind("OK ", 0) != 0) return -EIO;
    const std::string hex = text.substr(3);
    // Checked before anything is written, so an odd or oversized answer leaves the buffer alone. A
    // shorter answer is accepted and leaves the bytes after it unchanged.
    if (hex.size() % 2 || hex.size() / 2 > buf_len) return -EIO;
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return -EIO;
        // The digits "4f" give 4 << 4 | 15, which is 0x4F.
        buf[i] = char(high << 4 | low);
    }
    return 0;
}

int sim_priv(const char* ifname, char* buf, size_t buf_len) {
    sockaddr_un own, air;
    if (!unix_address(root() + "/sim/priv-" + ifname, &own) ||
        !unix_address(root() + "/sim/air", &air))
        return -ENAMETOOLONG;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    // A socket file left by an earlier run would make the bind fail with EADDRINUSE.
    unlink(own.sun_path);
    std::string request = std::string("priv ") + ifname + " ";
    static const char DIGITS[] = "0123456789abcdef";
    for (size_t i = 0; i < buf_len; ++i) {
        // The cast keeps a byte of 0x80 or above from becoming a negative index where char is
        // signed.
        request += DIGITS[uint8_t(buf[i]) >> 4];
        request += DIGITS[uint8_t(buf[i]) & 0x0F];
    }
    int result = -EIO;
    // The bind must come before the send, since simair needs an address to answer to.
    if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&air),
               sizeof air) != ssize_t(request.size())) {
        result = -errno;
    } else {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, SIM_ANSWER_MS) == 1) {
            std::string answer(SIM_DATAGRAM_MAX, '\0');
            ssize_t length = recv(fd, answer.data(), answer.size(), 0);
            // A failed receive keeps the -EIO set at the start.
            if (length >= 0) result = read_answer(answer.data(), size_t(length), buf, buf_len);
        } else {
            result = -ETIMEDOUT;
        }
    }
    // Success and failure both pass here, so neither the descriptor nor the socket file remains.
    // The result already holds its errno, which these calls can no longer disturb.
    close(fd);
    unlink(own.sun_path);
    return result;
}

} // namespace

// On the simulated board sock is not used; sim_priv opens a socket for each command.
int priv_ioctl(int sock, const char* ifname, char* buf, size_t buf_len) {
    if (!root().empty()) return sim_priv(ifname, buf, buf_len);
    return priv_ioctl_device(sock, ifname, buf, buf_len);
}

int priv_ioctl_device(int sock, const char* ifname, char* buf, size_t buf_len) {
    // Both lengths start as the full buffer size. The record lives on the stack, which suffices
    // because the request points to it only during the ioctl.
    PrivCommandRecord record{buf, int32_t(buf_len), int32_t(buf_len)};
    struct {
        char name[IFNAMSIZ];
        void* data;
    } request{};
    snprintf(request.name, sizeof request.name, "%s", ifname);
    request.data = &record;
    return ioctl(sock, PRIV_CMD_IOCTL, &request) < 0 ? -errno : 0;
}

} // namespace board
