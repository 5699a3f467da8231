/*
 * Delivers one short notification mail over an SMTP connection of its own and derives the sender's
 * local part from the printer model. notify_mail_send resolves the configured server, connects and
 * goes through HELO, MAIL FROM, RCPT TO and DATA. A single ok flag carries the result from step to
 * step, so the first refusal skips the remaining ones. The message is laid out in a stack buffer
 * and goes through smtp_data_build before it is written.
 */
#include "services/smtp/notify_mail.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "net/dns/host_resolve.h"
#include "services/mail/mail_connection.h"
#include "services/smtp/smtp_message.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int NOTIFY_PORT = 25;
constexpr size_t MESSAGE_SIZE = 1000;

// A character that may stand in the local part of an address (RFC 5322 atext, and dots).
bool local_part_char(unsigned char c) {
    // A NUL must not be passed in, because strchr would find it as the terminator of the set. The
    // loop in notify_local_part stops before it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr;
}

} // namespace

std::string notify_local_part(const char* model) {
    std::string local;
    for (const char* c = model; *c; ++c) {
        // The test works byte by byte, so a two-byte UTF-8 character becomes two underscores.
        char next = local_part_char(static_cast<unsigned char>(*c)) ? *c : '_';
        // No dot at the start, none after another.
        if (next == '.' && (local.empty() || local.back() == '.')) next = '_';
        local += next;
    }
    // One check is enough, because the loop has already replaced a second dot in a row: "a.."
    // arrives here as "a._", while "a." still ends in its dot and becomes "a_".
    if (!local.empty() && local.back() == '.') local.back() = '_';
    return local.empty() ? "printer" : local;
}

void notify_mail_send(const NotifyMail& mail) {
    HostAddr host = param_block.nf_smtp_srv;
    if (!*host.name) return;
    host_resolve(&host);
    // Success is judged by the address itself: without the IPv6 flag, an IPv4 address of 0 counts
    // as unresolved.
    if (!host.ipv6 && host.ipv4 == 0) return;
    MailConnection connection;
    connection.smtp = true;
    if (!mail_connect(&connection, host, NOTIFY_PORT, MailTls::None, nullptr, nullptr)) return;

    const uint8_t* address = reinterpret_cast<const uint8_t*>(&param_block.ip_addr);
    bool domain = param_block.dns && *param_block.dns_domain;
    std::string domain_text = domain ? param_block.dns_domain : ipv4_text(address);
    char command[MAIL_LINE_SIZE];
    // Without a domain the device names itself by its address literal (RFC 5321 4.1.3).
    if (domain)
        snprintf(command, sizeof command, "HELO %s\r\n", param_block.dns_domain);
    else
        snprintf(command, sizeof command, "HELO [%s]\r\n", ipv4_text(address));
    bool ok = smtp_command(&connection, command, nullptr, 0) == 250;
    if (ok) {
        snprintf(command, sizeof command, "MAIL FROM: <%s@%s>\r\n",
                 notify_local_part(mail.model).c_str(), domain_text.c_str());
        ok = smtp_command(&connection, command, nullptr, 0) == 250;
    }
    if (ok) {
        snprintf(command, sizeof command, "RCPT TO: <%s>\r\n", mail.recipient);
        // The command is already formatted, but && lets it leave only when the recipient passes
        // the check.
        ok = smtp_address_ok(mail.recipient) &&
             smtp_command(&connection, command, nullptr, 0) == 250;
    }
    ok = ok && smtp_command(&connection, "DATA\r\n", nullptr, 0) == 354;
    if (ok) {
        char message[MESSAGE_SIZE];
        int length = snprintf(message, sizeof message, "Subject: %s\r\n", mail.subject);
        if (*mail.reply_to)
            length += snprintf(message + length, sizeof message - size_t(length),
                               "Reply-to: %s\r\n", mail.reply_to);
        length += snprintf(message + length, sizeof message - size_t(length),
                           "To: %s\r\nFrom: %s <%s@%s>\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\n%s",
                           mail.recipient, mail.model, param_block.sys_name,
                           domain_text.c_str(), mail.body);
        SmtpMessage data;
        ok = length < int(sizeof message) && smtp_data_build(message, size_t(length), &data) &&
             mail_write(&connection, data.text.get(), data.length) &&
             smtp_command(&connection, nullptr, nullptr, 0) == 250;
    }
    if (ok) {
        mail_close(&connection);
        return;
    }
    // A failed step says QUIT without waiting for the answer.
    mail_write(&connection, "QUIT\r\n", 6);
    stream_close(&connection.stream);
}
