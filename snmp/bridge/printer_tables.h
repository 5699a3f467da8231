// The printer's alert and counter tables as the print server keeps them, per printer port:
// mirrored from a label printer's own tables (1.3.6.1.4.1.4417.4.1.1.1 and .4.2.1.1) when its
// trap bridge starts, and kept current by the printer's traps. The printer status page shows
// the alerts; the page-counter mails and the accounting mails read the counters.
//
// Readers (web pages, mails): read the rows of a port only from a task, between two waits;
// only the port's trap bridge task writes them. Texts are the printer's as received (they may
// hold any byte; a page escapes them, a mail removes line breaks), empty until known.
#pragma once

#include "core/param_block.h"

#include <cstdint>
#include <memory>

constexpr int PRINTER_ALERTS = 64;  // alert entries 0-63
constexpr int PRINTER_COUNTERS = 4; // counter entries 0-3

// A heap copy of a printer text, replaced when a newer value arrives.
class PrinterText {
public:
    const char* c_str() const { return m_text ? m_text.get() : ""; }
    bool empty() const { return !m_text || !m_text[0]; }
    // Copies length bytes (cut at the first NUL).
    void assign(const void* bytes, int length);

private:
    std::unique_ptr<char[]> m_text;
};

struct PrinterAlertEntry {
    int32_t entry = -1;   // the entry number, -1 while the row is unknown
    uint8_t active = 0;   // column 2 (any non-zero value counts as active)
    uint8_t report = 0;   // listed in a mail or trap list: the printer traps its changes
    PrinterText name;     // column 4
    int32_t severity = 0; // column 5; 3 marks an error
    PrinterText subject;  // column 6
};

struct PrinterCounterEntry {
    int32_t entry = -1;       // the entry number, -1 while the row is unknown
    uint32_t value = 0;       // column 2, the counter value last read
    uint8_t report = 0;       // a page-counter mail is on for this entry
    PrinterText name;         // column 4
    PrinterText unit;         // column 5
    PrinterText subject;      // column 6
    uint32_t last_mailed = 0; // the value at the last page-counter mail
};

extern PrinterAlertEntry printer_alert_table[PP_COUNT][PRINTER_ALERTS];
// The counter table; the accounting mails read it as the printer's page counts.
extern PrinterCounterEntry qamp_counter_table[PP_COUNT][PRINTER_COUNTERS];

// 1 with the counter value last read for the port's entry; 0 for a port or entry outside
// the table or a counter not read yet.
int qamp_counter_read(int port, int index, int32_t* out);

// Forgets every row (tests, and nothing else: rows live as long as the process).
void printer_tables_clear();
