// The simulated serial printer: a pty whose other end is the board's serial line (the
// daemon's /dev/ttyS1). What the daemon writes is recorded, one file per job; on command
// the printer sends back-channel text, stops the line with XOFF and starts it with XON
// (the daemon's line discipline obeys them), hangs up ("unplug") and comes back on a new
// pty at the same path ("plug").
#pragma once

#include "board/simprinter/line_printer.h"
#include "board/simprinter/pty_link.h"

namespace simprinter {

class SerialPrinter final : public LinePrinter {
public:
    SerialPrinter(const std::string& path, const std::string& name, const RecordSettings& recording,
                  EventLog* log);

    bool plug();
    // Commands: unplug | plug | back-channel TEXT | xoff | xon | cut | status
    std::string command(const std::string& line) override;
    void watch(const Watch& watch) override;

private:
    void receive();

    PtyLink m_pty;
};

} // namespace simprinter
