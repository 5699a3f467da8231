// The FTP server's virtual files: the fixed set of names in its one directory, and what a
// client gets when it lists or retrieves them. Content is produced at retrieval: the
// parameter listings, the status and service pages, the printer port states, the Wi-Fi
// statistics and three client scripts with which Unix print queues print through the
// server. The names that only STOR uses (the printers, "binfile") retrieve as empty files.
//
// Everything goes out through the stream's temporary response file, so through TLS when
// the data connection has it.
#pragma once

#include "net/stream/conn_stream.h"

#include <cstddef>
#include <string_view>

// The work buffer of one retrieval; no producer writes more.
constexpr size_t VFILE_BUFFER_SIZE = 16 * 1024;

// 1 when the name is a row of the table (hidden rows included), 0 otherwise; the row that
// stands for the printer names ("lpn (n=1,..,8)") does not count. Names match exactly.
int vfile_exists(const char* name);

// Writes the listing of the rows that are not hidden into the stream's temporary response
// file: with long_form "total N" and one "ls -l" line per row, else one name per line.
// Returns 1, or 0 (writing nothing) when no row is visible.
int vfile_list(ConnStream* stream, int long_form);

// Produces the named file and sends it on the stream; a produced file's size in the listing
// becomes the length of this retrieval. 1 when sent, 0 when the name is not a row, the
// work buffer could not be had or the connection failed.
int vfile_send(ConnStream* stream, const char* name);

// The client scripts as served ("aix.sh", "bsd.sh", "sys5.sh"); empty for other names.
std::string_view vfile_script(const char* name);

// Every produced file's size back to 0 (tests).
void vfile_sizes_reset();
