// Test support for the parallel port: a scripted in-process ppdev back-end. It keeps the
// status lines and the negotiated mode as a printer would, gives its device-ID reply in
// pieces of the test's choice, takes writes (whole, in part, busy or failing), holds
// reverse data for nibble and ECP reads, and records every request as a line.
#pragma once

#include "board/ppdev_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace ppdev_test {

class FakePpdevIo final : public board::PpdevIo {
public:
    // The printer.
    uint8_t status = 0xD8;            // the lines in compatibility mode
    bool answers_1284 = true;         // negotiations succeed; false: EIO
    std::deque<std::string> id_reads; // what each read in device-ID mode returns
    std::string reverse;              // nibble and ECP reverse data
    size_t write_piece = 1 << 20;     // the most one write takes
    std::deque<int> write_errors;     // errno of the next writes (0: a normal write)
    bool get_mode_fails = false;
    bool open_fails = false;

    // What happened.
    std::vector<std::string> calls;
    std::string written; // print data (not ECP addresses)
    int mode = IEEE1284_MODE_COMPAT;
    int opens = 0;
    int open_descriptors = 0;

    int open(const char*) override {
        if (open_fails) {
            errno = ENOENT;
            return -1;
        }
        ++opens;
        ++open_descriptors;
        return ::open("/dev/null", O_RDWR | O_CLOEXEC); // a real descriptor, never watched
    }
    void close(int fd) override {
        --open_descriptors;
        ::close(fd);
    }
    int claim(int) override { return log("claim"), 0; }
    int release(int) override { return log("release"), 0; }
    int set_time(int, const timeval& limit) override {
        return log("settime " + std::to_string(limit.tv_sec * 1000000 + limit.tv_usec)), 0;
    }
    int read_status(int, uint8_t* lines) override {
        *lines = status;
        bool reverse_mode = mode != IEEE1284_MODE_COMPAT;
        if (reverse_mode) {
            bool waits = mode & IEEE1284_DEVICEID ? !id_reads.empty() : !reverse.empty();
            *lines = waits ? uint8_t(status & ~0x08) : uint8_t(status | 0x08);
        }
        return 0;
    }
    int negotiate(int, int wanted) override {
        char line[32];
        snprintf(line, sizeof line, "negotiate %x", unsigned(wanted));
        log(line);
        if (wanted != IEEE1284_MODE_COMPAT && !answers_1284) {
            errno = EIO;
            return -1;
        }
        mode = wanted;
        return 0;
    }
    int get_mode(int, int* value) override {
        if (get_mode_fails) {
            errno = ENXIO;
            return -1;
        }
        *value = mode;
        return 0;
    }
    int get_phase(int, int* value) override {
        *value = mode == IEEE1284_MODE_COMPAT ? 1 : 5;
        return 0;
    }
    ssize_t read(int, void* buffer, size_t length) override {
        std::string piece;
        if (mode & IEEE1284_DEVICEID) {
            if (id_reads.empty()) return 0;
            piece = id_reads.front().substr(0, length);
            id_reads.front().erase(0, piece.size());
            if (id_reads.front().empty()) id_reads.pop_front();
        } else {
            piece = reverse.substr(0, length);
            reverse.erase(0, piece.size());
        }
        memcpy(buffer, piece.data(), piece.size());
        return ssize_t(piece.size());
    }
    ssize_t write(int, const void* data, size_t length) override {
        if (!write_errors.empty()) {
            int error = write_errors.front();
            write_errors.pop_front();
            if (error != 0) {
                errno = error;
                return -1;
            }
        }
        auto bytes = static_cast<const char*>(data);
        if (mode & IEEE1284_ADDR) {
            char line[32];
            snprintf(line, sizeof line, "address %02x", unsigned(uint8_t(bytes[0])));
            log(line);
            return 1;
        }
        size_t taken = length < write_piece ? length : write_piece;
        written.append(bytes, taken);
        return ssize_t(taken);
    }

    // The device-ID reply: two length bytes (as given), then the text.
    static std::string id_reply(int length, const std::string& text) {
        return std::string{char(length >> 8 & 0xFF), char(length & 0xFF)} + text;
    }

private:
    void log(const std::string& line) { calls.push_back(line); }
};

// Installs the back-end for the life of the object.
class Installed {
public:
    explicit Installed(board::PpdevIo* io) { board::ppdev_io_set(io); }
    ~Installed() { board::ppdev_io_set(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

} // namespace ppdev_test
