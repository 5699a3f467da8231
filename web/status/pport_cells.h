// The cells of the printer port page that turn a printer's own values into HTML: its status
// word, its command set and its display lines.
#pragma once

#include <cstddef>
#include <cstdint>

class PageWriter;
class WebRequest;

// The status word as its conditions, one per line: "OK" for 0, then "Warming up",
// "Offline" and "No select" plainly and the faults in red, in a fixed order. Bits without
// a text are not shown.
void printer_status_cell(const WebRequest& request, PageWriter& out, uint32_t word);

// The command set cut at its first ';', one comma-separated entry per line.
void command_set_cell(PageWriter& out, const char* command_set);

// One line of a printer's display: its first characters (at most characters of them, and
// at most 64), blanks as "&nbsp;", padded with "&nbsp;" to the display's width.
void display_line(PageWriter& out, const uint8_t* text, size_t length, int characters);
