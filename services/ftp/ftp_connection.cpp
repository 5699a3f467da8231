#include "services/ftp/ftp_connection.h"

#include "core/task.h"
#include "net/socket/sock_io.h"
#include "net/stream/stream_text.h"
#include "services/ftp/ftp_data.h"
#include "services/ftp/ftp_replies.h"
#include "services/pump_hooks.h"

#include <cstdio>

namespace {

constexpr int IMPLICIT_TLS_DATA_PORT = 989;

// Reads the command word and up to two arguments of the next line; false when the line has
// no word (or the connection ended).
bool read_command(FtpConnection* connection) {
    for (char* word : connection->words)
        word[0] = '\0';
    connection->argument_count = 0;
    ConnStream* control = &connection->control;
    if (!stream_read_word(control, connection->words[0], FTP_WORD_SIZE, WordMode::Word))
        return false;
    for (int n = 1; n <= 2; ++n) {
        if (!stream_read_word(control, connection->words[n], FTP_WORD_SIZE, WordMode::Word)) break;
        connection->argument_count = n;
    }
    return true;
}

} // namespace

void ftp::process(FtpConnection* connection, bool implicit_tls) {
    if (implicit_tls) {
        connection->data_port = IMPLICIT_TLS_DATA_PORT;
        if (!upgrade_ssl23(&connection->control, TlsSide::Server)) {
            fprintf(stderr, "%s(): upgrade_ssl23() failed\n", "process");
            return;
        }
        connection->control_protected = true;
        connection->data_protected = true;
    }
    ftp_reply(connection, REPLY_READY, 0);
    ConnStream* control = &connection->control;
    control->timeout = connection->idle_limit;
    // Until it has logged in a client has FTP_LOGIN_SECONDS, so that connections that send
    // nothing cannot hold every slot of the service.
    stream_set_deadline(control, tick_add(ticks_now(), FTP_LOGIN_SECONDS * TICKS_PER_SECOND));
    for (;;) {
        if (read_command(connection)) {
            // A client that has gone leaves its queued commands unread: working through them
            // (each wrong password after its pause) would keep its place from others.
            if (sock_peer_gone(control->socket->fd)) return;
            process_command(connection);
        }
        if (connection->login == FTP_LOGGED_IN) stream_clear_deadline(control);
        if (connection->quit) return;
        if (!stream_skip_line(control, Fold::No)) break;
    }
    // Seen by the client when the idle limit (or the time to log in) ended the connection.
    ftp_reply(connection, REPLY_TIMEOUT,
              connection->login == FTP_LOGGED_IN ? 0 : FTP_LOGIN_SECONDS);
}

void ftp_connection_task(intptr_t socket, intptr_t argument) {
    pump_hooks_install();
    FtpConnection connection;
    stream_init(&connection.control);
    stream_attach(&connection.control, reinterpret_cast<NetSocket*>(socket), nullptr);
    ftp::process(&connection, argument > 0);

    data_close(&connection);
    stream_close(&connection.control);
    stream_destroy(&connection.control);
    int action = connection.end_action;
    if (action == SHUTDOWN_RESTART || action == SHUTDOWN_FACTORY_RESET) shutdown_request(action);
    task_exit();
}
