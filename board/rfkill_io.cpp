// The RF-kill seam: "/dev/rfkill" and sysfs on the device, the board root's socket and links
// on the simulated board.
#include "board/rfkill_io.h"

#include "board/board_path.h"
#include "board/rfkill_sim_wire.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace board {

namespace {

// The server sends its add events at once; this only bounds a server that hangs.
constexpr int ADD_EVENTS_WAIT_MS = 5000;

// Simulated descriptors whose add events have not all been read yet.
std::mutex waiting_lock;
// Filled by open_simulated only, so a descriptor of the real device is never found here and is
// read directly.
std::set<int> waiting_for_list;

int open_simulated() {
    const std::string path = root() + "/dev/rfkill";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The descriptor becomes non-blocking only after the connect, which can thus wait for its
    // outcome instead of failing with EAGAIN.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    std::lock_guard<std::mutex> lock(waiting_lock);
    waiting_for_list.insert(fd);
    return fd;
}

bool still_waiting(int fd) {
    std::lock_guard<std::mutex> lock(waiting_lock);
    return waiting_for_list.count(fd) != 0;
}

void stop_waiting(int fd) {
    std::lock_guard<std::mutex> lock(waiting_lock);
    waiting_for_list.erase(fd);
}

std::string resolved(const std::string& path) {
    // Fails when the link or its target does not exist, which callers see as an empty text. The
    // result is allocated by realpath and must be freed.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string result = real;
    free(real);
    return result;
}

// The sysfs path as the board has it.
std::string sysfs(const std::string& device_path) {
    return simulated() ? root() + device_path : device_path;
}

} // namespace

int rfkill_open() {
    if (simulated()) return open_simulated();
    return open("/dev/rfkill", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

ssize_t rfkill_read(int fd, void* buffer, size_t length) {
    if (!still_waiting(fd)) return read(fd, buffer, length);
    pollfd ready{fd, POLLIN, 0};
    // Giving up also ends the waiting phase, so a server that hangs delays the reader once and not
    // at every read.
    if (poll(&ready, 1, ADD_EVENTS_WAIT_MS) <= 0) {
        stop_waiting(fd);
        errno = EAGAIN;
        return -1;
    }
    // The message is read here first so that the end-of-list byte never reaches the caller's
    // buffer.
    uint8_t message[16];
    ssize_t n = read(fd, message, sizeof(message));
    // The length is tested too, because an 8-byte event may also begin with 0xFF, as the one for
    // index 255 does on a little-endian host.
    if (n == 1 && message[0] == RFKILL_SIM_END_OF_LIST) {
        stop_waiting(fd);
        errno = EAGAIN;
        return -1;
    }
    if (n <= 0) {
        stop_waiting(fd);
        if (n == 0) errno = EAGAIN;
        return -1;
    }
    // A buffer shorter than the event gets only its beginning; the rest of that message is lost.
    size_t copied = size_t(n) < length ? size_t(n) : length;
    memcpy(buffer, message, copied);
    return ssize_t(copied);
}

void rfkill_close(int fd) {
    // Must come before the close: once closed, the number may be reused by another thread's
    // rfkill_open, whose new entry would then be erased.
    stop_waiting(fd);
    close(fd);
}

std::string rfkill_radio_path(const char* ifname) {
    return resolved(sysfs(std::string("/sys/class/net/") + ifname + "/phy80211"));
}

std::string rfkill_switch_path(uint32_t index) {
    return resolved(sysfs("/sys/class/rfkill/rfkill" + std::to_string(index) + "/device"));
}

} // namespace board
