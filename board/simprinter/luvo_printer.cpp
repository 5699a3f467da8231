/*
 * Runs a printer as a set of ptys, one for each service, driven by the simulator's loop. watch()
 * offers the open ones to poll; when one is readable, receive() hands its bytes to the recorder,
 * the web server or the SNMP agent according to the channel, and sends any answer back on the same
 * pty. Commands arrive through command(), which can also send data out unasked. Being plugged
 * means only that the control pty is open; the others stay open through an unplug.
 */
#include "board/simprinter/luvo_printer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace simprinter {

namespace {

// The order matters: plug_control(), command() and receive() reach control and print by the
// indices 0 and 1.
constexpr const char* SERVICES[] = {"control",  "print",    "http",  "snmp-h2p",
                                    "snmp-p2h", "trap-p2h", "stream"};
constexpr const char* DEVICE_ID =
    "MFG:Simulated;MDL:LUVO Simulated;CMD:ZPL;CLS:PRINTER;DES:Simulated LUVO printer;";

} // namespace

LuvoPrinter::LuvoPrinter(const std::string& directory, const std::string& name,
                         const RecordSettings& recording, EventLog* log)
    : LinePrinter(name, recording, log), m_web(recording.directory, name, log),
      m_agent(log, name) {
    m_agent.set_device_id(DEVICE_ID);
    for (const char* service : SERVICES)
        m_channels.push_back({service, std::make_unique<PtyLink>(directory + "/" + service)});
}

bool LuvoPrinter::plug_control() {
    PtyLink& control = *m_channels[0].pty;
    if (!control.open()) return false;
    // This byte makes the channel readable for whoever opens it, which is the sign that the
    // printer is there.
    control.send(std::string(1, '\x01'));
    m_log->line("plug %s", m_name.c_str());
    return true;
}

bool LuvoPrinter::plug() {
    // Control comes last, so that the other channels are already open when the printer shows
    // itself.
    for (size_t n = 1; n < m_channels.size(); ++n)
        if (!m_channels[n].pty->open()) return false;
    return plug_control();
}

std::string LuvoPrinter::command(const std::string& line) {
    std::vector<std::string> argv = words(line);
    // The two arms differ in type, so the result is a temporary string, which the reference keeps
    // alive to the end of the function.
    const std::string& verb = argv.empty() ? "" : argv[0];
    PtyLink& control = *m_channels[0].pty;
    PtyLink& print = *m_channels[1].pty;
    if (verb == "unplug") {
        if (!control.is_open()) return "error unplugged";
        control.hang_up();
        // An unplug ends the job in progress, so data printed later goes into a new one.
        m_recorder.end_job("unplug");
        m_log->line("unplug %s", m_name.c_str());
    } else if (verb == "plug") {
        if (control.is_open()) return "error plugged";
        if (!plug_control()) return std::string("error plug failed: ") + strerror(errno);
    } else if (verb == "back-channel") {
        std::string text = rest_after(line, 1);
        print.send(text);
        m_log->line("back-channel %s %zu", m_name.c_str(), text.size());
    } else if (verb == "cut") {
        m_recorder.end_job("cut");
    } else if (SimAgent::is_command(verb)) {
        return snmp_command(argv);
    } else if (verb == "status") {
        return "ok " + m_name + " plugged=" + (control.is_open() ? "1" : "0") +
               " jobs=" + std::to_string(m_recorder.jobs());
    } else {
        return "error unknown command";
    }
    return "ok";
}

void LuvoPrinter::watch(const Watch& watch) {
    // The control channel only tells that the printer is there: its byte stays unread.
    for (size_t n = 1; n < m_channels.size(); ++n) {
        Channel* channel = &m_channels[n];
        PtyLink& pty = *channel->pty;
        if (!pty.is_open()) continue;
        // POLLOUT is asked for only while output is pending; an idle pty is normally writable and
        // would wake poll at once in every round.
        short events = POLLIN | (pty.sending() ? POLLOUT : 0);
        // The captured pointer stays good because m_channels is filled in the constructor and not
        // changed afterwards.
        watch(pty.master(), events, [this, channel](short revents) {
            if (revents & POLLOUT) channel->pty->flush();
            if (revents & POLLIN) receive(channel);
        });
    }
}

LuvoPrinter::Channel* LuvoPrinter::channel(const std::string& service) {
    for (Channel& known : m_channels)
        if (known.service == service) return &known;
    return nullptr;
}

std::string LuvoPrinter::snmp_command(const std::vector<std::string>& argv) {
    SimSend send;
    std::string result = m_agent.command(argv, &send);
    if (result != "ok" || send.bytes.empty()) return result;
    // "request" and "trap" stand for their fixed channels; any other value is taken as a service
    // name itself, and an unknown one ends in the error below.
    Channel* target = channel(send.channel == "request" ? "snmp-p2h"
                              : send.channel == "trap"  ? "trap-p2h"
                                                        : send.channel);
    if (!target || !target->pty->is_open()) return "error channel not open";
    target->pty->send(send.bytes);
    return "ok";
}

void LuvoPrinter::receive(Channel* channel) {
    uint8_t buffer[16384];
    bool print = channel == &m_channels[1];
    bool web = channel->service == "http";
    // The bound keeps a steady writer from holding up the other printers; what is left unread
    // makes poll report the channel again in the next round.
    for (int round = 0; round < ROUND_BLOCKS; ++round) {
        ssize_t count = read(channel->pty->master(), buffer, sizeof buffer);
        if (count <= 0) break;
        std::string bytes(reinterpret_cast<const char*>(buffer), size_t(count));
        if (print) {
            m_recorder.data(buffer, size_t(count));
        } else if (web) {
            channel->pty->send(m_web.receive(buffer, size_t(count)));
        } else if (channel->service == "snmp-h2p") {
            // Each block read goes to the agent as it is, with no gathering of pieces here, unlike
            // the web channel, whose responder keeps partial input.
            std::string reply = m_agent.answer_pdu(bytes);
            if (!reply.empty()) channel->pty->send(reply);
        } else if (channel->service == "snmp-p2h") {
            m_agent.take_reply(bytes);
        } else {
            m_log->line("luvo %s %s %zd", m_name.c_str(), channel->service.c_str(), count);
        }
    }
}

} // namespace simprinter
