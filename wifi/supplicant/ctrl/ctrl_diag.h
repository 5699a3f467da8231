// The kernel's UNIX socket diagnostics (NETLINK_SOCK_DIAG), as the control sockets use them:
// one socket looked up by its inode, without a dump of the namespace's sockets. The
// diagnostics show the sockets of the network namespace they are asked in: the daemon's
// own, or that of another process, entered by a short-lived thread of its own so that the
// caller never leaves its namespace.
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

// The diagnostics socket of the caller's network namespace (made once); -1 when none can be
// made.
int ctrl_diag_own();

// The diagnostics socket of the network namespace of process pid, kept for a few
// namespaces; -1 when that is the caller's own namespace or it cannot be entered (no such
// process, no right to enter).
int ctrl_diag_of_process(pid_t pid);
