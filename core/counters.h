// The start and crash counters and the run marker, kept as decimal text in small files.
#pragma once

// Reads a counter (at most 80 bytes, one trailing newline dropped). Returns 1 when the file
// gave a number, else 0 with the value 0. The path is a device path.
int counter_file_read(const char* path, int* value);

// Creates or truncates the file (mode 0644) and writes "%d" without a newline. Returns 1, or
// 0 after perror(path).
int counter_file_write(const char* path, int value);

// 1 when the file exists (a key or certificate readable by group or others is first
// narrowed to 0600), else 0.
int cert_present(const char* path);

// The start-up bookkeeping: start counter + 1, crash counter + 1 when the run marker is
// still there from a run that did not end in order, run marker + 1.
void counters_update_at_start();

// What the start-up bookkeeping found and wrote, for the information page: the start and
// crash counters as written, and the value the run marker held at this start (0 when it
// was absent).
struct StartCounters {
    int starts = 0;
    int crashes = 0;
    int run_marker = 0;
};
const StartCounters& start_counters();
