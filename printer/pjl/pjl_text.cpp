/*
 * Turns PJL reply text into page output and picks single tray values out of the parser's variable
 * text. The two writers append to a TextWriter and report how much its length grew; a null text
 * counts as empty. The two tray functions share one lookup of the list entry and one bounded copy
 * to the caller's buffer, and the weight lookup builds its search key from the media type it finds
 * first.
 */
#include "printer/pjl/pjl_text.h"

#include "core/html_text.h"
#include "printer/pjl/pjl_parser.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Needs room for the terminator too: a 5-byte text fits size 6 but not size 5. A text that does
// not fit leaves an empty string and returns 0, it is not cut; with size 0 nothing is written.
int copy_out(std::string_view text, char* out, size_t size) {
    if (size > 0) out[0] = '\0';
    if (text.empty() || text.size() >= size) return 0;
    memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return int(text.size());
}

// Entry n (1 first) of the tab-separated list after "MEDIATYPE=".
std::string_view media_type(const PJL_Parser* parser, int n) {
    if (!parser || n < 1 || n > parser->media_types()) return {};
    std::string_view text = parser->variables();
    size_t at = text.find("MEDIATYPE=");
    if (at == std::string_view::npos) return {};
    text.remove_prefix(at);
    // A tab stands before each entry, the first included, so n tabs are skipped to reach entry n.
    for (int tab = 0; tab < n; ++tab) {
        size_t next = text.find('\t');
        if (next == std::string_view::npos) return {};
        text.remove_prefix(next + 1);
    }
    return text.substr(0, text.find_first_of("\t\r\n\f"));
}

} // namespace

size_t pjl_text_table(TextWriter& out, const char* text) {
    size_t start = out.length();
    out.append("<TABLE BORDER=\"1\" CELLPADDING=\"2\"><tbody valign=top>\n");
    bool first_line = true;
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        size_t run = strcspn(cursor, "\t\r\n");
        if (run > 0) {
            html_escape_append(out, cursor, run);
            cursor += run;
            // Text may end without a line end; the loop's ++cursor would then step past the
            // terminator.
            if (!*cursor) break;
        }
        if (*cursor == '\t') {
            out.append(first_line ? "<TH> " : "<TD> ");
        } else if (*cursor == '\n') {
            out.append("\n<TR> ");
            first_line = false;
        }
    }
    out.append("</TABLE>\n");
    return out.length() - start;
}

size_t pjl_text_join(TextWriter& out, const char* text, const char* separator) {
    size_t start = out.length();
    std::string run;
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        if (*cursor == '\r' || *cursor == '\n') continue;
        if (*cursor == '\t' && cursor != text) {
            run += separator;
        } else if (*cursor != '\t') {
            run += *cursor;
        }
    }
    out.append(run.c_str());
    return out.length() - start;
}

int pjl_tray_mediatype(const PJL_Parser* parser, int n, char* out, size_t size) {
    return copy_out(media_type(parser, n), out, size);
}

int pjl_tray_weight(const PJL_Parser* parser, int n, char* out, size_t size) {
    if (size > 0) out[0] = '\0';
    std::string_view type = media_type(parser, n);
    if (type.empty()) return 0;
    // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict inside
    // operator+ of a literal and a string.
    std::string key = "K";
    key.append(type).append("WEIGHT");
    std::string_view text = parser->k_variables();
    // A hit without '=' behind it is passed over. For type PLAIN, "KPLAINWEIGHT = 75" gives "75".
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        std::string_view rest = text.substr(at + key.size());
        size_t equals = rest.find_first_not_of(' ');
        if (equals == std::string_view::npos || rest[equals] != '=') continue;
        rest.remove_prefix(equals + 1);
        // With only spaces left the find returns npos; the minimum turns that into the whole rest,
        // so the value becomes empty.
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
        return copy_out(rest.substr(0, rest.find_first_of(" \r\n\f")), out, size);
    }
    return 0;
}
