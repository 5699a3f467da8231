// The one seam for the device files of the EPSON Type-B slot: the slot driver's data,
// command-from-printer ("mncmd") and command-to-printer ("opcmd") devices under /dev/epsb,
// and the kernel 1284.4 driver's channels for a Type-B printer under /dev/dot4/epsb.
//
// On the device the calls are open(2), read(2), write(2), fsync(2), ioctl(2) and close(2)
// on those files. On the simulated board (PRINTSRV_ROOT set) each file is a UNIX stream
// socket of the simulated printer that carries the device's bytes (select works on the
// descriptor as on the device), and an open makes a second connection to the same socket
// that carries the ioctl and fsync requests, whose state the simulated printer keeps. A
// device that the printer drops reads as gone (ENODEV), as the driver reports it.
#pragma once

#include <sys/types.h>

namespace board {

// The slot driver's requests on /dev/epsb/mncmd, each with a reference to an int.
constexpr unsigned long EPSB_CONTROL_WRITE = 0xC0044509;
constexpr unsigned long EPSB_CONTROL_READ = 0xC004450A;
constexpr unsigned long EPSB_STATUS_CLEAR = 0xC004450B;
constexpr unsigned long EPSB_STATUS_READ = 0xC004450C;
constexpr unsigned long EPSB_REQUEST_D = 0xC004450D;
constexpr unsigned long EPSB_REQUEST_E = 0xC004450E;
constexpr unsigned long EPSB_REQUEST_F = 0xC004450F;
constexpr unsigned long EPSB_SLOW_MODE = 0xC0044510;
// The 1284.4 driver's request on the print channel: 1 before the channel's first bytes,
// 0 after them.
constexpr unsigned long EPSB_DOT4_PRINT_MODE = 0xC0044401;

class EpsbIo {
public:
    virtual ~EpsbIo() = default;
    // The descriptor, or -1 with errno set (EAGAIN while the driver is busy).
    virtual int open(const char* path, int flags) = 0;
    virtual void close(int fd) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t length) = 0;
    virtual ssize_t write(int fd, const void* data, size_t length) = 0;
    virtual int fsync(int fd) = 0;
    // A request with its int argument (in and out): 0 or more, or -1 with errno set.
    virtual int ioctl(int fd, unsigned long request, int* value) = 0;
};

// The back-end in use: the one a test installed, else the board's on the simulated board,
// else the drivers'.
EpsbIo& epsb_io();

// Installs a back-end (tests); nullptr restores the default.
void epsb_io_set(EpsbIo* io);

} // namespace board
