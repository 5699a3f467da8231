// The wire between the simulated ppdev back-end (board/ppdev_sim_io.cpp) and the simulated
// printer (board/simprinter): what travels in place of the ppdev requests.
//
// The board's /dev/parport%d is a UNIX SOCK_SEQPACKET socket that the simulator listens on;
// opening the device connects to it, and closing it ends the connection. Every request is
// one packet, a Request and (for a write) the data; every request gets one packet back, a
// Reply and (for a read) the data. Codes are the kernel's: IEEE1284_MODE_* and the phases
// of the ppdev driver, the status lines as PPRSTATUS reads them. Host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ppdevsim {

enum Op : uint32_t {
    OP_CLAIM = 1,
    OP_RELEASE = 2,
    OP_SET_TIME = 3,    // argument: the time-out in microseconds
    OP_READ_STATUS = 4, // reply value: the status byte
    OP_NEGOTIATE = 5,   // argument: the mode; -EIO when the printer does not answer
    OP_GET_MODE = 6,    // reply value: the mode
    OP_GET_PHASE = 7,   // reply value: the phase
    OP_READ = 8,        // argument: the most bytes wanted; reply: the bytes (result = count)
    OP_WRITE = 9,       // the data follows; result: the bytes taken (-EAGAIN while busy)
};

struct Request {
    uint32_t op = 0;
    int32_t argument = 0;
};

struct Reply {
    int32_t result = 0; // 0 or more, or -errno
    int32_t value = 0;
};

// The most data one read or write carries.
constexpr size_t MAX_TRANSFER = 65536;

// IEEE 1284 phases (the ppdev driver's numbering, as PPGETPHASE reports them).
enum Phase : int32_t {
    PHASE_FWD_DATA = 0,
    PHASE_FWD_IDLE = 1,
    PHASE_TERMINATE = 2,
    PHASE_NEGOTIATION = 3,
    PHASE_HBUSY_DNA = 4,
    PHASE_REV_IDLE = 5,
    PHASE_HBUSY_DAVAIL = 6,
    PHASE_REV_DATA = 7,
    PHASE_ECP_SETUP = 8,
    PHASE_ECP_FWD_TO_REV = 9,
    PHASE_ECP_REV_TO_FWD = 10,
    PHASE_ECP_DIR_UNKNOWN = 11,
};

} // namespace ppdevsim
