// The one seam for applying a serial line's settings.
//
// On the device the line is a UART that takes every setting: serial_line_apply is
// tcsetattr(3) with TCSANOW. On the simulated board the board's /dev/ttyS%d are ptys: a pty
// keeps every setting but always has 8 data bits and no parity (the kernel forces CS8 and
// clears PARENB), which tcsetattr reports as EINVAL; there the settings count as applied
// when the line holds all the others.
#pragma once

#include <termios.h>

namespace board {

// 0 when the line took the settings, -1 with errno set.
int serial_line_apply(int fd, const termios& settings);

} // namespace board
