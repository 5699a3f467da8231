// The state of the mail client as the service page and the web interface's mail page show
// it: both sides' states, last errors and counters, the TLS details, and the time to the
// next poll; the same figures as the device MIB's mail counters.
#pragma once

#include <cstddef>
#include <cstdint>

// The mail section, bounded by size: kind 2 an HTML table, kind 1 nothing, other kinds
// text. Returns the length written.
int mail_status_section(char* buffer, size_t size, int kind);

// The mail counters of the device MIB, `which` in the order nf_pop3_p3his, nf_pop3_smtphis,
// nf_pop3_p3ctr, nf_pop3_smtpctr, nf_pop3_p3err, nf_pop3_smtperr: each side's state in its
// current cycle, its mails fetched or sent, and its last error code; 0 for another index.
uint32_t mail_counter(int which);

// When the next poll of the mailbox is due, in seconds of uptime; 0 while none is due.
int32_t mail_poll_due();
