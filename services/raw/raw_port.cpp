/*
 * Turns one accepted TCP connection into one print job. The task creates the job record, claims
 * the printer while checking that the client is still there, and then chooses between two
 * transfers by asking the port for a channel socket and looking at the conversion setting. On both
 * transfer paths the job is ended before the connection is closed, and the function leaves through
 * task_exit rather than by returning.
 */
#include "services/raw/raw_port.h"

#include "core/param_block.h"
#include "core/task.h"
#include "net/socket/sock_io.h"
#include "net/stream/conn_stream.h"
#include "net/stream/print_pump.h"
#include "printer/job/job_road.h"
#include "printer/job/lprinter.h"
#include "printer/port/ports.h"
#include "services/pump_hooks.h"

namespace {

constexpr int32_t RAW_POLL_CLIENT = 100; // ticks
constexpr int32_t RETRY_WAIT = 10;   // ticks

// While the printer is busy: false once the client has gone, else after a short wait.
bool raw_client_waits(void* context) {
    if (!sock_poll_alive(static_cast<NetSocket*>(context), RAW_POLL_CLIENT)) return false;
    task_wait(0, RETRY_WAIT);
    return true;
}

[[noreturn]] void close_and_exit(ConnSocket* socket) {
    sock_reset(socket);
    delete socket;
    task_exit();
}

// The null test comes first, so a port without a data socket is not asked further and its job
// takes the stream path.
bool takes_direct_path(int port, NetSocket* channel) {
    return channel && port_active(port)->direct_channel_device() && !port_states[port].convert;
}

} // namespace

void raw_port_task(intptr_t socket_argument, intptr_t printer_argument) {
    pump_hooks_install();
    auto* socket = reinterpret_cast<ConnSocket*>(socket_argument);
    auto logical_printer = int(printer_argument);

    const char* peer = sock_ntop(&socket->remote.sa, WithPort::No);
    ServiceJob job({logical_printer, JOB_KIND_TCP, nullptr, nullptr, peer, peer});
    if (!job.has_record()) close_and_exit(socket);

    ClaimResult claimed =
        job.claim(PORT_FLAG_BACKCHANNEL, {ClaimRetry::WhileClientLives, raw_client_waits, socket});
    if (claimed == ClaimResult::Canceled) job.end();
    if (claimed != ClaimResult::Claimed) close_and_exit(socket);

    int port = lprinter_port(logical_printer, false);
    NetSocket* channel = port_data_socket(port);
    if (takes_direct_path(port, channel)) {
        // Answers are relayed here only in port mode 0: mode 1 gives bidirectional 0, a one-way
        // transfer.
        int bidirectional = param_block.pp[port].port_mode == 0 ? 1 : 0;
        raw_direct_pump(socket, channel, job.record(), bidirectional);
        job.end();
        sock_shutdown_graceful(socket);
        close_and_exit(socket);
    }

    ConnStream stream;
    stream_init(&stream);
    stream_attach(&stream, socket, nullptr);
    print_pump(&stream, job.record());
    job.end();
    stream_close(&stream);
    stream_destroy(&stream);
    task_exit();
}
