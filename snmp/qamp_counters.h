// The page counters of QAMP-capable printers, which the agent reads from the printers' own
// SNMP answers and the accounting mails report. Each 28-byte entry holds whether its
// counter has been read and, in its second word, the value last read.
//
// The printers' SNMP link that fills the table is not there yet: until it is, no entry has
// been read and every counter answers "not readable".
#pragma once

#include <cstdint>

struct QampCounterEntry {
    uint32_t read = 0;  // non-zero once a value was read
    uint32_t value = 0; // the counter value last read
    uint32_t reserved[5] = {};
};

constexpr int QAMP_COUNTERS = 32;
extern QampCounterEntry qamp_counter_table[QAMP_COUNTERS];

// 1 with the value last read for the index; 0 for an index outside the table or a counter
// not read yet.
int qamp_counter_read(int index, int32_t* out);
