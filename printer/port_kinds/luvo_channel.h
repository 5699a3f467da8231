// The print-channel record of the LUVO port: whether its kernel print channel is open, and
// who sends to it. The port keeps the open flag and the open time; a raw-port direct
// transfer (which writes into the channel device itself) records its peer and the time of
// its last data.
#pragma once

#include "core/ticks.h"

#include <cstdint>

struct LuvoPrintChannel {
    uint8_t open = 0;       // 1 while the print channel is open
    uint32_t peer_ipv4 = 0; // network order; 0 for a peer that is not IPv4
    uint16_t peer_port = 0; // host order
    Tick opened = 0;
    Tick last_data = 0;
};

// The one record of the program.
extern LuvoPrintChannel luvo_print_channel;
