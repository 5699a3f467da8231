// Status-change mails: when a printer's status changes in bits that a recipient's mask
// selects, the recipient (nf_mail_addr1, nf_mail_addr2) gets a mail whose subject names
// the port and the status, and whose body lists the printer and every status bit.
//
// One task "mail" per port sends them. A change that comes while it runs is mailed by the
// same task afterwards, against the status it mailed last: a flapping printer and an
// unreachable server cannot fill the task table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int STATUS_MAIL_STACK = 2048;

// The status poll's request: the port's status word changed to status in bits a mail mask
// selects. Starts the port's task "mail" unless it runs.
void status_mail_request(int port, uint32_t status);

// Body of the task "mail" (arguments: port index, status word): mails the port's latest
// status to each recipient whose mask selects a changed bit, until nothing new is left.
void status_mail_build(intptr_t port, intptr_t status);

// The subject and body of the mail for a recipient (0 or 1) about a change from the status
// last mailed to status. Returns false when the recipient's mask selects no changed bit.
bool status_mail_texts(int recipient, int port, uint32_t last_mailed, uint32_t status,
                       char* subject, size_t subject_size, char* body, size_t body_size);

// The status the port's mails last reported, and whether its task runs (for tests).
uint32_t status_mail_last(int port);
bool status_mail_running(int port);
void status_mail_reset();
