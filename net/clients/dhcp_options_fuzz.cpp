// Fuzz target: the option walk and reply checks of the DHCP client over any datagram.
#include "net/clients/dhcp_message.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the datagram's size, so a read beyond it is caught.
    std::vector<uint8_t> datagram(data, data + size);
    int length = int(size);
    int offset = 0;
    int payload = 0;
    if (dhcp_frame_payload(datagram.data(), length, &offset, &payload)) {
        if (offset + payload > length) __builtin_trap();
    }
    if (length < DHCP_OPTIONS_OFFSET) return 0;
    DhcpOptions options;
    dhcp_options_walk(datagram.data(), length, &options);
    if (strlen(options.host_name) >= sizeof options.host_name) __builtin_trap();
    if (options.t1 > 0x1000000 || options.lease > 0x2000000) __builtin_trap();
    uint8_t mac[6] = {};
    dhcp_reply_matches(datagram.data(), length, mac, 0);
    dhcp_reply_server(datagram.data(), options);
    return 0;
}
