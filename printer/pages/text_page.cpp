/*
 * Builds a text page line by line in a fixed buffer, through a TextWriter that notes when
 * something did not fit. Label and continuation lines take their blanks from the same layout, so
 * values stand below each other. The line end is chosen once, from the task that runs the
 * constructor.
 */
#include "printer/pages/text_page.h"

#include "core/task.h"
#include "core/texts.h"

#include <cstdarg>
#include <cstring>

bool page_for_mail() {
    const char* name = task_name(task_current());
    return name && strcmp(name, "EMail") == 0;
}

const char* page_label(PageLabels labels, int id, const char* english) {
    return labels == PageLabels::Localised ? text_by_id(id) : english;
}

const char* page_on_off(PageLabels labels, int on) {
    return on ? page_label(labels, 459, "ON") : page_label(labels, 460, "OFF");
}

TextPage::TextPage(char* buffer, size_t size, PageLayout layout)
    : m_out(buffer, size), m_layout(layout), m_line_end(page_for_mail() ? "\r\n" : "\n") {}

void TextPage::text(const char* text) {
    m_out.append(text ? text : "");
}

void TextPage::format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_out.vformat(format, arguments);
    va_end(arguments);
}

void TextPage::line(const char* text) {
    this->text(text);
    end_line();
}

void TextPage::end_line() {
    m_out.append(m_line_end);
}

void TextPage::label(const char* label, const char* value) {
    if (!label) label = "";
    // In the wide layout "Network" (7 characters) gets 25 - 7 = 18 blanks. A label of 30 would
    // give -5, so it gets one blank and pushes its colon to the right.
    int pad = m_layout.column - int(strlen(label));
    if (pad < 1) pad = 1;
    m_out.format("  %s%*s:%*s", label, pad, "", m_layout.gap, "");
    line(value);
}

void TextPage::label_format(const char* label, const char* format, ...) {
    char value[256];
    va_list arguments;
    va_start(arguments, format);
    TextWriter out(value, sizeof value);
    out.vformat(format, arguments);
    va_end(arguments);
    this->label(label, value);
}

void TextPage::continuation(const char* value) {
    // The blanks replace the two leading ones, the label field, the colon and the gap: 2 + 25 + 1
    // + 5 = 33 in the wide layout.
    m_out.format("%*s", 2 + m_layout.column + 1 + m_layout.gap, "");
    line(value);
}

void TextPage::rule() {
    static const char DASHES[] = "----------------------------------------------------------------";
    int length = m_layout.rule < int(sizeof DASHES) - 1 ? m_layout.rule : int(sizeof DASHES) - 1;
    m_out.format("%.*s", length, DASHES);
    end_line();
}
