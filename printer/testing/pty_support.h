// Test support for the ports whose devices are ttys: a pty whose other end is linked at a
// board path, its master held by the test in the printer's place.
#pragma once

#include "board/board_path.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pty_test {

class LinkedPty {
public:
    // A raw pty linked at the device path (under the board root); the master non-blocking.
    explicit LinkedPty(const std::string& device_path) : m_link(board::path(device_path)) {
        std::filesystem::create_directories(std::filesystem::path(m_link).parent_path());
        open();
    }
    ~LinkedPty() { hang_up(); }
    LinkedPty(const LinkedPty&) = delete;
    LinkedPty& operator=(const LinkedPty&) = delete;

    void open() {
        hang_up();
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) abort();
        std::string name = ptsname(m_master);
        m_keep = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings;
        if (m_keep < 0 || tcgetattr(m_keep, &settings) != 0) abort();
        cfmakeraw(&settings);
        tcsetattr(m_keep, TCSANOW, &settings);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        unlink(m_link.c_str());
        if (symlink(name.c_str(), m_link.c_str()) != 0) abort();
    }
    // Closes both ends: whoever has the linked end open sees the hang-up.
    void hang_up() {
        if (m_master < 0) return;
        ::close(m_keep);
        ::close(m_master);
        unlink(m_link.c_str());
        m_master = m_keep = -1;
    }

    // What the other end wrote so far.
    std::string take() {
        std::string bytes;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(m_master, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, size_t(count));
        return bytes;
    }
    // Sends bytes to the other end; the count taken.
    size_t send(const std::string& bytes) {
        ssize_t count = ::write(m_master, bytes.data(), bytes.size());
        return count > 0 ? size_t(count) : 0;
    }
    int master() const { return m_master; }

private:
    std::string m_link;
    int m_master = -1;
    int m_keep = -1;
};

} // namespace pty_test
