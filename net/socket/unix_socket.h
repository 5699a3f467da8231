// UNIX datagram sockets, and the print server's client side of the wireless supplicant's
// control interface.
//
// Paths are device paths ("/var/..."), placed under the board root on the simulated
// board. The whole path, board root included, must fit: at most 107 bytes to bind and 105
// to connect; longer ones are refused with a message.
#pragma once

#include "net/socket/net_socket.h"

constexpr size_t UNIX_BIND_PATH_MAX = 107;
constexpr size_t UNIX_CONNECT_PATH_MAX = 105;

// Creates a non-blocking AF_UNIX datagram socket and binds it to the path, or, for nullptr, to
// "/var/unixsock_<pid>-<n>" with the next value of the process-wide counter. A stale socket
// file in the way is unlinked and the bind tried once more. 1, or 0 with the descriptor
// closed.
int unix_socket_bind(NetSocket* socket, const char* path);

// Connects to the path (the remote address becomes it). 1 or 0.
int unix_socket_connect(NetSocket* socket, const char* path);

// A client socket connected to "/var/wifi/<interface>", registered with the current task as
// owner; tries 15 times, 50 ticks apart, while the supplicant starts. nullptr on failure.
NetSocket* control_socket_open(const char* interface);

// Waits, a tick at a time and for at most the 50 ticks between two of control_socket_open's
// tries, until "/var/wifi/<interface>" is there: the supplicant thread binds it a moment
// after it starts, and a first try before then would cost the whole wait to the next one.
void control_socket_wait(const char* interface);

// Closes, unregisters and frees a control socket and removes its bound file; nothing for
// nullptr.
void control_socket_close(NetSocket* socket);
