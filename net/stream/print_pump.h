// The print pumps: they move one print job's data from a connection stream into the job
// and, at the same time, the printer's back channel (status answers, PJL replies) back to
// the client. print_pump copies until the connection ends (raw port, FTP, web printing),
// print_pump_limited a given number of bytes (LPD data files, IPP).
//
// Buffers pass from the socket to the job without being copied. A pump runs in the
// service's connection task between claiming the logical printer and ending the job, and
// leaves the stream open for the caller.
//
// The pumps drive the job and the printer port through PrintPumpHooks: the printer code
// builds on the network code, so the print services hand its operations over.
#pragma once

#include "core/data_block.h"
#include "net/stream/conn_stream.h"

#include <cstdint>

struct PrintJob; // printer/job/print_job.h

struct PrintPumpHooks {
    // The physical port the job's logical printer writes to.
    int (*job_port)(const PrintJob* job) = nullptr;
    // True when the job that holds the port was opened for the back channel to its client.
    bool (*port_backchannel_to_client)(int port) = nullptr;
    // Non-zero when the port can take data now.
    int (*port_can_write)(int port) = nullptr;
    // The oldest waiting back-channel block, in place (1), or 0 when none waits; a block
    // is consumed by its release.
    int (*port_backchannel_take)(int port, DataBlock* block) = nullptr;
    void (*port_backchannel_release)(int port, const DataBlock* block) = nullptr;
    // Writes one block (the job's from now on): 1 written, 0 the job ended (cancelled,
    // aborted, the printer refused).
    int (*job_write)(PrintJob* job, DataBlock* block) = nullptr;
    // A processing job shows stopped (the printer took nothing for a while).
    void (*job_idle_check)(PrintJob* job) = nullptr;
};

// Replaces the hooks. Until every slot is set, the pumps move nothing and return at once.
void print_pump_hooks_set(const PrintPumpHooks& hooks);

// Copies the stream into the job until the stream ends (peer closed, error, or no data for
// job_rcvtmout seconds when that is set), a cancel arrives, or the job refuses a write. The
// stream must hold no unread data: the pump starts with a refill. Always returns 1.
int print_pump(ConnStream* stream, PrintJob* job);

// Copies count bytes (a negative count: until the stream ends; 0: nothing, the back channel
// is still drained). When the byte that follows the counted bytes arrived with them, it is
// consumed and stored in *byte_out (0-255); otherwise *byte_out is left as it was. Bytes
// behind it stay in the stream. Starts with what the stream already holds. Always 1.
int print_pump_limited(ConnStream* stream, PrintJob* job, int64_t count, int* byte_out);

// Wait words of pump_wait: a negative word has no interest; PUMP_INTEREST asks for the side;
// PUMP_READY is set on return for a side that became ready.
constexpr int32_t PUMP_INTEREST = 0x100;
constexpr int32_t PUMP_READY = 0x10000;

// Takes what is pending for the sides of interest (read: EV_SOCKET_READABLE; write:
// EV_SOCKET_WRITABLE or EV_PORT_DATA); when nothing is and timeout > 0, waits at most
// timeout ticks for them. Returns the number of ready sides (0 to 2).
int pump_wait(int32_t* read_word, int32_t* write_word, int32_t timeout);
