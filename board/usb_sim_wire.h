// The wire between the simulated usbdevfs back-end (board/usb_sim_io.cpp) and the
// simulated printer (board/simprinter): what travels in place of the ioctls.
//
// Each device file is a UNIX SOCK_SEQPACKET socket that the simulator listens on. Opening
// it connects a request channel and hands the simulator, with the OPEN request, one end of
// a socket pair (SCM_RIGHTS): the event channel. Every request on the request channel but
// a submission gets one reply with the same tag; finished URBs come as COMPLETE messages
// on the event channel only, so that channel is readable exactly while finished URBs
// wait. Each message is one packet: a header, then the payload. Both ends run on one
// machine: host byte order.
//
// With the OPEN request the back-end may also pass a shared memory file of URB_SLOTS slots
// of URB_SLOT_BYTES. A bulk-out submission then carries its data in a slot instead of the
// payload, as usbdevfs takes a URB's data into the kernel at submission. The slot is the
// back-end's again once the URB completed or a discard of it was answered: by then the
// simulator has taken the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbsim {

enum Op : uint32_t {
    OP_OPEN = 1,              // with the event channel (and the slots); reply: result 0
    OP_READ = 2,              // arg0 offset, arg1 length; reply: the descriptor bytes
    OP_CONNECTINFO = 3,       // reply: arg0 device number, arg1 slow
    OP_HUB_PORTINFO = 4,      // reply payload: port count, then the device number per port
    OP_CONTROL = 5,           // arg0 request type, arg1 request, arg2 value, arg3 index, arg4
                              // length, arg5 timeout ms; OUT data as payload. Reply: result =
                              // bytes, IN data as payload
    OP_CLAIM = 6,             // arg0 interface
    OP_RELEASE = 7,           // arg0 interface
    OP_SET_CONFIGURATION = 8, // arg0 value
    OP_SET_INTERFACE = 9,     // arg0 interface, arg1 alternate setting
    OP_RESET = 10,
    OP_CLEAR_HALT = 11, // arg0 endpoint
    OP_SUBMIT = 12,     // tag = URB tag; arg0 endpoint, arg1 type, arg2 buffer length,
                        // arg3 0 or 1 + the slot that holds the OUT data; else OUT data
                        // as payload. No reply: a refused URB completes at once with the
                        // refusal (-errno) as its status
    OP_DISCARD = 13,    // arg0 URB tag; reply: result 0, or -EINVAL when not pending
    OP_COMPLETE = 14,   // event channel: tag = URB tag, result = status, arg0 actual
                        // length; IN data as payload
};

struct Header {
    uint32_t op = 0;
    uint32_t tag = 0;
    int32_t result = 0; // replies: 0 or more, or -errno
    uint32_t arg[6] = {};
};

// The largest payload: a bulk block of 16 KB, a control transfer of 64 KB.
constexpr size_t MAX_PAYLOAD = 65536;
constexpr size_t MAX_MESSAGE = sizeof(Header) + MAX_PAYLOAD;

// The shared URB slots: one bulk block each, 16 KB of print data or a printer-protocol
// packet that carries 16 KB (an IEEE 1284.4 packet adds a 6-byte header).
constexpr size_t URB_SLOTS = 16;
constexpr size_t URB_SLOT_BYTES = 16384 + 512;

// The port-information reply: as the kernel's record.
constexpr size_t HUB_PORTS_MAX = 127;

} // namespace usbsim
