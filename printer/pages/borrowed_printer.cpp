#include "printer/pages/borrowed_printer.h"

#include "printer/pages/printer_language.h"

namespace {

// Notes a setting the page sets (a setting set twice is noted once, with its last value);
// false when there is no room to note it, and then the page must not set it.
template <typename Field, typename Value>
bool note(Field* fields, Value* values, int& count, int most, Field field, Value value) {
    for (int i = 0; i < count; ++i) {
        if (fields[i] == field) {
            values[i] = value;
            return true;
        }
    }
    if (count >= most) return false;
    fields[count] = field;
    values[count] = value;
    ++count;
    return true;
}

} // namespace

BorrowedPrinter::BorrowedPrinter(int n)
    : m_n(n), m_saved(param_block.lp[n]), m_saved_labels(lprinter_label_flags[n]) {}

BorrowedPrinter::~BorrowedPrinter() {
    LogicalPrinterParams& row = param_block.lp[m_n];
    LabelFlags& labels = lprinter_label_flags[m_n];
    for (int i = 0; i < m_byte_count; ++i)
        if (row.*m_bytes[i] == m_byte_values[i]) row.*m_bytes[i] = m_saved.*m_bytes[i];
    // A text set meanwhile is a new copy, so it differs from the page's even when equal.
    for (int i = 0; i < m_text_count; ++i)
        if (row.*m_texts[i] == m_text_values[i]) row.*m_texts[i] = m_saved.*m_texts[i];
    for (int i = 0; i < m_label_count; ++i)
        if (labels.*m_labels[i] == m_label_values[i])
            labels.*m_labels[i] = m_saved_labels.*m_labels[i];
}

void BorrowedPrinter::set(uint8_t LogicalPrinterParams::*setting, uint8_t value) {
    if (note(m_bytes, m_byte_values, m_byte_count, MOST, setting, value))
        param_block.lp[m_n].*setting = value;
}

void BorrowedPrinter::set(const char* LogicalPrinterParams::*setting, const char* value) {
    if (note(m_texts, m_text_values, m_text_count, MOST, setting, value))
        param_block.lp[m_n].*setting = value;
}

void BorrowedPrinter::set(uint8_t LabelFlags::*flag, uint8_t value) {
    if (note(m_labels, m_label_values, m_label_count, MOST, flag, value))
        lprinter_label_flags[m_n].*flag = value;
}

void BorrowedPrinter::set_language(int language) {
    switch (language) {
    case LANGUAGE_POSTSCRIPT:
        set(&LogicalPrinterParams::ascii_ps, 1);
        break;
    case LANGUAGE_DATAMAX:
        set(&LabelFlags::datamax, 1);
        break;
    case LANGUAGE_ZPL:
        set(&LabelFlags::zpl, 1);
        break;
    case LANGUAGE_ESC_PAGE:
        set(&LabelFlags::esc_page, 1);
        break;
    default:
        set(&LogicalPrinterParams::crlf, 1);
        break;
    }
}
