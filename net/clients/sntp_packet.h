// The SNTP packet (RFC 4330) of the time client: the request it sends and the check of a
// server's reply against it. Nothing here touches a clock.
#pragma once

#include "core/data_block.h"

#include <cstdint>

constexpr int SNTP_PACKET = 48;
constexpr uint32_t NTP_UNIX_OFFSET = 2208988800u; // seconds from 1900 to 1970

// A fresh client request: version 3, mode 3, the fixed fields of the device, no timestamps.
void sntp_request_init(uint8_t request[SNTP_PACKET]);

// Checks a datagram as the reply to this request: at least 48 bytes, server mode (4), a
// leap indicator other than 3, stratum 1 to 15, non-zero transmit seconds, and an
// originate timestamp equal to the request's transmit timestamp. 1 with the server's
// transmit seconds and fraction, 0 otherwise. Changes nothing.
int sntp_reply_check(const uint8_t request[SNTP_PACKET], const DataBlock* reply,
                     uint32_t* seconds, uint32_t* fraction);
