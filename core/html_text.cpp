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
