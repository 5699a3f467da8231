// Fuzz target: the SNTP client's check of any datagram as the reply to its request. Only
// the check runs: taking a reply over would set a clock.
#include "net/clients/sntp_packet.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t request[SNTP_PACKET];
    sntp_request_init(request);
    // The first 8 bytes stand for the request's transmit time, so matching replies occur.
    if (size >= 8) memcpy(request + 40, data, 8);
    std::vector<uint8_t> datagram(data, data + size);
    DataBlock block;
    block.data = datagram.data();
    block.length = int32_t(datagram.size());
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    if (sntp_reply_check(request, &block, &seconds, &fraction) && seconds == 0) __builtin_trap();
    return 0;
}
