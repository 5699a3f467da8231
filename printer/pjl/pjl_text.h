// The PJL values of the web pages' printer pages: a reply's table as HTML, a table's
// fields joined into one line, and the media types and weights of the trays.
#pragma once

#include "core/text_writer.h"

#include <cstddef>

class PJL_Parser;

// Writes the tab-separated table text as an HTML table (first line as headers), the
// printer's text escaped. Returns the length written.
size_t pjl_text_table(TextWriter& out, const char* text);

// Writes the text with every tab but a leading one replaced by the separator, line ends
// dropped. Returns the length written.
size_t pjl_text_join(TextWriter& out, const char* text, const char* separator);

// Media type n (1 first) of the printer's "MEDIATYPE=" list into out (when it fits, else
// nothing); its length, 0 when there is none.
int pjl_tray_mediatype(const PJL_Parser* parser, int n, char* out, size_t size);

// The weight ("K<type>WEIGHT=") the printer gives media type n, likewise.
int pjl_tray_weight(const PJL_Parser* parser, int n, char* out, size_t size);
