/*
 * Writes the event log and cuts one sink's bytes into numbered jobs. The first byte after a pause
 * opens a job, later bytes are gathered or only checksummed, and tick writes them out and closes
 * the job once it has been idle long enough. The log is still written to from the recorder's
 * destructor, so it must outlive the recorder.
 */
#include "board/simprinter/recorder.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace simprinter {

int64_t now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool EventLog::open(const std::string& path) {
    m_file = fopen(path.c_str(), "a");
    return m_file != nullptr;
}

void EventLog::line(const char* format, ...) {
    if (!m_file) return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(m_file, format, arguments);
    va_end(arguments);
    fputc('\n', m_file);
    fflush(m_file);
}

namespace {

// A round's data, gathered before it is written.
constexpr size_t GATHER_BYTES = ROUND_BLOCKS * 16384;

} // namespace

Recorder::~Recorder() {
    end_job("exit");
}

void Recorder::data(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    if (!m_started) {
        ++m_jobs;
        m_started = true;
        m_bytes = 0;
        // With a null buffer adler32 returns its start value, 1.
        m_digest = uint32_t(adler32(0, nullptr, 0));
        if (m_settings.keep == Keep::Files) {
            char path[512];
            snprintf(path, sizeof path, "%s/%s-job-%04d.prn", m_settings.directory.c_str(),
                     m_name.c_str(), m_jobs);
            m_file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            m_log->line("job-start %s %d %s", m_name.c_str(), m_jobs, path);
        } else {
            m_log->line("job-start %s %d -", m_name.c_str(), m_jobs);
        }
    }
    m_bytes += length;
    m_last = now_ms();
    if (m_settings.keep == Keep::Digest) {
        m_digest = uint32_t(adler32(m_digest, bytes, uInt(length)));
        return;
    }
    // The limit is 64 * 16384 = 1048576 bytes. A single larger piece is still taken whole, after
    // what came before it was written.
    if (m_pending.size() + length > GATHER_BYTES) flush();
    m_pending.insert(m_pending.end(), bytes, bytes + length);
}

void Recorder::flush() {
    size_t done = 0;
    while (m_file >= 0 && done < m_pending.size()) {
        ssize_t written = write(m_file, m_pending.data() + done, m_pending.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += size_t(written);
    }
    // The buffer is emptied even after a failed write or without a file, so it cannot grow without
    // bound; m_bytes still counts what was received.
    m_pending.clear();
}

void Recorder::end_job(const char* reason) {
    if (!m_started) return;
    // The gathered tail has to be written while the file is still open.
    flush();
    if (m_file >= 0) close(m_file);
    m_file = -1;
    m_started = false;
    if (m_settings.keep == Keep::Digest)
        m_log->line("job-end %s %d %zu %s adler32=%08x", m_name.c_str(), m_jobs, m_bytes, reason,
                    m_digest);
    else
        m_log->line("job-end %s %d %zu %s", m_name.c_str(), m_jobs, m_bytes, reason);
}

void Recorder::tick(int64_t now, bool busy) {
    flush();
    if (m_started && !busy && now - m_last >= m_settings.gap_ms) end_job("idle");
}

} // namespace simprinter
