// The responder's names: the instance names of the printer ports, the host name, the
// conflict counter and renaming, and how the pages show them.
#include "core/html_text.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "printer/port/ports.h"
#include "services/mdns/bonjour_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace bonjour {

// Builds and keeps the names the responder works under, all in this one shared state. start_run
// sets the host name on the first run, resets the run's flags and takes the conflict counter from
// the stored suffixes; bonjour_names_build then composes an instance name per port from that
// state. rename raises the counter and calls the same builder, so first naming and renaming follow
// one path. The builder does nothing until start_run has set state.made.
State state;

const char* const SERVICE_NAMES[SERVICES] = {"_printer", "_pdl-datastream", "_ipp", "_ipps",
                                             "_http"};

namespace {

// Leaves eight of a label's 63 bytes for the tail, so a tail such as "_USB1" fits without cutting
// the name further.
constexpr size_t STORED_SAME_CUT = 55; // a stored name shared by two ports, before "_port"
constexpr int SUFFIX_SMALLEST = 2;
constexpr int SUFFIX_LARGEST = 99;
constexpr int HOST_SUFFIX_ROOM = 3; // "-99"

// The longest prefix of text of at most limit bytes that ends on a character boundary.
size_t utf8_cut(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t length = limit;
    // text[length] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back: with two-byte characters and a limit of 53 the
    // result is 52.
    while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// base, cut so that base and tail make one DNS label, followed by tail.
std::string compose(const std::string& base, const std::string& tail) {
    size_t room = tail.size() < size_t(LABEL_MAX) ? size_t(LABEL_MAX) - tail.size() : 0;
    std::string name = base.substr(0, utf8_cut(base, room)) + tail;
    // Takes effect when the tail alone is longer than a label: room is 0 then and the tail itself
    // is cut.
    return name.substr(0, utf8_cut(name, LABEL_MAX));
}

// The number n of a " (n)" at the end of the name (one or two digits), else 0; the name's
// length without it goes to *base_length.
int suffix_number(const std::string& name, size_t* base_length) {
    *base_length = name.size();
    size_t open = name.rfind(" (");
    if (open == std::string::npos || name.back() != ')') return 0;
    // Takes off " (" and ")": "Front Desk (7)" has 14 bytes with open at 10, which leaves 1 digit.
    // The closing bracket checked above keeps this from going below 0.
    size_t digits = name.size() - open - 3;
    if (digits < 1 || digits > 2) return 0;
    int number = 0;
    for (size_t n = open + 2; n < name.size() - 1; ++n) {
        if (name[n] < '0' || name[n] > '9') return 0;
        number = number * 10 + (name[n] - '0');
    }
    *base_length = open;
    return number;
}

// Starts from the product's default name, not from state.host, so a second host conflict gives
// "-3" and not "-2-3".
std::string host_base() {
    std::string name = product.default_name;
    return name.substr(0, utf8_cut(name, LABEL_MAX - HOST_SUFFIX_ROOM));
}

const char* stored_name(int port) {
    const char* name = param_block.pp[port].rdzv_name;
    return name ? name : "";
}

bool contains_host(const char* name) {
    return strstr(name, state.host) != nullptr;
}

std::string build_name(int port, int ports, bool* counts) {
    const char* host = state.host;
    const char* stored = stored_name(port);
    std::string display = ports > 1 ? std::string("_") + port_display_name(port) : std::string();
    // A stored name that begins with the host name is passed over and the name is built afresh:
    // "PS-5E1001 old" with model "X" gives "X@PS-5E1001".
    if (stored[0] != '\0' && strncmp(stored, host, strlen(host)) != 0) {
        *counts = true;
        std::string name = stored;
        for (int other = 0; other < ports; ++other) {
            // Compared without case, as DNS compares names. Each port of such a pair takes its own
            // port name as tail, so the two stay distinct.
            if (other != port && strcasecmp(stored_name(other), stored) == 0) {
                name = compose(name.substr(0, utf8_cut(name, STORED_SAME_CUT)), display);
                break;
            }
        }
        // Names containing the host name take no number, since a new host name already changes
        // them. The old suffix goes first, so "Front Desk (2)" with counter 4 becomes "Front Desk
        // (4)".
        if (state.conflicts != 0 && name.find(host) == std::string::npos) {
            size_t base_length;
            suffix_number(name, &base_length);
            name.resize(base_length);
            // Corrects the shared counter as well, so ports built after this one use the same
            // number. 1, the value after a first conflict, becomes 2 here.
            if (state.conflicts < SUFFIX_SMALLEST || state.conflicts > SUFFIX_LARGEST)
                state.conflicts = SUFFIX_SMALLEST;
            name = compose(name, " (" + std::to_string(state.conflicts) + ")");
        }
        return name;
    }
    std::string model = port_model(port);
    // Without a model the host name stands alone, and the name does not count as a real one for
    // the caller.
    if (model.empty()) return compose(host, display);
    *counts = true;
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "@" + a string.
    return compose(model, std::string("@").append(host).append(display));
}

} // namespace

int stored_counter() {
    int largest = 0;
    for (int port = 0; port < port_count(); ++port) {
        size_t base_length;
        int number = suffix_number(stored_name(port), &base_length);
        if (number > largest) largest = number;
    }
    // One counter serves all ports, so it starts at the largest stored number: "(7)" and "(12)"
    // give 12, and a three-digit "(123)" is not taken as a suffix.
    return largest;
}

void rename(int port) {
    // Renaming the instances cannot help when the host's address is taken, or when the
    // conflicting name is one made from the host name: then the host name changes.
    bool host = port < 0 || port >= state.port_count || contains_host(state.names[port]);
    // Raised for a host conflict too, so stored names without the host name also take the new
    // number when all names are rebuilt below.
    ++state.conflicts;
    if (host) {
        if (state.conflicts < SUFFIX_SMALLEST || state.conflicts > SUFFIX_LARGEST)
            state.conflicts = SUFFIX_SMALLEST;
        snprintf(state.host, sizeof state.host, "%s-%d", host_base().c_str(), state.conflicts);
    }
    bonjour_names_build(ALL_PORTS);
}

bool offered(int row, int port) {
    if (port < 0 || port >= state.port_count) return false;
    if (row == ROW_HTTP && port == 0) return true;
    return !port_model(port).empty();
}

void bits_set(int row, int port, uint8_t bits) {
    state.pending[row][port] |= bits;
}

void bits_clear(int row, int port, uint8_t bits) {
    uint8_t& flags = state.pending[row][port];
    flags &= uint8_t(~bits);
    // BIT_SHARED only qualifies other bits. Left alone it would make a later direct question for
    // this entry look shared and hold it back from the immediate answers.
    if (flags == BIT_SHARED) flags = 0;
}

void bits_clear_all() {
    memset(state.pending, 0, sizeof state.pending);
}

void start_run() {
    // Done once only: a host name taken after a conflict stays in use when the task is started
    // again.
    if (!state.made) {
        memset(state.names, 0, sizeof state.names);
        snprintf(state.host, sizeof state.host, "%s", host_base().c_str());
        state.made = true;
    }
    state.counter = STATE_RESTART;
    state.scheduled = 0;
    state.silent = false;
    state.port_count = port_count();
    bits_clear_all();
    for (int port = 0; port < PORTS; ++port) {
        // Used when no logical printer prints to this port; otherwise the first one that does
        // supplies the number.
        uint16_t raw_port = 9100;
        for (const LogicalPrinterParams& printer : param_block.lp) {
            if (printer.prt_port == port) {
                raw_port = printer.tcp_port;
                break;
            }
        }
        state.service_port[ROW_PRINTER][port] = 515;
        state.service_port[ROW_PDL][port] = raw_port;
        state.service_port[ROW_IPP][port] = 631;
        state.service_port[ROW_IPPS][port] = 443;
        state.service_port[ROW_HTTP][port] = param_block.http_port;
    }
    state.conflicts = stored_counter();
}

} // namespace bonjour

int bonjour_names_build(int port) {
    using namespace bonjour;
    if (!state.made || port < 0 || port > ALL_PORTS) return 0;
    int ports = port_count();
    state.port_count = ports;
    int first = port == ALL_PORTS ? 0 : port;
    int last = port == ALL_PORTS ? ports : port + 1;
    bool counts = false;
    // The second bound makes a port the product does not have build nothing and return 0.
    for (int n = first; n < last && n < ports; ++n) {
        std::string name = build_name(n, ports, &counts);
        snprintf(state.names[n], NAME_SIZE, "%s", name.c_str());
    }
    return counts ? 1 : 0;
}

const char* bonjour_instance_name(int port_index) {
    using namespace bonjour;
    if (!state.running || port_index < 0 || port_index >= state.port_count) return nullptr;
    // Points into the shared state, so the text changes with the next rebuild.
    return state.names[port_index];
}

const char* bonjour_host_name() {
    using namespace bonjour;
    return state.running && state.host[0] ? state.host : product.default_name;
}

int bonjour_status_section(char* buffer, size_t size, int kind) {
    using namespace bonjour;
    TextWriter out(buffer, size);
    int ports = port_count();
    if (kind == BONJOUR_SECTION_NONE) return 0;
    if (kind == BONJOUR_SECTION_HTML) {
        out.append("<BR>\n");
        if (state.made) {
            out.append("<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
            static const int widths[] = {160, 0};
            char row[64];
            html_th_row(row, sizeof row, widths);
            out.append(row);
            for (int port = 0; port < ports; ++port) {
                out.format("<TR><TD>%s %s<TD> \"", text_by_id(224),
                           ports > 1 ? port_display_name(port) : "");
                // Model and stored names may hold markup characters: "Laser<Jet>" has to reach the
                // page as "Laser&lt;Jet&gt;".
                html_escape_append(out, state.names[port]);
                out.append("\"\n");
            }
            out.append("</tbody></TABLE>\n");
        } else {
            out.format("<HR> %s", text_by_id(466));
        }
        out.append("<HR>");
        return int(out.length());
    }
    out.append("Bonjour\n");
    for (int port = 0; port < ports; ++port) {
        if (param_block.bonjour && state.running) {
            const char* display = port_display_name(port);
            // Lines up the colons: "USB1" gets 8 blanks. At least 1 keeps the width given to %*c
            // positive for long port names.
            int pad = std::max(1, 12 - int(strlen(display)));
            out.format("  Bonjour name %s%*c:%*c%s\n", display, pad, ' ', 5, ' ',
                       state.names[port]);
        } else {
            out.append("  not active\n");
        }
    }
    out.append("\n\n");
    return int(out.length());
}
