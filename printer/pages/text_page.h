// The line writer of the device's text pages (the contact block, the status page and the
// service page's sections): label lines with the colon at a column, line ends chosen by the
// calling task, and a bound that knows when a page did not fit its buffer.
#pragma once

#include "core/text_writer.h"

#include <cstddef>

// Where the colon of a label line stands and how long the title's rule is.
struct PageLayout {
    int column; // width of the label field after the two leading blanks
    int gap;    // blanks between the colon and the value
    int rule;   // number of "-" under the title
};
constexpr PageLayout WIDE_LAYOUT{25, 5, 63};
constexpr PageLayout NARROW_LAYOUT{21, 1, 47}; // label printers and label languages

// What a page writer gives instead of a length when its text did not fit the buffer (which
// then holds as much as fitted, terminated).
constexpr int PAGE_TEXT_CUT = -1;

// True when the calling task is the mail task "EMail": its pages end lines with CR LF.
bool page_for_mail();

// Labels and field names from the text table in the UI language, or the fixed English ones.
enum class PageLabels { English, Localised };

// Text id in the UI language, or the English text.
const char* page_label(PageLabels labels, int id, const char* english);
// "ON" or "OFF" (texts 459 and 460 in the UI language).
const char* page_on_off(PageLabels labels, int on);

class TextPage {
public:
    // Writes into buffer[0..size); the text is always terminated when size > 0.
    TextPage(char* buffer, size_t size, PageLayout layout = WIDE_LAYOUT);

    void text(const char* text);
    [[gnu::format(printf, 2, 3)]] void format(const char* format, ...);
    // The text and a line end; end_line alone gives an empty line.
    void line(const char* text);
    void end_line();
    // "  label", blanks up to the column (at least one), ":", the gap, the value, a line end.
    void label(const char* label, const char* value);
    [[gnu::format(printf, 3, 4)]] void label_format(const char* label, const char* format, ...);
    // A further value of the label line before, on a line of its own below that value.
    void continuation(const char* value);
    // The title's rule and a line end.
    void rule();

    const PageLayout& layout() const { return m_layout; }
    const char* line_end() const { return m_line_end; }
    size_t length() const { return m_out.length(); }
    bool cut() const { return m_out.truncated(); }
    // The length written, or PAGE_TEXT_CUT when something did not fit.
    int result() const { return cut() ? PAGE_TEXT_CUT : int(length()); }

private:
    TextWriter m_out;
    PageLayout m_layout;
    const char* m_line_end;
};
