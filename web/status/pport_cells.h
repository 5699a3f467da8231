// The cells of the printer port page that turn a printer's own values into HTML: its status
// word, a label printer's alerts, its command set and its display lines.
#pragma once

#include <cstddef>
#include <cstdint>

class PageWriter;
class WebRequest;

// The status word as its conditions, one per line: "OK" for 0, then "Warming up",
// "Offline" and "No select" plainly and the faults in red, in a fixed order. Bits without
// a text are not shown.
void printer_status_cell(const WebRequest& request, PageWriter& out, uint32_t word);

// The alerts that stand on port n's label printer, one per line, in the order of their
// entries in the printer's alert table (entries 1-63 the bridge knows): errors (severity 3)
// in red. An entry the printer does not report by trap is asked for anew. "OK" when none
// stands. Reads the printer: only from a task, or where a failed read may stand in.
void printer_alert_cell(const WebRequest& request, PageWriter& out, int n);

// The command set cut at its first ';', one comma-separated entry per line.
void command_set_cell(PageWriter& out, const char* command_set);

// One line of a printer's display: its first characters (at most characters of them, and
// at most 64), blanks as "&nbsp;", padded with "&nbsp;" to the display's width.
void display_line(PageWriter& out, const uint8_t* text, size_t length, int characters);
