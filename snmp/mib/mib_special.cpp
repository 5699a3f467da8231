#include "snmp/mib/mib_special.h"

#include "board/clock.h"
#include "core/param_block.h"
#include "core/param_table.h"
#include "core/params.h"
#include "core/ticks.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/codec/ber.h"
#include "snmp/mib/mib_table.h"

#include <array>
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

// Handler 15: a secret reads "*****" while it is set, else an empty text; a Set stores the
// received text (the masked text leaves the secret as it is).
int secret_handler(MibVar* row, SnmpValue* value, int is_set) {
    static const char* const secrets[] = {"passwd", "nf_pop3_passwd", "nf_smtp_pwd",
                                          "read_community2"};
    bool known = false;
    for (const char* secret : secrets)
        known = known || (row->name && !strcmp(row->name, secret));
    ParamKey key = known ? param_lookup(row->name) : ParamKey{};
    if (!key || key.row->type != ParamType::Text) return SNMP_GEN_ERR;
    if (is_set) {
        if (snmp_is_integer_type(value->type)) return SNMP_BAD_VALUE;
        return mib_key_store(row->name, reinterpret_cast<const char*>(value->data));
    }
    const char* text = *static_cast<const char* const*>(param_field(key));
    const char* shown = text && *text ? "*****" : "";
    value->set_bytes(value->type, shown, int(strlen(shown)));
    return SNMP_NO_ERROR;
}

// By handler index; the indices this build has no handler for stay empty.
constexpr std::array<MibSpecialHandler, MIB_HANDLERS> handlers = [] {
    std::array<MibSpecialHandler, MIB_HANDLERS> table{};
    table[MIB_HANDLER_TIME] = time_handler;
    table[MIB_HANDLER_AUTH_TRAPS] = auth_traps_handler;
    table[MIB_HANDLER_SECRET] = secret_handler;
    return table;
}();

} // namespace

int mib_special_call(int index, MibVar* row, SnmpValue* value, int is_set) {
    if (!mib_special_exists(index)) return SNMP_NO_SUCH_NAME;
    return handlers[index](row, value, is_set);
}

bool mib_special_exists(int index) {
    return index > 0 && index < MIB_HANDLERS && handlers[index];
}
