// A ThinPrint print job as two tasks share it: the connection's task receives and inflates
// the blocks into pool buffers and queues them; the job's "Thp-printer" task claims the
// logical printer and writes the queued blocks to it. At most two blocks wait between them.
#pragma once

#include "core/data_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/stream/conn_stream.h"
#include "printer/job/print_job.h"
#include "services/thinprint/thinprint_pool.h"

#include <cstdint>

constexpr int THINPRINT_PRINTER_STACK = 1024;
constexpr int THINPRINT_QUEUE = 2;

// How a job ends beside what its printer says: the host's data or its information block
// can end it aborted, the host can withdraw it.
enum class ThinPrintOutcome { Printed, Aborted, Canceled };

struct ThinPrintJob {
    int connection_task = -1; // -1 once the connection has ended
    int printer_task = -1;
    PrintJob* job = nullptr; // the record, once the printer task holds the printer
    bool claim_failed = false; // the job was cancelled before it got the printer
    int logical_printer = 0;
    char peer[JOB_HOST_SIZE] = {}; // the connection's remote address as text
    // Taken by the connection task, released by the printer task once it holds the printer.
    Semaphore claimed;
    BlockRing<THINPRINT_QUEUE> queue; // inflated blocks waiting for the printer
    ThinPrintOutcome outcome = ThinPrintOutcome::Printed;
};

// One connection, kept on its task's stack.
struct ThinPrintConnection {
    ConnStream stream;
    ThinPrintJob* job = nullptr; // the print job this connection created, if any
    Tick last_reply = 0;         // when the host last heard a byte
};

// Sends one reply byte; false when it could not be sent.
bool thinprint_reply(ThinPrintConnection* connection, uint8_t byte);

// Commands 7 and 13 on the connection: takes the pool, starts the printer task, waits for
// the printer (the host hears TP_WAIT meanwhile), reads the information block (13) and
// then the data. The connection's job is left for the connection's end (its task id is
// cleared there).
void thinprint_print_job(ThinPrintConnection* connection, uint32_t command, int logical_printer);

// Receives data blocks into the job's queue until the host ends the data, closes, or sends
// what cannot be printed (the outcome then says so).
void thinprint_receive_data(ThinPrintConnection* connection, ThinPrintPool* pool);

// Body of the task "Thp-printer" (argument: the ThinPrintJob, which it frees at its end).
void thinprint_printer_task(intptr_t job, intptr_t);
