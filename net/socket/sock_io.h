// Blocking transfers on socket objects, in the form cooperative tasks need: a call that
// would block puts the descriptor into the connection manager's set, waits for task
// events, takes it out again and retries.
//
// Results shared by every reader and writer of the network code:
//   > 0  bytes transferred
//     0  woken by one of the caller's event bits (the caller's event word then holds the
//        bits that fired); also "nothing transferred" where a call says so
//    -2  timeout
//    -3  peer closed
//    -4  error (also memory exhausted)
//    -6  netlink error message or callback failure (netlink sockets only)
//
// An event word, where a call takes one, holds the caller's bits on entry and the bits
// that fired on return. Timeouts are in ticks; 0 waits without limit. Outside a task
// nothing waits, so a call that would block returns 0.
#pragma once

#include "core/data_block.h"
#include "net/socket/net_socket.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>

constexpr int IO_WOKEN = 0;
constexpr int IO_TIMEOUT = -2;
constexpr int IO_CLOSED = -3;
constexpr int IO_ERROR = -4;
constexpr int IO_NETLINK = -6;

// Reads what the socket has ready (2048 to 16384 bytes) into a new heap block, waiting
// until something arrives. The block is the caller's to release; every non-positive
// result leaves it empty. Pulses the activity LED.
int sock_read_chunk(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word);

// sock_read_chunk without the activity pulse.
int sock_read_block(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word);

// Reads what the socket has ready, at most size bytes, into the caller's buffer, waiting
// while nothing is there.
int sock_read_wait(NetSocket* socket, void* buffer, int size, int32_t timeout,
                   uint32_t* event_word);

// Waits until data can be peeked or the timeout passes: 1 = data there or timeout,
// 0 = peer closed or error.
int sock_poll_alive(NetSocket* socket, int32_t timeout);

// True when the connection's peer has closed it (also its sending half only) or reset it,
// even while what it sent before still waits to be read. Does not wait.
bool sock_peer_gone(int fd);

// Moves at most 32768 bytes that the socket has ready into the target descriptor. With
// nothing ready: -3 when the peer is gone, else 0, or -2 once more than timeout ticks have
// passed since the connection's last activity. A full target is waited for (its socket
// object's callback posts EV_SOCKET_WRITABLE) at most timeout ticks.
int sock_sendfile_to_fd(ConnSocket* socket, int target_fd, int32_t timeout, uint32_t* event_word);

// Writes all length bytes, waiting while the descriptor is full (at most timeout ticks per
// wait): the bytes written, -4 on an error, -3 or -2 when the wait ends so, or 0 when
// EV_CANCEL or one of the caller's bits ended the wait (EV_CANCEL stays pending for the
// caller). With WriteMode::NoWait, or outside a task, the first attempt decides: the bytes
// written so far, possibly 0.
enum class WriteMode { Wait, NoWait };
int sock_write_all(NetSocket* socket, const void* data, int length, WriteMode mode,
                   int32_t timeout = 0, uint32_t* event_word = nullptr);
inline int sock_write_wait(NetSocket* socket, const void* data, int length, WriteMode mode,
                           int32_t timeout = 0, uint32_t* event_word = nullptr) {
    return sock_write_all(socket, data, length, mode, timeout, event_word);
}

// The write loop of sock_write_all over another way of sending (sendto(), a packet
// socket's address): send_function returns what write() would.
using SendFunction = ssize_t (*)(NetSocket* socket, const uint8_t* data, size_t length);
int sock_write_with(NetSocket* socket, const void* data, int length, WriteMode mode,
                    SendFunction send_function, int32_t timeout = 0,
                    uint32_t* event_word = nullptr);

// Whether sendfile() may take a socket as its source: true until a call fails with EINVAL,
// as it then does for every socket of this kernel.
bool sock_sendfile_from_socket();
void sock_sendfile_refused();

// One writev() on the descriptor; its result as it stands (-1 with errno on failure).
int sock_writev(NetSocket* socket, const iovec* vector, int count);

// Pulses the network activity LED (after each received chunk or datagram).
void activity_led_pulse();

// Adds the descriptor to the manager's read (or write) set, waits for bits with the
// timeout, and takes it out again. Returns the bits that fired.
enum class WaitFor { Readable, Writable };
uint32_t sock_wait(int fd, WaitFor direction, uint32_t bits, int32_t timeout);

// Step one of every blocking call: takes the caller's bits that are already pending into
// the event word. True when any were (the call then returns 0).
bool sock_take_pending(uint32_t* event_word);
