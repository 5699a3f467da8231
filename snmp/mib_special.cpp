#include "snmp/mib_special.h"

#include "board/clock.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/ticks.h"
#include "snmp/ber.h"
#include "snmp/snmp_agent.h"

#include <cstring>
#include <ctime>

namespace {

// Sub-identifier k counted from the end of the row's suffix (1 = the last), -1 when the
// suffix is shorter.
int32_t suffix_from_end(const MibVar* row, int k) {
    uint32_t subids[MIB_SUFFIX_MAX];
    int count = 0;
    const uint8_t* cursor = row->suffix;
    const uint8_t* end = row->suffix + row->suffix_length;
    while (cursor < end && count < MIB_SUFFIX_MAX)
        subids[count++] = oid_subid_read(&cursor, end);
    return k <= count ? int32_t(subids[count - k]) : -1;
}

// Handler 2: by column, 3 the agent's uptime; 4 the current time as text; 5 and 6 the
// seconds since the tick kept in the storage.
int time_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    switch (suffix_from_end(row, 2)) {
    case 3:
        value->set_integer(value->type, int32_t(snmp_uptime()));
        return SNMP_NO_ERROR;
    case 4: {
        char text[64];
        time_t now = board::clock_time();
        tm local{};
        localtime_r(&now, &local);
        size_t length = strftime(text, sizeof text, "%FT%T%z %Z", &local);
        value->set_bytes(value->type, text, int(length));
        return SNMP_NO_ERROR;
    }
    case 5:
    case 6: {
        Tick since;
        memcpy(&since, row->value, sizeof since);
        value->set_integer(value->type, (uint32_t(ticks_now()) - uint32_t(since)) / 100);
        return SNMP_NO_ERROR;
    }
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

// Handler 6: 1 while authenticationFailure traps go to the first destination, else 2.
int auth_traps_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (!is_set) {
        value->set_integer(value->type, param_block.nf_trap_aut1 ? 1 : 2);
        return SNMP_NO_ERROR;
    }
    // A row without a key has nothing to store the setting in.
    if (!row->name || !param_lookup(row->name)) return SNMP_READ_ONLY;
    int result = params_set(row->name, value->integer() == 1 ? "on" : "off");
    return result == PARAMS_FAILED ? SNMP_GEN_ERR : SNMP_NO_ERROR;
}

const MibSpecialHandler handlers[MIB_HANDLERS] = {
    nullptr, nullptr, time_handler, nullptr, nullptr, nullptr, auth_traps_handler,
};

} // namespace

int mib_special_call(int index, MibVar* row, SnmpValue* value, int is_set) {
    if (!mib_special_exists(index)) return SNMP_NO_SUCH_NAME;
    return handlers[index](row, value, is_set);
}

bool mib_special_exists(int index) {
    return index > 0 && index < MIB_HANDLERS && handlers[index];
}
