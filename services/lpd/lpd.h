// The LPD server "lpd" (RFC 1179, TCP 515, up to 8 connections): each connection maps a
// queue name to a logical printer, reads the control file for the job's name, user and
// host, and streams each data file straight to the printer (after a banner page when the
// logical printer asks for one). Nothing is spooled: the printer is claimed when a data
// file begins, and a busy printer holds back the answer to that sub-command.
//
// The running connections are listed in lpd_slots, for queue-state answers and the web
// interface's "LPR slots" table.
#pragma once

#include "net/stream/conn_stream.h"
#include "printer/job/job_road.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum LpdState : int32_t {
    LPD_FREE = 0,         // "---"
    LPD_CLOSED = 1,       // "CLOSED"
    LPD_CONNECTED = 2,    // "CONNECTED"
    LPD_RECEIVE_JOB = 3,  // "RCV_PRJOB": inside a receive-job command
    LPD_RECEIVE_DATA = 4, // "RCV_DATAFILE": a data file is being printed
};

constexpr int LPD_SLOTS = 8;
constexpr int LPD_NAME_SIZE = 32; // queue and file names: 31 characters and a NUL
constexpr int LPD_COMMAND_SECONDS = 30; // from the accept to the first command

// One connection, kept on its task's stack.
struct LpdConnection {
    ConnStream stream;
    int32_t state = LPD_CONNECTED;
    int command = 0;
    int logical_printer = -1;
    uint64_t count = 0; // announced bytes of the current control or data file
    char queue[LPD_NAME_SIZE] = {};
    char control_file[LPD_NAME_SIZE] = {};
    char data_file[LPD_NAME_SIZE] = {};
    int peer_port = 0; // host order
    std::optional<ServiceJob> job;
};

// The running connections; an empty entry is a free slot. Entries point into connection
// tasks' stacks and are cleared before those tasks end.
extern LpdConnection* lpd_slots[LPD_SLOTS];

// Body of an "lpd" connection task (argument: the accepted ConnSocket, which the task owns
// and frees). A client that sends no command within LPD_COMMAND_SECONDS is dropped. Ends
// its task.
void lpd_connection_task(intptr_t socket, intptr_t);

// Answers a queue-state command on the connection: the data file that another connection
// prints on the same logical printer, or "no entries". Names taken from clients are
// written with every byte that is not printable ASCII as ".".
void lpd_queue_state(LpdConnection* connection);

// Writes the "LPR slots" table for page type 2 (HTML), bounded by size, with the names
// taken from clients escaped; other types write nothing. Returns the length written.
int lpd_slots_page(char* buffer, size_t size, int page_type);

// Copies text into target[0..size) with every byte that is not printable ASCII as ".".
void lpd_printable(char* target, size_t size, const char* text);
