// The raw TCP port service "tcpd": every byte a client sends on a logical printer's TCP
// port (lpN_tcp_port, 9100 for lp1 up to 9107 for lp8) is print data for that printer, and
// the job ends with the connection. The printer's answers go back on the same connection.
//
// Where the printer port is a kernel channel device and the logical printer converts
// nothing, the data goes from the socket into the device directly; otherwise it takes the
// stream path through a connection stream and the logical printer like any other job.
#pragma once

#include <cstdint>

struct ConnSocket;
struct NetSocket;
struct PrintJob;

// Body of a "tcpd" connection task (arguments: the accepted ConnSocket, which the task owns
// and frees; the logical printer 0-7). Ends its task.
void raw_port_task(intptr_t socket, intptr_t logical_printer);

// The direct transfer: moves the client's bytes into the channel device of the data-channel
// socket (which the calling task watches for the duration) and, when bidirectional, the
// printer's answers back to the client, until the client ends, the receive timeout passes,
// the job is cancelled or the channel closes. Counts the bytes to the job. Both socket
// objects stay open.
void raw_direct_pump(ConnSocket* client, NetSocket* channel, PrintJob* job, int bidirectional);
