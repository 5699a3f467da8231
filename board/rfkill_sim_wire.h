// What the server of the simulated RF-kill device (ROOT/dev/rfkill, a UNIX sequenced-packet
// socket) sends each connection: one RfkillEvent message per switch with operation ADD, then
// one RFKILL_SIM_END_OF_LIST byte as a message of its own, then an RfkillEvent with
// operation CHANGE whenever a switch changes. The device's kernel sends the same events
// (without the end-of-list message, which it needs not: it queues the add events before the
// open returns).
#pragma once

#include <cstdint>

namespace board {

// One event as "/dev/rfkill" gives it: 8 bytes.
struct RfkillEvent {
    uint32_t index;
    uint8_t type; // 1: WLAN
    uint8_t operation;
    uint8_t soft;
    uint8_t hard;
};
static_assert(sizeof(RfkillEvent) == 8, "an RF-kill event is 8 bytes");

constexpr uint8_t RFKILL_TYPE_WLAN = 1;
constexpr uint8_t RFKILL_OP_ADD = 0;
constexpr uint8_t RFKILL_OP_CHANGE = 2;

// The one-byte message that ends the add events of a connection.
constexpr uint8_t RFKILL_SIM_END_OF_LIST = 0xFF;

} // namespace board
