// The state of the mail client as the service page and the web interface's mail page show
// it: both sides' states, last errors and counters, the TLS details, and the time to the
// next poll.
#pragma once

#include <cstddef>

// The mail section, bounded by size: kind 2 an HTML table, kind 1 nothing, other kinds
// text. Returns the length written.
int mail_status_section(char* buffer, size_t size, int kind);
