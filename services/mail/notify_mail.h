// The notification mails of the IPP server: one short plain-text mail per matched event,
// over an SMTP dialogue of its own with the server nf_smtp_srv on port 25.
#pragma once

struct NotifyMail {
    const char* recipient; // the address, already checked: no blanks, controls or <>
    const char* reply_to;  // "" for none
    const char* model;     // the printer's model: the sender's name
    const char* subject;
    const char* body;
};

// Sends the mail. A mail that fails is neither repeated nor reported.
//
// Until the SMTP dialogue is built, the mail is only logged on standard error as
// "ippn: mail to <recipient>: <subject>".
void notify_mail_send(const NotifyMail& mail);
