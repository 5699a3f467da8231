// The print path of a simulated printer that speaks IEEE 1284.4 and PJL: the print stream
// goes through the 1284.4 peripheral once a link is up, through the PJL responder when the
// device ID names PJL, and ends in the recorder; the printer's answers go back on the
// 1284.4 print channel while the link is up, else on the printer's own back channel.
#pragma once

#include "board/simprinter/dot4_peripheral.h"
#include "board/simprinter/pjl_responder.h"
#include "board/simprinter/recorder.h"

#include <functional>
#include <string>

namespace simprinter {

class PrintPath {
public:
    // The printed bytes go to the recorder; to_host carries bytes back to the host on the
    // printer's back channel.
    PrintPath(EventLog* log, const std::string& name, Recorder& recorder,
              std::function<void(const std::string& bytes)> to_host);

    // What the device ID says: the 1284.4 services and whether PJL is spoken.
    void device_id_changed(const std::string& device_id);
    // The print stream itself (past the 1284.4 link, if any).
    void print(const uint8_t* data, size_t length);
    // Printer text for the host: on the print channel while the link is up.
    void reply(const std::string& text);

    Recorder& recorder;
    SimAgent agent;
    Dot4Peripheral dot4;
    PjlResponder pjl;
    bool speaks_pjl = false;

private:
    std::function<void(const std::string&)> m_to_host;
};

} // namespace simprinter
