/*
 * Writes the banner through one small writer class that knows the three page languages.
 * banner_page_build allocates the block, then calls begin, the filler and text lines, and end in
 * that order, and finally takes the block's length from the writer. The calls only append to the
 * buffer, so their order is the order on the page.
 */
#include "services/banner_page.h"

#include "core/text_writer.h"

#include <cinttypes>
#include <string>

namespace {

constexpr int FILLER_LINES = 5;
constexpr int PS_LEFT = 30;
// A full banner has 14 lines (5 filler, 4 labelled, 5 filler), so the position goes from 800 down
// to 800 - 14 * 13 = 618.
constexpr int PS_TOP = 800;
constexpr int PS_LINE = 13;

// A text inside a PostScript string: parentheses and backslashes are quoted, so a name
// like "report(1).ps" still gives a page that prints.
std::string postscript_string(const char* text) {
    std::string quoted;
    for (; *text; ++text) {
        // The backslash goes in ahead of the character: a(b) becomes a\(b\).
        if (*text == '(' || *text == ')' || *text == '\\') quoted += '\\';
        quoted += *text;
    }
    return quoted;
}

class Banner {
public:
    Banner(char* buffer, int kind) : m_out(buffer, BANNER_SIZE), m_kind(kind) {}

    void begin() {
        if (m_kind == BANNER_POSTSCRIPT) {
            m_out.append("%!PS-Adobe-2.0 EPSF-1.2\n%%\n");
            m_out.format("/%s findfont %d scalefont setfont\n", "Courier", 11);
            m_out.format("%d %d moveto\n", PS_LEFT, m_y);
        } else if (m_kind == BANNER_QUILLET) {
            m_out.append("!R! ");
        }
    }

    void filler() {
        if (m_kind == BANNER_POSTSCRIPT) {
            m_out.append("(#####) show\n");
            next_line();
        } else if (m_kind == BANNER_QUILLET) {
            m_out.append("TEXT '#####',N;");
        } else {
            m_out.append("#####\r\n");
        }
    }

    // One labelled line: label is "  From", "   Job" or "  Date".
    void line(const char* label, const char* text) {
        if (m_kind == BANNER_POSTSCRIPT) {
            m_out.format("(#####%s: %s) show\n", label, postscript_string(text).c_str());
            next_line();
        } else if (m_kind == BANNER_QUILLET) {
            m_out.format("TEXT '#####%s: %s',N;", label, text);
        } else {
            m_out.format("#####%s: %s\r\n", label, text);
        }
    }

    void size_line(uint64_t size) {
        if (m_kind == BANNER_POSTSCRIPT) {
            m_out.format("(#####  Size: %" PRIu64 " bytes) show\n", size);
            next_line();
        } else if (m_kind == BANNER_QUILLET) {
            m_out.format("TEXT '#####  Size: %" PRIu64 " bytes',N;", size);
        } else {
            m_out.format("#####  Size: %" PRIu64 " bytes\r\n", size);
        }
    }

    void end() {
        if (m_kind == BANNER_POSTSCRIPT)
            m_out.append("showpage\n%%Trailer\n");
        else if (m_kind == BANNER_QUILLET)
            m_out.append("PAGE;EXIT;");
        else
            m_out.append("\f");
    }

    int length() const { return int(m_out.length()); }

private:
    // PostScript's show leaves the position at the end of the text, so each line needs a new
    // moveto back to the left edge: 800 for the first line, 787 for the second.
    void next_line() {
        m_y -= PS_LINE;
        m_out.format("%d %d moveto\n", PS_LEFT, m_y);
    }

    TextWriter m_out;
    int m_kind;
    int m_y = PS_TOP;
};

} // namespace

void banner_page_build(DataBlock* block, int kind, const char* job, uint64_t size, const char* from,
                       const char* date) {
    *block = DataBlock{};
    // The block was overwritten with an empty one just before, so a caller must release any
    // earlier data itself. On failure it stays empty.
    if (!data_block_alloc(block, BANNER_SIZE)) return;
    Banner banner(reinterpret_cast<char*>(block->data), kind);
    banner.begin();
    for (int i = 0; i < FILLER_LINES; ++i)
        banner.filler();
    if (from) banner.line("  From", from);
    // The job line is always written, with an empty name when job is null.
    banner.line("   Job", job ? job : "");
    if (size != 0) banner.size_line(size);
    if (date) banner.line("  Date", date);
    for (int i = 0; i < FILLER_LINES; ++i)
        banner.filler();
    banner.end();
    block->length = banner.length();
}
