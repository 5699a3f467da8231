#include "net/clients/sntp_packet.h"

#include "core/big_endian.h"

#include <cstring>

void sntp_request_init(uint8_t request[SNTP_PACKET]) {
    memset(request, 0, SNTP_PACKET);
    request[0] = 0x1B; // leap indicator 0, version 3, mode 3 (client)
    request[2] = 4;    // poll
    request[3] = 1;    // precision
    put32(request + 4, 0x00010000);
    put32(request + 8, 0x00010000);
}

int sntp_reply_check(const uint8_t request[SNTP_PACKET], const DataBlock* reply,
                     uint32_t* seconds, uint32_t* fraction) {
    if (!reply->data || reply->length < SNTP_PACKET) return 0;
    const uint8_t* packet = reply->data;
    uint32_t transmit = get32(packet + 40);
    uint8_t stratum = packet[1];
    if (packet[0] >= 192 || (packet[0] & 0x7) != 4 || transmit == 0 || stratum == 0 ||
        stratum > 15)
        return 0;
    // The server copies the request's transmit time into the originate field: anything
    // else is not the answer to this request.
    if (memcmp(packet + 24, request + 40, 8) != 0) return 0;
    *seconds = transmit;
    *fraction = get32(packet + 44);
    return 1;
}
