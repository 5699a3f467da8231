// What each client socket of a control socket holds of the socket's send buffer. A datagram
// the socket sends stays charged to its one send buffer until the receiver reads it, whoever
// the receiver is: a client that never reads its replies or events would fill the buffer and
// leave every other client without theirs. So the socket counts, per client socket, what it
// sent that the client may not have read, and sends the client of an address more only while
// the sockets of that address hold less than its allowance; beyond it the client loses what
// it is sent, and nobody else does. A socket whose file was removed and another bound in its
// place stays counted, and holds its address's allowance, until it has read or is closed.
//
// What a client read is learned from the kernel: the UNIX socket diagnostics show the head of
// its socket's receive queue (ctrl_peer_view.h). A client that holds nothing is always sent
// its datagram; one seen reading lately (its queue empty, or its head moved on), or seen
// reading once and holding nothing sent before that time, may be far behind, as after a burst
// of events; any other gets only a few datagrams more. Nothing a
// client claims earns it more: the process its credentials name only says where to look for
// its socket.
//
// Should the buffer fill all the same (a great many clients holding a little each), the
// socket is made anew with a fresh buffer, as after an ENOBUFS or EAGAIN of its own.
//
// A kernel built without the UNIX socket diagnostics shows nothing of the clients' reads:
// there every client is served alike, and a socket is congested while more than half its
// buffer is unsent.
#pragma once

#include "wifi/supplicant/ctrl/ctrl_iface.h"

#include <sys/types.h>

// Any client may hold this much unread.
constexpr size_t CTRL_PEER_FEW = 4096;
// A reader may hold an eighth of the send buffer, and no less than this.
constexpr unsigned int CTRL_PEER_SHARE_SHIFT = 3;
constexpr size_t CTRL_PEER_SHARE_MIN = 65536;
// A client seen reading this recently (microseconds) is a reader; so is one seen reading once
// whose unread datagrams began this recently.
constexpr int64_t CTRL_PEER_READ_USEC = 3000000;
// A reader's queue is looked at no more often than this (microseconds), another's no more
// often than the second.
constexpr int64_t CTRL_PEER_LOOK_USEC = 1000;
constexpr int64_t CTRL_PEER_IDLE_LOOK_USEC = 100000;
// Client sockets counted at once at the most.
constexpr size_t CTRL_PEERS_MAX = 512;
// The send buffer a control socket asks for: the kernel makes it twice this.
constexpr int CTRL_SEND_BUFFER = 1 << 20;

// Learns whether the kernel's diagnostics answer, so that the clients of the socket can be
// counted apart; says once on the console when they do not.
void ctrl_peers_start(CtrlSocket* socket);

// Forgets every client of the socket.
void ctrl_peers_clear(CtrlSocket* socket);

// Sends one datagram (message names the address) to a client of process pid (0 when not
// known) without blocking: what sendmsg() returns, or -1 with errno EAGAIN when the client
// holds its allowance unread (nothing is sent then). When the socket's own buffer is full,
// the socket is made anew and the datagram sent once more there.
ssize_t ctrl_send_counted(CtrlSocket* socket, msghdr* message, pid_t pid);

// True when readers hold more than half of the send buffer unread (each counted up to its
// allowance): events then wait until they have read. What clients that do not read hold
// keeps nobody waiting. Without the diagnostics: when more than half of it is unsent.
bool ctrl_socket_congested(CtrlSocket* socket);

// The unread bytes the socket counts for the sockets of the address, after a look at the one
// it leads to (tests).
size_t ctrl_peer_unread(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length);
