#include "net/socket/sock_io.h"

#include "board/board_device.h"
#include "core/gpio.h"
#include "core/product_params.h"
#include "core/task.h"
#include "net/socket/conn_manager.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int CHUNK_MINIMUM = 2048;
constexpr int CHUNK_MAXIMUM = 16384;
constexpr int SENDFILE_PIECE = 32768;

enum class Pulse { No, Yes };

// What FIONREAD reports, or -1 when it fails.
int ready_bytes(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// The blocking-call result of a wait that did not end on the caller's bits: -4 for 0x200,
// -3 for 0x400, -2 for a timeout, else 0.
int wait_result(uint32_t fired) {
    if (fired & 0x200) return IO_ERROR;
    if (fired & 0x400) return IO_CLOSED;
    if (fired & EV_TIMEOUT) return IO_TIMEOUT;
    return IO_WOKEN;
}

// Waits for the socket to turn readable; returns true to retry, false with *result set.
bool wait_readable(NetSocket* socket, uint32_t caller_bits, int32_t timeout, uint32_t* event_word,
                   int* result) {
    uint32_t fired =
        sock_wait(socket->fd, WaitFor::Readable, caller_bits | EV_SOCKET_WAIT, timeout);
    if (event_word) {
        *event_word = fired & caller_bits;
        if (*event_word) {
            *result = IO_WOKEN;
            return false;
        }
    }
    if ((fired & (EV_SOCKET_WAIT | EV_TIMEOUT)) == EV_SOCKET) return true;
    *result = wait_result(fired);
    return false;
}

// The bytes to ask for: what FIONREAD reports, -1 when it fails, or 0 for "nothing known,
// read the smallest chunk". FIONREAD is left out where it could not change the chunk: while
// a full chunk is known to be queued, and on a byte stream while the last read found the
// queue emptied (a request head then takes one read() and no FIONREAD at all). A socket of
// messages always asks: a read shorter than its next message would cut it.
int chunk_request(NetSocket* socket) {
    if (socket->queued_known >= CHUNK_MAXIMUM) return socket->queued_known;
    if (socket->queue_emptied && socket->type == SOCK_STREAM) return 0;
    return ready_bytes(socket->fd);
}

int read_chunk(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word,
               Pulse pulse) {
    *out = DataBlock{};
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (sock_take_pending(event_word)) return IO_WOKEN;
    for (;;) {
        int ready = chunk_request(socket);
        socket->queued_known = 0;
        if (ready < 0) return IO_ERROR;
        int size = std::clamp(ready, 1, CHUNK_MAXIMUM);
        if (ready < 1) size = CHUNK_MINIMUM;
        if (!data_block_alloc(out, size))
            return IO_ERROR; // never 0: that would read as "woken by your bits"
        ssize_t count = read(socket->fd, out->data, size_t(size));
        if (count > 0) {
            if (pulse == Pulse::Yes) activity_led_pulse();
            out->length = int32_t(count);
            // A read that came back short, or took all FIONREAD showed, emptied the queue.
            socket->queue_emptied = count < size || (ready > 0 && count >= ready);
            socket->queued_known = std::max(ready - int(count), 0);
            return int(count);
        }
        int error = errno;
        data_block_release(out);
        *out = DataBlock{};
        if (count == 0) return IO_CLOSED;
        if (error != EINTR && error != EAGAIN) return IO_ERROR;
        int result;
        if (!wait_readable(socket, caller_bits, timeout, event_word, &result)) return result;
        socket->queue_emptied = false; // bytes have come, how many is worth asking
    }
}

// After a wake-up with nothing to read: 0 when the peer has closed, -1 on an error,
// 1 when the socket is simply empty (also for descriptors that are not sockets).
int peek_state(int fd) {
    char byte;
    ssize_t count = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count > 0) return 1;
    if (count == 0) return 0;
    return errno == EAGAIN || errno == EINTR || errno == ENOTSOCK ? 1 : -1;
}

// sendfile() with a socket as its source fails with EINVAL on current kernels; then the
// bytes are peeked, written, and consumed as far as the target took them, which keeps what
// the target did not take in the socket just as sendfile() does.
bool sendfile_works = true;
uint8_t transfer_buffer[SENDFILE_PIECE];

ssize_t socket_to_fd(int target_fd, int socket_fd, size_t count) {
    if (sendfile_works) {
        ssize_t sent = sendfile(target_fd, socket_fd, nullptr, count);
        if (sent >= 0 || errno != EINVAL) return sent;
        sock_sendfile_refused();
    }
    ssize_t peeked = recv(socket_fd, transfer_buffer, count, MSG_PEEK | MSG_DONTWAIT);
    if (peeked <= 0) return peeked;
    ssize_t written = write(target_fd, transfer_buffer, size_t(peeked));
    if (written <= 0) {
        // Nothing reached the target: the peeked bytes stay in the socket for the next try.
        if (written == 0) errno = EAGAIN;
        return -1;
    }
    ssize_t consumed = recv(socket_fd, transfer_buffer, size_t(written), MSG_DONTWAIT);
    return consumed < 0 ? -1 : consumed;
}

ssize_t write_some(NetSocket* socket, const uint8_t* data, size_t length) {
    // Sockets must not raise SIGPIPE; device files are written plainly.
    if (socket->family != 0) return send(socket->fd, data, length, MSG_NOSIGNAL);
    return write(socket->fd, data, length);
}

} // namespace

bool sock_sendfile_from_socket() {
    return sendfile_works;
}

void sock_sendfile_refused() {
    sendfile_works = false;
}

bool sock_take_pending(uint32_t* event_word) {
    if (!event_word) return false;
    *event_word = task_poll_events(*event_word);
    return *event_word != 0;
}

uint32_t sock_wait(int fd, WaitFor direction, uint32_t bits, int32_t timeout) {
    if (direction == WaitFor::Readable)
        set_readfds(&conn_manager, fd);
    else
        set_writefds(&conn_manager, fd);
    uint32_t fired = task_wait(bits, timeout);
    if (direction == WaitFor::Readable)
        clr_readfds(&conn_manager, fd);
    else
        clr_writefds(&conn_manager, fd);
    return fired;
}

int sock_read_chunk(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word) {
    return read_chunk(socket, out, timeout, event_word, Pulse::Yes);
}

int sock_read_block(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word) {
    return read_chunk(socket, out, timeout, event_word, Pulse::No);
}

int sock_read_wait(NetSocket* socket, void* buffer, int size, int32_t timeout,
                   uint32_t* event_word) {
    socket->queued_known = 0;
    socket->queue_emptied = false;
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (sock_take_pending(event_word)) return IO_WOKEN;
    for (;;) {
        int ready = ready_bytes(socket->fd);
        if (ready < 0) return IO_ERROR;
        if (ready > 0) {
            ssize_t count = read(socket->fd, buffer, size_t(std::min(ready, size)));
            if (count > 0) return int(count);
            if (count == 0) return IO_CLOSED;
            if (errno != EINTR && errno != EAGAIN) return IO_ERROR;
        } else {
            // Nothing queued may also mean the peer has gone: the wait would never end.
            int state = peek_state(socket->fd);
            if (state == 0) return IO_CLOSED;
            if (state < 0) return IO_ERROR;
        }
        int result;
        if (!wait_readable(socket, caller_bits, timeout, event_word, &result)) return result;
    }
}

int sock_poll_alive(NetSocket* socket, int32_t timeout) {
    for (;;) {
        char bytes[4];
        ssize_t count = recv(socket->fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
        if (count > 0) return 1;
        if (count == 0 || (errno != EINTR && errno != EAGAIN)) return 0;
        uint32_t fired = sock_wait(socket->fd, WaitFor::Readable, EV_SOCKET_WAIT, timeout);
        if ((fired & (EV_SOCKET_WAIT | EV_TIMEOUT)) != EV_SOCKET) return fired & EV_TIMEOUT ? 1 : 0;
    }
}

bool sock_peer_gone(int fd) {
    pollfd watch{fd, POLLRDHUP, 0};
    return poll(&watch, 1, 0) > 0 &&
           (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int sock_sendfile_to_fd(ConnSocket* socket, int target_fd, int32_t timeout, uint32_t* event_word) {
    socket->queued_known = 0;
    socket->queue_emptied = false;
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (sock_take_pending(event_word)) return IO_WOKEN;
    for (;;) {
        int ready = ready_bytes(socket->fd);
        if (ready < 0) return IO_ERROR;
        if (ready == 0) {
            if (sock_poll_alive(socket, 1) == 0) return IO_CLOSED;
            if (timeout == 0) return IO_WOKEN;
            int32_t idle = int32_t(uint32_t(ticks_now()) - uint32_t(socket->last_activity));
            return idle > timeout ? IO_TIMEOUT : IO_WOKEN;
        }
        ssize_t count =
            socket_to_fd(target_fd, socket->fd, size_t(std::min(ready, SENDFILE_PIECE)));
        if (count > 0) {
            activity_led_pulse();
            socket->last_activity = ticks_now();
            return int(count);
        }
        if (count == 0) return IO_CLOSED;
        if (errno != EINTR && errno != EAGAIN) return IO_ERROR;
        uint32_t fired =
            sock_wait(target_fd, WaitFor::Writable, caller_bits | EV_SOCKET_WRITABLE, timeout);
        if (event_word) {
            *event_word = fired & caller_bits;
            if (*event_word) return IO_WOKEN;
        }
        if ((fired & (EV_SOCKET_WRITABLE | EV_TIMEOUT)) != EV_SOCKET_WRITABLE)
            return fired & EV_TIMEOUT ? IO_TIMEOUT : IO_WOKEN;
    }
}

int sock_write_with(NetSocket* socket, const void* data, int length, WriteMode mode,
                    SendFunction send_function, int32_t timeout, uint32_t* event_word) {
    auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (event_word) *event_word = 0;
    int written = 0;
    while (written < length) {
        ssize_t count = send_function(socket, bytes + written, size_t(length - written));
        if (count > 0) {
            written += int(count);
            continue;
        }
        if (count < 0 && errno != EINTR && errno != EAGAIN) return IO_ERROR;
        if (mode == WriteMode::NoWait) return written;
        uint32_t fired = sock_wait(socket->fd, WaitFor::Writable,
                                   caller_bits | EV_CANCEL | EV_SOCKET_WAIT, timeout);
        if (fired & (caller_bits | EV_CANCEL)) {
            if (event_word) *event_word = fired & caller_bits;
            // The caller decides what a cancel means: leave it pending for it.
            if ((fired & EV_CANCEL) && !(caller_bits & EV_CANCEL))
                task_post(task_current(), EV_CANCEL);
            return IO_WOKEN;
        }
        if ((fired & (EV_SOCKET_WAIT | EV_TIMEOUT)) != EV_SOCKET) {
            if (fired == 0) return written; // outside a task nothing waits
            return wait_result(fired);
        }
    }
    return written;
}

int sock_write_all(NetSocket* socket, const void* data, int length, WriteMode mode, int32_t timeout,
                   uint32_t* event_word) {
    return sock_write_with(socket, data, length, mode, write_some, timeout, event_word);
}

int sock_writev(NetSocket* socket, const iovec* vector, int count) {
    if (socket->family != 0) {
        msghdr message{};
        message.msg_iov = const_cast<iovec*>(vector);
        message.msg_iovlen = size_t(count);
        return int(sendmsg(socket->fd, &message, MSG_NOSIGNAL));
    }
    return int(writev(socket->fd, vector, count));
}

void activity_led_pulse() {
    int fd = gpio_fd();
    if (fd < 0) return;
    uint32_t project = product.hw_project;
    int32_t mask = project == 297 || project == 302 || project == 303 || project == 304 ? 7 : 1;
    board::device_request(fd, board::GPIO_ACTIVITY, &mask);
}
