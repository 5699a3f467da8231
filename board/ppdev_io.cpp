/*
 * Chooses the parallel port's back-end at each ppdev_io call: an installed one, else the simulated
 * one when the board root is set, else the kernel one. The kernel back-end is a thin layer that
 * holds no state, so the descriptor from open is all that ties its later requests together.
 */
#include "board/ppdev_io.h"

#include "board/board_path.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace board {

PpdevIo& ppdev_io_simulated(); // board/ppdev_sim_io.cpp

namespace {

PpdevIo* installed_ppdev_io = nullptr;

// ppdev: every request is the ioctl of the same name on the device file.
class KernelPpdevIo final : public PpdevIo {
public:
    int open(const char* device_path) override {
        return ::open(path(device_path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    void close(int fd) override {
        // A negative descriptor is ignored, so the result of a failed open may be passed here.
        if (fd >= 0) ::close(fd);
    }
    int claim(int fd) override { return ioctl(fd, PPCLAIM); }
    int release(int fd) override { return ioctl(fd, PPRELEASE); }
    int set_time(int fd, const timeval& limit) override {
        timeval value = limit;
        return ioctl(fd, PPSETTIME, &value);
    }
    int read_status(int fd, uint8_t* status) override {
        unsigned char value = 0;
        int result = ioctl(fd, PPRSTATUS, &value);
        // The caller's byte is written only on success and keeps its old value otherwise.
        if (result == 0) *status = value;
        return result;
    }
    int negotiate(int fd, int mode) override { return ioctl(fd, PPNEGOT, &mode); }
    int get_mode(int fd, int* mode) override { return ioctl(fd, PPGETMODE, mode); }
    int get_phase(int fd, int* phase) override { return ioctl(fd, PPGETPHASE, phase); }
    ssize_t read(int fd, void* buffer, size_t length) override {
        return ::read(fd, buffer, length);
    }
    ssize_t write(int fd, const void* data, size_t length) override {
        return ::write(fd, data, length);
    }
};

} // namespace

// Skips the choice made in ppdev_io: neither an installed back-end nor the board root matters
// here.
PpdevIo& ppdev_io_kernel() {
    static KernelPpdevIo kernel;
    return kernel;
}

PpdevIo& ppdev_io() {
    if (installed_ppdev_io) return *installed_ppdev_io;
    if (!root().empty()) return ppdev_io_simulated();
    return ppdev_io_kernel();
}

void ppdev_io_set(PpdevIo* io) {
    installed_ppdev_io = io;
}

} // namespace board
