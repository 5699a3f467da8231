/*
 * Turns text from outside into readable output for HTML or plain text, and builds table header
 * rows. outside_text_append steps through the text one UTF-8 sequence at a time: sequence_length
 * decides whether it passes unchanged or shows as \xNN, and in HTML mode single ASCII characters
 * go on to html_escape_append. Output is collected by a TextWriter.
 */
#include "core/html_text.h"

#include "core/text_writer.h"

namespace {

// The length of the valid UTF-8 sequence at text (1 for a printable ASCII byte), 0 for a
// byte that shows as "\xNN": a control character, or no valid sequence begins there.
size_t sequence_length(const unsigned char* text) {
    unsigned char lead = text[0];
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    size_t length;
    // These bounds apply to the second byte alone; after lead E0, for example, 9F is refused and
    // A0 accepted.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // A terminating NUL lies below the lower bound, so a sequence cut short stops here and nothing
    // behind the end is read.
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

} // namespace

void outside_text_append(TextWriter& out, const char* text, Markup markup) {
    if (!text) return;
    auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; bytes[i];) {
        size_t length = sequence_length(bytes + i);
        if (length == 0) {
            // Only one byte is consumed and the next pass judges the following byte afresh, so E6
            // 97 at the end shows as \xe6\x97.
            out.format("\\x%02x", bytes[i]);
            ++i;
        } else if (markup == Markup::Html && length == 1) {
            html_escape_append(out, text + i, 1);
            ++i;
        } else {
            out.format("%.*s", int(length), text + i);
            i += length;
        }
    }
}

int html_th_row(char* buffer, size_t size, const int* widths) {
    if (!widths)
        return 0;
    TextWriter out(buffer, size);
    out.append("<TR>");
    for (; *widths != 0; ++widths)
        out.format("<TH WIDTH=%d>", *widths);
    out.append("</TR>");
    return int(out.length());
}

void html_th_row_append(TextWriter& out, const int* widths) {
    char row[160];
    html_th_row(row, sizeof row, widths);
    out.append(row);
}

void html_escape_append(TextWriter& out, const char* text, size_t length) {
    if (!text) return;
    char run[128];
    size_t used = 0;
    auto flush = [&] {
        run[used] = '\0';
        out.append(run);
        used = 0;
    };
    for (size_t i = 0; i < length && text[i]; ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        default:
            break;
        }
        if (entity) {
            // The pending run must go out before the entity to keep the characters in order.
            flush();
            out.append(entity);
        } else {
            // Index 127 is kept for the NUL that flush writes, so a full run goes out before the
            // next byte is stored.
            if (used == sizeof run - 1) flush();
            run[used++] = text[i];
        }
    }
    flush();
}
