/*
 * Sends one mail of the device through the SMTP connection held in the mail context and records
 * progress and errors in its smtp_side. smtp_send finds a server, checks the recipient, connects,
 * logs in if credentials are set, and hands the dialogue from MAIL FROM to the final reply to
 * deliver. A failed login does not stop the mail, whereas a failure in the other steps ends the
 * attempt with 0. The server, sender and signature are read from param_block on each call, with
 * fallbacks when a setting is empty.
 */
#include "services/smtp/smtp_send.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/text_codecs.h"
#include "core/ticks.h"
#include "net/clients/time_clock.h"
#include "services/mail/mail_connection.h"
#include "services/smtp/smtp_message.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Failures this early after the start are not recorded: the network may still be coming up.
constexpr Tick DNS_QUIET_TICKS = 3000;
constexpr Tick CONNECT_QUIET_TICKS = 400;
// A longer domain is not cut: ehlo_name gives the device address instead.
constexpr int EHLO_DOMAIN_MAX = 119;
constexpr int DATE_SIZE = 80;

// Zero padding gives each part three digits, as in 192.000.002.010.
const char* device_address() {
    return ipv4_text(reinterpret_cast<const uint8_t*>(&param_block.ip_addr),
                     Ip4Padding::ZeroPadded);
}

// This only stores the code, and the caller decides whether to go on. A later failure replaces an
// earlier one, so a refused recipient hides a refused login.
void fail(MailSide* side, int error) {
    side->error = error;
}

// The server: nf_smtp_srv, else nf_pop3_srv; false when neither resolves.
bool resolve_server(HostAddr* host) {
    *host = param_block.nf_smtp_srv;
    // The second server is tried both when the first is not set and when it does not resolve.
    if (host_lookup_ok(host)) return true;
    *host = param_block.nf_pop3_srv;
    return host_lookup_ok(host);
}

const char* ehlo_name() {
    const char* domain = param_block.dns_domain;
    if (*domain && strlen(domain) <= size_t(EHLO_DOMAIN_MAX)) return domain;
    return device_address();
}

// The strings own their text, because deliver hands out pointers into them until the message is
// built.
struct Sender {
    std::string local;
    std::string domain;
};

Sender sender() {
    Sender result;
    const char* server = *param_block.nf_smtp_srv.name ? param_block.nf_smtp_srv.name
                                                       : param_block.nf_pop3_srv.name;
    const char* configured = param_block.nf_smtp_sndr;
    // The split is at the first "@", so a further one would end up in the domain.
    const char* at = strchr(configured, '@');
    if (*configured && at) {
        result.local.assign(configured, size_t(at - configured));
        result.domain = at + 1;
    } else {
        if (*configured)
            result.local = configured;
        else
            result.local = *param_block.nf_pop3_user ? param_block.nf_pop3_user
                                                     : param_block.sys_name;
        result.domain = server;
    }
    // This catches a setting such as "dev@", whose domain is empty, as well as an empty server
    // name.
    if (result.domain.empty()) result.domain = device_address();
    return result;
}

// AUTH LOGIN with the credentials in use, when both are set (the mechanism in capitals, as
// SASL names it: servers need not take it otherwise). A refusal is recorded and the
// dialogue goes on without login; an exchange the server left open is cancelled first, so
// that the next command is read as one.
void log_in(MailConnection* connection, MailSide* side) {
    bool pop3 = param_block.nf_smtp_asp3;
    const char* user = pop3 ? param_block.nf_pop3_user : param_block.nf_smtp_user;
    const char* password = pop3 ? param_block.nf_pop3_passwd : param_block.nf_smtp_pwd;
    if (!*user || !*password) return;
    char reply[MAIL_LINE_SIZE];
    char line[MAIL_LINE_SIZE];
    int code = smtp_command(connection, "AUTH LOGIN\r\n", reply, sizeof reply);
    // The code alone is not enough: the prompt must match in its first 16 characters, "334 " and
    // the 12 that follow, before the user name is sent.
    if (code == 334 && strncmp(reply, "334 VXNlcm5hbWU6", 16) == 0) {
        // The bound is 2 below the buffer size, so that CR LF and a new terminator, 3 bytes in
        // all, can be written over the old terminator.
        int length = base64_encode(user, line, int(sizeof line) - 2);
        memcpy(line + length, "\r\n", 3);
        code = smtp_command(connection, line, reply, sizeof reply);
        if (code == 334 && strncmp(reply, "334 UGFzc3dvcmQ6", 16) == 0) {
            length = base64_encode(password, line, int(sizeof line) - 2);
            memcpy(line + length, "\r\n", 3);
            code = smtp_command(connection, line, nullptr, 0);
            memset(line, 0, sizeof line);
            if (code == 235) return;
        }
    }
    // A 334 here means that the server still waits for input, after either prompt failed to match
    // or after the password. Any other code has already ended the exchange.
    if (code == 334) smtp_command(connection, "*\r\n", nullptr, 0);
    fail(side, MAIL_AUTH_FAILED);
}

// MAIL FROM, RCPT TO, DATA, the message and its acceptance: 1 when the server took it.
int deliver(MailConnection* connection, MailSide* side, const char* recipient,
            const char* subject, const char* body, size_t body_length, const char* attachment) {
    Sender from = sender();
    // The sender is checked before MAIL FROM is formatted, since both halves go into that command.
    // A setting such as "@lab.example" fails here with its empty local part.
    if (!smtp_address_ok(from.local.c_str()) || !smtp_address_ok(from.domain.c_str())) {
        fail(side, MAIL_FROM_FAILED);
        return 0;
    }
    char command[MAIL_LINE_SIZE];
    snprintf(command, sizeof command, "MAIL FROM: <%s@%s>\r\n", from.local.c_str(),
             from.domain.c_str());
    if (smtp_command(connection, command, nullptr, 0) != 250) {
        fail(side, MAIL_FROM_FAILED);
        return 0;
    }
    // The recipient was already checked by smtp_send, before the connection was opened.
    snprintf(command, sizeof command, "RCPT TO: <%s>\r\n", recipient);
    if (smtp_command(connection, command, nullptr, 0) != 250) {
        fail(side, MAIL_RCPT_FAILED);
        return 0;
    }
    if (smtp_command(connection, "DATA\r\n", nullptr, 0) != 354) {
        fail(side, MAIL_DATA_FAILED);
        return 0;
    }
    char date[DATE_SIZE];
    time_format(date, sizeof date, ticks_now(), "%a, %d %b %Y %X %z (%Z)");
    SmtpMessageParts parts;
    parts.recipient = recipient;
    parts.sender_local = from.local.c_str();
    parts.sender_domain = from.domain.c_str();
    parts.subject = subject;
    parts.date = date;
    parts.body = body;
    parts.body_length = body_length;
    parts.attachment = attachment;
    // The signature lives in a static buffer, but smtp_message_build copies it before anything can
    // call mail_signature again here.
    parts.signature = mail_signature();
    SmtpMessage message;
    SmtpMessage data;
    if (!smtp_message_build(parts, &message) ||
        !smtp_data_build(message.text.get(), message.length, &data)) {
        fail(side, MAIL_MEMORY_FAULT);
        return 0;
    }
    // The data is a separate copy, so the message is released before the write and the wait for
    // the reply.
    message.text.reset();
    // In one write.
    if (!mail_write(connection, data.text.get(), data.length) ||
        smtp_command(connection, nullptr, nullptr, 0) != 250) {
        fail(side, MAIL_SEND_FAILED);
        return 0;
    }
    // The mail is counted only after the server has answered the data with 250, not when it was
    // written.
    ++side->count;
    side->reach(MAIL_WORKING);
    return 1;
}

} // namespace

const char* mail_signature() {
    static char text[256];
    // An empty setting selects the device's own text. A single blank is returned as it is, and
    // smtp_message_build then leaves the signature out.
    if (*param_block.nf_smtp_sign) {
        snprintf(text, sizeof text, "%s", param_block.nf_smtp_sign);
        return text;
    }
    // The serial number is four padded fields run together: project 7, year 2024, month 3 and
    // number 42 give 00720240300042.
    snprintf(text, sizeof text, "Name  : %s\r\nSerial: %03d%04d%02d%05ld\r\nIpAddr: %s\r\n",
             product.default_name, int(product.hw_project), int(product.year),
             int(product.month), long(product.serial_no), device_address());
    return text;
}

int smtp_send(MailContext* context, const char* recipient, const char* subject, const char* body,
              size_t body_length, const char* attachment) {
    MailSide* side = &context->smtp_side;
    side->begin();
    HostAddr host;
    if (!resolve_server(&host)) {
        // During the quiet time the call still returns 0; only the error is left unrecorded.
        if (ticks_uptime() > DNS_QUIET_TICKS) fail(side, MAIL_DNS_FAILED);
        return 0;
    }
    side->reach(MAIL_DNS_DONE);
    // The recipient enters a command: one addr-spec, or nothing is sent.
    if (!smtp_address_ok(recipient)) {
        fail(side, MAIL_RCPT_FAILED);
        return 0;
    }
    // The connection belongs to the context, so two sends over the same context must not overlap.
    MailConnection* connection = &context->smtp;
    MailTls tls = param_block.nf_smtp_ssl ? MailTls::StartTls : MailTls::None;
    if (!mail_connect(connection, host, param_block.nf_smtp_port, tls, ehlo_name(), side)) {
        if (ticks_uptime() > CONNECT_QUIET_TICKS) fail(side, MAIL_CONNECT_FAILED);
        return 0;
    }
    side->reach(MAIL_CONNECT_DONE);
    log_in(connection, side);
    // A null subject or body becomes an empty text, and the length is forced to 0 along with a
    // null body.
    int result = deliver(connection, side, recipient, subject ? subject : "", body ? body : "",
                         body ? body_length : 0, attachment);
    // Closing comes after deliver whatever its result, so a refused mail does not leave the
    // connection open.
    mail_close(connection);
    return result;
}
