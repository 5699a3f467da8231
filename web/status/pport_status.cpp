// The printer port page (declared in web/status/status_pages.h): what the device knows of
// each printer, side by side, asking the printers themselves where it must.
#include "web/status/pport_cells.h"
#include "web/status/status_pages.h"

#include "core/html_text.h"
#include "core/product_params.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/pjl/pjl_text.h"
#include "printer/port/ports.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/page_mib.h"
#include "snmp/mib/printer_values.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_codecs.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Builds one table with a row per property and the ports side by side. The page first sorts each
// port into a Port record, then writes row after row, and the cell functions use that record to
// choose between the PJL parser, a management query and a direct peripheral query. A read may wait
// for the printer while ports are swapped, so the record holds only plain values, and port and
// parser pointers are fetched again where needed. A value that cannot be read leaves its cell
// empty.
constexpr int COLUMN_WIDTH = 200;
constexpr int DISPLAY_LINES_MAX = 8;
constexpr int DISPLAY_CHARACTERS_MAX = 64;
constexpr int HP_DISPLAY_LINES = 4;
constexpr int HP_DISPLAY_CHARACTERS = 16;
constexpr size_t OCTETS_MAX = 128;
constexpr int QUERY_PAGE_COUNTER = 80;
constexpr int QUERY_FIRMWARE_TEXT = 88;
constexpr int QUERY_TRAY_REFRESH = 150;
constexpr int PJL_VALUE_MAX = 64; // a media type or weight shown
constexpr int WASTE_NOT_FULL = 5;
constexpr int WASTE_FULL = 100;
constexpr int ALERT_SEVERITY_ERROR = 3;

struct StatusBit {
    uint32_t bit;
    int text;
};

// The two arrays set the order on the page: the loops walk the arrays, not the word, so moving an
// entry moves its line.
constexpr StatusBit PLAIN_BITS[] = {{PRT_WARMING_UP, texts::WARMING_UP},
                                    {PRT_OFFLINE, texts::OFFLINE},
                                    {PRT_NO_SELECT, texts::NO_SELECT}};
constexpr StatusBit RED_BITS[] = {
    {PRT_PAPER_EMPTY, texts::PAPER_EMPTY}, {PRT_COVER_OPEN, texts::COVER_OPEN},
    {PRT_TONER_LOW, texts::TONER_LOW},     {PRT_TONER_EMPTY, texts::TONER_EMPTY},
    {PRT_PAPER_JAM, texts::PAPER_JAM},     {PRT_CASSETTE, texts::TONER_CARTRIDGE},
    {PRT_MISC_ERROR, texts::MISC_ERROR},   {PRT_ENGINE_ERROR, texts::ENGINE_ERROR},
    {PRT_PAPER_LOW, texts::PAPER_LOW},     {PRT_SERVICE_CALL, texts::SERVICE_CALL},
    {0x1000, texts::MANUAL_FEED},
};

// The objects the page reads (BER contents). The last sub-identifier of the console
// objects is the printer's entry where the device's own tables serve them.
constexpr uint8_t GENERAL_SERIAL[] = {0x2B, 6, 1, 2, 1, 43, 5, 1, 1, 17, 1};
// In these BER contents the first byte packs two arcs, 1 * 40 + 3 = 43 = 0x2B. Arcs above 127 take
// several bytes with the top bit set on all but the last: 0xA8, 0x2B is 40 * 128 + 43 = 5163.
constexpr uint8_t MEMORY_SIZE[] = {0x2B, 6, 1, 2, 1, 25, 2, 2, 0};
constexpr uint8_t DISPLAY_LINE_COUNT[] = {0x2B, 6, 1, 2, 1, 43, 5, 1, 1, 11, 1};
constexpr uint8_t DISPLAY_WIDTH[] = {0x2B, 6, 1, 2, 1, 43, 5, 1, 1, 12, 1};
// Unlike the two objects above, this one ends in entry and then line, so the entry is the last but
// one byte.
constexpr uint8_t DISPLAY_TEXT[] = {0x2B, 6, 1, 2, 1, 43, 16, 5, 1, 2, 1, 1};
// 1.3.6.1.4.1.11.2.3.9.4.2.1.1.2.20.2.<line>.1
constexpr uint8_t HP_DISPLAY_TEXT[] = {0x2B, 6, 1, 4, 1, 11, 2, 3, 9, 4, 2, 1, 1, 2, 20, 2, 1, 1};
// 1.3.6.1.4.1.5163.43.5.4.1.5.<port + 1>.1
constexpr uint8_t TESSARO_FIRMWARE[] = {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 5, 4, 1, 5, 1, 1};
// 1.3.6.1.4.1.47208.1.4.3
constexpr uint8_t BRAVILL_FIRMWARE[] = {0x2B, 6, 1, 4, 1, 0x82, 0xF0, 0x68, 1, 4, 3};
// 1.3.6.1.4.1.4417.4.1.1.1.2.<entry>: whether the label printer's alert entry stands (the
// active column of its alert table, as the bridge mirrors it).
constexpr uint8_t ALERT_ACTIVE[] = {0x2B, 6, 1, 4, 1, 0xA2, 0x41, 4, 1, 1, 1, 2, 0};

// What the page knows of one printer port before it writes the rows.
struct Port {
    bool serial = false;                   // no column of its own in most rows
    bool queryable = false;                // the printer answers management queries
    bool pjl = false;                      // the physical port has a PJL parser
    int32_t family = FAMILY_NONE;          // of the active port
    int32_t physical_family = FAMILY_NONE; // of the physical port
};

// The port objects are looked up anew each time: the port daemon may swap them while the
// page waits for a printer.
PeripheralIO* physical(int n) {
    // An index out of range or an empty slot gives the dummy port, so callers use the result
    // without a null check.
    PeripheralIO* port = n >= 0 && n < PORT_SLOTS ? physical_ports[n] : nullptr;
    return port ? port : port_dummy();
}

// Takes the family from both the active and the physical port, as the two may be different
// objects. The cells choose deliberately between them, so family and physical_family are not
// interchangeable.
Port port_facts(int n) {
    Port facts;
    PeripheralIO* active = port_active(n);
    PeripheralIO* own = physical(n);
    facts.serial = port_physical_kind(n) == PORT_OBJECT_SERIAL;
    facts.pjl = own->pjl_parser != nullptr;
    facts.family = active->family;
    facts.physical_family = own->family;
    if (active->connected) {
        int kind = active->kind;
        // SNMP channels or a DOT4 port are enough by themselves; USB and parallel ports also need
        // a PJL parser. A connected USB printer with neither channels nor parser is thus not
        // queryable, and its memory and display cells stay empty.
        facts.queryable = active->has_snmp_channels() || kind == PORT_OBJECT_DOT4 ||
                          ((kind == PORT_OBJECT_USB || kind == PORT_OBJECT_PARALLEL) && facts.pjl);
    }
    // Applies to the first port alone and even when nothing is connected there, since it stands
    // outside the test above.
    if (n == 0 && product.device_types[0] == 'E') facts.queryable = true;
    return facts;
}

void label_row(const WebRequest& request, PageWriter& out, const char* opening, int label) {
    out.format(opening, page_text(request, label));
}

int read_octets(int port, const uint8_t* oid, int length, uint8_t* buffer, size_t* size) {
    *size = std::min(*size, OCTETS_MAX);
    // size is the capacity going in and the length of the value coming out, so a caller that reads
    // in a loop must set it again before each call.
    return page_mib_get_octets(port, oid, length, buffer, size);
}

// The serial number of the printer: the one PJL read, else the Printer MIB's for HP.
void serial_cell(PageWriter& out, int n, const Port& facts) {
    out.raw("<TD> ");
    std::string serial = port_pjl_serial(n);
    // A serial number already read by PJL is preferred, which spares the printer a query.
    if (!serial.empty()) {
        out.raw(" [");
        out.text(serial.c_str());
        out.raw("] ");
        return;
    }
    if (!facts.queryable || facts.physical_family != FAMILY_HP) return;
    uint8_t text[OCTETS_MAX];
    size_t size = sizeof text;
    if (read_octets(n, GENERAL_SERIAL, int(sizeof GENERAL_SERIAL), text, &size)) {
        out.raw(" [");
        out.text(reinterpret_cast<const char*>(text), size);
        out.raw("]");
    }
}

void memory_cell(PageWriter& out, int n, const Port& facts) {
    out.raw("<TD>");
    if (!facts.queryable) return;
    // Left unset on purpose: it is printed only when one of the two reads reports success.
    int32_t kbytes;
    bool read = facts.family == FAMILY_HP
                    ? page_mib_get_int(n, MEMORY_SIZE, int(sizeof MEMORY_SIZE), &kbytes) != 0
                    : printer_memory_kb(n, &kbytes) != 0;
    if (read) out.format("%d KByte", int(kbytes));
}

void firmware_cell(PageWriter& out, int n, const Port& facts) {
    out.raw("<TD>");
    // Epson is tested ahead of queryable because this direct query does not depend on management
    // access; behind that test, such a printer without it would lose its firmware text.
    if (facts.physical_family == FAMILY_EPSON) {
        char text[OCTETS_MAX] = {};
        PortQuery query;
        query.text = text;
        query.capacity = sizeof text;
        if (peripheral_query(physical(n), 0, QUERY_FIRMWARE_TEXT, query) == 0) {
            // The last byte is forced to zero so that an answer filling the whole buffer still
            // ends inside it.
            text[sizeof text - 1] = '\0';
            out.text(text);
        }
        return;
    }
    if (!facts.queryable) return;
    if (facts.family == FAMILY_TESSARO || facts.family == FAMILY_WENK) {
        uint8_t oid[sizeof TESSARO_FIRMWARE];
        memcpy(oid, TESSARO_FIRMWARE, sizeof oid);
        // Port indexes start at 0 and the object's entries at 1, so port 0 asks for entry 1. The
        // constant is copied first because only this byte varies.
        oid[sizeof oid - 2] = uint8_t(n + 1);
        uint8_t text[OCTETS_MAX];
        size_t size = sizeof text;
        if (read_octets(n, oid, int(sizeof oid), text, &size))
            out.text(reinterpret_cast<const char*>(text), size);
    } else if (facts.family == FAMILY_LABEL) {
        SnmpOid oid;
        oid.length = uint8_t(sizeof BRAVILL_FIRMWARE);
        memcpy(oid.content, BRAVILL_FIRMWARE, sizeof BRAVILL_FIRMWARE);
        SnmpValue value;
        // GETNEXT returns the first object after the given prefix, so the instance number need not
        // be known. Empty values and those of 128 bytes or more are not shown.
        if (mib_getnext(&oid, &value, 0) == SNMP_NO_ERROR && value.length > 0 &&
            value.length < int(OCTETS_MAX))
            out.text(reinterpret_cast<const char*>(value.data), size_t(value.length));
    }
}

void counter_cell(const WebRequest& request, PageWriter& out, int n, const Port& facts) {
    out.raw("<TD>");
    int32_t count = 0;
    bool read = facts.queryable && printer_page_count(n, &count);
    // Only Epson has this second way, tried when the management read was not possible or failed. A
    // count of 0 is then treated as no answer and leaves the cell empty.
    if (!read && facts.physical_family == FAMILY_EPSON) {
        PortQuery query;
        query.out = &count;
        read = peripheral_query(physical(n), 0, QUERY_PAGE_COUNTER, query) == 0 && count > 0;
    }
    if (!read) return;
    char number[24];
    snprintf(number, sizeof number, "%ld", long(count));
    text_with_value(out,
                    page_text(request, physical(n)->printer_online() ? texts::PAGES : texts::LINES),
                    number);
}

// The console object of a printer: the entry sub-identifier (the last but trailing ones)
// becomes the column's number where the device's own tables serve it.
template <size_t N>
void console_oid(const uint8_t (&base)[N], int entry, int column, uint8_t (&oid)[N]) {
    memcpy(oid, base, N);
    // Objects the device's own tables serve are numbered by page column, so the third column reads
    // entry 3. For others the 1 of the constant stays, as the request concerns that one printer.
    // entry is a byte index into the contents, which works because the sub-identifiers behind it
    // take one byte each.
    if (mib_is_generic_group(oid, int(N))) oid[entry] = uint8_t(column);
}

// Reads the line count, then the width, then each line, and stops at the first read that fails,
// keeping the lines already written. An HP printer that gives no line count is read through its
// own display object instead, as four lines of 16 characters.
void display_lines(PageWriter& out, int n, int column, const Port& facts) {
    uint8_t count_oid[sizeof DISPLAY_LINE_COUNT];
    console_oid(DISPLAY_LINE_COUNT, int(sizeof count_oid) - 1, column, count_oid);
    int32_t lines = 0;
    uint8_t text[OCTETS_MAX];
    if (!page_mib_get_int(n, count_oid, int(sizeof count_oid), &lines)) {
        if (facts.family != FAMILY_HP) return;
        uint8_t oid[sizeof HP_DISPLAY_TEXT];
        memcpy(oid, HP_DISPLAY_TEXT, sizeof oid);
        for (int line = 1; line <= HP_DISPLAY_LINES; ++line) {
            oid[sizeof oid - 2] = uint8_t(line);
            size_t size = sizeof text;
            if (!read_octets(n, oid, int(sizeof oid), text, &size)) return;
            // The first two bytes of each HP value are left out of the display: a value of 18
            // bytes shows 16. The minimum keeps size - skip from wrapping round when the value is
            // shorter than two bytes.
            size_t skip = std::min<size_t>(2, size);
            display_line(out, text + skip, size - skip, HP_DISPLAY_CHARACTERS);
        }
        return;
    }
    uint8_t width_oid[sizeof DISPLAY_WIDTH];
    console_oid(DISPLAY_WIDTH, int(sizeof width_oid) - 1, column, width_oid);
    int32_t characters = 0;
    if (!page_mib_get_int(n, width_oid, int(sizeof width_oid), &characters)) return;
    uint8_t text_oid[sizeof DISPLAY_TEXT];
    console_oid(DISPLAY_TEXT, int(sizeof text_oid) - 2, column, text_oid);
    // The count comes from the printer, so it is capped at 8; 0 or a negative count writes no line
    // at all.
    for (int line = 1; line <= std::min(lines, int32_t(DISPLAY_LINES_MAX)); ++line) {
        text_oid[sizeof text_oid - 1] = uint8_t(line);
        size_t size = sizeof text;
        if (!read_octets(n, text_oid, int(sizeof text_oid), text, &size)) return;
        display_line(out, text, size, characters);
    }
}

// The PJL parser of port n's printer, looked up anew: a port that stops frees it.
const PJL_Parser* parser_of(int n) {
    return physical(n)->pjl_parser;
}

// A table text of the printer as an HTML table, or its fields joined by ", " (the printer's
// text escaped either way).
void pjl_table_cell(PageWriter& out, const PjlTable& table, bool joined) {
    // Allows six characters for each one of the text, the length of an escape such as "&quot;",
    // and 256 for the rest: 100 characters give 856 bytes.
    size_t size = table.text.size() * 6 + 256;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    // When memory is short the cell stays empty and the rest of the page goes on.
    if (!buffer) return;
    TextWriter writer(buffer.get(), size);
    if (joined)
        pjl_text_join(writer, table.text.c_str(), ", ");
    else
        pjl_text_table(writer, table.text.c_str());
    // Joined fields are still plain text and are escaped here. The table already contains markup,
    // so it must go out raw, with its fields escaped by pjl_text_table; using text for both would
    // show the tags.
    if (joined)
        out.text(buffer.get(), writer.length());
    else
        out.raw(buffer.get());
}

// The Wenk family's rows of the PJL parser's version texts: the engine version and the
// asset number, for every port with a parser.
void wenk_version_rows(const WebRequest& request, PageWriter& out, int ports) {
    for (int label : {texts::ENGINE_VERSION, texts::ASSET_NUMBER}) {
        label_row(request, out, "<TR><TD VALIGN=TOP>%s\n", label);
        for (int n = 0; n < ports; ++n) {
            out.raw("<TD>");
            const PJL_Parser* parser = parser_of(n);
            // The cell is opened before this test, so a port without a parser still takes up its
            // column.
            if (!parser) continue;
            out.raw(" ");
            out.text(label == texts::ENGINE_VERSION ? parser->engine_version()
                                                    : parser->asset_number());
            out.raw(" ");
        }
    }
}

// One Wenk status cell of port n; empty until its parser has the printer's status texts.
void wenk_status_cell(PageWriter& out, int n, int label) {
    out.raw("<TD>");
    if (label == texts::IN_TRAY_STATUS && parser_of(n) && parser_of(n)->status_seen()) {
        // Asks the printer for a fresh tray status first (the page waits for it).
        PortQuery query;
        // The result is not looked at: if the refresh fails, the cell shows the tray status the
        // parser already holds.
        peripheral_query(physical(n), 0, QUERY_TRAY_REFRESH, query);
    }
    // Must be fetched after the query above, not before it: the port may stop during the wait and
    // free its parser, and an older pointer would then dangle.
    const PJL_Parser* parser = parser_of(n);
    if (!parser || !parser->status_seen()) return;
    switch (label) {
    case texts::IN_TRAY_INFO:
        pjl_table_cell(out, parser->input_trays(), false);
        break;
    case texts::IN_TRAY_STATUS:
        pjl_table_cell(out, parser->tray_status(), false);
        break;
    case texts::OUT_TRAY_INFO:
        pjl_table_cell(out, parser->output_trays(), true);
        break;
    case texts::PAPER_INFO:
        pjl_table_cell(out, parser->papers(), true);
        break;
    case texts::BLACK_TONER:
        // A negative level means that none is known, and the cell stays empty; 0 is a real level
        // and shows as "0 %".
        if (parser->toner_level() >= 0) out.format("%d %%", int(parser->toner_level()));
        break;
    case texts::WASTE_TONER:
        // Only the values 5 and 100 have a text here; with any other value the cell stays empty.
        if (parser->waste_toner_level() == WASTE_NOT_FULL) out.raw("Not full");
        if (parser->waste_toner_level() == WASTE_FULL) out.raw("Full");
        break;
    case texts::MEDIA_TYPES:
        // Trays are numbered from 1 up to the count in the input tray table. Each one adds its
        // type with the weight in brackets, such as "Plain[80] ".
        for (int tray = 1; tray <= parser->input_trays().count; ++tray) {
            char type[PJL_VALUE_MAX];
            char weight[PJL_VALUE_MAX];
            pjl_tray_mediatype(parser, tray, type, sizeof type);
            pjl_tray_weight(parser, tray, weight, sizeof weight);
            out.text(type);
            out.raw("[");
            out.text(weight);
            out.raw("] ");
        }
        break;
    default:
        break;
    }
}

void wenk_status_rows(const WebRequest& request, PageWriter& out, int ports) {
    // The labels are walked outside and the ports inside because HTML tables are written by row.
    // The list also fixes the order of the rows, and each label needs its case in wenk_status_cell
    // or its cells stay empty.
    for (int label : {texts::IN_TRAY_INFO, texts::IN_TRAY_STATUS, texts::OUT_TRAY_INFO,
                      texts::PAPER_INFO, texts::BLACK_TONER, texts::WASTE_TONER,
                      texts::MEDIA_TYPES}) {
        label_row(request, out, "<TR><TD VALIGN=TOP>%s\n", label);
        for (int n = 0; n < ports; ++n)
            wenk_status_cell(out, n, label);
    }
}

} // namespace

// "OK" depends on the whole word being 0, not on whether a line was written: a word with only
// unknown bits gives an empty cell. Several bits give several lines.
void printer_status_cell(const WebRequest& request, PageWriter& out, uint32_t word) {
    if (word == 0) out.format("%s<BR>", page_text(request, texts::OK));
    for (const StatusBit& entry : PLAIN_BITS)
        if (word & entry.bit) out.format(" %s<BR>", page_text(request, entry.text));
    for (const StatusBit& entry : RED_BITS)
        if (word & entry.bit)
            out.format("<FONT COLOR=\"RED\"> %s </FONT><BR>", page_text(request, entry.text));
}

void printer_alert_cell(const WebRequest& request, PageWriter& out, int n) {
    bool written = false;
    // A port outside the alert table skips the loop and so shows "OK".
    if (n >= 0 && n < PP_COUNT) {
        for (int entry = 1; entry < PRINTER_ALERTS; ++entry) {
            const PrinterAlertEntry& alert = printer_alert_table[n][entry];
            // A row counts as filled only when it carries its own number; others are passed over
            // without asking the printer.
            if (alert.entry != entry) continue;
            bool active = alert.active != 0;
            if (!alert.report) {
                // The printer traps only the entries it was asked to report: ask it for the
                // others. The table itself is the bridge's to keep.
                uint8_t oid[sizeof ALERT_ACTIVE];
                memcpy(oid, ALERT_ACTIVE, sizeof oid);
                oid[sizeof oid - 1] = uint8_t(entry);
                int32_t value = 0;
                // A failed read leaves active at the value the table holds. The fresh answer
                // serves this page only and is not written back.
                if (page_mib_get_int(n, oid, int(sizeof oid), &value)) active = value != 0;
            }
            // The bridge may have changed the row while the printer answered.
            if (!active || alert.entry != entry) continue;
            bool error = alert.severity == ALERT_SEVERITY_ERROR;
            out.raw(error ? "<font color=\"red\"> " : "");
            out.text(alert.name.c_str());
            out.raw(error ? " </font><br>" : "<br>");
            written = true;
        }
    }
    if (!written) out.format("%s<br>", page_text(request, texts::OK));
}

// "PCL,PS;PJL" is cut to "PCL,PS" and written as "PCL <BR>PS". Without a ';' the whole text is
// used, and a null or empty set writes nothing.
void command_set_cell(PageWriter& out, const char* command_set) {
    std::string set(command_set ? command_set : "");
    set = set.substr(0, set.find(';'));
    size_t start = 0;
    for (size_t comma; (comma = set.find(',', start)) != std::string::npos; start = comma + 1) {
        out.text(set.c_str() + start, comma - start);
        out.raw(" <BR>");
    }
    // The last entry has no comma behind it, so the loop leaves it for this line; it is also the
    // only entry when there is no comma.
    out.text(set.c_str() + start);
}

void display_line(PageWriter& out, const uint8_t* text, size_t length, int characters) {
    // The width comes from the printer, so it is brought into 0 to 64 before it is used as a size;
    // a negative value converted to size_t would become huge.
    int width = std::clamp(characters, 0, DISPLAY_CHARACTERS_MAX);
    out.raw("<TR><TD BGCOLOR=\"#D0D0D0\" NOWRAP><FONT COLOR=\"#000000\"><tt><b>");
    size_t shown = std::min(length, size_t(width));
    for (size_t i = 0; i < shown; ++i) {
        if (text[i] == ' ') {
            out.raw("&nbsp;");
        } else {
            // Characters go out one at a time so that each is escaped by itself while blanks
            // become "&nbsp;", whose own ampersand must not be escaped.
            char character[2] = {char(text[i]), '\0'};
            out.text(character, 1);
        }
    }
    // Pads to the full width so that all lines of a display are equally wide: 5 characters on a
    // display of 16 get 11 blanks.
    for (int i = int(shown); i < width; ++i)
        out.raw("&nbsp;");
    out.raw("</b></tt></FONT></TD></TR>\n");
}

int pport_status_page(WebRequest& request) {
    PageWriter out(request);
    status_page_head(request, out, page_text(request, texts::PRINTER_PORT));
    int ports = std::min(port_count(), PORT_SLOTS);
    Port facts[PORT_SLOTS];
    bool wenk = false;
    for (int n = 0; n < ports; ++n) {
        // Gathered once for the whole page, so that every row agrees on which ports are serial
        // even if a port changes while a later row is being read.
        facts[n] = port_facts(n);
        // One connected Wenk printer with a PJL parser is enough to add the family's rows, and
        // these then have cells for all ports.
        wenk =
            wenk || (port_active(n)->connected && facts[n].pjl && facts[n].family == FAMILY_WENK);
    }

    out.raw(HTML_TABLE_OPEN);
    // Holds the label column, up to PORT_SLOTS ports and a closing 0 that comes from the
    // initialiser: two ports give 200, 200, 200, 0.
    int widths[PORT_SLOTS + 2] = {};
    for (int n = 0; n <= ports; ++n)
        widths[n] = COLUMN_WIDTH;
    char row[160];
    html_th_row(row, sizeof row, widths);
    out.raw(row);
    out.raw("<TR><TD>");
    // With a single port there is nothing to tell apart, so no name headings are written.
    if (ports > 1)
        for (int n = 0; n < ports; ++n)
            if (!facts[n].serial) out.format("<TH ALIGN=LEFT>%s", port_display_name(n));

    label_row(request, out, "<TR><TD>%s", texts::PRINTER_MODEL);
    for (int n = 0; n < ports; ++n) {
        if (facts[n].serial) continue;
        out.raw("<TD>");
        out.text(port_model(n).c_str());
    }

    out.raw("<TR><TD> ");
    for (int n = 0; n < ports; ++n)
        serial_cell(out, n, facts[n]);

    label_row(request, out, "<TR><TD>%s", texts::MANUFACTURER);
    for (int n = 0; n < ports; ++n) {
        if (facts[n].serial) continue;
        out.raw("<TD>");
        out.text(port_manufacturer(n).c_str());
    }

    label_row(request, out, "<TR><TD VALIGN=TOP>%s", texts::PORT_STATUS);
    for (int n = 0; n < ports; ++n) {
        if (facts[n].serial) continue;
        out.raw("<TD VALIGN=TOP>");
        // A label printer reports through its alert table, which the printer bridge keeps.
        if (port_active(n)->qamp_capable())
            printer_alert_cell(request, out, n);
        else
            printer_status_cell(request, out, port_status_word(n));
    }

    // Spans the label column as well, hence ports + 1: with two ports the grey bar covers three
    // columns.
    if (wenk)
        out.format("<TR HEIGHT=\"0\"  BGCOLOR=\"grey\">  <TD COLSPAN=\"%d\"> </TR>\n", ports + 1);

    label_row(request, out, "<TR><TD>%s", texts::EMULATION);
    for (int n = 0; n < ports; ++n) {
        if (facts[n].serial) continue;
        out.raw("<TD VALIGN=TOP>");
        command_set_cell(out, port_command_set(n).c_str());
    }

    label_row(request, out, "<TR><TD>%s", texts::MEMORY);
    for (int n = 0; n < ports; ++n)
        if (!facts[n].serial) memory_cell(out, n, facts[n]);

    label_row(request, out, "<TR><TD VALIGN=TOP>%s\n", texts::FIRMWARE);
    for (int n = 0; n < ports; ++n)
        firmware_cell(out, n, facts[n]);

    if (wenk) wenk_version_rows(request, out, ports);

    label_row(request, out, "<TR><TD VALIGN=TOP>%s", texts::COUNTER);
    for (int n = 0; n < ports; ++n)
        if (!facts[n].serial) counter_cell(request, out, n, facts[n]);

    // The Wenk status rows sit inside this block too, so the Bravill edition shows neither them
    // nor the display.
    if (!bravill_edition()) {
        label_row(request, out, "<TR><TD VALIGN=TOP>%s</TD>\n", texts::DISPLAY);
        int column = 0;
        for (int n = 0; n < ports; ++n) {
            if (facts[n].serial) continue;
            // Counts shown columns from 1 and passes over serial ports: with a serial port 0, port
            // 1 is column 1. console_oid uses this number as the entry, so it must not be replaced
            // by n.
            ++column;
            out.raw("<TH ALIGN=\"left\" VALIGN=TOP><TABLE BORDER=\"0\" CELLSPACING=\"0\" "
                    "CELLPADDING=\"0\">");
            if (facts[n].queryable) display_lines(out, n, column, facts[n]);
            out.raw("</TABLE></TH>\n");
        }
        if (wenk) wenk_status_rows(request, out, ports);
    }
    out.format("%s<HR>", HTML_TABLE_END);
    status_page_end(request, out);
    return int(out.length());
}
