/*
 * Opens, uses and closes a client connection to a mail server, for SMTP or POP3 as
 * connection->smtp says. mail_connect claims an SMTP connection for the calling task, opens the
 * socket, starts TLS where asked and, for SMTP, goes through greeting and EHLO. Commands then run
 * through smtp_command or pop3_command, and message data through mail_write. mail_close says QUIT,
 * closes the stream and gives up the claim, so a successful mail_connect needs a mail_close before
 * another task can use the same SMTP connection.
 */
#include "services/mail/mail_connection.h"

#include "core/task.h"
#include "net/dns/host_resolve.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_socket.h"
#include "net/socket/sock_io.h"
#include "net/stream/reply_code.h"
#include "net/stream/stream_text.h"
#include "net/tls/tls.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t CONNECT_TICKS = 3000;
constexpr int32_t BUSY_WAIT_TICKS = 10;
constexpr int32_t QUIT_TICKS = 500;

// A task number can outlive its task, so a free or missing entry counts as dead.
bool holder_alive(int task) {
    const Task* entry = task_entry(task);
    return entry && entry->state != TaskState::Free;
}

// SMTP: one dialogue at a time.
void take_connection(MailConnection* connection) {
    // POP3 connections are not claimed. For SMTP the caller waits until the holder releases or its
    // task has ended, so a task that died without mail_close blocks nobody. A task that already
    // holds the claim passes at once.
    if (!connection->smtp) return;
    while (connection->user_task >= 0 && connection->user_task != task_current() &&
           holder_alive(connection->user_task))
        task_wait(0, BUSY_WAIT_TICKS);
    connection->user_task = task_current();
}

void release_connection(MailConnection* connection) {
    // A live claim of another task is left alone.
    if (connection->user_task == task_current() || !holder_alive(connection->user_task))
        connection->user_task = -1;
}

bool open_socket(MailConnection* connection, int port) {
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket) return false;
    int family = connection->host.ipv6 ? AF_INET6 : AF_INET;
    if (!sock_create(socket, family, SOCK_STREAM, 0) ||
        !sock_bind(socket, 0, BindAddress::Any, nullptr) || !sock_set_nonblock(socket)) {
        delete socket;
        return false;
    }
    // The owner is set before the socket is linked into the manager and before the connect that
    // may wait.
    socket->owner = task_current();
    manager_link(socket);
    sock_set_remote(socket, &connection->host, port);
    // Until the stream is attached, a failure deletes the socket here; after that, mail_connect
    // closes through the stream.
    if (!sock_connect(socket, CONNECT_TICKS)) {
        delete socket;
        return false;
    }
    stream_init(&connection->stream);
    stream_attach(&connection->stream, socket, nullptr);
    return true;
}

bool send_text(MailConnection* connection, const char* text) {
    return mail_write(connection, text, strlen(text)) == 1;
}

// The reply buffer is optional, and a line that is too long is cut to fit with its NUL.
void copy_reply(char* reply, size_t size, const char* line) {
    if (reply && size > 0) snprintf(reply, size, "%s", line);
}

// Reply bytes left from an earlier dialogue would otherwise be read as answers in the next one.
void drop_replies(MailConnection* connection) {
    data_block_release(&connection->replies);
    connection->replies.length = 0;
}

// SMTP: sends the text (none: only reads) and reads the reply through the one reply reader,
// with the connection's TLS session once STARTTLS has made one.
int smtp_exchange(MailConnection* connection, const char* text, int32_t timeout, char* reply,
                  size_t size) {
    // -3 tells that the command was not sent; other results come from the reply reader.
    if (text && !send_text(connection, text)) return -3;
    return read_reply_code(connection->stream.socket, &connection->replies, timeout,
                           connection->stream.tls, reply, size);
}

// "EHLO <name>" and its 250.
bool ehlo(MailConnection* connection, const char* name) {
    char command[MAIL_LINE_SIZE];
    // snprintf returns the length it needed. A name that does not fit is refused, since the cut
    // command would lack its line end.
    if (snprintf(command, sizeof command, "EHLO %s\r\n", name) >= int(sizeof command))
        return false;
    return smtp_command(connection, command, nullptr, 0) == 250;
}

bool start_tls(MailConnection* connection, MailSide* side) {
    if (!stream_start_tls(&connection->stream, TlsSide::Client, connection->host.name))
        return false;
    char info[MAIL_TEXT_SIZE];
    tls_session_info(connection->stream.tls, info, sizeof info);
    if (side) side->tls_info = info;
    return true;
}

bool smtp_open(MailConnection* connection, MailTls tls, const char* ehlo_name, MailSide* side) {
    // With no text to send, this reads the server's greeting.
    if (smtp_command(connection, nullptr, nullptr, 0) != 220) return false;
    if (!ehlo_name) return true;
    if (!ehlo(connection, ehlo_name)) return false;
    if (tls != MailTls::StartTls) return true;
    // EHLO is repeated because an SMTP server forgets what was said before TLS began. The && chain
    // stops at the first step that fails.
    return smtp_command(connection, "STARTTLS\r\n", nullptr, 0) == 220 &&
           start_tls(connection, side) && ehlo(connection, ehlo_name);
}

} // namespace

bool mail_connected(const MailConnection* connection) {
    return connection->stream.socket != nullptr;
}

int mail_connect(MailConnection* connection, const HostAddr& host, int port, MailTls tls,
                 const char* ehlo_name, MailSide* side) {
    // The claim comes first because the lines below overwrite replies and host, which another
    // task's dialogue may still be using.
    take_connection(connection);
    drop_replies(connection);
    connection->host = host;
    if (!open_socket(connection, port)) {
        release_connection(connection);
        return 0;
    }
    connection->stream.timeout = connection->smtp ? SMTP_REPLY_TICKS : POP3_REPLY_TICKS;
    // For POP3 the greeting is not read here; pop3_command without text can fetch it.
    bool ok = connection->smtp ? smtp_open(connection, tls, ehlo_name, side)
                               : tls != MailTls::Implicit || start_tls(connection, side);
    // After a failure both stream and claim are given back, so the caller can try again.
    if (!ok) {
        stream_close(&connection->stream);
        release_connection(connection);
        return 0;
    }
    return 1;
}

int mail_write(MailConnection* connection, const void* data, size_t length) {
    if (!mail_connected(connection)) return 0;
    if (length == 0) return 1;
    // A partial write counts as failure.
    return stream_write(&connection->stream, data, int(length)) == int(length) ? 1 : 0;
}

int pop3_line(MailConnection* connection, char* line, size_t size) {
    if (!mail_connected(connection) || size == 0) return 0;
    connection->stream.timeout = POP3_REPLY_TICKS;
    return stream_read_line(&connection->stream, line, int(size), Fold::No) ? 1 : 0;
}

// Returns 0 for "+OK", -2 for another reply, -1 when no line came and -3 when the command was not
// sent. The line is copied before it is judged, so the caller also gets the text of a refusal.
int pop3_command(MailConnection* connection, const char* text, char* reply, size_t size) {
    if (text && !send_text(connection, text)) return -3;
    char line[MAIL_LINE_SIZE];
    if (!pop3_line(connection, line, sizeof line)) return -1;
    copy_reply(reply, size, line);
    return strncmp(line, "+OK", 3) == 0 ? 0 : -2;
}

int smtp_command(MailConnection* connection, const char* text, char* reply, size_t size) {
    // Without a connection the result matches pop3_command: -3 if there was something to send, -1
    // if only a reply was wanted.
    if (!mail_connected(connection)) return text ? -3 : -1;
    return smtp_exchange(connection, text, SMTP_REPLY_TICKS, reply, size);
}

void mail_close(MailConnection* connection) {
    if (mail_connected(connection)) {
        if (connection->smtp) {
            // The answer to QUIT is ignored, and SMTP waits for it no longer than QUIT_TICKS, so a
            // silent server delays closing only briefly.
            smtp_exchange(connection, "QUIT\r\n", QUIT_TICKS, nullptr, 0);
        } else {
            pop3_command(connection, "QUIT\r\n", nullptr, 0);
        }
        stream_close(&connection->stream);
    }
    drop_replies(connection);
    // Released last, so a waiting task cannot start while this one still uses the stream. This
    // also runs when nothing was connected.
    release_connection(connection);
}
