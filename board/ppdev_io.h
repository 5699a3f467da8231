// The one seam for the parallel port's ppdev device files.
//
// The parallel port sends every request to its device through ppdev_io(). On the device that
// is the kernel's ppdev driver: open(2) of /dev/parport%d, its ioctls, and non-blocking
// read(2) and write(2) in the negotiated IEEE 1284 mode. On the simulated board
// (PRINTSRV_ROOT set) the board's /dev/parport%d is a UNIX socket that the simulated printer
// serves (board/simprinter), and the same requests travel to it as messages
// (board/ppdev_sim_wire.h). Both sides take the kernel's codes from <linux/ppdev.h> and
// <linux/parport.h>.
#pragma once

#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cstdint>
#include <sys/time.h>
#include <sys/types.h>

namespace board {

class PpdevIo {
public:
    virtual ~PpdevIo() = default;

    // Opens the device path (as the device names it) for reading and writing, non-blocking:
    // the descriptor, or -1 with errno set.
    virtual int open(const char* device_path) = 0;
    virtual void close(int fd) = 0;

    // The requests, each answering as its ioctl(2) does: 0 on success, -1 with errno set.
    virtual int claim(int fd) = 0;                          // PPCLAIM
    virtual int release(int fd) = 0;                        // PPRELEASE
    virtual int set_time(int fd, const timeval& limit) = 0; // PPSETTIME
    virtual int read_status(int fd, uint8_t* status) = 0;   // PPRSTATUS: the status lines
    // PPNEGOT with an IEEE1284_MODE_* value and its flags; EIO when the printer did not
    // answer the negotiation.
    virtual int negotiate(int fd, int mode) = 0;
    virtual int get_mode(int fd, int* mode) = 0;   // PPGETMODE
    virtual int get_phase(int fd, int* phase) = 0; // PPGETPHASE

    // Transfers in the negotiated mode, without waiting: the bytes moved, or -1 with errno
    // (EAGAIN or EBUSY while the printer is busy).
    virtual ssize_t read(int fd, void* buffer, size_t length) = 0;
    virtual ssize_t write(int fd, const void* data, size_t length) = 0;
};

// The back-end in use: the one a test installed, else the simulated one on the simulated
// board, else ppdev.
PpdevIo& ppdev_io();

// Installs a back-end (tests); nullptr restores the default.
void ppdev_io_set(PpdevIo* io);

// The ppdev back-end itself (always built).
PpdevIo& ppdev_io_kernel();

} // namespace board
