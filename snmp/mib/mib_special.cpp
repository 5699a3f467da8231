/*
 * Calls the handler a row names by index, and helps handlers pick a sub-identifier from the row's
 * suffix or return a text.
 */
#include "snmp/mib/mib_special.h"

#include "net/snmp/ber.h"

#include <cstring>

int mib_special_call(int index, MibVar* row, SnmpValue* value, int is_set) {
    if (!mib_special_exists(index)) return SNMP_NO_SUCH_NAME;
    return mib_special_handlers()[size_t(index)](row, value, is_set);
}

bool mib_special_exists(int index) {
    auto handlers = mib_special_handlers();
    // Index 0 is refused because rows use it for "no handler".
    return index > 0 && size_t(index) < handlers.size() && handlers[size_t(index)];
}

int32_t mib_suffix_subid(const MibVar* row, int k) {
    uint32_t subids[MIB_SUFFIX_MAX];
    int count = 0;
    const uint8_t* cursor = row->suffix;
    const uint8_t* end = row->suffix + row->suffix_length;
    while (cursor < end && count < MIB_SUFFIX_MAX)
        subids[count++] = oid_subid_read(&cursor, end);
    // For the suffix 1.2.7, k = 1 gives 7 and k = -1 gives 1; k = 0 gives -1.
    if (k > 0 && k <= count) return int32_t(subids[count - k]);
    if (k < 0 && -k <= count) return int32_t(subids[-k - 1]);
    return -1;
}

// Keeps the type already in the record, so it must be set beforehand, as mibvar_get does.
void mib_value_text(SnmpValue* value, const char* text) {
    value->set_bytes(value->type, text, int(strnlen(text, SNMP_VALUE_MAX - 1)));
}
