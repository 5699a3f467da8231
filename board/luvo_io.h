// The one seam for what the kernel's IEEE 1284.4 driver adds to its LUVO channel devices
// under /dev/dot4/luvo: the zero-length probe that tells whether a channel just opened is
// usable yet, its queue-limit requests, the count of unread bytes and the flush.
//
// The channel devices themselves are opened, read, written and selected as plain files. On
// the device these calls are read(2), write(2), ioctl(2) and fsync(2) on them. On the
// simulated board the channels are ptys that the simulated printer holds: the probe, the
// count and the hang-up are the ptys' own, a pty passes every written byte on at once (a
// flush has nothing to do), and the queue-limit requests, which a pty refuses, are appended
// as lines to the board's log file /dev/dot4/luvo.log, as the GPIO requests are to its file.
#pragma once

#include <cstdint>

namespace board {

// The driver's queue-limit requests, each with a reference to a 32-bit value.
constexpr unsigned long LUVO_STREAM_H2P_LIMIT = 0x40044405;
constexpr unsigned long LUVO_STREAM_P2H_LIMIT = 0x40044407;
constexpr unsigned long LUVO_PRINT_H2P_LIMIT = 0x40044409;

class LuvoIo {
public:
    virtual ~LuvoIo() = default;

    // The zero-length write (write_probe) or read of a channel: 0 when the channel is usable,
    // -1 with errno set: EBUSY while the driver has not connected it yet, anything else for
    // good.
    virtual int probe(int fd, bool write_probe) = 0;
    // A queue-limit request on the channel opened from device_path: 0, or -1 with errno.
    virtual int queue_limit(int fd, const char* device_path, unsigned long request,
                            uint32_t value) = 0;
    // The bytes waiting to be read (FIONREAD), or -1 with errno (the printer went away).
    virtual int unread(int fd) = 0;
    // Flushes what was written to the channel (fsync): 0, or -1 with errno.
    virtual int flush(int fd) = 0;
};

// The back-end in use: the one a test installed, else the board's on the simulated board,
// else the driver's.
LuvoIo& luvo_io();

// Installs a back-end (tests); nullptr restores the default.
void luvo_io_set(LuvoIo* io);

} // namespace board
