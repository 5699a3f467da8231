// The simulated printer's records: the event log (one line per event, for tests to wait
// on) and the capture of print data, one file per job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace simprinter {

// Milliseconds of a monotonic clock.
int64_t now_ms();

class EventLog {
public:
    bool open(const std::string& path);
    // Appends one line (no newline in the format) and flushes it.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    FILE* m_file = nullptr;
};

// The print data of one sink (a USB printer, a FIFO, a pty). A job begins with its first
// byte and ends when the sink is idle for the job gap, on a "cut", an unplug or a reset;
// its bytes go to <directory>/<name>-job-NNNN.prn.
class Recorder {
public:
    Recorder(std::string directory, std::string name, EventLog* log, int gap_ms)
        : m_directory(std::move(directory)), m_name(std::move(name)), m_log(log), m_gap_ms(gap_ms) {
    }
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void data(const uint8_t* bytes, size_t length);
    void end_job(const char* reason);
    // Ends an idle job; busy (data still held back) keeps it open.
    void tick(int64_t now, bool busy);
    int jobs() const { return m_jobs; }
    size_t job_bytes() const { return m_bytes; }

private:
    std::string m_directory;
    std::string m_name;
    EventLog* m_log;
    int m_gap_ms;
    int m_jobs = 0;
    FILE* m_file = nullptr;
    size_t m_bytes = 0;
    int64_t m_last = 0;
};

} // namespace simprinter
