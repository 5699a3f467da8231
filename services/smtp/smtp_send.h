// The SMTP sender: every mail of the device (replies to mail commands, status-change and
// accounting mails, the SNMP agent's mails) goes out through smtp_send, one dialogue per
// mail over the mail context's SMTP connection, with STARTTLS and AUTH LOGIN as set. Its
// progress and last error are kept in the context.
#pragma once

#include "services/mail/mail_context.h"

#include <cstddef>

// Sends one mail to recipient (nf_smtp_srv, else nf_pop3_srv, on nf_smtp_port). body is a
// NUL-terminated text of body_length bytes; with an attachment name it travels as that
// attachment and the text part holds only the signature. 1 when the server accepted the
// mail, else 0 with the error in context->smtp_side. A recipient or sender that is not one
// addr-spec sends nothing (errors 21 and 17).
int smtp_send(MailContext* context, const char* recipient, const char* subject, const char* body,
              size_t body_length, const char* attachment = nullptr);

// The signature of outgoing mails: nf_smtp_sign when set, else the device's name, serial
// number and address. The text stays valid until the next call.
const char* mail_signature();
