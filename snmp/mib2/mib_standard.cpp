/*
 * Holds the rows of the system, transmission and snmp groups and the handlers for values that must
 * be worked out on request. Most rows point straight at storage, so a read returns what that
 * storage holds at the moment. The frame counters belong to the network layer: its functions are
 * registered through snmp_net_sources_set, and counters_get and counters_getnext copy a fresh
 * snapshot into mib_frame_words before the generic table code looks at a row. Until a source is
 * registered those words stay 0.
 */
#include "snmp/mib2/mib_standard.h"

#include "board/clock.h"
#include "core/param_block.h"
#include "core/param_table.h"
#include "core/params.h"
#include "core/ticks.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"

#include <cstring>
#include <ctime>

char sys_descr_text[SYS_DESCR_SIZE];
SnmpOid sys_object_id;
// A sum of 2^(layer - 1): 8 for layer 4 and 64 for layer 7 make 72.
int32_t sys_services = 72;
uint8_t mib_index_bytes[17];
uint32_t mib_frame_words[MIB_FRAME_WORDS];

namespace {

// Its slots are null until registration, so each use has to check for that.
SnmpNetSources net_sources;

constexpr MibColumn SYSTEM[] = {
    mib_given("1.0", sys_descr_text, MIB_TEXT, SYS_DESCR_SIZE).named("sysDescr"),
    mib_given("2.0", &sys_object_id, SNMP_OID, sizeof(SnmpOid)).named("sysObjectID"),
    mib_handled("3.0", MIB_HANDLER_TIME, SNMP_TIMETICKS).named("sysUpTime"),
    mib_text_key("4.0", "sys_contact", 64),
    mib_text_key("5.0", "sys_name", 64),
    mib_text_key("6.0", "sys_location", 64),
    mib_given("7.0", &sys_services, SNMP_INTEGER, 4).named("sysServices"),
};

// dot3StatsTable of interface 1: 7.2.1.column.1.
constexpr MibColumn dot3(const char* suffix, int word) {
    // The row refers to the copy, not to the network layer's own word, and is only as recent as
    // the last refresh.
    return mib_given(suffix, &mib_frame_words[word], SNMP_COUNTER, 4);
}

// Columns that are not counted show words that stay 0. Their offsets from MIB_FRAME_ZERO leave out
// 4 and 5, because words 10 and 11 hold the sent octets and frames.
constexpr MibColumn TRANSMISSION[] = {
    mib_given("7.2.1.1.1", &mib_index_bytes[1], SNMP_INTEGER, 1).named("dot3StatsIndex.1"),
    dot3("7.2.1.2.1", MIB_FRAME_ZERO),          // AlignmentErrors
    dot3("7.2.1.3.1", MIB_FRAME_ZERO + 1),      // FCSErrors
    dot3("7.2.1.4.1", MIB_FRAME_ZERO + 2),      // SingleCollisionFrames
    dot3("7.2.1.5.1", MIB_FRAME_ZERO + 6),      // MultipleCollisionFrames
    dot3("7.2.1.6.1", MIB_FRAME_ZERO + 7),      // SQETestErrors
    dot3("7.2.1.7.1", MIB_FRAME_ZERO + 8),      // DeferredTransmissions
    dot3("7.2.1.8.1", MIB_FRAME_ZERO + 9),      // LateCollisions
    dot3("7.2.1.9.1", MIB_FRAME_ZERO + 10),     // ExcessiveCollisions
    dot3("7.2.1.10.1", MIB_FRAME_TX_RING_FULL), // InternalMacTransmitErrors
    dot3("7.2.1.11.1", MIB_FRAME_ZERO + 11),    // CarrierSenseErrors
    dot3("7.2.1.13.1", MIB_FRAME_OVERSIZE),     // FrameTooLongs
    dot3("7.2.1.16.1", MIB_FRAME_NO_BUFFER),    // InternalMacReceiveErrors
};

// The snmp group's counters, each at its MIB-II object number.
constexpr MibColumn counter(const char* suffix, int object) {
    return mib_given(suffix, &snmp_stats[object], SNMP_COUNTER, 4);
}

// The numbers 7 and 23 have no row. Object 30 is a setting rather than a count, so it goes through
// a handler.
constexpr MibColumn SNMP_GROUP[] = {
    counter("1.0", snmpInPkts),
    counter("2.0", snmpOutPkts),
    counter("3.0", snmpInBadVersions),
    counter("4.0", snmpInBadCommunityNames),
    counter("5.0", snmpInBadCommunityUses),
    counter("6.0", snmpInASNParseErrs),
    counter("8.0", snmpInTooBigs),
    counter("9.0", snmpInNoSuchNames),
    counter("10.0", snmpInBadValues),
    counter("11.0", snmpInReadOnlys),
    counter("12.0", snmpInGenErrs),
    counter("13.0", snmpInTotalReqVars),
    counter("14.0", snmpInTotalSetVars),
    counter("15.0", snmpInGetRequests),
    counter("16.0", snmpInGetNexts),
    counter("17.0", snmpInSetRequests),
    counter("18.0", snmpInGetResponses),
    counter("19.0", snmpInTraps),
    counter("20.0", snmpOutTooBigs),
    counter("21.0", snmpOutNoSuchNames),
    counter("22.0", snmpOutBadValues),
    counter("24.0", snmpOutGenErrs),
    counter("25.0", snmpOutGetRequests),
    counter("26.0", snmpOutGetNexts),
    counter("27.0", snmpOutSetRequests),
    counter("28.0", snmpOutGetResponses),
    counter("29.0", snmpOutTraps),
    mib_handled("30.0", MIB_HANDLER_AUTH_TRAPS).named("snmpEnableAuthenTraps"),
};

int counters_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    mib_frame_counters_refresh();
    return mib_table_get(oid, group, value, port);
}

// GetNext returns a value as well as a name, so it needs the fresh copy just as Get does.
int counters_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    mib_frame_counters_refresh();
    return mib_table_getnext(oid, group, value, port);
}

} // namespace

MibTableRef mib_system_table() {
    return mib_expanded<SYSTEM>();
}

MibTableRef mib_transmission_table() {
    return mib_expanded<TRANSMISSION>();
}

MibTableRef mib_snmp_table() {
    return mib_expanded<SNMP_GROUP>();
}

// Set goes straight to the generic code, as it shows no counter.
const MibHandlerSet mib_counter_handlers{counters_get, mib_table_set, counters_getnext};

void snmp_net_sources_set(const SnmpNetSources& sources) {
    net_sources = sources;
}

const SnmpNetSources& snmp_net_sources() {
    return net_sources;
}

void mib_frame_counters_refresh() {
    if (!net_sources.frame_counters) return;
    const uint32_t* words = net_sources.frame_counters();
    // The source must supply at least MIB_FRAME_WORDS words. When it returns null, the previous
    // copy stays in place.
    if (words) memcpy(mib_frame_words, words, sizeof mib_frame_words);
}

int mib_time_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    // The sub-identifier before the instance picks the case: sysUpTime's suffix 3.0 gives 3.
    switch (mib_suffix_subid(row, 2)) {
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
        // The storage is plain bytes, so the tick is copied out instead of being read through a
        // cast pointer.
        memcpy(&since, row->value, sizeof since);
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF38 to 100 is
        // 300 ticks, which gives 3 seconds.
        value->set_integer(value->type, int32_t((uint32_t(ticks_now()) - uint32_t(since)) / 100));
        return SNMP_NO_ERROR;
    }
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

int mib_auth_traps_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (!is_set) {
        value->set_integer(value->type, param_block.nf_trap_aut1 ? 1 : 2);
        return SNMP_NO_ERROR;
    }
    // A row without a key has nothing to store the setting in.
    if (!row->name || !param_lookup(row->name)) return SNMP_READ_ONLY;
    // The new setting goes through the parameter store under the row's key, while reads take it
    // from param_block.
    int result = params_set(row->name, value->integer() == 1 ? "on" : "off");
    return result == PARAMS_FAILED ? SNMP_GEN_ERR : SNMP_NO_ERROR;
}
