// Logical printers lp1 to lp8: the named print queues every job is written through. A
// logical printer is bound to one physical port and frames each job: the first write puts
// the job header in front of the data (PJL job, job-start string, prologues), every write
// passes the configured conversions, and the close appends the trailers.
//
// The settings are the lpN_ rows of the parameter block, read at each call; the state of
// the job in progress is the PortState row of its port.
#pragma once

#include "core/data_block.h"

#include <cstdint>

constexpr int LOGICAL_PRINTERS = 8;

// Label flags of a logical printer: not parameters, off except while the status and service
// pages print in a printer language.
struct LabelFlags {
    uint8_t datamax = 0;  // Datamax label text (language 6)
    uint8_t zpl = 0;      // ZPL label text (language 7)
    uint8_t esc_page = 0; // ESC/Page text (language 8)
};
extern LabelFlags lprinter_label_flags[LOGICAL_PRINTERS];

// The logical printer (0-7) of a queue name, or -1: "lp1".."lp8"; with several ports
// "LPT1".."LPT3" and "COM1" name ports 0-2 and 3; other names print to port 0 (one port:
// logical printer 0) when lp_redirect is on.
int lprinter_by_name(const char* name);

// 1 when the port of logical printer n has no owner task.
int lprinter_port_free(int n);

// The physical port logical printer n writes to (n itself for a raw job).
int lprinter_port(int n, bool raw);

// Claims the port of logical printer n for a job: -1 when n is out of range, the printer
// reports a critical error, the port is busy or its channel cannot be opened. Flags (see
// ports.h): PORT_FLAG_PROBE only checks the status, PORT_FLAG_CHECK also the owner, both
// without claiming; PORT_FLAG_RAW writes to port n without framing. Returns n.
int lprinter_open(int n, uint32_t flags, int32_t job_id);

// Writes one block of the job. The block is released exactly once, by the port after
// sending, by the conversion chain, or here when the write fails; the caller never
// releases it. 1 written, 0 failed (the port refused a block, or memory ran out). The retry
// time is reserved: a refused block ends the call at once.
int lprinter_write(int n, DataBlock* block, int32_t retry_time);

// Ends the job: writes the trailers (not for a raw job), closes the channel and frees the
// port. Returns 1.
int lprinter_close(int n, bool raw);

// Writes a copy of the text through lprinter_write. 1 or 0.
int lprinter_send_copy(int n, const char* text, int length, int32_t retry_time);
