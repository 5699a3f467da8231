// The diagnostic "Printer status information" table of the web interface's information page.
#include "printer/port/ports.h"

#include "core/html_text.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "printer/pages/printer_language.h"

#include <cstring>

namespace {

constexpr int EPSON_STATUS_SIZE = 512;

// The device ID, one field per table row. It comes from the printer: escaped.
void device_id_rows(TextWriter& out, const std::string& device_id) {
    // Splits at semicolons and keeps them: "A:1;B:2" gives "A:1;" and, in a new row, "B:2". The
    // piece behind the last semicolon is written before the loop ends, so an ID without semicolons
    // fills one cell, and one that ends in a semicolon leaves an empty last row. The pieces are
    // not terminated, which is why the length is passed along.
    size_t start = 0;
    for (;;) {
        size_t semicolon = device_id.find(';', start);
        size_t end = semicolon == std::string::npos ? device_id.size() : semicolon;
        html_escape_append(out, device_id.c_str() + start, end - start);
        if (semicolon == std::string::npos) break;
        out.append(";\n<TR><TD><TD>");
        start = semicolon + 1;
    }
}

// Ports are counted from 0 in the code but from 1 on the page: port 0 with "_pjl" is shown as
// "pp1_pjl".
void on_off_row(TextWriter& out, int n, const char* suffix, int value) {
    out.format("<tr><td>pp%d%s</td><td>%s</td></tr>\n", n + 1, suffix, value ? "on" : "off");
}

void number_row(TextWriter& out, int n, const char* suffix, int value) {
    out.format("<tr><td>pp%d%s</td><td>%d</td></tr>\n", n + 1, suffix, value);
}

// Shows the stored settings of port n, not the state of the connection. The physical kind chooses
// the rows, because the active port object can be a dot4 or qamp one and would then hide that the
// port is parallel.
void parameter_rows(TextWriter& out, int n) {
    const PortParams& settings = param_block.pp[n];
    int kind = port_physical_kind(n);
    out.append("<TR><TD>Parameters:<TD>\n");
    out.append("<table border=\"0\" cellpadding=\"0\"><tbody valign=top>\n");
    static const int widths[] = {150, 100, 0};
    html_th_row_append(out, widths);
    if (kind != PORT_OBJECT_TYPE_B) on_off_row(out, n, "_1284_4", settings.ieee1284_4);
    if (kind == PORT_OBJECT_PARALLEL) {
        on_off_row(out, n, "_pjl", settings.pjl);
        on_off_row(out, n, "_ecp", settings.ecp);
        on_off_row(out, n, "_rev_imm", settings.rev_imm);
        number_row(out, n, "_compat_poll", settings.compat_poll);
        number_row(out, n, "_strobe", settings.strobe);
        number_row(out, n, "_sethold", settings.sethold);
        number_row(out, n, "_wq_limit", settings.wq_limit);
        number_row(out, n, "_rq_limit", settings.rq_limit);
        // Written in hexadecimal with leading zeros, so number_row does not serve: a value of 24
        // appears as 00000018.
        out.format("<tr><td>pp%d%s</td><td>%08x</td></tr>\n", n + 1, "_critical_error",
                   settings.critical_error);
    }
    const char* mode = settings.port_mode == 0   ? text_bidirectional()
                       : settings.port_mode == 1 ? text_unidirectional()
                                                 : "unknown";
    out.format("<tr><td>pp%d%s</td><td>%s</td></tr>\n", n + 1, "_port_mode", mode);
    out.append("</tbody></TABLE>\n");
}

// Adds the rows for the one port that epson_port_find() named. Both queries write into arrays on
// this stack frame, so their answers have to be copied out before the method returns.
void epson_rows(TextWriter& out, int n) {
    PeripheralIO* port = port_active(n);
    uint8_t bytes[EPSON_STATUS_SIZE];
    DataBlock status{bytes, 0, EPSON_STATUS_SIZE, bytes, 0};
    PortQuery query;
    query.out = &status;
    out.append("<TR><TD>EnpcStatus:<TD>");
    if (peripheral_query(port, 0, QUERY_EPSON_STATUS, query) == 0) {
        // Limits the loop to the 512 bytes provided, whatever length is reported. A negative
        // length runs it zero times.
        int32_t length = status.length < EPSON_STATUS_SIZE ? status.length : EPSON_STATUS_SIZE;
        for (int32_t i = 0; i < length; ++i) {
            uint8_t byte = status.data[i];
            // The answer may hold binary data. Printable ASCII goes through the HTML escaping as a
            // string of one character, any other byte is shown in hexadecimal, such as [0d] for
            // 13. A semicolon also begins a new row, as in the device ID.
            if (byte >= 0x20 && byte <= 0x7E) {
                char text[2] = {char(byte), '\0'};
                html_escape_append(out, text);
                if (byte == ';') out.append("\n<TR><TD><TD>");
            } else {
                out.format("[%02x]", byte);
            }
        }
        out.append("\n");
    } else {
        out.append("not accessible<TR>\n");
    }

    uint8_t info_bytes[EPSON_STATUS_SIZE];
    // Offers one byte less than the array holds, so a regular answer has at most 511 bytes.
    DataBlock info{info_bytes, 0, EPSON_STATUS_SIZE - 1, info_bytes, 0};
    PortQuery info_query;
    info_query.out = &info;
    if (peripheral_query(port, 0, QUERY_MAIN_SYSTEM_INFO, info_query) == 0) {
        // Unlike the status above, a length outside 0 to 511 is not shortened but discarded: 512
        // gives an empty cell. If the query fails, the whole row is left out.
        int32_t length = info.length >= 0 && info.length < EPSON_STATUS_SIZE ? info.length : 0;
        out.append("<TR><TD>MainSystemInfo:<TD> ");
        html_escape_append(out, reinterpret_cast<const char*>(info.data), size_t(length));
        out.append("\n");
    }
    // These counters are global, not kept per port, and are printed whether or not the queries
    // succeeded.
    out.format("<TR><TD>PrivateCounter:<TD> %d,%d\n", typeb_private_counters[0],
               typeb_private_counters[1]);
}

} // namespace

int printer_status_html(char* buffer, size_t capacity) {
    TextWriter out(buffer, capacity);
    out.append("<HR><H3>Printer status information </H3>\n");
    out.append("<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    static const int widths[] = {180, 520, 0};
    html_th_row_append(out, widths);
    // Looked up once before the loop; a result that is no index of an existing port simply matches
    // no n.
    int epson = epson_port_find();
    for (int n = 0; n < port_count(); ++n) {
        PeripheralIO* port = port_active(n);
        out.format("<TR><TH ALIGN=LEFT>%s\n", port_display_name(n));
        out.append("<TR><TD>Device id:<TD>\n");
        device_id_rows(out, port_device_id(n));
        out.append("\n<TR><TD>Device status:<TD>");
        char status[2048] = ""; // the USB port writes its text only into 2048 bytes or more
        PortQuery query;
        query.text = status;
        query.capacity = sizeof status;
        // Zero means success. After any other result the status cell stays empty and the table
        // goes on.
        if (peripheral_query(port, 0, QUERY_STATUS_TEXT, query) == 0) {
            // Guarantees an end within the array before the text is appended as a string.
            status[sizeof status - 1] = '\0';
            out.append(status);
        }
        out.append("\n<TR><TD>Device state:");
        if (port->connected) {
            out.append("<TD>connected");
            if (port->kind == PORT_OBJECT_DOT4)
                out.append(", dot4");
            else if (port->kind == PORT_OBJECT_QAMP || port->kind == PORT_OBJECT_QAMP_ALT)
                out.append(", qamp");
        } else {
            out.append("<TD>disconnected\n");
        }
        parameter_rows(out, n);
        // Shows the language in effect, not the raw setting: with Auto and a command set
        // containing "ZPL" but no earlier match the row reads "Bravill-Z (7)".
        int language = printer_language(n);
        out.format("<TR><TD>Sp mode(%d):<TD>%s (%d)\n", n, printer_language_name(language),
                   language);
        if (n == epson) epson_rows(out, n);
    }
    out.append("</tbody></TABLE>\n");
    return int(out.length());
}
