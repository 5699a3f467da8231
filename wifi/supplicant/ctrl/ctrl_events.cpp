// Delivering events to the monitors of the control sockets, with the hold-back queue that
// keeps a congested socket from blocking the supplicant.
#include "wifi/supplicant/ctrl/ctrl_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/ctrl/ctrl_peers.h"
#include "wifi/supplicant/supp_context.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>

namespace {

constexpr int MONITOR_FAILURE_LIMIT = 10;
constexpr unsigned int FLUSH_RETRY_MICROSECONDS = 20000;

// Sends one event to every monitor of the socket whose level it reaches. A send that fails
// counts against the monitor (a full receiver, ENOBUFS or EAGAIN, and a client that holds
// its allowance of the send buffer unread, too); a monitor whose sends failed more than ten
// times in a row, or whose socket is gone or refuses the socket (EPERM: connected to the
// socket before it was made anew), is detached. A full send buffer makes the socket anew
// within the send (ctrl_peers.h); should that fail, the event goes no further.
void send_event(CtrlSocket* socket, const char* ifname, int level, const char* text,
                size_t length) {
    char level_text[10];
    int level_length = snprintf(level_text, sizeof level_text, "<%d>", level);
    if (level_length < 0 || size_t(level_length) >= sizeof level_text) return;
    iovec parts[5];
    int count = 0;
    if (ifname) {
        parts[count++] = {const_cast<char*>("IFNAME="), 7};
        parts[count++] = {const_cast<char*>(ifname), strlen(ifname)};
        parts[count++] = {const_cast<char*>(" "), 1};
    }
    parts[count++] = {level_text, size_t(level_length)};
    parts[count++] = {const_cast<char*>(text), length};
    for (CtrlMonitor* monitor = socket->monitors.head; monitor;) {
        CtrlMonitor* next = monitor->next;
        if (level >= monitor->level) {
            msghdr message{};
            message.msg_name = &monitor->address;
            message.msg_namelen = monitor->address_length;
            message.msg_iov = parts;
            message.msg_iovlen = size_t(count);
            if (ctrl_send_counted(socket, &message, monitor->pid) >= 0) {
                monitor->failed_sends = 0;
            } else {
                int error = errno;
                if (socket->fd < 0) return;
                monitor->failed_sends++;
                if (monitor->failed_sends > MONITOR_FAILURE_LIMIT || error == ENOENT ||
                    error == EPERM) {
                    socket->monitors.unlink(monitor);
                    free(monitor);
                }
            }
        }
        monitor = next;
    }
}

void queue_event(CtrlSocket* socket, SuppIface* iface, int level, EventKind kind, const char* text,
                 size_t length) {
    auto* event = static_cast<CtrlPendingEvent*>(malloc(sizeof(CtrlPendingEvent) + length));
    if (!event) return;
    event->iface = iface;
    event->level = level;
    event->kind = kind;
    event->text = reinterpret_cast<char*>(event + 1);
    event->length = length;
    memcpy(event->text, text, length);
    socket->pending.push_back(event);
    eloop_remove_timeouts(ctrl_flush_pending, iface, nullptr);
    eloop_add_timeout(0, 0, ctrl_flush_pending, iface, nullptr);
}

void free_event(CtrlPendingEvent* event) {
    os_free_wiped(event, sizeof(CtrlPendingEvent) + event->length);
}

// Sends now, or holds the event back while events wait or the socket is congested.
void deliver(CtrlSocket* socket, SuppIface* iface, const char* prefix_ifname, int level,
             EventKind kind, const char* text, size_t length) {
    if (!socket->pending.empty() || ctrl_socket_congested(socket)) {
        socket->throttle_count++;
        if (socket->throttle_count >= CTRL_THROTTLE_LIMIT) {
            if (CtrlPendingEvent* oldest = socket->pending.pop_front()) free_event(oldest);
        }
        queue_event(socket, iface, level, kind, text, length);
        return;
    }
    socket->throttle_count = 0;
    if (socket->fd >= 0 && !socket->monitors.empty())
        send_event(socket, prefix_ifname, level, text, length);
}

// Sends the oldest held-back events while the socket takes them; true when some remain.
bool flush_queue(CtrlSocket* socket, bool global) {
    while (!socket->pending.empty() && !ctrl_socket_congested(socket)) {
        CtrlPendingEvent* event = socket->pending.pop_front();
        if (socket->fd >= 0 && !socket->monitors.empty()) {
            const char* prefix = global && event->kind == EventKind::Interface && event->iface
                                     ? event->iface->ifname
                                     : nullptr;
            send_event(socket, prefix, event->level, event->text, event->length);
        }
        free_event(event);
    }
    return !socket->pending.empty() && socket->fd >= 0;
}

} // namespace

void ctrl_event_sink(SuppIface* iface, int level, EventKind kind, const char* text, size_t length) {
    if (!iface) return;
    CtrlSocket* global_socket = iface->global ? iface->global->ctrl_iface : nullptr;
    if (global_socket && kind != EventKind::Local && !global_socket->monitors.empty()) {
        const char* prefix = kind == EventKind::Interface ? iface->ifname : nullptr;
        deliver(global_socket, iface, prefix, level, kind, text, length);
    }
    if (iface->ctrl_iface) deliver(iface->ctrl_iface, iface, nullptr, level, kind, text, length);
}

void ctrl_flush_pending(void* iface_context, void*) {
    auto* iface = static_cast<SuppIface*>(iface_context);
    bool again = false;
    if (iface->global && iface->global->ctrl_iface)
        again |= flush_queue(iface->global->ctrl_iface, true);
    if (iface->ctrl_iface) again |= flush_queue(iface->ctrl_iface, false);
    if (again) eloop_add_timeout(0, FLUSH_RETRY_MICROSECONDS, ctrl_flush_pending, iface, nullptr);
}
