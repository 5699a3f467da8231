#include "core/html_text.h"

#include "core/text_writer.h"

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
            flush();
            out.append(entity);
        } else {
            if (used == sizeof run - 1) flush();
            run[used++] = text[i];
        }
    }
    flush();
}
