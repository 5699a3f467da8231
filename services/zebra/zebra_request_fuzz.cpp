// Fuzz target: the Zebra responder's handling of any datagram from a requester, and the reply
// it then builds.
#include "core/param_block.h"
#include "core/product_params.h"
#include "services/zebra/zebra.h"

#include <arpa/inet.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process. The holds are not cleared between inputs.
    static bool ready = [] {
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
        memcpy(product.mac, mac, 6);
        product.printer_ports = 2;
        param_block.ip_addr = inet_addr("192.0.2.10");
        return true;
    }();
    (void)ready;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The low byte of the size becomes the last address byte, so a hold affects only inputs whose
    // sizes agree in that byte.
    from.sin_addr.s_addr = htonl(0xC0000200u | (size & 0xFF));
    from.sin_port = htons(4201);
    uint32_t address = 0;
    ZebraAction action = zebra_request_handle(data, size, from, &address);
    if (action == ZebraAction::Reply) {
        uint8_t reply[ZEBRA_REPLY_MAX];
        size_t length = zebra_reply_build(reply);
        // Two ports are set up, so a reply has to be 394 bytes.
        if (length != 358 + 18 * 2) __builtin_trap();
    }
    return 0;
}
