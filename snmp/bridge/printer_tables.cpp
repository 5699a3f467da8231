/*
 * Holds the cached rows that table sync and traps write in place, the copying of their texts, and
 * a bounds-checked counter read.
 */
#include "snmp/bridge/printer_tables.h"

#include <cstring>
#include <new>

PrinterAlertEntry printer_alert_table[PP_COUNT][PRINTER_ALERTS];
PrinterCounterEntry qamp_counter_table[PP_COUNT][PRINTER_COUNTERS];

void PrinterText::assign(const void* bytes, int length) {
    if (length < 0) length = 0;
    const char* text = static_cast<const char*>(bytes);
    const void* nul = length ? memchr(text, 0, size_t(length)) : nullptr;
    if (nul) length = int(static_cast<const char*>(nul) - text);
    // The copy is complete before it replaces the old text, so a failed allocation loses nothing.
    // The extra byte holds the final NUL, also for length 0.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size_t(length) + 1]);
    if (!copy) return; // the older text stays
    if (length) memcpy(copy.get(), text, size_t(length));
    copy[size_t(length)] = 0;
    m_text = std::move(copy);
}

int qamp_counter_read(int port, int index, int32_t* out) {
    if (port < 0 || port >= PP_COUNT || index < 0 || index >= PRINTER_COUNTERS) return 0;
    const PrinterCounterEntry& counter = qamp_counter_table[port][index];
    // The entry number tells an unread row from a true count of 0; on failure the caller's number
    // stays untouched.
    if (counter.entry < 0) return 0;
    *out = int32_t(counter.value);
    return 1;
}

void printer_tables_clear() {
    for (auto& port : printer_alert_table)
        for (PrinterAlertEntry& row : port)
            row = PrinterAlertEntry();
    for (auto& port : qamp_counter_table)
        for (PrinterCounterEntry& row : port)
            row = PrinterCounterEntry();
}
