// The control-interface transport: the per-interface and global UNIX datagram sockets over
// which the supplicant is driven and watched, the request and reply exchange, the attached
// event monitors, and the delivery of events to them with a hold-back queue while a socket
// is congested.
//
// The meaning of a request belongs to the dispatcher passed in at open. Socket paths are
// device paths ("/var/wifi", "/var/wpactrl"), resolved under the board root; the resolved
// path of a socket must fit 107 bytes.
#pragma once

#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>

struct CtrlDiagSpace;
struct SuppGlobal;
struct SuppIface;

// Requests longer than this are answered "FAIL\n" and not run.
constexpr size_t CTRL_REQUEST_MAX = 4095;

// Held-back events beyond this many throttled events in a row are dropped, oldest first.
constexpr unsigned int CTRL_THROTTLE_LIMIT = 2000;

// A dispatcher takes the NUL-terminated request and returns a heap reply of *reply_length
// bytes (the transport wipes those bytes and frees it, so a dispatcher wipes any rest of its
// buffer); or nullptr with *reply_length 1 (the transport answers "FAIL\n"), 2 ("OK\n") or
// anything else (no answer).
using CtrlIfaceDispatcher = char* (*)(SuppIface* iface, char* request, size_t* reply_length);
using CtrlGlobalDispatcher = char* (*)(SuppGlobal* global, char* request, size_t* reply_length);

// One attached client: it receives events of at least its level.
struct CtrlMonitor {
    CtrlMonitor* next;
    CtrlMonitor* prev;
    sockaddr_storage address; // the sender address of its ATTACH
    socklen_t address_length;
    int level; // 3 when attached
    int failed_sends;
    pid_t pid; // the process that sent the ATTACH, 0 when not known (ctrl_peers.h)
};

// A client socket that datagrams went to which it may not have read yet (ctrl_peers.h): the
// one its address leads to, or one it led to before another was bound there.
constexpr int CTRL_PEER_DATAGRAMS = 64;
enum class CtrlPeerPlace : char { Unknown, Own, Other, Unseen };
struct CtrlPeer {
    CtrlPeer* next;
    CtrlPeer* prev;
    sockaddr_storage address;
    socklen_t address_length;
    pid_t pid;   // the process that last sent from it, 0 when not known
    size_t held; // the send buffer's charge for what it may not have read
    // The datagrams sent to it since it was last seen with nothing unread, oldest first (a
    // ring; the oldest leave it beyond its size but stay in held).
    struct Sent {
        uint32_t length;
        uint32_t charge;
    } sent[CTRL_PEER_DATAGRAMS];
    int first;
    int count;
    size_t untracked;     // the charge of those that left the ring (in held too)
    OsTime read_at;       // when it was last seen reading (zero: never)
    OsTime backlog_at;    // when it was last sent a datagram while it held nothing
    OsTime looked;        // when its queue was last looked at (zero: never)
    uint32_t head;        // the length at the head of its queue then
    uint32_t inode;       // its socket's inode, 0 until found
    CtrlPeerPlace place;  // the network namespace whose diagnostics show it
    CtrlDiagSpace* space; // the namespace of its process when that is another one, held
    bool former;          // its address leads to another socket now: it is sent nothing more
};

// One held-back event; the text follows the record in the same block.
struct CtrlPendingEvent {
    CtrlPendingEvent* next;
    CtrlPendingEvent* prev;
    SuppIface* iface; // the producing interface
    int level;
    EventKind kind;
    char* text;
    size_t length;
};

struct CtrlSocket {
    SuppIface* iface;                 // owner of an interface socket
    SuppGlobal* global;               // owner of the global socket
    int fd;                           // -1 while no socket is open
    DlList<CtrlMonitor> monitors;     // newest first
    DlList<CtrlPendingEvent> pending; // oldest first
    unsigned int throttle_count;      // events queued since one was sent at once
    CtrlIfaceDispatcher iface_dispatcher;
    CtrlGlobalDispatcher global_dispatcher;
    char* path;             // the bound file's resolved path, or nullptr
    char* directory;        // the resolved directory of an interface socket, or nullptr
    DlList<CtrlPeer> peers; // clients that may hold datagrams unread
    bool counted;           // clients are counted apart: the kernel's diagnostics answer
};

// A new interface socket for the interface's control-interface setting (none: a record
// without a socket). nullptr when the socket cannot be made.
CtrlSocket* ctrl_iface_open(SuppIface* iface, CtrlIfaceDispatcher dispatcher);

// Unregisters and closes the socket (after a 100 ms pause when monitors are attached, so
// that they can read what was sent), removes its file and, when empty, its directory; drops
// its monitors and held-back events and those of the interface in the global queue; frees
// the record.
void ctrl_iface_close(CtrlSocket* socket);

// A new global socket for the global's control path (none: a record without a socket), with
// ctrl_event_sink installed. nullptr when the socket cannot be made.
CtrlSocket* ctrl_global_open(SuppGlobal* global, CtrlGlobalDispatcher dispatcher);

// Unregisters, closes and removes the global socket; frees its monitors, its held-back
// events and the record.
void ctrl_global_close(CtrlSocket* socket);

// The event sink: delivers or holds back one event for the interface's and the global
// monitors.
void ctrl_event_sink(SuppIface* iface, int level, EventKind kind, const char* text, size_t length);

// The read handlers registered with the event loop: one request per call.
void ctrl_iface_receive(int sock, void* iface, void* socket);
void ctrl_global_receive(int sock, void* global, void* socket);
