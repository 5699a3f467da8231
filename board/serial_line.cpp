#include "board/serial_line.h"

#include "board/board_path.h"

#include <cerrno>

namespace board {

namespace {

// The settings a pty keeps, which are all but the character size and the parity enable.
bool pty_holds(int fd, const termios& wanted) {
    termios held;
    if (tcgetattr(fd, &held) != 0) return false;
    constexpr tcflag_t forced = CSIZE | PARENB;
    return held.c_iflag == wanted.c_iflag && held.c_oflag == wanted.c_oflag &&
           held.c_lflag == wanted.c_lflag &&
           (held.c_cflag & ~forced) == (wanted.c_cflag & ~forced) &&
           cfgetospeed(&held) == cfgetospeed(&wanted) && cfgetispeed(&held) == cfgetispeed(&wanted);
}

} // namespace

int serial_line_apply(int fd, const termios& settings) {
    if (tcsetattr(fd, TCSANOW, &settings) == 0) return 0;
    if (errno != EINVAL || root().empty() || !pty_holds(fd, settings)) return -1;
    return 0;
}

} // namespace board
