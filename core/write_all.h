// Writing a whole buffer to a file descriptor.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

// Writes all of the data, going on after a partial write or a signal. False on an error
// (errno set) or a write that takes nothing.
inline bool write_all(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}
