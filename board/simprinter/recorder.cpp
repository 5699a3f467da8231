#include "board/simprinter/recorder.h"

#include <cstdarg>
#include <ctime>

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

Recorder::~Recorder() {
    end_job("exit");
}

void Recorder::data(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    if (!m_file) {
        ++m_jobs;
        char path[512];
        snprintf(path, sizeof path, "%s/%s-job-%04d.prn", m_directory.c_str(), m_name.c_str(),
                 m_jobs);
        m_file = fopen(path, "wb");
        m_bytes = 0;
        m_log->line("job-start %s %d %s", m_name.c_str(), m_jobs, path);
    }
    if (m_file) fwrite(bytes, 1, length, m_file);
    m_bytes += length;
    m_last = now_ms();
}

void Recorder::end_job(const char* reason) {
    if (!m_file) return;
    fclose(m_file);
    m_file = nullptr;
    m_log->line("job-end %s %d %zu %s", m_name.c_str(), m_jobs, m_bytes, reason);
}

void Recorder::tick(int64_t now, bool busy) {
    if (m_file && !busy && now - m_last >= m_gap_ms) end_job("idle");
}

} // namespace simprinter
