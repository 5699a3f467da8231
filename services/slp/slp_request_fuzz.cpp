// Fuzz target: the SLP agent's reading of any datagram as a service request.
#include "core/param_block.h"
#include "core/product_params.h"
#include "services/slp/slp.h"

#include <arpa/inet.h>

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Filled in once, on the first input, so that later inputs meet the same names and address.
    static bool ready = [] {
        snprintf(product.default_name, sizeof product.default_name, "PS-5E1001");
        snprintf(product.product_name, sizeof product.product_name, "PS-1101 USB Print Server");
        param_block.ip_addr = inet_addr("192.0.2.10");
        return true;
    }();
    (void)ready;
    uint8_t reply[SLP_REPLY_MAX + 20];
    SlpAddressChange change;
    size_t length = slp_reply_build(data, size, reply, sizeof reply, &change);
    if (length > sizeof reply || (length == 0 && change.move)) __builtin_trap();
    // Bytes 18 and 19 hold the URL length: 0x00 and 0xC8 mean 200, so the reply must be 220 bytes
    // long.
    if (length > 0 && size_t(reply[18] << 8 | reply[19]) + 20 != length) __builtin_trap();
    return 0;
}
