/*
 * Holds the counter table; a refused read returns 0 and leaves out unchanged.
 */
#include "snmp/qamp_counters.h"

QampCounterEntry qamp_counter_table[QAMP_COUNTERS];

int qamp_counter_read(int index, int32_t* out) {
    if (index < 0 || index >= QAMP_COUNTERS || !qamp_counter_table[index].read) return 0;
    *out = int32_t(qamp_counter_table[index].value);
    return 1;
}
