/*
 * Chooses a back-end for the Type-B device files and implements two of them: plain system calls,
 * and a pair of UNIX sockets per open device. In the socket version the caller holds the data
 * descriptor, and a map leads from it to the connection for requests. Reads and writes use the
 * first; fsync and ioctl become a request and an answer on the second. Descriptors must therefore
 * be closed through the same back-end that opened them.
 */
#include "board/epsb_io.h"

#include "board/board_path.h"
#include "board/epsb_sim_wire.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace board {

namespace {

EpsbIo* installed_epsb_io = nullptr;

// The drivers themselves.
class DriverEpsbIo final : public EpsbIo {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    void close(int fd) override { ::close(fd); }
    ssize_t read(int fd, void* buffer, size_t length) override { return ::read(fd, buffer, length); }
    ssize_t write(int fd, const void* data, size_t length) override {
        return ::write(fd, data, length);
    }
    int fsync(int fd) override { return ::fsync(fd); }
    int ioctl(int fd, unsigned long request, int* value) override {
        return ::ioctl(fd, request, value);
    }
};

// The simulated printer's sockets.
class BoardEpsbIo final : public EpsbIo {
public:
    int open(const char* device, int flags) override {
        int data = connect_to(device, EPSB_WIRE_DATA);
        if (data < 0) return -1;
        int requests = connect_to(device, EPSB_WIRE_REQUESTS);
        if (requests < 0) {
            // close may overwrite errno, so the connection's error is saved for the caller.
            int error = errno;
            ::close(data);
            errno = error;
            return -1;
        }
        // Set after connecting, and on the data socket alone: the request socket stays blocking,
        // so an ioctl can wait for its answer.
        if (flags & O_NONBLOCK) fcntl(data, F_SETFL, fcntl(data, F_GETFL) | O_NONBLOCK);
        m_requests[data] = requests;
        return data;
    }
    void close(int fd) override {
        // Closes the hidden request connection too and forgets the pair, since the kernel may soon
        // reuse the descriptor number.
        auto found = m_requests.find(fd);
        if (found != m_requests.end()) {
            ::close(found->second);
            m_requests.erase(found);
        }
        ::close(fd);
    }
    ssize_t read(int fd, void* buffer, size_t length) override {
        ssize_t count = ::read(fd, buffer, length);
        if (count == 0 && length > 0) {
            errno = ENODEV; // a device file never ends: the printer dropped it
            return -1;
        }
        return count;
    }
    ssize_t write(int fd, const void* data, size_t length) override {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
        // process by default.
        ssize_t count = ::send(fd, data, length, MSG_NOSIGNAL);
        if (count < 0 && (errno == EPIPE || errno == ECONNRESET)) errno = ENODEV;
        return count;
    }
    int fsync(int fd) override {
        int value = 0;
        return request(fd, EPSB_WIRE_FSYNC, &value);
    }
    int ioctl(int fd, unsigned long number, int* value) override {
        return request(fd, uint32_t(number), value);
    }

private:
    static int connect_to(const char* device, uint8_t kind) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string file = path(device);
        // A path that fills sun_path is refused as well, which keeps the last zero byte as
        // terminator.
        if (file.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        file.copy(address.sun_path, file.size());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, &kind, 1, MSG_NOSIGNAL) != 1) {
            // A socket file nobody listens on counts as a missing device; other errors pass
            // through.
            int error = errno == ECONNREFUSED ? ENODEV : errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    int request(int fd, uint32_t number, int* value) {
        auto found = m_requests.find(fd);
        if (found == m_requests.end()) {
            errno = EBADF;
            return -1;
        }
        // One exchange at a time: the value goes out with the number, and MSG_WAITALL waits for
        // the full answer, because a stream may deliver it in pieces.
        EpsbWireRequest asked{number, *value};
        EpsbWireAnswer answer{};
        if (::send(found->second, &asked, sizeof asked, MSG_NOSIGNAL) != ssize_t(sizeof asked) ||
            recv(found->second, &answer, sizeof answer, MSG_WAITALL) != ssize_t(sizeof answer)) {
            errno = ENODEV;
            return -1;
        }
        *value = answer.value;
        // The returned value is already stored, even for a failure. A result of -16 becomes errno
        // 16 and a return of -1.
        if (answer.result < 0) {
            errno = -answer.result;
            return -1;
        }
        return answer.result;
    }

    std::map<int, int> m_requests; // data descriptor -> request connection
};

} // namespace

EpsbIo& epsb_io() {
    static DriverEpsbIo driver;
    static BoardEpsbIo board;
    // An installed back-end wins over the board root. It is held by plain pointer, so it must
    // outlive its use.
    if (installed_epsb_io) return *installed_epsb_io;
    if (!root().empty()) return board;
    return driver;
}

void epsb_io_set(EpsbIo* io) {
    installed_epsb_io = io;
}

} // namespace board
