// The simulated printers on the board's other lines (serial, parallel, LUVO): what the
// simulator's loop and its control socket need of each, and the word splitting of the
// control commands they share with the USB printers.
#pragma once

#include "board/simprinter/recorder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simprinter {

// The words of a command line, split at blanks.
std::vector<std::string> words(const std::string& line);
// The text after the first n words of a line.
std::string rest_after(const std::string& line, size_t n);

// Adds a descriptor to this round's wait: the action runs with the events that came.
using Watch = std::function<void(int fd, short events, std::function<void(short)> action)>;

class LinePrinter {
public:
    LinePrinter(std::string name, const RecordSettings& recording, EventLog* log)
        : m_name(std::move(name)), m_recorder(recording, m_name, log), m_log(log) {}
    virtual ~LinePrinter() = default;
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    const std::string& name() const { return m_name; }

    // A control command, its verb first (the printer's name taken off): "ok ..." or
    // "error ...".
    virtual std::string command(const std::string& line) = 0;
    // The descriptors this round of the loop waits on.
    virtual void watch(const Watch& watch) = 0;
    // Once per round: what is due by the clock (the job gap).
    virtual void tick(int64_t now) { m_recorder.tick(now, false); }

protected:
    std::string m_name;
    Recorder m_recorder; // what is printed
    EventLog* m_log;
};

} // namespace simprinter
