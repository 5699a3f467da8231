#include "services/thinprint/thinprint.h"

#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "services/thinprint/thinprint_job.h"
#include "services/thinprint/thinprint_wire.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// What the connection does after a command.
enum class AfterCommand { End, StartedTls };

// Commands 2 and 14: TP_GO_ON, then the list.
void send_printer_list(ThinPrintConnection* connection, ListForm form) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[1 + TP_LIST_BUFFER]);
    if (!buffer) {
        puts("ERROR, mem fault thinprint!");
        return;
    }
    buffer[0] = TP_GO_ON;
    size_t length = thinprint_printer_list(buffer.get() + 1, TP_LIST_BUFFER, form);
    stream_write(&connection->stream, buffer.get(), int(1 + length));
}

void send_bandwidth(ThinPrintConnection* connection) {
    uint32_t value = param_block.tp_bandwidth ? uint32_t(param_block.tp_bandwidthval) : 0;
    uint8_t reply[5] = {TP_GO_ON, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    stream_write(&connection->stream, reply, sizeof reply);
}

// Command 16: the device becomes the TLS client of the host; the host's certificate must
// chain to a CA certificate of the store and name the host's address.
AfterCommand start_tls(ThinPrintConnection* connection) {
    if (!thinprint_reply(connection, TP_GO_ON)) return AfterCommand::End;
    // Whatever came before the handshake is not from inside the session: drop it.
    ConnStream* stream = &connection->stream;
    stream->bytes_read += stream->buffer.length;
    data_block_release(&stream->buffer);
    stream->buffer = DataBlock{};
    return stream_start_tls(stream, TlsSide::Client) ? AfterCommand::StartedTls : AfterCommand::End;
}

AfterCommand serve(ThinPrintConnection* connection, const ThinPrintCommand& command, bool in_tls) {
    switch (command.command) {
    case TP_LIST:
        send_printer_list(connection, ListForm::Narrow);
        return AfterCommand::End;
    case TP_LIST_WIDE:
        send_printer_list(connection, ListForm::Wide);
        return AfterCommand::End;
    case TP_VERSION:
        stream_write(&connection->stream, TP_VERSION_REPLY, sizeof TP_VERSION_REPLY);
        return AfterCommand::End;
    case TP_BANDWIDTH:
        send_bandwidth(connection);
        return AfterCommand::End;
    case TP_START_TLS:
        // One session per connection: a second switch is refused like an unknown command.
        if (in_tls) break;
        return start_tls(connection);
    case TP_PRINT:
    case TP_PRINT_WITH_INFO:
        thinprint_print_job(connection, command.command, command.logical_printer);
        return AfterCommand::End;
    default:
        break;
    }
    thinprint_reply(connection, TP_REFUSED);
    return AfterCommand::End;
}

} // namespace

void thinprint_connection_task(intptr_t socket_argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(socket_argument);
    ThinPrintConnection connection;
    stream_init(&connection.stream);
    stream_attach(&connection.stream, socket, nullptr);
    if (thinprint_reply(&connection, TP_GREETING)) {
        bool in_tls = false;
        for (;;) {
            // A host that sends no command record within TP_COMMAND_SECONDS is dropped, so
            // that silent connections cannot hold every slot of the service.
            stream_set_deadline(&connection.stream,
                                tick_add(ticks_now(), TP_COMMAND_SECONDS * TICKS_PER_SECOND));
            uint8_t record[TP_RECORD_SIZE];
            if (stream_read(&connection.stream, record, int(TP_RECORD_SIZE)) != int(TP_RECORD_SIZE))
                break;
            stream_clear_deadline(&connection.stream);
            if (serve(&connection, thinprint_command_decode(record), in_tls) !=
                AfterCommand::StartedTls)
                break;
            in_tls = true;
        }
    }
    stream_close(&connection.stream);
    stream_destroy(&connection.stream);
    if (connection.job) {
        connection.job->connection_task = -1;
        task_post(connection.job->printer_task, EV_PORT_DATA);
    }
    task_exit();
}
