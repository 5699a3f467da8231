// The remote-mode status answers of a simulated EPSON printer: the BDC request ("@BDC ST2",
// a little-endian length and the status) and the EJL request (one "@EJL" line), the stop
// sequences taken without answer, none of them recorded as print data. The status follows
// the printer's conditions; "epson silent on" keeps it from answering.
#pragma once

#include "board/simprinter/recorder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace simprinter {

struct EpsonConditions {
    bool paper_out = false;
    bool cover_open = false;
    bool jam = false;
    bool offline = false;
};

// The "@BDC ST" status text of the conditions: ST (04 idle, 05 offline, 00 error), ER while
// an error stands (06 paper out, 02 cover, 04 jam), IG (the input sources) and CD (the
// interface card).
std::string epson_status_text(const EpsonConditions& conditions);

class EpsonRemote {
public:
    EpsonRemote(EventLog* log, const std::string& name) : m_log(log), m_name(name) {}
    // True when the bytes are a remote-mode request or stop (they are no print data); the
    // answer, if any, in *answer.
    bool take(const uint8_t* data, size_t length, const EpsonConditions& conditions,
              std::string* answer);
    // "epson silent on|off".
    std::string control(const std::string& verb, const std::string& argument);

private:
    EventLog* m_log;
    std::string m_name;
    bool m_silent = false;
};

} // namespace simprinter
