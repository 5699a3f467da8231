// Fuzz target: the ENPC responder's handling of any datagram, with and without a device
// password; the reply never exceeds its buffer and names its own data length.
#include "core/param_block.h"
#include "core/product_params.h"
#include "services/enpc/enpc.h"

#include <arpa/inet.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
        memcpy(product.mac, mac, 6);
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.ip_mask = inet_addr("255.255.255.0");
        return true;
    }();
    (void)ready;
    param_block.passwd = size % 2 ? "fuzz" : "";
    EnpcPeer peer{inet_addr("192.0.2.1"), {0x02, 0, 0, 0, 0, 1}};
    uint8_t reply[ENPC_REPLY_MAX + 1];
    reply[ENPC_REPLY_MAX] = 0xA5;
    EnpcAction action;
    int length = enpc_request_handle(data, int(size), peer, reply, &action);
    if (length < 0 || length > ENPC_REPLY_MAX || reply[ENPC_REPLY_MAX] != 0xA5) __builtin_trap();
    if (length > 0 && (reply[12] << 8 | reply[13]) != length - ENPC_HEADER) __builtin_trap();
    return 0;
}
