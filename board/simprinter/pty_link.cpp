/*
 * Keeps a raw pty reachable under a fixed symlink and queues output that the non-blocking master
 * cannot take yet.
 */
#include "board/simprinter/pty_link.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace simprinter {

bool PtyLink::open() {
    hang_up();
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* other = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    int keep = other ? ::open(other, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios settings;
    if (keep >= 0 && tcgetattr(keep, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(keep, TCSANOW, &settings);
    }
    // symlink fails when the path exists, so an old entry has to go first.
    unlink(m_path.c_str());
    if (keep < 0 || symlink(other, m_path.c_str()) != 0) {
        // The closes below may overwrite the errno that the caller reports.
        int error = errno;
        if (keep >= 0) close(keep);
        close(master);
        errno = error;
        return false;
    }
    // Without O_NONBLOCK, a daemon that stops reading would block the simulator inside write.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_keep = keep;
    return true;
}

void PtyLink::hang_up() {
    if (m_master < 0) return;
    unlink(m_path.c_str());
    close(m_keep);
    close(m_master);
    m_master = m_keep = -1;
    m_outbox.clear();
}

void PtyLink::send(const std::string& bytes) {
    m_outbox += bytes;
    flush();
}

void PtyLink::flush() {
    while (m_master >= 0 && !m_outbox.empty()) {
        ssize_t written = write(m_master, m_outbox.data(), m_outbox.size());
        if (written < 0 && errno == EINTR) continue;
        // A full pty (EAGAIN) and a real error both stop here, with the rest kept for the next
        // flush.
        if (written <= 0) return;
        m_outbox.erase(0, size_t(written));
    }
}

} // namespace simprinter
