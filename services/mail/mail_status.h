// The mail client's state as the service page and the web interface's mail page show it.
//
// Mail printing and the SMTP sender are not built yet: until they are, there is no state
// to show and the section is empty.
#pragma once

#include <cstddef>

// The mail section, bounded by size: kind 2 an HTML table, kind 1 nothing, other kinds
// text. Returns the length written.
int mail_status_section(char* buffer, size_t size, int kind);
