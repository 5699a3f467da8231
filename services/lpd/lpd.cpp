#include "services/lpd/lpd.h"

#include "core/param_block.h"
#include "core/str_to_u64.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/socket/sock_io.h"
#include "net/stream/print_pump.h"
#include "net/stream/stream_text.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "services/banner_page.h"
#include "services/pump_hooks.h"

#include <arpa/inet.h>

LpdConnection* lpd_slots[LPD_SLOTS];

namespace {

constexpr uint8_t ACKNOWLEDGE = 0;
constexpr uint8_t REFUSE = 0xFF;
constexpr int32_t POLL_CLIENT = 100; // ticks
constexpr int CONTROL_LINE_MAX = 128;

// What the connection does after a command.
enum class Next { Continue, End };

void reply(LpdConnection* connection, uint8_t byte) {
    stream_write(&connection->stream, &byte, 1);
}

bool read_word(LpdConnection* connection, char* field) {
    return stream_read_word(&connection->stream, field, LPD_NAME_SIZE, WordMode::Word) == 1;
}

void skip_line(LpdConnection* connection) {
    stream_skip_line(&connection->stream, Fold::No);
}

const char* peer_host(LpdConnection* connection) {
    return sock_ntop(&connection->stream.socket->remote.sa, WithPort::No);
}

// Takes a job record for the connection's logical printer; false (and no job) when none is
// free.
bool take_job(LpdConnection* connection) {
    connection->job.reset();
    const char* peer = peer_host(connection);
    connection->job.emplace(
        JobTicket{connection->logical_printer, JOB_KIND_LPR, nullptr, nullptr, peer, peer});
    if (connection->job->has_record()) return true;
    connection->job.reset();
    return false;
}

// While the printer is busy: false once the client has gone.
bool lpd_client_waits(void* context) {
    if (!sock_poll_alive(static_cast<NetSocket*>(context), POLL_CLIENT)) return false;
    task_yield();
    return true;
}

Next receive_job(LpdConnection* connection) {
    read_word(connection, connection->queue);
    skip_line(connection);
    connection->logical_printer = lprinter_by_name(connection->queue);
    if (connection->logical_printer < 0 || !take_job(connection)) {
        connection->logical_printer = -1;
        reply(connection, REFUSE);
        return Next::Continue;
    }
    connection->state = LPD_RECEIVE_JOB;
    reply(connection, ACKNOWLEDGE);
    return Next::Continue;
}

Next queue_state(LpdConnection* connection) {
    bool named = read_word(connection, connection->queue);
    skip_line(connection);
    if (!named) {
        reply(connection, REFUSE);
        return Next::End;
    }
    connection->logical_printer = lprinter_by_name(connection->queue);
    lpd_queue_state(connection);
    connection->logical_printer = -1;
    return Next::End;
}

// Nothing is ever removed: jobs are not spooled, and the one printing is not the client's
// to stop from here.
Next remove_jobs(LpdConnection* connection) {
    char agent[LPD_NAME_SIZE];
    bool complete = read_word(connection, connection->queue) && read_word(connection, agent);
    skip_line(connection);
    reply(connection, complete ? ACKNOWLEDGE : REFUSE);
    return Next::Continue;
}

void control_line(LpdConnection* connection, int letter, const char* text) {
    PrintJob* job = connection->job ? connection->job->record() : nullptr;
    if (!job) return;
    if (letter == 'N')
        job_set_name(job, text);
    else if (letter == 'P')
        job_set_user(job, text);
    else if (letter == 'H')
        job_set_host(job, text);
}

// The control file up to its terminating zero byte (the announced count is not needed):
// each line is a command letter and up to 128 further bytes, unprintable ones as ".".
Next receive_control_file(LpdConnection* connection) {
    reply(connection, ACKNOWLEDGE);
    char text[CONTROL_LINE_MAX + 1];
    int length = 0;
    int letter = -1;
    for (;;) {
        int byte = stream_getc(&connection->stream);
        if (byte <= 0) break;
        if (byte == '\n') {
            text[length] = '\0';
            control_line(connection, letter, text);
            letter = -1;
            length = 0;
        } else if (letter < 0) {
            letter = byte;
        } else if (length < CONTROL_LINE_MAX) {
            text[length++] = byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
        }
    }
    reply(connection, ACKNOWLEDGE);
    return Next::Continue;
}

Next receive_data_file(LpdConnection* connection) {
    // Each data file of a receive-job is a job of its own.
    if (!connection->job || job_finished(connection->job->record()->state)) {
        if (!take_job(connection)) {
            reply(connection, REFUSE);
            connection->logical_printer = -1;
            return Next::End;
        }
    }
    ServiceJob& job = *connection->job;
    if (job.record()->name[0] == '\0') {
        char name[LPD_NAME_SIZE];
        lpd_printable(name, sizeof name, connection->data_file);
        job_set_name(job.record(), name);
    }

    ClaimResult claimed =
        job.claim(0, {ClaimRetry::WhileClientLives, lpd_client_waits, connection->stream.socket});
    if (claimed != ClaimResult::Claimed) {
        // A job cancelled while it waited for the printer ends cancelled; the client hears
        // that its file was not taken. A client that left hears nothing.
        if (claimed == ClaimResult::Canceled) job.end();
        if (claimed != ClaimResult::ClientGone) reply(connection, REFUSE);
        return Next::End;
    }
    reply(connection, ACKNOWLEDGE);
    connection->state = LPD_RECEIVE_DATA;

    const LogicalPrinterParams& printer = param_block.lp[connection->logical_printer];
    if (printer.banner) {
        DataBlock banner;
        banner_page_build(&banner, printer.mode, connection->data_file, connection->count, nullptr,
                          nullptr);
        if (banner.data) job.write(&banner);
    }

    int next = -1;
    if (connection->count == 0) {
        // Until the client closes; data sent along with the sub-command is printed too.
        print_pump_limited(&connection->stream, job.record(), -1, &next);
        return Next::Continue; // the stream has ended: the connection ends the job
    }
    print_pump_limited(&connection->stream, job.record(), int64_t(connection->count), &next);
    // The pump's wake-up bits are for printing; the commands that follow are read without.
    connection->stream.event_mask = 0;
    if (next < 0) next = stream_getc(&connection->stream);
    if (next != 0) {
        connection->command = next;
        return Next::End;
    }
    reply(connection, ACKNOWLEDGE);
    connection->state = LPD_RECEIVE_JOB;
    job.end();
    return Next::Continue;
}

// A control or data file sub-command: its count and name, then the file. A data file's
// count that is no decimal number counts as missing: read as 0 it would mean "until the
// client closes" and print the file's closing zero byte. (A control file's is not used.)
Next receive_file(LpdConnection* connection, char* name, Next (*receive)(LpdConnection*)) {
    char count[LPD_NAME_SIZE];
    bool complete = read_word(connection, count) && read_word(connection, name);
    skip_line(connection);
    uint64_t announced = complete ? str_to_u64(count) : 0;
    if (!complete || (receive == receive_data_file && announced == STR_TO_U64_INVALID)) {
        reply(connection, REFUSE);
        return Next::End;
    }
    connection->count = announced;
    return receive(connection);
}

Next abort_job(LpdConnection* connection) {
    skip_line(connection);
    int printer = connection->logical_printer;
    // Only this connection's own hold on the printer; another task's job is left alone.
    if (printer >= 0 && printer < LOGICAL_PRINTERS) {
        int port = lprinter_port(printer, false);
        if (port >= 0 && port < PORT_SLOTS && port_states[port].owner_task == task_current() &&
            task_current() >= 0)
            lprinter_close(printer, false);
    }
    reply(connection, ACKNOWLEDGE);
    return Next::Continue;
}

Next lpd_session(LpdConnection* connection) {
    int command = connection->command;
    if (connection->state == LPD_CONNECTED) {
        switch (command) {
        case 0x02:
            return receive_job(connection);
        case 0x03:
        case 0x04:
            return queue_state(connection);
        case 0x05:
            return remove_jobs(connection);
        default:
            return Next::End;
        }
    }
    if (connection->state == LPD_RECEIVE_JOB) {
        switch (command) {
        case 0x01:
            return abort_job(connection);
        case 0x02:
            return receive_file(connection, connection->control_file, receive_control_file);
        case 0x03:
            return receive_file(connection, connection->data_file, receive_data_file);
        default:
            return Next::End;
        }
    }
    return Next::End;
}

} // namespace

void lpd_printable(char* target, size_t size, const char* text) {
    if (size == 0) return;
    size_t length = 0;
    for (; text[length] && length + 1 < size; ++length) {
        auto byte = uint8_t(text[length]);
        target[length] = byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
    }
    target[length] = '\0';
}

void lpd_connection_task(intptr_t socket_argument, intptr_t) {
    pump_hooks_install();
    auto* socket = reinterpret_cast<NetSocket*>(socket_argument);
    LpdConnection connection;
    int slot = -1;
    for (int n = 0; n < LPD_SLOTS && slot < 0; ++n)
        if (!lpd_slots[n]) slot = n;
    if (slot >= 0) lpd_slots[slot] = &connection;
    int port = sockaddr_port(&socket->remote.sa);
    connection.peer_port = port < 0 ? 0 : ntohs(uint16_t(port));

    stream_init(&connection.stream);
    stream_attach(&connection.stream, socket, nullptr);
    connection.stream.timeout = int32_t(param_block.job_rcvtmout) * TICKS_PER_SECOND;
    // A client that sends no command within LPD_COMMAND_SECONDS is dropped, so that silent
    // connections cannot hold every slot of the service.
    stream_set_deadline(&connection.stream,
                        tick_add(ticks_now(), LPD_COMMAND_SECONDS * TICKS_PER_SECOND));
    for (;;) {
        int command = stream_getc(&connection.stream);
        if (command < 0) break;
        connection.command = command;
        if (lpd_session(&connection) == Next::End) break;
        stream_clear_deadline(&connection.stream);
    }

    // A job that printed is ended with what it got; a record that never printed goes back.
    connection.job.reset();
    connection.logical_printer = -1;
    connection.state = LPD_CLOSED;
    stream_close(&connection.stream);
    stream_destroy(&connection.stream);
    if (slot >= 0) lpd_slots[slot] = nullptr;
    task_exit();
}
