// A logical printer lent to one page job (the status and service pages): the page sets some
// of the printer's settings for its job and gives each one back when it is done.
//
// Only what the page set is given back, and only where it still holds the page's value: a
// setting changed meanwhile (through the web or SNMP) is kept. The page writes the
// parameter block directly, never through params_set, so its values never reach the stored
// partition.
#pragma once

#include "core/param_block.h"
#include "printer/job/lprinter.h"

#include <cstdint>

class BorrowedPrinter {
public:
    // Keeps the settings of logical printer n (0-7) as they are now.
    explicit BorrowedPrinter(int n);
    // Gives back what the page set.
    ~BorrowedPrinter();
    BorrowedPrinter(const BorrowedPrinter&) = delete;
    BorrowedPrinter& operator=(const BorrowedPrinter&) = delete;

    void set(uint8_t LogicalPrinterParams::*setting, uint8_t value);
    void set(const char* LogicalPrinterParams::*setting, const char* value);
    void set(uint8_t LabelFlags::*flag, uint8_t value);
    // The flag that makes the job speak the printer language: text to PostScript (1), one
    // of the label flags (6, 7, 8) or line ends (any other).
    void set_language(int language);

    // The settings as they were before the page.
    const LogicalPrinterParams& saved() const { return m_saved; }

private:
    static constexpr int MOST = 12;
    int m_n;
    LogicalPrinterParams m_saved;
    LabelFlags m_saved_labels;
    uint8_t LogicalPrinterParams::*m_bytes[MOST] = {};
    uint8_t m_byte_values[MOST] = {};
    int m_byte_count = 0;
    const char* LogicalPrinterParams::*m_texts[MOST] = {};
    const char* m_text_values[MOST] = {};
    int m_text_count = 0;
    uint8_t LabelFlags::*m_labels[MOST] = {};
    uint8_t m_label_values[MOST] = {};
    int m_label_count = 0;
};
