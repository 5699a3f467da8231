// The print server's side of the supplicant's control interface: one request and its reply on
// a control socket, commands that only need "OK\n", the network fields of SET_NETWORK, and
// queries made on a socket of their own. The supplicant answers each request datagram with
// one reply datagram; a reply that does not come within 400 ticks counts as refused.
#pragma once

#include "core/data_block.h"
#include "core/ticks.h"
#include "net/socket/net_socket.h"

constexpr int32_t CTRL_REPLY_TICKS = 400;
constexpr int CTRL_QUERY_SIZE = 4096;
constexpr int CTRL_LINE_SIZE = 512; // the longest SET_NETWORK line the parameters make fits

// The interface whose supplicant the queries reach: set when the supplicant starts; "" while
// none runs (the queries then come back empty at once).
void ctrl_set_interface(const char* interface);
const char* ctrl_interface();

// Drops what an earlier exchange left on the socket, writes the command and reads one reply
// datagram of at most size bytes (not terminated), waiting at most 400 ticks. Returns the
// reply's length; -1 when the command could not be written; otherwise what sock_read_wait
// gives (-2 no reply in time, -3, -4).
int ctrl_request(NetSocket* socket, const char* command, int length, char* reply, int size);

// 0 when the command is answered exactly "OK\n"; else -1, and the Wi-Fi LED goes off when it
// still shows pattern 0 (searching), so that a failing configuration is seen.
int ctrl_command(NetSocket* socket, const char* command, int length);
int ctrl_command(NetSocket* socket, const char* command);

// ctrl_command that tells a request the supplicant never answered apart from a refused one:
// 0 answered "OK\n"; CTRL_UNANSWERED when no reply came in time (the supplicant is not
// running or is stuck, so the next request would wait as long again); -1 otherwise.
constexpr int CTRL_UNANSWERED = -2;
int ctrl_command_answered(NetSocket* socket, const char* command, int length);
int ctrl_command_answered(NetSocket* socket, const char* command);

// ctrl_command of "SET_NETWORK <id> " followed by the formatted field. A line longer than
// CTRL_LINE_SIZE - 1 is not sent and counts as refused (-1).
[[gnu::format(printf, 3, 4)]] int ctrl_set_network(NetSocket* socket, const char* id,
                                                   const char* format, ...);

// The command on a control socket of its own: a 4096-byte heap block with at most 4095 reply
// bytes and a terminating zero byte (length without it), released by the caller with
// data_block_release. An empty block (no data) when no control socket could be opened or no
// block allocated; a block of length 0 when the supplicant did not answer.
DataBlock ctrl_query(const char* command, int length);

// Reads one datagram (at most size - 1 bytes, then a terminating zero byte) waiting at most
// timeout ticks: its length, or a result of sock_read_wait. An empty datagram is taken off
// the socket and read as a timeout, so no caller is left to spin on it.
int ctrl_receive(NetSocket* socket, char* buffer, int size, int32_t timeout);
