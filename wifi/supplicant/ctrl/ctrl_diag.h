// The kernel's UNIX socket diagnostics (NETLINK_SOCK_DIAG), as the control sockets use them:
// one socket looked up by its inode, without a dump of the namespace's sockets. The
// diagnostics show the sockets of the network namespace they are asked in: the daemon's
// own, or that of another process, entered once by a short-lived thread of its own (so that
// the caller never leaves its namespace) and kept while clients of it are counted. A kernel
// may be built without them; whether they answer is asked once, at the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// What the diagnostics show of one socket.
struct CtrlDiagSocket {
    uint32_t head;      // the length of the datagram at the head of its receive queue, 0: none
    uint32_t peer;      // the inode of the socket it is connected to, 0: none
    uint32_t vfs_inode; // the inode of its socket file, 0: none (abstract or unnamed)
};

// Looks up the socket of the inode through a diagnostics socket. 0, or -1 when that
// namespace holds no such socket (errno ENOENT) or the diagnostics fail.
int ctrl_diag_lookup(int diag, uint32_t inode, CtrlDiagSocket* found);

// Calls found(name, name length, inode, context) for each socket a diagnostics socket shows
// connected to the socket of inode `to` (its name is its address without the family): a dump
// of the connected sockets, the one look that is not by inode, as a client connected to the
// control socket takes no probe. 0, or -1 when the diagnostics fail.
int ctrl_diag_connected_to(int diag, uint32_t to,
                           void (*found)(const char* name, size_t name_length, uint32_t inode,
                                         void* context),
                           void* context);

// Makes a diagnostics socket in the calling thread's network namespace: -1 when it cannot.
using CtrlDiagMaker = int (*)();
// Replaces the maker (nullptr: the kernel's), as a kernel without the diagnostics is stood in
// for, before any control socket opens; the socket of the caller's namespace is made anew.
void ctrl_diag_set_maker(CtrlDiagMaker maker);

// The diagnostics socket of the caller's network namespace (made once); -1 when none can be
// made.
int ctrl_diag_own();

// True when the diagnostics answer: they find the socket of the descriptor.
bool ctrl_diag_answers(int fd);

// The diagnostics of another network namespace, held by the clients counted there.
struct CtrlDiagSpace;

// The namespace of process pid, held once more: its diagnostics socket is made the first
// time (by entering the namespace) and kept until the last holder lets go. nullptr when that
// is the caller's own namespace or it cannot be entered (no such process, no right to enter).
CtrlDiagSpace* ctrl_diag_hold(pid_t pid);
void ctrl_diag_release(CtrlDiagSpace* space);

// The diagnostics socket of a held namespace; -1 for nullptr.
int ctrl_diag_socket_of(const CtrlDiagSpace* space);

// How many times a namespace was entered to make its diagnostics socket (tests).
unsigned int ctrl_diag_entries();
