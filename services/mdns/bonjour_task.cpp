// The task "Bonjour": the receive loop around the responder's steps.
#include "core/data_block.h"
#include "core/task.h"
#include "net/ip/net_start.h"
#include "net/ip/zeroconf.h"
#include "net/socket/datagram.h"
#include "services/mdns/bonjour_state.h"

#include <arpa/inet.h>

namespace {

// With waits of 50 ticks, 40 tries last 2000 ticks; after that the run goes on even if the names
// are not built.
constexpr int NAME_TRIES = 40;
constexpr int32_t NAME_WAIT = 50;
constexpr int32_t SHORT_WAIT = 10;

// The unsigned difference stays right when the tick counter wraps. An overdue answer gives 10, not
// 0, which is kept for a running responder with nothing scheduled.
int32_t receive_timeout() {
    using namespace bonjour;
    if (state.scheduled != 0) {
        int32_t left = int32_t(uint32_t(state.scheduled) - uint32_t(ticks_now()));
        return left > 0 ? left : SHORT_WAIT;
    }
    return state.counter < STATE_RUNNING ? SHORT_WAIT : 0;
}

// The socket may be null here. The shared pointer is cleared before the delete, so state does not
// keep a freed socket.
[[noreturn]] void end(NetSocket* socket) {
    using namespace bonjour;
    state.socket = nullptr;
    delete socket;
    state.running = false;
    net_set_bonjour_task(-1);
    task_exit();
}

} // namespace

void bonjour_task(intptr_t, intptr_t) {
    using namespace bonjour;
    // A task that is not the registered one leaves without end(), which would clear the other
    // task's registration.
    if (net_bonjour_task() != task_current()) task_exit();
    start_run();
    // The printers' models come with their device IDs, a few seconds after start.
    for (int n = 0; !bonjour_names_build(ALL_PORTS) && n < NAME_TRIES; ++n)
        task_wait(0, NAME_WAIT);
    in_addr group{htonl(GROUP)};
    NetSocket* socket = multicast_socket_open(group, MDNS_PORT);
    if (!socket || !socket_prepare(socket->fd) || !sock_routed_replies(socket)) end(socket);
    state.socket = socket;
    state.running = true;

    bool link_changed = false;
    for (;;) {
        probe_step();
        uint32_t events = EV_LINK;
        DataBlock block;
        int result = udp_receive(socket, &block, receive_timeout(), &events);
        if (result > 0) {
            bool truncated =
                message_receive(block.data, size_t(block.length), socket->remote.in);
            data_block_release(&block);
            // Skipping answer_pending() lets the following known answers clear bits before
            // anything is sent.
            if (truncated) continue; // more known answers follow
        } else if (result == IO_TIMEOUT || result == IO_CLOSED) {
            // IO_CLOSED: an empty datagram, nothing to read.
            if (state.scheduled == 0) continue;
        } else {
            // Only a link change restarts zeroconf; other wakes and errors just end the task.
            link_changed = result == IO_WOKEN && (events & EV_LINK);
            break;
        }
        answer_pending();
    }
    // This must come before end(), which does not return.
    if (link_changed) task_create(zeroconf_task, ZEROCONF_STACK, 0, 0, "ZConf");
    end(socket);
}
