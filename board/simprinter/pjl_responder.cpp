/*
 * Plays the PJL side of a printer: it splits the host's byte stream into command blocks, whose
 * requests it answers, and jobs, whose bytes it passes to m_print. data() buffers input in
 * m_pending and moves between the Idle, Commands and Job states. Lines of a block that are not
 * requests wait in m_held until it is clear whether a job follows. Answers and unasked status
 * messages are built from m_panel and the page counters and leave through m_answer. The owner has
 * to call tick() for page messages during a job and end_of_stream() when the stream ends.
 */
#include "board/simprinter/pjl_responder.h"

#include <cstdlib>
#include <cstring>

namespace simprinter {

namespace {

const std::string UEL = "\033%-12345X";
constexpr size_t LONGEST_COMMAND = 512;
constexpr size_t LINE_KEPT = 160;

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// A PJL command line without its line end, with the spaces around "=" removed and the
// words upper-cased outside quotes ("@PJL USTATUS DEVICE = ON" -> "@PJL USTATUS DEVICE=ON").
std::string normalised(const std::string& line) {
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\r' || c == '\n') continue;
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ' ') {
            // The space before "=" is found by looking ahead, the one after it by looking at what
            // was already written. Other runs of spaces shrink to one.
            size_t next = line.find_first_not_of(' ', i);
            bool around_equals = (next != std::string::npos && line[next] == '=') ||
                                 (!out.empty() && out.back() == '=');
            if (around_equals || (!out.empty() && out.back() == ' ')) continue;
        }
        out += quoted ? c : char(toupper(static_cast<unsigned char>(c)));
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The quoted value after "NAME=" in a JOB or EOJ line.
std::string job_name(const std::string& line) {
    // Searches the raw line, so the name keeps its case. In @PJL JOB NAME="a b" the match is at 9
    // and the closing quote at 18, so 18 - 9 - 6 = 3 characters are taken.
    size_t at = line.find("NAME=\"");
    if (at == std::string::npos) return "";
    size_t end = line.find('"', at + 6);
    return line.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

std::string printable(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

} // namespace

// Input may be cut anywhere, so what cannot be decided yet stays in m_pending for the next call.
// Each pass of the loop consumes bytes, changes the state or returns, which is what makes it end.
void PjlResponder::data(const uint8_t* bytes, size_t length) {
    m_pending.append(reinterpret_cast<const char*>(bytes), length);
    while (!m_pending.empty()) {
        if (m_state == State::Job) {
            job_data(reinterpret_cast<const uint8_t*>(m_pending.data()), m_pending.size());
            continue;
        }
        // Compares as many bytes as both have: with just ESC and "%" received, those 2 match and
        // the data waits for the other 7.
        bool uel_prefix = UEL.compare(0, std::min(UEL.size(), m_pending.size()), m_pending, 0,
                                      std::min(UEL.size(), m_pending.size())) == 0;
        if (uel_prefix && m_pending.size() < UEL.size()) return; // a UEL may be coming
        if (uel_prefix) {
            m_pending.erase(0, UEL.size());
            // A block with more than its opening UEL ends at the next one: 9 bytes of UEL, an
            // 18-byte "@PJL INFO STATUS" line with CR LF and the closing 9 are logged as 36. Two
            // UELs in a row just restart the block.
            if (m_state == State::Commands && m_block_bytes > UEL.size()) {
                // The block ends: its requests were answered, nothing of it is printed.
                m_log->line("pjl block %zu", m_block_bytes + UEL.size());
                m_held.clear();
                m_state = State::Idle;
                continue;
            }
            m_state = State::Commands;
            m_held = UEL;
            m_block_bytes = UEL.size();
            continue;
        }
        if (m_state == State::Idle) {
            m_state = State::Job; // data without PJL: a job of its own
            m_in_pjl_job = false;
            m_job_pages = 0;
            continue;
        }
        size_t end = m_pending.find('\n');
        if (end == std::string::npos) {
            if (m_pending.size() <= LONGEST_COMMAND) return;
            flush_held(); // no command is this long: it is data
            m_state = State::Job;
            continue;
        }
        std::string line = m_pending.substr(0, end + 1);
        m_pending.erase(0, end + 1);
        m_block_bytes += line.size();
        command_line(line);
    }
}

// Sorts one line of a command block. Requests stay out of m_held and so never reach the print
// data. A JOB, EOJ or non-PJL line joins the held bytes and sends them all on in their original
// order.
void PjlResponder::command_line(const std::string& line) {
    std::string command = normalised(line);
    if (!starts_with(command, "@PJL")) {
        m_held += line;
        flush_held();
        m_state = State::Job;
        m_in_pjl_job = false;
        m_job_pages = 0;
        return;
    }
    if (starts_with(command, "@PJL JOB")) {
        m_held += line;
        flush_held();
        start_job(line);
        return;
    }
    if (starts_with(command, "@PJL EOJ")) {
        m_held += line;
        flush_held();
        end_job(line);
        return;
    }
    // The space after USTATUS keeps it apart from USTATUSOFF, which has its own entry.
    static const char* const REQUESTS[] = {"@PJL INFO ",     "@PJL USTATUS ", "@PJL USTATUSOFF",
                                           "@PJL DINQUIRE ", "@PJL INQUIRE ", "@PJL DEFAULT ",
                                           "@PJL ECHO"};
    for (const char* verb : REQUESTS)
        if (starts_with(command, verb)) {
            request(line);
            return;
        }
    m_held += line; // "@PJL", SET, ENTER LANGUAGE, COMMENT: part of what follows
}

void PjlResponder::flush_held() {
    if (!m_held.empty()) m_print(reinterpret_cast<const uint8_t*>(m_held.data()), m_held.size());
    m_held.clear();
}

void PjlResponder::send(const std::string& text, const char* what) {
    m_log->line("pjl answer %s", what);
    m_answer(text);
}

// Serves both the requested INFO STATUS and the unasked USTATUS DEVICE, which differ in the first
// line alone.
void PjlResponder::device_status(const char* kind) {
    char text[512];
    snprintf(text, sizeof text, "@PJL %s\r\nCODE=%d\r\nDISPLAY=\"%s\"\r\nONLINE=%s\r\n\f", kind,
             m_panel.code, m_panel.display.c_str(), m_panel.online ? "TRUE" : "FALSE");
    m_log->line("pjl %s %d %s", kind, m_panel.code, m_panel.online ? "online" : "offline");
    m_answer(text);
}

void PjlResponder::panel_changed() {
    if (m_device_on) device_status("USTATUS DEVICE");
}

// Most requests are compared as a whole normalised line, so extra words make one unknown; it is
// then logged and gets no answer. Settings match by prefix, and the number given to substr() is
// the prefix's length, as in 20 for "@PJL USTATUS DEVICE=".
void PjlResponder::request(const std::string& line) {
    std::string command = normalised(line);
    m_log->line("pjl %s", printable(line).c_str());
    char text[1024];
    if (command == "@PJL INFO CONFIG") {
        snprintf(text, sizeof text,
                 "@PJL INFO CONFIG\r\n"
                 "IN TRAYS [3 TABLE]\r\n"
                 "\tPAPER\tMEDIA\tSIZE\tORIENTATION\tCAPACITY\r\n"
                 "\tLETTER\tPLAIN\t216x279\tPORTRAIT\t250\r\n"
                 "\tA4\tBOND\t210x297\tPORTRAIT\t500\r\n"
                 "OUT TRAYS [1 ENUMERATED]\r\n\tUPPER\r\n"
                 "PAPERS [3 ENUMERATED]\r\n\tLETTER\r\n\tA4\r\n\tLEGAL\r\n"
                 "MEMORY=16777216\r\n"
                 "DISPLAY LINES=2\r\n"
                 "DISPLAY CHARACTER SIZE=20\r\n"
                 "SERIAL NUMBER=\"%s\"\r\n"
                 "CONTROLLER FIRMWARE VERSION=SIM 2.1\r\n"
                 "USTATUS [4 ENUMERATED]\r\n\tDEVICE\r\n\tJOB\r\n\tPAGE\r\n\tTIMED\r\n\f",
                 m_panel.serial.c_str());
        send(text, "INFO CONFIG");
    } else if (command == "@PJL INFO STATUS") {
        device_status("INFO STATUS");
    } else if (command == "@PJL INFO PAGECOUNT") {
        snprintf(text, sizeof text, "@PJL INFO PAGECOUNT\r\nPAGECOUNT=%d\r\n\f", m_panel.pages);
        send(text, "INFO PAGECOUNT");
    } else if (command == "@PJL INFO KINTRAYSTATUS") {
        snprintf(text, sizeof text,
                 "@PJL INFO KINTRAYSTATUS\r\nIN TRAY STATUS [3 TABLE]\r\n"
                 "\tTRAY\tSIZE\tMEDIA\tLEVEL\tSTATE\r\n\tTRAY1\tLETTER\tPLAIN\t50\t%s\r\n"
                 "\tTRAY2\tA4\tBOND\t100\t%s\r\n\f",
                 m_panel.tray_state[0].c_str(), m_panel.tray_state[1].c_str());
        send(text, "INFO KINTRAYSTATUS");
    } else if (command == "@PJL INFO VARIABLES") {
        send("@PJL INFO VARIABLES\r\nCOPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\n"
             "MEDIATYPE=PLAIN [3 ENUMERATED]\r\n\tPLAIN\r\n\tBOND\r\n\tCARDSTOCK\r\n\f",
             "INFO VARIABLES");
    } else if (command == "@PJL INFO KVARIABLES") {
        send("@PJL INFO KVARIABLES\r\nKPLAINWEIGHT=LIGHT [3 ENUMERATED]\r\n"
             "KBONDWEIGHT=HEAVY [3 ENUMERATED]\r\nKCARDSTOCKWEIGHT=EXHEAVY [3 ENUMERATED]\r\n\f",
             "INFO KVARIABLES");
    } else if (command == "@PJL INFO KCONFIG") {
        snprintf(text, sizeof text,
                 "@PJL INFO KCONFIG\r\nBLACK TONER LEVEL=%s\r\nWASTE TONER LEVEL=NOTFULL\r\n"
                 "ENGINE VERSION=SIM-ENGINE 1.4\r\n\f",
                 m_panel.toner.c_str());
        send(text, "INFO KCONFIG");
    } else if (command == "@PJL DINQUIRE KASSETNUM") {
        snprintf(text, sizeof text, "@PJL DINQUIRE KASSETNUM\r\n%s\r\n\f", m_panel.asset.c_str());
        send(text, "DINQUIRE KASSETNUM");
    } else if (command == "@PJL INQUIRE KTONERCAPACITY") {
        send("@PJL INQUIRE KTONERCAPACITY\r\n60\r\n\f", "INQUIRE KTONERCAPACITY");
    } else if (starts_with(command, "@PJL DEFAULT KASSETNUM=\"")) {
        std::string value = command.substr(24);
        m_panel.asset = value.substr(0, value.find('"'));
    } else if (starts_with(command, "@PJL USTATUS DEVICE=")) {
        // Anything but OFF subscribes, and the host gets the current status at once without
        // waiting for a change.
        m_device_on = command.substr(20) != "OFF";
        if (m_device_on) device_status("USTATUS DEVICE");
    } else if (starts_with(command, "@PJL USTATUS JOB=")) {
        m_job_on = command.substr(17) != "OFF";
    } else if (starts_with(command, "@PJL USTATUS PAGE=")) {
        m_page_on = command.substr(18) != "OFF";
    } else if (command == "@PJL USTATUSOFF") {
        m_device_on = m_job_on = m_page_on = false;
    }
}

// The JOB line itself was already printed by flush_held(). Resetting the line state lets
// job_data() look for EOJ from the first byte after it.
void PjlResponder::start_job(const std::string& line) {
    m_state = State::Job;
    m_in_pjl_job = true;
    m_job_pages = 0;
    m_page_told = 0;
    m_line.clear();
    m_line_start = true;
    m_job_name = job_name(line);
    m_log->line("pjl job start %s", m_job_name.c_str());
    if (m_job_on)
        send("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + m_job_name + "\"\r\n\f", "USTATUS JOB START");
}

void PjlResponder::end_job(const std::string& line) {
    // The last page message has to go out before the job's end is told and the counters are reset.
    pages_message();
    std::string name = job_name(line);
    m_panel.pages += m_job_pages;
    m_log->line("pjl job end %s pages %d", name.c_str(), m_job_pages);
    if (m_job_on)
        send("@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + name +
                 "\"\r\nPAGES=" + std::to_string(m_job_pages) + "\r\n\f",
             "USTATUS JOB END");
    m_job_pages = 0;
    m_page_told = 0;
    m_in_pjl_job = false;
    m_state = State::Idle;
}

// Counts form feeds as pages and looks for a line that starts with @PJL EOJ. The line under way
// lives in m_line, so an EOJ split over two writes is found too. bytes points into m_pending, so
// printing has to come before any erase.
void PjlResponder::job_data(const uint8_t* bytes, size_t length) {
    size_t used = 0;
    while (used < length) {
        uint8_t byte = bytes[used++];
        if (byte == '\f') ++m_job_pages;
        if (m_line_start || !m_line.empty()) {
            // The first 160 bytes are enough to recognise EOJ; the cap keeps binary data without
            // line ends from piling up here.
            if (m_line.size() < LINE_KEPT) m_line += char(byte);
        }
        m_line_start = false;
        if (byte != '\n') continue;
        bool eoj = normalised(m_line).compare(0, 8, "@PJL EOJ") == 0;
        std::string line = m_line;
        m_line.clear();
        m_line_start = true;
        if (eoj) {
            // The EOJ line still belongs to the job. What follows it stays in m_pending, and
            // data() goes on with it in the Idle state.
            m_print(bytes, used);
            m_pending.erase(0, used);
            end_job(line);
            return;
        }
    }
    m_print(bytes, length);
    m_pending.clear();
}

void PjlResponder::pages_message() {
    // Several pages between two ticks give one message: with 1 told and 3 counted, the host reads
    // 3 and never sees 2.
    if (!m_page_on || m_job_pages == m_page_told) return;
    m_page_told = m_job_pages;
    send("@PJL USTATUS PAGE\r\n" + std::to_string(m_job_pages) + "\r\n\f", "USTATUS PAGE");
}

void PjlResponder::tick() {
    if (m_state == State::Job) pages_message();
}

// Settles unfinished input: held commands are printed, a lone UEL or a command line without its
// end is dropped, and in Idle the start of a possible UEL goes out as data. The status
// subscriptions stay as the host set them.
void PjlResponder::end_of_stream() {
    if (m_state == State::Commands && m_held.size() > UEL.size()) flush_held();
    if (!m_pending.empty() && m_state != State::Commands) {
        m_print(reinterpret_cast<const uint8_t*>(m_pending.data()), m_pending.size());
    }
    // A PJL job adds its pages in end_job(), so one cut off before EOJ adds none; a job without
    // PJL is counted here.
    if (m_state == State::Job) m_panel.pages += m_in_pjl_job ? 0 : m_job_pages;
    m_pending.clear();
    m_held.clear();
    m_state = State::Idle;
    m_in_pjl_job = false;
    m_line.clear();
    m_line_start = true;
}

// An accepted change reports the device status to a subscribed host, even for values that report
// does not show, such as toner. Text that atoi() cannot read becomes 0. Trays "1" and "2" map to
// indexes 0 and 1, and the check on the argument keeps others out of the array.
std::string PjlResponder::control(const std::vector<std::string>& words, const std::string& rest) {
    const std::string& verb = words.size() > 1 ? words[1] : "";
    const std::string& argument = words.size() > 2 ? words[2] : "";
    if (verb == "status")
        m_panel.code = atoi(argument.c_str());
    else if (verb == "online" && (argument == "on" || argument == "off"))
        m_panel.online = argument == "on";
    else if (verb == "display")
        m_panel.display = rest;
    else if (verb == "pages")
        m_panel.pages = atoi(argument.c_str());
    else if (verb == "toner")
        m_panel.toner = argument;
    else if (verb == "tray" && words.size() > 3 && (argument == "1" || argument == "2"))
        m_panel.tray_state[argument[0] - '1'] = words[3];
    else
        return "error unknown pjl command";
    m_log->line("pjl panel %s %s", verb.c_str(), rest.c_str());
    panel_changed();
    return "ok";
}

} // namespace simprinter
