// The SNTP client (RFC 4330): the task "ntpd" sets the device's clock from the configured
// time server (sntp_server) and repeats that every sntp_update seconds. Time is only ever
// taken over, never served.
#pragma once

#include "core/data_block.h"
#include "net/clients/sntp_packet.h"

#include <cstdint>

struct NetSocket;

constexpr int SNTP_PORT = 123;

// Body of the task "ntpd" (no arguments): waits until the device has an address and the
// server resolves, then synchronises for the life of the system. Ends only when its socket
// cannot be made.
void ntpd_task(intptr_t, intptr_t);

// Resolves sntp_server again, stamps the request's transmit time and sends it to port 123
// of the server's IPv4 address: 1 when sent, 0 otherwise.
int sntp_request_send(uint8_t request[SNTP_PACKET], NetSocket* socket);

// Takes a reply over when it answers this request (sntp_reply_check). Then the clock is set to
// the whole second of the server's transmit time (board clock seam) and 1 returned; 0
// leaves everything alone.
int sntp_reply_apply(const uint8_t request[SNTP_PACKET], const DataBlock* reply);
