// The PJL side of the simulated printer, written from the PJL reference: it watches the
// print stream (the USB bulk-out data, or the 1284.4 print channel), answers a block of PJL
// requests framed by UELs without printing it, prints everything else, and reports the
// device, job and page status unsolicited once the host asked for it.
//
// A job is whatever is not a request block: a PJL job ("@PJL JOB" ... "@PJL EOJ") or plain
// data. Each form feed in a job's data is a page.
#pragma once

#include "board/simprinter/recorder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simprinter {

// What the printer tells about itself (control commands change it).
struct PjlPanel {
    int code = 10001;
    bool online = true;
    std::string display = "00 READY";
    int pages = 0; // printed in total
    std::string toner = "FULL";
    std::string serial = "SIM0001";
    std::string asset;
    std::string tray_state[2] = {"OK", "OK"};
};

class PjlResponder {
public:
    // Print data goes to `print`, answers to the host to `answer`.
    using Print = std::function<void(const uint8_t* bytes, size_t length)>;
    using Answer = std::function<void(const std::string& text)>;

    PjlResponder(EventLog* log, std::string name, Print print, Answer answer)
        : m_log(log), m_name(std::move(name)), m_print(std::move(print)),
          m_answer(std::move(answer)) {}

    // The next bytes of the print stream.
    void data(const uint8_t* bytes, size_t length);
    // The stream ended (the print channel closed, or the link went down): what is held
    // back is printed, and the next bytes start afresh.
    void end_of_stream();
    // Once per round of the simulator: the page message, when pages were printed.
    void tick();

    PjlPanel& panel() { return m_panel; }
    // A control command "pjl VERB ..." (words[0] is "pjl"; rest is the text after the verb):
    // "ok", or an error text. Commands: status CODE, online on|off, display TEXT, pages N,
    // toner LEVEL, tray 1|2 STATE.
    std::string control(const std::vector<std::string>& words, const std::string& rest);
    // A change of the panel: the device status goes out when the host asked for it.
    void panel_changed();

private:
    enum class State { Idle, Commands, Job };

    void command_line(const std::string& line);
    void request(const std::string& line);
    void job_data(const uint8_t* bytes, size_t length);
    void start_job(const std::string& line);
    void end_job(const std::string& line);
    void flush_held();
    void send(const std::string& text, const char* what);
    void device_status(const char* kind);
    void pages_message();

    EventLog* m_log;
    std::string m_name;
    Print m_print;
    Answer m_answer;
    PjlPanel m_panel;
    State m_state = State::Idle;
    std::string m_pending;    // bytes not yet classified
    std::string m_held;       // the block so far, printed only when it turns out a job
    size_t m_block_bytes = 0; // of the request block
    std::string m_line;       // the start of the current line in a job (to find EOJ)
    bool m_line_start = true;
    bool m_device_on = false;
    bool m_job_on = false;
    bool m_page_on = false;
    std::string m_job_name;
    int m_job_pages = 0;
    int m_page_told = 0;
    bool m_in_pjl_job = false;
};

} // namespace simprinter
