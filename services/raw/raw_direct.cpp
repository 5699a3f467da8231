// The raw port's direct transfer into a kernel channel device (see raw_port.h).
#include "services/raw/raw_port.h"

#include "core/fd_sets.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/socket/conn_manager.h"
#include "net/socket/sock_io.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "printer/port_kinds/luvo_channel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int ANSWER_PIECE = 2048;

void record_peer(const ConnSocket* client) {
    uint32_t address = 0;
    if (client->remote.sa.sa_family == AF_INET)
        address = client->remote.in.sin_addr.s_addr;
    else
        sock_peer_ipv4(client, &address);
    int port = sockaddr_port(&client->remote.sa);
    luvo_print_channel.peer_ipv4 = address;
    luvo_print_channel.peer_port = port < 0 ? 0 : ntohs(uint16_t(port));
}

// The channel socket wakes this task while the transfer runs: readable (the printer
// answers) only for a bidirectional transfer, writable only while a write waits for it.
void watch_channel(NetSocket* channel, int bidirectional) {
    manager_unlink(channel);
    channel->owner = task_current();
    channel->callback = socket_event_to_task;
    channel->callback_data = channel;
    manager_link(channel);
    if (bidirectional)
        set_readfds(&conn_manager, channel->fd);
    else
        clr_readfds(&conn_manager, channel->fd);
    clr_writefds(&conn_manager, channel->fd);
}

void unwatch_channel(NetSocket* channel) {
    manager_unlink(channel);
    clr_readfds(&conn_manager, channel->fd);
    clr_writefds(&conn_manager, channel->fd);
}

enum class Answers { Sent, ClientGone };

// Sends what the printer answered to the client: the port's back-channel blocks, and what
// the channel device itself holds (the port does not read a channel that a direct
// transfer drives). A channel that has nothing more stops being watched until the next
// readable event; one that closed is not watched again.
Answers send_answers(ConnSocket* client, NetSocket* channel, int port) {
    DataBlock block;
    while (port_backchannel_take(port, &block)) {
        luvo_print_channel.last_data = ticks_now();
        int written = block.length > 0
                          ? sock_write_all(client, block.data, block.length, WriteMode::Wait)
                          : 0;
        port_backchannel_release(port, &block);
        if (written < block.length) return Answers::ClientGone;
    }
    // Only what is there: the channel device may have been opened blocking.
    pollfd readable{channel->fd, POLLIN, 0};
    if (poll(&readable, 1, 0) <= 0 || !(readable.revents & (POLLIN | POLLHUP | POLLERR)))
        return Answers::Sent;
    uint8_t piece[ANSWER_PIECE];
    ssize_t count = read(channel->fd, piece, sizeof piece);
    if (count > 0) {
        luvo_print_channel.last_data = ticks_now();
        if (sock_write_all(client, piece, int(count), WriteMode::Wait) < count)
            return Answers::ClientGone;
    } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        clr_readfds(&conn_manager, channel->fd);
    }
    return Answers::Sent;
}

} // namespace

void raw_direct_pump(ConnSocket* client, NetSocket* channel, PrintJob* job, int bidirectional) {
    int port = lprinter_port(job->logical_printer, false);
    record_peer(client);
    watch_channel(channel, bidirectional);
    client->last_activity = ticks_now();
    int32_t timeout = int32_t(param_block.job_rcvtmout) * TICKS_PER_SECOND;

    for (;;) {
        uint32_t events = EV_CANCEL | EV_SOCKET_READABLE;
        int moved = sock_sendfile_to_fd(client, channel->fd, timeout, &events);
        if (moved < 0) break;
        if (moved > 0) {
            luvo_print_channel.last_data = ticks_now();
            if (!job_count_bytes(job, uint64_t(moved), 1)) break; // cancelled or aborted
        }
        if (moved == 0 && (events & EV_CANCEL)) break;
        if (bidirectional) {
            if (!(events & EV_SOCKET_READABLE)) task_yield();
            bool answer = (events & EV_SOCKET_READABLE) || task_poll_events(EV_SOCKET_READABLE);
            bool client_gone = false;
            while (answer && !client_gone) {
                client_gone = send_answers(client, channel, port) == Answers::ClientGone;
                task_yield();
                answer = task_poll_events(EV_SOCKET_READABLE) != 0;
            }
            if (client_gone) break;
        }
        if (port_active(0)->qamp_capable() && !luvo_print_channel.open) break;
    }
    unwatch_channel(channel);
}
