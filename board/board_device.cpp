/*
 * Opens device files and carries driver requests, switching on whether a board root is set. With
 * one, open_device maps the path and device_request answers in-process from two process-wide
 * records. Requests that change or probe outputs also leave a text line in the file behind the
 * descriptor. Without one, both calls go straight to the kernel.
 */
#include "board/board_device.h"

#include "board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board {

namespace {

// Writers held open for FIFOs, one per path, for the life of the process.
std::map<std::string, int>& fifo_writers() {
    static std::map<std::string, int> writers;
    return writers;
}

// What the simulated GPIO driver remembers between requests.
struct SimulatedGpio {
    int32_t enabled = 3;
};
SimulatedGpio simulated_gpio;

// Simulated button configuration record.
GpioRequest simulated_button_config{-1, 0, 0, 0, 0};

// Seeks first because the descriptor may lack O_APPEND and stand anywhere in the file. The loop
// finishes short writes: if 4 bytes of "enable 3\n" go out, the other 5 follow. A failure drops
// the rest of the line, and the request still returns 0.
void append_line(int fd, const char* line) {
    // The log is the GPIO device's whole state on the simulated board: keep it append-only.
    if (lseek(fd, 0, SEEK_END) < 0)
        return;
    size_t length = strlen(line);
    while (length > 0) {
        ssize_t written = write(fd, line, length);
        if (written <= 0)
            return;
        line += written;
        length -= size_t(written);
    }
}

int simulated_request(int fd, unsigned long request, void* argument) {
    char line[160];
    switch (request) {
    case GPIO_LED_ENABLE:
        // Kept for GPIO_READ, which hands it back as the mask: after enabling 1, a read gives 1
        // instead of the initial 3.
        simulated_gpio.enabled = *static_cast<int32_t*>(argument);
        snprintf(line, sizeof line, "enable %d\n", simulated_gpio.enabled);
        append_line(fd, line);
        return 0;
    case GPIO_LED_PATTERN:
        snprintf(line, sizeof line, "pattern %d\n", *static_cast<int32_t*>(argument));
        append_line(fd, line);
        return 0;
    case GPIO_ACTIVITY:
        return 0; // one pulse per packet: too many to log, and nothing to show
    case GPIO_READ:
        static_cast<GpioRequest*>(argument)->mask = simulated_gpio.enabled;
        return 0;
    case GPIO_LINE_DRIVER_QUERY:
        append_line(fd, "line-driver-query\n");
        return 0;
    case GPIO_LINE_DRIVER_SET:
        // The argument is the number itself, so it is converted and must not be dereferenced.
        snprintf(line, sizeof line, "line-driver %d\n", int(reinterpret_cast<intptr_t>(argument)));
        append_line(fd, line);
        return 0;
    case GPIO_WRITE: {
        auto* record = static_cast<GpioRequest*>(argument);
        snprintf(line, sizeof line, "write mask=%08x value=%08x steps=%08x repeat=%d time=%d\n",
                 unsigned(record->mask), unsigned(record->value), unsigned(record->step_mask),
                 record->repeat, record->step_time);
        append_line(fd, line);
        return 0;
    }
    case BUTTON_CONFIG_READ:
        *static_cast<GpioRequest*>(argument) = simulated_button_config;
        return 0;
    case BUTTON_CONFIG_WRITE:
        simulated_button_config = *static_cast<GpioRequest*>(argument);
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

} // namespace

int open_device(const char* device_path, int flags) {
    std::string real_path = path(device_path);
    int fd = open(real_path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || !simulated())
        return fd;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) &&
        !fifo_writers().contains(real_path)) {
        // A non-blocking write-only open of a FIFO fails with ENXIO while nobody reads it, so this
        // comes after the caller's own open. A failure is not recorded, and the next open of the
        // path tries again.
        int writer = open(real_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            fifo_writers()[real_path] = writer;
    }
    return fd;
}

int device_request(int fd, unsigned long request, void* argument) {
    if (simulated())
        return simulated_request(fd, request, argument);
    return ioctl(fd, request, argument);
}

} // namespace board
