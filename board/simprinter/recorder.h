// The simulated printer's records: the event log (one line per event, for tests to wait
// on) and the capture of print data, one file per job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// How many messages or reads one sink takes in a round of the simulator's loop: a printing
// sink's round is up to this many blocks of 16 KB, which its recorder then writes at once.
constexpr int ROUND_BLOCKS = 64;

// What a recorder keeps of a job: its bytes in a capture file, or only their count and
// Adler-32 checksum in the job-end line (for runs that send more than a disk should hold).
enum class Keep { Files, Digest };

struct RecordSettings {
    std::string directory; // of the capture files
    int gap_ms = 2000;     // idle time that ends a job
    Keep keep = Keep::Files;
};

// The print data of one sink (a USB printer, a FIFO, a pty). A job begins with its first
// byte and ends when the sink is idle for the job gap, on a "cut", an unplug or a reset;
// its bytes go to <directory>/<name>-job-NNNN.prn. Data is gathered and written once per
// round of the simulator's loop (tick), so the file is never more than a round behind.
class Recorder {
public:
    Recorder(const RecordSettings& settings, std::string name, EventLog* log)
        : m_settings(settings), m_name(std::move(name)), m_log(log) {}
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void data(const uint8_t* bytes, size_t length);
    void end_job(const char* reason);
    // Writes what was gathered, then ends an idle job; busy (data still held back) keeps it
    // open.
    void tick(int64_t now, bool busy);
    int jobs() const { return m_jobs; }

private:
    void flush();

    RecordSettings m_settings;
    std::string m_name;
    EventLog* m_log;
    int m_jobs = 0;
    bool m_started = false; // a job is open
    int m_file = -1;
    std::vector<uint8_t> m_pending;
    uint32_t m_digest = 1; // Adler-32 of the job so far
    size_t m_bytes = 0;
    int64_t m_last = 0;
};

} // namespace simprinter
