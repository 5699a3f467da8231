// The connection to a mail server that the POP3 poll and the SMTP sender share: the
// connect (with the SMTP greeting, EHLO and STARTTLS, or POP3 over TLS from the start), the
// commands with their replies, and the close. One SMTP dialogue runs at a time: a second
// sender waits until the first has closed.
#pragma once

#include "services/mail/mail_context.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t POP3_REPLY_TICKS = 6000;
constexpr int32_t SMTP_REPLY_TICKS = 3000;

// Command and reply lines: long enough for every command the longest settings make, so
// nothing is ever cut.
constexpr int MAIL_LINE_SIZE = 512;

// How a connection starts: plain; POP3 over TLS from the start; SMTP with STARTTLS.
enum class MailTls { None, Implicit, StartTls };

// Connects to host on port. SMTP: first waits while another task's dialogue holds the
// connection, then reads the greeting (220) and sends "EHLO <ehlo_name>" (250); with
// StartTls also STARTTLS (220), the TLS handshake and EHLO again. POP3 with Implicit: the
// handshake before anything is read. The TLS information goes to side. 1 when connected,
// 0 when anything failed (the connection is closed again and free).
int mail_connect(MailConnection* connection, const HostAddr& host, int port, MailTls tls,
                 const char* ehlo_name, MailSide* side);

// POP3: sends the text (none: only reads) and reads one reply line into reply (which may be
// nullptr). 0 when it begins with "+OK", -2 when it does not, -1 when no line came, -3 when
// the text could not be sent.
int pop3_command(MailConnection* connection, const char* text, char* reply, size_t size);

// Reads the next line of a multi-line POP3 answer (without its line end) into line: 1, or
// 0 when no line came. The answer ends with the line ".".
int pop3_line(MailConnection* connection, char* line, size_t size);

// SMTP: sends the text (none: only reads) and reads the reply (read_reply_code), whose final
// line goes to reply (may be nullptr). Its three-digit code, -1 when no reply came, -3 when
// the text could not be sent.
int smtp_command(MailConnection* connection, const char* text, char* reply, size_t size);

// Writes bytes as they stand: 1 when all went out.
int mail_write(MailConnection* connection, const void* data, size_t length);

// Sends "QUIT" (POP3 waits for its "+OK", which commits deletions), ends TLS, closes the
// socket and frees the connection for the next dialogue.
void mail_close(MailConnection* connection);

// True while the connection has a socket.
bool mail_connected(const MailConnection* connection);
