// What each client of a control socket holds of the socket's send buffer. A datagram the
// socket sends stays charged to its one send buffer until the receiver reads it, whoever the
// receiver is: a client that never reads its replies or events would fill the buffer and
// leave every other client without theirs. So the socket counts, per client, what it sent
// that may still be unread, and a datagram to a client that holds its share unread is not
// sent: that client loses it, nobody else.
//
// A client is the program that sent the request or the ATTACH (its process id, from the
// kernel's credentials of the datagram); one of unknown process counts alone by its address.
// The daemon's own print server is counted but never refused: its tasks read what it asked
// for, and the socket itself bounds it. Reads are learned from the kernel's socket
// diagnostics of the daemon's network namespace: a client seen with nothing queued, or gone,
// holds nothing; one still holding datagrams holds those from the one at the head of its
// queue on. A client in another namespace is not seen: those out of view hold together what
// the socket has unsent less what those in view are counted for.
#pragma once

#include "wifi/supplicant/ctrl/ctrl_iface.h"

#include <sys/types.h>

// A client may hold an eighth of the send buffer unread; clients that hold more than a few
// datagrams (a sixty-fourth) get more only while all clients together hold less than half
// of it, so that the other half stays for clients that read what they get.
constexpr unsigned int CTRL_CLIENT_SHARE_SHIFT = 3;
constexpr unsigned int CTRL_FEW_DATAGRAMS_SHIFT = 6;
constexpr unsigned int CTRL_HOLDERS_SHARE_SHIFT = 1;
// The kernel's view is read at most this often (microseconds) for clients whose datagrams
// were all in the last view.
constexpr int64_t CTRL_PEERS_REFRESH_USEC = 20000;
// Client addresses counted at once at the most.
constexpr size_t CTRL_PEERS_MAX = 512;

// Forgets every client of the socket.
void ctrl_peers_clear(CtrlSocket* socket);

// Sends one datagram (message names the address) for the client of process pid without
// blocking: what sendmsg() returns, or -1 with errno EAGAIN when the client holds its share
// unread (nothing is sent then).
ssize_t ctrl_send_counted(CtrlSocket* socket, msghdr* message, pid_t pid);

// True when more than half of the send buffer is unread by receivers that still get
// datagrams: what clients that hold something have not read does not count, as they get
// nothing more while half the buffer is unsent.
bool ctrl_socket_congested(CtrlSocket* socket);

// The unread bytes the socket counts for the client of the address and process, after a
// look at the kernel's view (tests).
size_t ctrl_peer_unread(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length,
                        pid_t pid);

// One queue the kernel's diagnostics show: the socket's name (its address without the
// family) and the length of the datagram at its head (0: empty).
struct CtrlPeerQueue {
    const char* name;
    size_t name_length;
    size_t head_length;
};

// Takes what the kernel shows of the clients' queues (every UNIX socket of the namespace,
// through the callback), and what the socket has unsent. -1 when the diagnostics cannot be
// read.
int ctrl_peers_read_queues(void (*seen)(const CtrlPeerQueue& queue, void* context), void* context);
