// A pty of the simulated printer whose other end is linked at a path for the daemon: the
// simulator holds the master, and the other end itself (kept open, so the master never
// reads end-of-file while nobody else has it open). Closing both is a hang-up: whoever has
// the linked end open reads end-of-file, and writes fail with EIO.
#pragma once

#include <string>

namespace simprinter {

class PtyLink {
public:
    explicit PtyLink(std::string path) : m_path(std::move(path)) {}
    ~PtyLink() { hang_up(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // A new pty in raw mode, its other end linked at the path (replacing what was there);
    // false on failure (errno set).
    bool open();
    // Closes both ends and removes the link.
    void hang_up();

    bool is_open() const { return m_master >= 0; }
    int master() const { return m_master; }
    const std::string& path() const { return m_path; }

    // Bytes for the daemon: written at once as far as the pty takes them, the rest kept
    // until flush finds room (the master is watched for POLLOUT while some wait).
    void send(const std::string& bytes);
    void flush();
    bool sending() const { return !m_outbox.empty(); }
    // Drops what waits to be sent.
    void clear_outbox() { m_outbox.clear(); }

private:
    std::string m_path;
    int m_master = -1;
    int m_keep = -1;
    std::string m_outbox;
};

} // namespace simprinter
