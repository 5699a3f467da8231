// The notification mails of the IPP server: one short plain-text mail per matched event,
// over an SMTP dialogue of its own with the server nf_smtp_srv on port 25 (nothing of the
// mail context: no login, no TLS, its own headers).
#pragma once

#include <string>

struct NotifyMail {
    const char* recipient; // the address, already checked: no blanks, controls or <>
    const char* reply_to;  // "" for none
    const char* model;     // the printer's model: the sender's name
    const char* subject;
    const char* body;
};

// Sends the mail: HELO with dns_domain (dns on), else with the device's address literal;
// MAIL FROM "<model>@<domain or address>", RCPT, DATA. A mail that fails is neither
// repeated nor reported.
void notify_mail_send(const NotifyMail& mail);

// The model as the local part of the sender's address: characters that may not stand
// there (blanks among them) become "_", as do dots at either end or after another dot;
// "printer" for an empty model.
std::string notify_local_part(const char* model);
