/*
 * Runs a printer behind a pty: text commands plug, unplug and steer it, and the poll loop feeds
 * what the daemon writes into the recorder. watch registers the master while the pty is open, and
 * its callback first sends queued output, then reads. Flow control characters and back-channel
 * text share the pty's outbox, so they leave in the order of the commands.
 */
#include "board/simprinter/serial_printer.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace simprinter {

namespace {

constexpr char XOFF = 0x13;
constexpr char XON = 0x11;

} // namespace

SerialPrinter::SerialPrinter(const std::string& path, const std::string& name,
                             const RecordSettings& recording, EventLog* log)
    : LinePrinter(name, recording, log), m_pty(path) {}

bool SerialPrinter::plug() {
    if (!m_pty.open()) return false;
    m_log->line("plug %s %s", m_name.c_str(), m_pty.path().c_str());
    return true;
}

std::string SerialPrinter::command(const std::string& line) {
    std::vector<std::string> argv = words(line);
    // The two operands differ in type, so this yields a temporary string that the reference keeps
    // alive; an empty line ends up as an unknown command.
    const std::string& verb = argv.empty() ? "" : argv[0];
    if (verb == "unplug") {
        if (!m_pty.is_open()) return "error unplugged";
        m_pty.hang_up();
        m_recorder.end_job("unplug");
        m_log->line("unplug %s", m_name.c_str());
    } else if (verb == "plug") {
        if (m_pty.is_open()) return "error plugged";
        if (!plug()) return std::string("error plug failed: ") + strerror(errno);
    } else if (verb == "back-channel") {
        std::string text = rest_after(line, 1);
        m_pty.send(text);
        m_log->line("back-channel %s %zu", m_name.c_str(), text.size());
    } else if (verb == "xoff" || verb == "xon") {
        m_pty.send(std::string(1, verb == "xoff" ? XOFF : XON));
        m_log->line("%s %s", verb.c_str(), m_name.c_str());
    } else if (verb == "cut") {
        m_recorder.end_job("cut");
    } else if (verb == "status") {
        return "ok " + m_name + " plugged=" + (m_pty.is_open() ? "1" : "0") +
               " jobs=" + std::to_string(m_recorder.jobs());
    } else {
        return "error unknown command";
    }
    return "ok";
}

void SerialPrinter::watch(const Watch& watch) {
    if (!m_pty.is_open()) return;
    // POLLOUT is asked for only while bytes wait, since a writable pty would otherwise wake the
    // loop constantly.
    short events = POLLIN | (m_pty.sending() ? POLLOUT : 0);
    watch(m_pty.master(), events, [this](short revents) {
        if (revents & POLLOUT) m_pty.flush();
        if (revents & POLLIN) receive();
    });
}

void SerialPrinter::receive() {
    uint8_t buffer[16384];
    // At most 64 reads of 16 KB are taken per round so that a fast sender cannot starve the other
    // sinks. What is left keeps the master readable for the next poll.
    for (int round = 0; round < ROUND_BLOCKS; ++round) {
        ssize_t count = read(m_pty.master(), buffer, sizeof buffer);
        if (count <= 0) break;
        m_recorder.data(buffer, size_t(count));
    }
}

} // namespace simprinter
