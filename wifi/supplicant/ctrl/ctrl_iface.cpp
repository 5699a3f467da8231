// The control sockets' records, the request and reply exchange, and the monitor list.
#include "wifi/supplicant/ctrl/ctrl_iface.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/supplicant/ctrl/ctrl_internal.h"
#include "wifi/supplicant/ctrl/ctrl_peers.h"
#include "wifi/supplicant/supp_context.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char REPLY_OK[] = "OK\n";
constexpr char REPLY_FAIL[] = "FAIL\n";

// Zeroed memory gives empty lists and null pointers, but 0 is a valid descriptor, so fd is set to
// -1, the value that the "fd >= 0" tests take as not open.
CtrlSocket* socket_new() {
    auto* socket = static_cast<CtrlSocket*>(calloc(1, sizeof(CtrlSocket)));
    if (socket) socket->fd = -1;
    return socket;
}

// Releases the lists, both paths and the record. It does not close fd; the two close functions do
// that before they come here.
void socket_free(CtrlSocket* socket) {
    ctrl_socket_clear(socket);
    free(socket->path);
    free(socket->directory);
    free(socket);
}

// The monitor address comparison: same length, both AF_UNIX, same bytes after the family.
bool same_address(const CtrlMonitor& monitor, const sockaddr_storage* address, socklen_t length) {
    // Only the bytes behind the family field are compared, and the family is checked on its own.
    constexpr size_t FAMILY = offsetof(sockaddr_un, sun_path);
    // The lower bound keeps the unsigned subtraction length - FAMILY below from wrapping to a huge
    // count.
    if (monitor.address_length != length || length < FAMILY) return false;
    if (monitor.address.ss_family != AF_UNIX || address->ss_family != AF_UNIX) return false;
    // A byte comparison and not strcmp, because an abstract socket address starts with a NUL and
    // may hold more of them.
    return memcmp(reinterpret_cast<const char*>(&monitor.address) + FAMILY,
                  reinterpret_cast<const char*>(address) + FAMILY, length - FAMILY) == 0;
}

// Searches from the head, where new monitors are put, so of two records with the same address the
// newer one is found.
CtrlMonitor* find_monitor(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length) {
    for (CtrlMonitor* monitor = socket->monitors.head; monitor; monitor = monitor->next)
        if (same_address(*monitor, address, length)) return monitor;
    return nullptr;
}

// One received request: its text (NUL-terminated in a 4096-byte buffer), its sender and the
// sender's process (0 when the kernel gave none). A datagram over CTRL_REQUEST_MAX bytes is
// marked too long rather than cut, so that a cut value is never stored.
struct Request {
    char text[CTRL_REQUEST_MAX + 1];
    sockaddr_storage from;
    socklen_t from_length;
    pid_t pid;
    bool too_long;
};

// Fills the request from one datagram; false means that nothing was received and nothing is to be
// answered.
bool receive_request(int sock, Request* request) {
    // One byte less than the buffer, which leaves room for the closing NUL.
    iovec part{request->text, CTRL_REQUEST_MAX};
    // Aligned because the CMSG macros read cmsghdr records straight from this buffer.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_name = &request->from;
    message.msg_namelen = sizeof request->from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // With MSG_TRUNC the call returns the full size of the datagram even when it was cut to fit. A
    // datagram of 5000 bytes gives 5000 here, which is how an overlong request is recognized.
    ssize_t length = recvmsg(sock, &message, MSG_TRUNC);
    if (length < 0) return false;
    request->from_length = message.msg_namelen;
    // The kernel can report an address length larger than the space it was given. The limit
    // matters later, when ctrl_monitor_attach copies that many bytes.
    if (request->from_length > sizeof request->from) request->from_length = sizeof request->from;
    request->pid = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
            header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials;
            memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            request->pid = credentials.pid;
        }
    request->too_long = size_t(length) > CTRL_REQUEST_MAX;
    // An overlong request becomes an empty string; its first bytes stay in the buffer until
    // serve_request wipes it.
    request->text[request->too_long ? 0 : length] = '\0';
    return true;
}

// Sends the reply, counted for its client socket; true when it went out.
bool send_reply(CtrlSocket* socket, const Request& request, const char* reply, size_t length) {
    iovec part{const_cast<char*>(reply), length};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_storage*>(&request.from);
    message.msg_namelen = request.from_length;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    return ctrl_send_counted(socket, &message, request.pid) >= 0;
}

// Runs a dispatcher result through the contract and sends it. True when a reply went out.
// A dispatcher's buffer is freed here.
bool answer_dispatched(CtrlSocket* socket, const Request& request, char* reply,
                       size_t reply_length) {
    // A buffer is sent as it is. Without one, length 1 means FAIL and 2 means OK, and with another
    // length nothing is sent.
    bool sent = false;
    if (reply) {
        sent = send_reply(socket, request, reply, reply_length);
        // Replies carry pass phrases, PSKs and PINs.
        os_free_wiped(reply, reply_length);
    } else if (reply_length == 1) {
        sent = send_reply(socket, request, REPLY_FAIL, strlen(REPLY_FAIL));
    } else if (reply_length == 2) {
        sent = send_reply(socket, request, REPLY_OK, strlen(REPLY_OK));
    }
    return sent;
}

const char* ok_or_fail(int result) {
    return result == 0 ? REPLY_OK : REPLY_FAIL;
}

} // namespace

// The length must not exceed sizeof(sockaddr_storage), which receive_request ensures. The pid is
// kept because each event sent to this monitor is counted for that process.
int ctrl_monitor_attach(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length,
                        pid_t pid) {
    auto* monitor = static_cast<CtrlMonitor*>(calloc(1, sizeof(CtrlMonitor)));
    if (!monitor) return -1;
    memcpy(&monitor->address, address, length);
    monitor->address_length = length;
    // The starting level; a LEVEL request changes it later.
    monitor->level = MSG_INFO;
    monitor->pid = pid;
    socket->monitors.push_front(monitor);
    return 0;
}

int ctrl_monitor_detach(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length) {
    CtrlMonitor* monitor = find_monitor(socket, address, length);
    if (!monitor) return -1;
    socket->monitors.unlink(monitor);
    free(monitor);
    return 0;
}

int ctrl_monitor_level(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length,
                       const char* text) {
    CtrlMonitor* monitor = find_monitor(socket, address, length);
    if (!monitor) return -1;
    // Events of this level and above are sent, so "LEVEL 3" lets 3, 4 and 5 through. Text that is
    // not a number gives 0.
    monitor->level = atoi(text);
    return 0;
}

// Empties the record but leaves it allocated, with its descriptor and paths untouched. Events are
// wiped over the record plus the text length, since queue_event puts the text right behind the
// record in one allocation.
void ctrl_socket_clear(CtrlSocket* socket) {
    ctrl_peers_clear(socket);
    while (CtrlMonitor* monitor = socket->monitors.pop_front())
        free(monitor);
    while (CtrlPendingEvent* event = socket->pending.pop_front())
        os_free_wiped(event, sizeof(CtrlPendingEvent) + event->length);
}

// Needed before an interface goes away: waiting events hold a pointer to it, and flush_queue would
// read its name through that pointer.
void ctrl_drop_events_of(CtrlSocket* socket, const SuppIface* iface) {
    for (CtrlPendingEvent* event = socket->pending.head; event;) {
        // Read before the event can be freed.
        CtrlPendingEvent* next = event->next;
        if (event->iface == iface) {
            socket->pending.unlink(event);
            os_free_wiped(event, sizeof(CtrlPendingEvent) + event->length);
        }
        event = next;
    }
}

// Without a ctrl_interface setting the record is still returned, with fd at -1. Null means that
// memory ran out or that binding failed.
CtrlSocket* ctrl_iface_open(SuppIface* iface, CtrlIfaceDispatcher dispatcher) {
    CtrlSocket* socket = socket_new();
    if (!socket) return nullptr;
    socket->iface = iface;
    socket->iface_dispatcher = dispatcher;
    if (iface->conf && iface->conf->ctrl_interface) {
        if (ctrl_iface_bind(socket) < 0) {
            socket_free(socket);
            return nullptr;
        }
        ctrl_peers_start(socket);
    }
    return socket;
}

// Stops the reading, closes the socket and removes its file, then drops everything that still
// refers to the interface. Null is accepted.
void ctrl_iface_close(CtrlSocket* socket) {
    if (!socket) return;
    SuppIface* iface = socket->iface;
    if (socket->fd >= 0) {
        // Taken out of the event loop before the close, since the descriptor number could be given
        // to another file afterwards.
        eloop_drop_read_sock(socket->fd);
        if (!socket->monitors.empty()) os_pause(0, 100000);
        close(socket->fd);
        socket->fd = -1;
        // Closing a Unix socket leaves its file in place, so it is removed here, and before the
        // directory, which rmdir takes only when empty.
        if (socket->path) unlink(socket->path);
        // A directory that still holds other files stays.
        if (socket->directory) rmdir(socket->directory);
    }
    ctrl_socket_clear(socket);
    // Events of this interface may also wait in the global socket's queue, and the flush timer
    // carries the interface as its context. Both would otherwise use it after it is gone.
    if (iface->global && iface->global->ctrl_iface)
        ctrl_drop_events_of(iface->global->ctrl_iface, iface);
    eloop_remove_timeouts(ctrl_flush_pending, iface, nullptr);
    socket_free(socket);
}

CtrlSocket* ctrl_global_open(SuppGlobal* global, CtrlGlobalDispatcher dispatcher) {
    CtrlSocket* socket = socket_new();
    if (!socket) return nullptr;
    socket->global = global;
    socket->global_dispatcher = dispatcher;
    if (global->ctrl_path) {
        if (ctrl_global_bind(socket) < 0) {
            socket_free(socket);
            return nullptr;
        }
        ctrl_peers_start(socket);
        // This sink feeds the interface sockets as well as the global one.
        event_msg_set_sink(ctrl_event_sink);
    }
    return socket;
}

// Frees the record, so global->ctrl_iface must not be used afterwards; ctrl_event_sink and
// ctrl_flush_pending both read it.
void ctrl_global_close(CtrlSocket* socket) {
    if (!socket) return;
    if (socket->fd >= 0) {
        eloop_drop_read_sock(socket->fd);
        close(socket->fd);
        socket->fd = -1;
        if (socket->path) unlink(socket->path);
    }
    socket_free(socket);
}

namespace {

// One request on either socket. The interface socket alone knows LEVEL, takes back a monitor
// whose ATTACH reply could not be sent, and tells the EAPOL machine about new monitors.
void serve_request(int sock, CtrlSocket* socket) {
    // ctrl_iface_open sets iface and ctrl_global_open does not, so this tells the two kinds of
    // socket apart.
    bool on_interface = socket->iface != nullptr;
    Request request;
    if (!receive_request(sock, &request)) return;
    const sockaddr_storage* from = &request.from;
    if (request.too_long) {
        send_reply(socket, request, REPLY_FAIL, strlen(REPLY_FAIL));
    } else if (strcmp(request.text, "ATTACH") == 0) {
        int attached = ctrl_monitor_attach(socket, from, request.from_length, request.pid);
        const char* reply = ok_or_fail(attached);
        bool sent = send_reply(socket, request, reply, strlen(reply));
        // The search starts at the head, where the attach has just put its record, so this removes
        // that record and not an older one with the same address.
        if (on_interface && attached == 0 && !sent)
            ctrl_monitor_detach(socket, from, request.from_length);
        if (on_interface && attached == 0 && sent)
            eapolsupp_on_monitor_attach(socket->iface->eapol);
    } else if (strcmp(request.text, "DETACH") == 0) {
        const char* reply = ok_or_fail(ctrl_monitor_detach(socket, from, request.from_length));
        send_reply(socket, request, reply, strlen(reply));
    } else if (on_interface && strncmp(request.text, "LEVEL ", 6) == 0) {
        const char* reply =
            ok_or_fail(ctrl_monitor_level(socket, from, request.from_length, request.text + 6));
        send_reply(socket, request, reply, strlen(reply));
    } else {
        // Length 1 with no buffer reads as FAIL, which is the answer when no dispatcher is set.
        size_t reply_length = 1;
        char* reply = nullptr;
        if (on_interface && socket->iface_dispatcher)
            reply = socket->iface_dispatcher(socket->iface, request.text, &reply_length);
        else if (!on_interface && socket->global_dispatcher)
            reply = socket->global_dispatcher(socket->global, request.text, &reply_length);
        // A request can carry pass phrases, so it is wiped as soon as the dispatcher is done;
        // sending needs only the address and the pid.
        os_wipe(request.text, sizeof request.text);
        answer_dispatched(socket, request, reply, reply_length);
    }
    // Covers the other branches too, including the start of an overlong datagram that is still in
    // the buffer.
    os_wipe(request.text, sizeof request.text);
}

} // namespace

// Called by the event loop when the socket can be read; the last argument is the CtrlSocket.
void ctrl_iface_receive(int sock, void*, void* socket) {
    serve_request(sock, static_cast<CtrlSocket*>(socket));
}

void ctrl_global_receive(int sock, void*, void* socket) {
    serve_request(sock, static_cast<CtrlSocket*>(socket));
}
