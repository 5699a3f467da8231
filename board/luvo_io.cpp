/*
 * Passes the LUVO channel calls to one of two back-ends, chosen anew at each luvo_io call: an
 * installed one comes first, then the pty one when the board root is set, then the driver one.
 * Both probe and count unread bytes with the same helpers; they differ in how they take queue
 * limits and flushes.
 */
#include "board/luvo_io.h"

#include "board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

namespace {

LuvoIo* installed_luvo_io = nullptr;

int zero_length_probe(int fd, bool write_probe) {
    uint8_t none = 0;
    ssize_t result = write_probe ? ::write(fd, &none, 0) : ::read(fd, &none, 0);
    return result < 0 ? -1 : 0;
}

int unread_bytes(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// The kernel's 1284.4 driver.
class DriverLuvoIo final : public LuvoIo {
public:
    int probe(int fd, bool write_probe) override { return zero_length_probe(fd, write_probe); }
    int queue_limit(int fd, const char*, unsigned long request, uint32_t value) override {
        return ioctl(fd, request, &value);
    }
    int unread(int fd) override { return unread_bytes(fd); }
    int flush(int fd) override { return fsync(fd); }
};

// The simulated board's ptys.
class BoardLuvoIo final : public LuvoIo {
public:
    int probe(int fd, bool write_probe) override { return zero_length_probe(fd, write_probe); }
    int queue_limit(int fd, const char* device_path, unsigned long request,
                    uint32_t value) override {
        // Fails with EBADF on a descriptor that is not open, as the ioctl would, so such a request
        // leaves no line in the log.
        if (fcntl(fd, F_GETFD) < 0) return -1;
        FILE* log = fopen(path("/dev/dot4/luvo.log").c_str(), "a");
        if (!log) return -1;
        // A limit of 4096 with LUVO_STREAM_H2P_LIMIT is logged with the request as 40044405 and
        // the value as 4096.
        fprintf(log, "queue-limit %s %08lx %u\n", device_path, request, unsigned(value));
        fclose(log);
        return 0;
    }
    int unread(int fd) override { return unread_bytes(fd); }
    int flush(int fd) override { return fcntl(fd, F_GETFD) < 0 ? -1 : 0; }
};

} // namespace

LuvoIo& luvo_io() {
    static DriverLuvoIo driver;
    static BoardLuvoIo board;
    if (installed_luvo_io) return *installed_luvo_io;
    if (!root().empty()) return board;
    return driver;
}

// Only the pointer is kept: the caller owns the object and must keep it alive until another one or
// nullptr is installed.
void luvo_io_set(LuvoIo* io) {
    installed_luvo_io = io;
}

} // namespace board
