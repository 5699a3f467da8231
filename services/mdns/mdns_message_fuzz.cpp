// Fuzz target: the responder's reading of any datagram as an mDNS message from the LAN,
// from port 5353 or as a legacy query, with every reply it sends read back.
#include "core/param_block.h"
#include "core/product_params.h"
#include "services/mdns/bonjour_state.h"
#include "services/mdns/mdns_wire.h"

#include <arpa/inet.h>

#include <cstdio>

namespace {

// Every message the responder builds must read back whole.
int check(const bonjour::Destination&, const bonjour::Message* messages, int count) {
    for (int n = 0; n < count; ++n) {
        MdnsReader in(messages[n].data, messages[n].length);
        uint16_t value;
        for (int field = 0; field < 6; ++field)
            in.u16(&value);
        MdnsName name;
        for (int record = 0; record < messages[n].counts[0]; ++record)
            if (!in.name(&name) || !in.skip(4)) __builtin_trap();
        int records = messages[n].counts[1] + messages[n].counts[2] + messages[n].counts[3];
        for (int record = 0; record < records; ++record) {
            uint16_t length;
            if (!in.name(&name) || !in.skip(8) || !in.u16(&length) || !in.skip(length))
                __builtin_trap();
        }
        if (in.remaining() != 0) __builtin_trap();
    }
    return count;
}

bool set_up() {
    snprintf(product.default_name, sizeof product.default_name, "PS-5E1001");
    product.printer_ports = 1;
    param_block.ip_addr = inet_addr("192.0.2.10");
    param_block.http_port = 80;
    param_block.pp[0].rdzv_name = "Front Desk";
    bonjour::transmit_set(check);
    bonjour::start_run();
    bonjour_names_build(bonjour::ALL_PORTS);
    bonjour::state.counter = bonjour::STATE_RUNNING;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = set_up();
    (void)ready;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("192.0.2.1");
    from.sin_port = htons(size % 2 ? 5353 : 53000);
    if (!bonjour::message_receive(data, size, from)) bonjour::answer_pending();
    return 0;
}
