// The simulated parallel printer: serves the board's ppdev device (/dev/parport0) over the
// simulated ppdev wire (board/ppdev_sim_wire.h). It keeps the status lines (present and
// idle 0xD8, absent 0x78, paper out, offline, fault, busy), answers IEEE 1284 negotiations
// (or none: EIO, for a printer without IEEE 1284), gives its device ID in device-ID mode,
// sends back-channel data in nibble and ECP reverse transfers, takes ECP channel addresses,
// reports the mode and phase, and records what is printed, one file per job. An HP device
// ID with "1284.4DL:" makes it speak IEEE 1284.4 on ECP once the host sent the link bytes
// (address x, address y, a zero data byte, address x again); a device ID that names PJL
// makes it answer PJL on its print stream.
#pragma once

#include "board/simprinter/line_printer.h"
#include "board/simprinter/print_path.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simprinter {

struct ParallelSettings {
    std::string path; // the device's socket
    std::string name = "parallel";
    std::string device_id = "MFG:Simulated;MDL:Parallel Printer;CMD:PCL,POSTSCRIPT;CLS:PRINTER;";
    bool ieee1284 = true; // answers negotiations
};

class ParallelPrinter final : public LinePrinter {
public:
    ParallelPrinter(const ParallelSettings& settings, const RecordSettings& recording,
                    EventLog* log);
    ~ParallelPrinter() override;

    // Listens on the device's socket; false on failure.
    bool open();
    // Commands: unplug | plug | paper-out on|off | offline on|off | error on|off |
    //   hold on|off | fail-next | ieee1284 on|off | device-id TEXT | back-channel TEXT |
    //   cut | status | dot4 ... | pjl ... (as for a USB printer)
    std::string command(const std::string& line) override;
    void watch(const Watch& watch) override;
    void tick(int64_t now) override;

    uint8_t status_lines() const;

private:
    struct LinkStep {
        bool address;
        uint8_t byte;
    };

    void serve(int fd);
    // One request: the reply's result, value and data.
    int32_t answer(uint32_t op, int32_t argument, const uint8_t* data, size_t length,
                   int32_t* value, std::string* in);
    int32_t negotiate(int32_t wanted);
    int32_t phase() const;
    int32_t host_write(const uint8_t* data, size_t length);
    void link_step(bool address, uint8_t byte);
    void leave_ecp(const char* reason);
    void read_device_id();

    ParallelSettings m_settings;
    int m_listen = -1;
    std::vector<int> m_sessions;
    bool m_present = true;
    bool m_paper_out = false;
    bool m_offline = false;
    bool m_fault = false;
    bool m_hold = false;
    bool m_fail_next = false;
    int32_t m_mode = 0x100; // IEEE1284_MODE_COMPAT
    std::string m_id_reply; // the device-ID bytes left to read in device-ID mode
    std::string m_back;     // reverse data for the host
    std::vector<LinkStep> m_link_steps;
    uint8_t m_link_values[2] = {0, 0}; // the "1284.4DL:" values, 0 for none
    PrintPath m_print;
};

} // namespace simprinter
