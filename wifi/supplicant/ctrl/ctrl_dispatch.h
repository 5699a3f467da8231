// The command dispatchers of the control sockets: one request in, one reply out.
#pragma once

#include <cstddef>

struct SuppGlobal;
struct SuppIface;

// The reply (a heap buffer the caller frees, wiped by the caller's contract) to a request on
// an interface's socket, or nullptr with *reply_length 1 when no buffer could be had.
char* ctrl_iface_process(SuppIface* iface, char* request, size_t* reply_length);

// The same for the global socket.
char* ctrl_global_process(SuppGlobal* global, char* request, size_t* reply_length);
