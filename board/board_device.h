// The one seam for the board's own device files (/dev/gpio, /dev/button%d).
//
// The daemon opens them with open_device and sends every driver request through
// device_request. On the device these are open(2) and ioctl(2). On the simulated board
// (PRINTSRV_ROOT set) the files live under the board root: /dev/gpio is a plain file that
// each request is appended to as one text line, and /dev/button%d is a FIFO that a test
// writes a press into.
#pragma once

#include <cstdint>

namespace board {

// GPIO driver requests.
constexpr unsigned long GPIO_LED_ENABLE = 0x40040AC2;  // int: LED enable mask
constexpr unsigned long GPIO_LED_PATTERN = 0x40040AC3; // int: LED pattern
constexpr unsigned long GPIO_READ = 0x80140AC9;        // GpioRequest: word 0 = outputs present
constexpr unsigned long GPIO_WRITE = 0x40140ACA;       // GpioRequest: switch or blink outputs
constexpr unsigned long GPIO_ACTIVITY = 0x40040AC8;    // activity pulse after a received packet
// The serial line driver: the query that tells whether the board has one (argument 0), and
// its set-up; both take their argument as the value itself (the set-up: 1 or 0).
constexpr unsigned long GPIO_LINE_DRIVER_QUERY = 0x80040AB7;
constexpr unsigned long GPIO_LINE_DRIVER_SET = 0x40040ABB;

// Button driver requests (five-word configuration record).
constexpr unsigned long BUTTON_CONFIG_READ = 0x80145C00;
constexpr unsigned long BUTTON_CONFIG_WRITE = 0x40145C01;

// The board driver's five-word request record.
struct GpioRequest {
    int32_t mask;      // outputs concerned, -1 = all
    int32_t value;     // value bits, or the steps of a blink pattern
    int32_t step_mask; // value bits stepped through; 1 for a steady value
    int32_t repeat;    // 1 makes a blink pattern cycle
    int32_t step_time; // step time of a blink pattern
};

// Opens a board device file (the path as the device names it). Returns the descriptor or
// -1 with errno set. A FIFO on the simulated board also gets a writer held open by the
// board layer, so a reader never sees end-of-file.
int open_device(const char* device_path, int flags);

// Sends one driver request. Returns what ioctl(2) returns: 0 or a positive value on
// success, -1 with errno set on failure.
int device_request(int fd, unsigned long request, void* argument);

} // namespace board
