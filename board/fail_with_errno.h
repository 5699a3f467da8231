// The failure of a system call, for the stand-ins that answer in its place.
#pragma once

#include <cerrno>

namespace board {

// Sets errno and returns -1, as a failed system call does.
inline int fail_with_errno(int error) {
    errno = error;
    return -1;
}

} // namespace board
