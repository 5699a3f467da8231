// The simulated Type-B slot's wire (board/epsb_io.h, board/simprinter): the first byte a
// connection sends says what it carries, the device's bytes or its requests; a request is
// the request number and the argument as two 32-bit little-endian words, answered by the
// result and the argument as returned. The request number 0 is the fsync.
#pragma once

#include <cstdint>

namespace board {

constexpr uint8_t EPSB_WIRE_DATA = 'D';
constexpr uint8_t EPSB_WIRE_REQUESTS = 'R';
constexpr uint32_t EPSB_WIRE_FSYNC = 0;

struct EpsbWireRequest {
    uint32_t request;
    int32_t value;
};
struct EpsbWireAnswer {
    int32_t result; // 0 or more, or -errno
    int32_t value;
};

} // namespace board
