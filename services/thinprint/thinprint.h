// The ThinPrint server "thinprint" (TCP tp_port, 4000 by default; 8 connections): print
// hosts send jobs as blocks of zlib data, which the connection's task inflates into a fixed
// pool of buffers and a task per job ("Thp-printer") writes to the logical printer. The
// hosts also ask for the printer list and two settings. Each connection carries one
// command, optionally after a switch to TLS in which the device is the client.
#pragma once

#include "services/thinprint/thinprint_pool.h"

#include <cstdint>

constexpr int THINPRINT_CONNECTION_STACK = 2048;
constexpr int TP_COMMAND_SECONDS = 30; // from the greeting (or a switch to TLS) to a command

// Body of a "thinprint" connection task (argument: the accepted ConnSocket, which the task
// owns and frees). A host that sends no command record within TP_COMMAND_SECONDS is
// dropped. Ends its task.
void thinprint_connection_task(intptr_t socket, intptr_t);
