// One poll of the device's POP3 mailbox: log in (USER/PASS, APOP, or over TLS from the
// start), list the mails, fetch and process each one as a mail command, and delete the
// mails the rules say. Each failing step records its error and ends the poll.
#pragma once

#include "services/mail/mail_context.h"

// Runs one poll with the context's list. Stops processing further mails once a parameter
// mail has stored a setting (the caller then restarts the device).
void pop3_poll(MailContext* context);
