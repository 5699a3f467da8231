// The mails of the printer bridge: a status mail when a listed alert entry changes, and a
// page-counter mail when a counter has grown by the set number of pages. Printer texts go
// into subjects and bodies without their line breaks.
#pragma once

#include <cstddef>

// How the bridge's mails leave. The mail service sits on a floor above the agent, so it
// registers its sender here at start-up: one mail to recipient (body a NUL-terminated
// text), 1 when the server took it. Until one is registered the mails are not sent.
using BridgeMailSender = int (*)(const char* recipient, const char* subject, const char* body);
void bridge_mail_sender_set(BridgeMailSender sender);

// The status mail of an alert entry for mail destination j (1 or 2), when that destination
// is on and lists the entry.
void status_mail_send(int port, int j, int entry);

// The page-counter mails due for counter entry after its value changed.
void counter_mails_check(int port, int entry);

// The texts of the mails (for tests): subject and body into the buffers.
void status_mail_compose(int port, int j, int entry, char* subject, size_t subject_size, char* body,
                         size_t body_size);
void counter_mail_compose(int port, int entry, char* subject, size_t subject_size, char* body,
                          size_t body_size);
