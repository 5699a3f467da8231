// The simulated ppdev back-end: each request becomes one message to the simulated printer
// (board/ppdev_sim_wire.h) on the connection that the open made, answered at once.
#include "board/ppdev_io.h"

#include "board/board_path.h"
#include "board/fail_with_errno.h"
#include "board/ppdev_sim_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace board {

namespace {

using ppdevsim::Reply;
using ppdevsim::Request;

// The simulator answers at once; this only bounds one that hangs.
constexpr int PPDEV_REPLY_WAIT_MS = 5000;

// One request and its reply: the reply's result (with errno from it when negative), the
// value in *value and the data into `in` (at most in_length bytes).
int exchange(int fd, uint32_t op, int32_t argument, const void* out, size_t out_length,
             int32_t* value = nullptr, void* in = nullptr, size_t in_length = 0) {
    // A longer write is cut, not refused: of 100000 bytes at most 65536 go out, and the caller
    // must send the rest according to the result.
    if (out_length > ppdevsim::MAX_TRANSFER) out_length = ppdevsim::MAX_TRANSFER;
    Request request{op, argument};
    // Gathering both parts in one sendmsg puts the request and its data into a single packet, as
    // the wire demands. The const_cast only suits iovec's type; sending does not modify the data.
    iovec parts[2] = {{&request, sizeof request}, {const_cast<void*>(out), out_length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = out_length > 0 ? 2 : 1;
    ssize_t sent;
    do
        sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // MSG_NOSIGNAL makes a vanished peer show up as EPIPE instead of a SIGPIPE that could end the
    // process. It is reported as ENODEV, a device that is gone.
    if (sent < 0) return fail_with_errno(errno == EPIPE || errno == ECONNRESET ? ENODEV : errno);

    // One buffer serves all descriptors, so exchanges must run one at a time. It holds the largest
    // reply, header included; a sequenced-packet socket would drop whatever did not fit.
    static std::vector<uint8_t> buffer(sizeof(Reply) + ppdevsim::MAX_TRANSFER);
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        int ready = poll(&wait, 1, PPDEV_REPLY_WAIT_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return fail_with_errno(ETIMEDOUT);
        if (ready < 0) return -1;
        ssize_t length = recv(fd, buffer.data(), buffer.size(), 0);
        if (length < 0 && errno == EINTR) continue;
        // Covers a failed receive (-1), a closed connection (0) and a packet too short for a
        // Reply. The cast to a signed type matters: compared as unsigned, -1 would pass as a huge
        // length.
        if (length < ssize_t(sizeof(Reply))) return fail_with_errno(ENODEV);
        Reply reply;
        memcpy(&reply, buffer.data(), sizeof reply);
        if (value) *value = reply.value;
        // The wire carries errors as negative errno values: a result of -EAGAIN sets errno to
        // EAGAIN.
        if (reply.result < 0) return fail_with_errno(-reply.result);
        // The length check above keeps this subtraction from wrapping. Data beyond the caller's
        // buffer is left out: with 100 bytes in the reply and in_length 64, 64 are copied.
        size_t data = std::min(size_t(length) - sizeof reply, in_length);
        if (in && data > 0) memcpy(in, buffer.data() + sizeof reply, data);
        return reply.result;
    }
}

// Requests that only succeed or fail go through request(); those that bring back a value or data
// call exchange() directly and touch the caller's variable only on success.
class SimulatedPpdevIo final : public PpdevIo {
public:
    int open(const char* device_path) override {
        std::string socket_path = path(device_path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must be shorter than sun_path, which leaves room for the terminator that strcpy
        // writes.
        if (socket_path.size() >= sizeof address.sun_path) return fail_with_errno(ENAMETOOLONG);
        strcpy(address.sun_path, socket_path.c_str());
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // A device file nobody serves is a port without its driver.
            int error = errno == ECONNREFUSED ? ENXIO : errno;
            ::close(fd);
            // The error was saved before the close, which may itself change errno.
            return fail_with_errno(error);
        }
        return fd;
    }
    void close(int fd) override {
        if (fd >= 0) ::close(fd);
    }
    int claim(int fd) override { return request(fd, ppdevsim::OP_CLAIM); }
    int release(int fd) override { return request(fd, ppdevsim::OP_RELEASE); }
    int set_time(int fd, const timeval& limit) override {
        // The wire takes microseconds in 32 signed bits: 2 s and 500000 us become 2500000. The
        // limit must therefore stay below about 2147 seconds.
        return request(fd, ppdevsim::OP_SET_TIME, int32_t(limit.tv_sec * 1000000 + limit.tv_usec));
    }
    int read_status(int fd, uint8_t* status) override {
        int32_t value = 0;
        if (exchange(fd, ppdevsim::OP_READ_STATUS, 0, nullptr, 0, &value) < 0) return -1;
        *status = uint8_t(value);
        return 0;
    }
    int negotiate(int fd, int mode) override { return request(fd, ppdevsim::OP_NEGOTIATE, mode); }
    int get_mode(int fd, int* mode) override {
        int32_t value = 0;
        if (exchange(fd, ppdevsim::OP_GET_MODE, 0, nullptr, 0, &value) < 0) return -1;
        *mode = value;
        return 0;
    }
    int get_phase(int fd, int* phase) override {
        int32_t value = 0;
        if (exchange(fd, ppdevsim::OP_GET_PHASE, 0, nullptr, 0, &value) < 0) return -1;
        *phase = value;
        return 0;
    }
    ssize_t read(int fd, void* buffer, size_t length) override {
        // The cap matches what a reply can carry and also lets the length fit the signed 32-bit
        // argument.
        if (length > ppdevsim::MAX_TRANSFER) length = ppdevsim::MAX_TRANSFER;
        return exchange(fd, ppdevsim::OP_READ, int32_t(length), nullptr, 0, nullptr, buffer,
                        length);
    }
    ssize_t write(int fd, const void* data, size_t length) override {
        return exchange(fd, ppdevsim::OP_WRITE, 0, data, length);
    }

private:
    // Turns any result of 0 or more into 0, so callers see the 0 or -1 of an ioctl.
    static int request(int fd, uint32_t op, int32_t argument = 0) {
        return exchange(fd, op, argument, nullptr, 0) < 0 ? -1 : 0;
    }
};

} // namespace

PpdevIo& ppdev_io_simulated() {
    static SimulatedPpdevIo simulated;
    return simulated;
}

} // namespace board
