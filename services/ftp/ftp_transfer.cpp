#include "services/ftp/ftp_transfer.h"

#include "core/flash_stream.h"
#include "core/param_block.h"
#include "core/params.h"
#include "net/ip/ipno.h"
#include "net/ip/ipv4_settings.h"
#include "net/stream/print_pump.h"
#include "net/stream/print_pump_image.h"
#include "printer/job/job_road.h"
#include "printer/job/lprinter.h"
#include "services/ftp/ftp_connection.h"
#include "services/ftp/ftp_data.h"
#include "services/ftp/ftp_replies.h"
#include "services/ftp/param_file.h"
#include "services/ftp/vfile.h"

#include <cstdio>
#include <cstring>

namespace {

// The connected data connection in a stream of its own for one transfer. finish() (or the
// end of the scope) closes it: what the temporary file still holds is discarded, TLS ends,
// the connection is shut down, and the FTP connection forgets it.
class DataTransfer {
public:
    explicit DataTransfer(FtpConnection* connection) : m_connection(connection) {
        stream_init(&m_stream);
        stream_attach(&m_stream, connection->data, nullptr);
    }
    ~DataTransfer() { finish(); }
    DataTransfer(const DataTransfer&) = delete;
    DataTransfer& operator=(const DataTransfer&) = delete;

    ConnStream* stream() { return &m_stream; }

    // TLS on the data connection when data protection is on. False (after the message that
    // names function) when the handshake failed.
    bool protect(const char* function) {
        if (!m_connection->data_protected || upgrade_ssl23(&m_stream, TlsSide::Server)) return true;
        fprintf(stderr, "%s(): upgrade_ssl23() failed\n", function);
        return false;
    }

    void finish() {
        if (!m_open) return;
        m_open = false;
        stream_destroy(&m_stream); // the socket goes with the stream
        m_connection->data = nullptr;
        m_connection->data_connected = false;
    }

private:
    FtpConnection* m_connection;
    ConnStream m_stream;
    bool m_open = true;
};

// Connects the data connection for a transfer; false (after reply 425) when none was
// prepared or it does not connect.
bool connected(FtpConnection* connection) {
    if (data_connect(connection)) return true;
    ftp_reply(connection, REPLY_NO_DATA_CONNECTION, 0);
    return false;
}

void store_parameters(FtpConnection* connection) {
    if (!connected(connection)) return;
    ftp_reply(connection, REPLY_OPENING, 0);
    ftp::read_params(connection);
}

int image_reply(int result) {
    switch (result) {
    case 0:
        return REPLY_DOWNLOAD_DONE; // the writer stops the device once the image is flashed
    case IMAGE_WRITE_NOT_OPENED:
        return REPLY_DOWNLOAD_FAILED;
    case IMAGE_STATUS_REFUSED:
        return REPLY_INVALID_DOWNLOAD;
    default:
        return REPLY_FLASH_ERROR;
    }
}

void store_image(FtpConnection* connection) {
    if (connection->type != FTP_TYPE_BINARY) {
        ftp_reply(connection, REPLY_NOT_BINARY, 0);
        data_close(connection);
        return;
    }
    if (!connected(connection)) return;
    DataTransfer transfer(connection);
    ftp_reply(connection, REPLY_OPENING, 0);
    transfer.stream()->timeout = connection->idle_limit;
    if (!transfer.protect("process_command")) {
        transfer.finish();
        ftp_reply(connection, REPLY_TRANSFER_ABORTED, 0);
        return;
    }
    int status = 0;
    int result = image_write(transfer.stream(), &status, 0, 0);
    transfer.finish();
    ftp_reply(connection, image_reply(result), result);
}

void clear_print(FtpConnection* connection) {
    connection->logical_printer = -1;
    connection->job = nullptr;
}

void store_print(FtpConnection* connection, int logical_printer) {
    if (!connection->data) {
        ftp_reply(connection, REPLY_NO_DATA_CONNECTION, 0);
        return;
    }
    if (!ipno_allowed(connection->data)) {
        data_close(connection);
        ftp_reply(connection, REPLY_NO_PRINT_SLOT, 0);
        return;
    }
    ServiceJob job({logical_printer, JOB_KIND_FTP, nullptr, connection->user, nullptr,
                    sock_ntop(&connection->control.socket->remote.sa, WithPort::No)});
    ClaimResult claimed = job.claim(0, {ClaimRetry::Once, nullptr, nullptr});
    if (claimed != ClaimResult::Claimed) {
        // A busy printer is refused at once: FTP print clients try again themselves.
        if (claimed == ClaimResult::Canceled) job.end();
        if (connection->data_connected) data_close(connection);
        ftp_reply(connection, REPLY_NO_PRINT_SLOT, 0);
        return;
    }
    connection->logical_printer = logical_printer;
    connection->job = job.record();
    if (!data_connect(connection)) {
        // Nothing was printed: the record goes back rather than into the history.
        job.end();
        job_free(job.record());
        job_recycle(job.record());
        clear_print(connection);
        ftp_reply(connection, REPLY_NO_DATA_CONNECTION, 0);
        return;
    }
    DataTransfer transfer(connection);
    ftp_reply(connection, REPLY_OPENING, 0);
    job_set_host(job.record(), sock_ntop(&connection->data->remote.sa, WithPort::No));
    transfer.stream()->timeout = int32_t(param_block.job_rcvtmout) * TICKS_PER_SECOND;
    bool protected_ok = transfer.protect("process_command");
    if (protected_ok) print_pump(transfer.stream(), job.record());
    job.end();
    // A job the printer refused, or that was cancelled, did not print: the client hears so.
    int32_t state = job.record()->state;
    bool printed = protected_ok && state != JOB_ABORTED && state != JOB_CANCELED;
    clear_print(connection);
    transfer.finish();
    ftp_reply(connection, printed ? REPLY_TRANSFER_COMPLETE : REPLY_TRANSFER_ABORTED, 0);
}

} // namespace

void ftp_list(FtpConnection* connection, bool long_form) {
    if (!connected(connection)) return;
    DataTransfer transfer(connection);
    if (!vfile_list(transfer.stream(), long_form ? 1 : 0)) {
        transfer.finish();
        ftp_reply(connection, REPLY_NO_FILES, 0);
        return;
    }
    ftp_reply(connection, REPLY_OPENING, 0);
    bool sent = transfer.protect("process_command") && stream_temp_flush(transfer.stream(), 0) == 0;
    transfer.finish();
    ftp_reply(connection, sent ? REPLY_TRANSFER_COMPLETE : REPLY_TRANSFER_ABORTED, 0);
}

void ftp_retrieve(FtpConnection* connection) {
    const char* name = connection->argument1();
    if (name[0] == '/') ++name;
    if (!vfile_exists(name)) {
        ftp_reply(connection, REPLY_NO_SUCH_FILE, 0);
        return;
    }
    if (!connected(connection)) return;
    DataTransfer transfer(connection);
    ftp_reply(connection, REPLY_OPENING, 0);
    // A file that could not be produced, or sent, is no complete transfer.
    bool sent = transfer.protect("process_command") && vfile_send(transfer.stream(), name);
    transfer.finish();
    ftp_reply(connection, sent ? REPLY_TRANSFER_COMPLETE : REPLY_TRANSFER_ABORTED, 0);
}

void ftp_store(FtpConnection* connection) {
    const char* name = connection->argument1();
    if (strcmp(name, "parameters") == 0) {
        store_parameters(connection);
        return;
    }
    if (strcmp(name, "binfile") == 0) {
        store_image(connection);
        return;
    }
    int logical_printer = lprinter_by_name(name);
    if (logical_printer < 0) {
        ftp_reply(connection, REPLY_NO_PRINT_SLOT, 0);
        return;
    }
    store_print(connection, logical_printer);
}

void ftp::read_params(FtpConnection* connection) {
    DataTransfer transfer(connection);
    transfer.stream()->timeout = connection->idle_limit;
    if (!transfer.protect("read_params")) {
        transfer.finish();
        ftp_reply(connection, REPLY_TRANSFER_ABORTED, 0);
        return;
    }
    char buffer[PARAM_FILE_LINE_SIZE];
    ParamFileLine line;
    while (param_file_next(transfer.stream(), buffer, sizeof buffer, &line)) {
        if (params_set(line.name, line.value, PARAMS_NO_FORCE) != PARAMS_STORED) continue;
        connection->end_action = SHUTDOWN_RESTART;
        if (strcmp(line.name, "ip_addr") != 0) continue;
        char origin[12];
        snprintf(origin, sizeof origin, "%d", int(IP_SET_BY_PARAM_FILE));
        params_set("ip_set_by", origin, PARAMS_FORCE);
    }
    transfer.finish();
    ftp_reply(connection, REPLY_PARAMETERS_WRITTEN, 0);
}
