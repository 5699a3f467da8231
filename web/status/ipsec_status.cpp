// The IPsec status page (declared in web/status/status_pages.h): what setkey dumps and the
// racoon log, all of it escaped, the keys hidden.
#include "web/status/status_pages.h"

#include "board/board_path.h"
#include "core/html_text.h"
#include "core/unique_fd.h"
#include "net/ipsec/setkey.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_sections.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shows the IPsec associations, the policies and the key daemon's log on one page, over TLS only.
// Each setkey dump is read whole into a section buffer and written escaped, the association dump
// passing through sad_mask_keys first. The log is copied in pieces, so its length is not bound by
// one buffer.
constexpr const char* RACOON_LOG = "/var/tmp/racoon.log";
constexpr const char* MASK = "*****";
constexpr size_t LOG_PIECE = 48128;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// A line that continues a key: blanks first, then nothing but hexadecimal digits and
// blanks.
bool key_continuation(const char* line, const char* end) {
    // The leading blank is required: a line of hexadecimal digits that starts at the margin is not
    // taken for key material.
    if (line == end || !blank(*line)) return false;
    bool digits = false;
    for (const char* c = line; c < end; ++c) {
        if (isxdigit(static_cast<unsigned char>(*c)))
            digits = true;
        else if (!blank(*c) && *c != '\r')
            return false;
    }
    return digits;
}

// The dump of one setkey option, keys hidden for the SAD, escaped into the page.
void setkey_dump(PageWriter& out, const char* option) {
    SectionBuffer buffer;
    if (!buffer.data) return;
    int length = call_setkey(buffer.data, buffer.size, option);
    if (length <= 0) return;
    // Terminates the dump at its length or, when that reaches the buffer size, at the last byte,
    // which clips the text instead of writing past the end.
    buffer.data[size_t(length) < buffer.size ? size_t(length) : buffer.size - 1] = '\0';
    if (strcmp(option, "-D") == 0)
        out.text(sad_mask_keys(buffer.data).c_str());
    else
        out.text(buffer.data);
}

} // namespace

// Works line by line and remembers in in_key whether a key may still be running. "\tE: 3des-cbc
// 0123 4567" becomes "\tE: 3des-cbc  *****", and an indented line of digits after it becomes its
// indent and "*****". Line breaks are kept, and a last line without one is handled too.
std::string sad_mask_keys(const char* dump) {
    std::string masked;
    bool in_key = false;
    for (const char* line = dump; *line;) {
        const char* end = strchr(line, '\n');
        if (!end) end = line + strlen(line);
        if (line[0] == '\t' && (line[1] == 'E' || line[1] == 'A') && line[2] == ':') {
            // Label and algorithm name stay; the key goes.
            const char* name = line + 3;
            while (name < end && blank(*name))
                ++name;
            const char* after = name;
            while (after < end && !blank(*after))
                ++after;
            const char* rest = after;
            while (rest < end && (blank(*rest) || *rest == '\r'))
                ++rest;
            masked.append(line, after);
            if (rest < end) masked.append("  ").append(MASK);
            // Set even when no key followed the name on this line, because the key may start on
            // the next.
            in_key = true;
        } else if (in_key && key_continuation(line, end)) {
            const char* text = line;
            while (text < end && blank(*text))
                ++text;
            masked.append(line, text).append(MASK);
        } else {
            // Any other line ends the key, so later indented digits are copied as they stand.
            in_key = false;
            masked.append(line, end);
        }
        if (!*end) break;
        masked += '\n';
        line = end + 1;
    }
    return masked;
}

int get_status_ipsec(WebRequest& request) {
    // Refused before a writer exists, so nothing of the dumps goes out over plain HTTP.
    if (!request.stream.tls) return http_403(request, "HTTPS access is required");
    PageWriter out(request);
    status_page_head(request, out, "IPsec");
    out.raw(HTML_TABLE_OPEN);
    char row[64];
    const int widths[] = {100, 250, 0};
    html_th_row(row, sizeof row, widths);
    out.raw(row);

    out.format("<tr><th>%s</th><td><pre>", page_text(request, texts::SAD_ENTRIES));
    setkey_dump(out, "-D");
    out.flush();
    out.raw("</pre></td></tr>");
    out.format("<tr><th>%s</th><td><pre>", page_text(request, texts::SPD_ENTRIES));
    setkey_dump(out, "-DP");
    out.flush();
    out.raw("</pre></td></tr>");
    out.format("<tr><th>%s</th></tr>%s", page_text(request, texts::RACOON_LOG_FILE),
               HTML_TABLE_END);

    // O_NONBLOCK keeps the open from waiting should the path be a pipe, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    UniqueFd log(open(board::path(RACOON_LOG).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!log) {
        fprintf(stderr, "%s() open(\"%s\"): %m\n", "get_status_ipsec", RACOON_LOG);
    } else {
        out.format("%s<tr><td><pre>", HTML_TABLE_OPEN);
        SectionBuffer piece;
        size_t size = piece.size < LOG_PIECE ? piece.size : LOG_PIECE;
        // Ends at the end of the file, on a read error, or at once when the buffer could not be
        // allocated. The count goes along to text because read adds no terminator.
        for (ssize_t count; piece.data && (count = read(log.get(), piece.data, size)) > 0;) {
            out.flush();
            out.text(piece.data, size_t(count));
        }
        out.format("</pre></td></tr>%s", HTML_TABLE_END);
    }
    out.raw("<br><hr>");
    status_page_end(request, out);
    return int(out.length());
}
