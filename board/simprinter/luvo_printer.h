// The simulated LUVO printer: the channel devices that a kernel IEEE 1284.4 driver would
// publish for it, as ptys linked in its directory (the board's /dev/dot4/luvo): control,
// print, http, snmp-h2p, snmp-p2h, trap-p2h and stream. A byte waiting on the control
// channel says the printer is there (the daemon's open waits for the channel to turn
// readable); what the daemon writes to the print channel is recorded, one file per job,
// and back-channel text goes out on it; the http channel has a small web server
// (http_responder.h). The printer's SNMP agent answers bare PDUs on snmp-h2p, sends its
// requests on snmp-p2h and its traps on trap-p2h; what comes on the other channels is
// counted in the event log. "unplug" hangs the control channel up, "plug" brings a new one.
#pragma once

#include "board/simprinter/http_responder.h"
#include "board/simprinter/line_printer.h"
#include "board/simprinter/pty_link.h"
#include "board/simprinter/sim_agent.h"

#include <memory>
#include <vector>

namespace simprinter {

class LuvoPrinter final : public LinePrinter {
public:
    LuvoPrinter(const std::string& directory, const std::string& name,
                const RecordSettings& recording, EventLog* log);

    // Opens every channel (the control channel with its byte); false on failure.
    bool plug();
    // Commands: unplug | plug | back-channel TEXT | cut | status | snmp-request get|getnext|set
    // OID [i|s VALUE] | alert ENTRY on|off | counter ENTRY VALUE | raw CHANNEL HEX |
    // snmp-stall on|off
    std::string command(const std::string& line) override;
    void watch(const Watch& watch) override;

private:
    struct Channel {
        std::string service;
        std::unique_ptr<PtyLink> pty;
    };

    bool plug_control();
    void receive(Channel* channel);
    Channel* channel(const std::string& service);
    std::string snmp_command(const std::vector<std::string>& argv);

    std::vector<Channel> m_channels; // the control channel first, the print channel second
    HttpResponder m_web;
    SimAgent m_agent;
};

} // namespace simprinter
