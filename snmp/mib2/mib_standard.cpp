#include "snmp/mib2/mib_standard.h"

#include "snmp/agent/snmp_agent.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

char sys_descr_text[SYS_DESCR_SIZE];
SnmpOid sys_object_id;
int32_t sys_services = 72;
uint8_t mib_index_bytes[17];
uint8_t mib_dummy_storage;

namespace {

// The words of the frame layer's counter snapshot (0-based) that rows show.
constexpr int FRAME_WORDS = 29;
constexpr int FRAME_OVERSIZE = 4;
constexpr int FRAME_NO_BUFFER = 5;
constexpr int FRAME_ZERO = 6; // a word nothing counts
constexpr int FRAME_TX_RING_FULL = 28;

uint32_t frame_words[FRAME_WORDS];
SnmpNetSources net_sources;

// Texts bound to configuration keys start empty; initialisation points them at the key.
char empty_text[1];

constexpr MibVar row(void* value, const char* name, uint8_t type, uint8_t access, uint16_t length,
                     uint8_t handler, std::initializer_list<uint8_t> suffix) {
    MibVar variable{value, name, type, access, length, handler, false, 0, {}};
    for (uint8_t byte : suffix)
        variable.suffix[variable.suffix_length++] = byte;
    return variable;
}

// A row bound to a configuration key.
constexpr MibVar key_row(const char* key, uint8_t type, uint8_t access, uint16_t length,
                         uint8_t handler, std::initializer_list<uint8_t> suffix) {
    MibVar variable = row(empty_text, key, type, access, length, handler, suffix);
    variable.keyed = true;
    return variable;
}

constexpr uint8_t R = MIB_READ_ONLY;
constexpr uint8_t RW = MIB_READ_WRITE;
constexpr uint8_t TEXT = SNMP_DISPLAY_STRING;

MibVar system_rows[] = {
    row(sys_descr_text, "sysDescr", TEXT, R, SYS_DESCR_SIZE, 0, {1, 0}),
    row(&sys_object_id, "sysObjectID", SNMP_OID, R, sizeof(SnmpOid), 0, {2, 0}),
    row(&mib_dummy_storage, "sysUpTime", SNMP_TIMETICKS, R, 4, MIB_HANDLER_TIME, {3, 0}),
    key_row("sys_contact", TEXT, RW, 64, 0, {4, 0}),
    key_row("sys_name", TEXT, RW, 64, 0, {5, 0}),
    key_row("sys_location", TEXT, RW, 64, 0, {6, 0}),
    row(&sys_services, "sysServices", SNMP_INTEGER, R, 4, 0, {7, 0}),
};

// dot3StatsTable of interface 1: 7.2.1.column.1.
constexpr MibVar dot3(int column, int word) {
    return row(&frame_words[word], nullptr, SNMP_COUNTER, R, 4, 0, {7, 2, 1, uint8_t(column), 1});
}

MibVar transmission_rows[] = {
    row(&mib_index_bytes[1], "dot3StatsIndex.1", SNMP_INTEGER, R, 1, 0, {7, 2, 1, 1, 1}),
    dot3(2, FRAME_ZERO),          // AlignmentErrors
    dot3(3, FRAME_ZERO + 1),      // FCSErrors
    dot3(4, FRAME_ZERO + 2),      // SingleCollisionFrames
    dot3(5, FRAME_ZERO + 6),      // MultipleCollisionFrames
    dot3(6, FRAME_ZERO + 7),      // SQETestErrors
    dot3(7, FRAME_ZERO + 8),      // DeferredTransmissions
    dot3(8, FRAME_ZERO + 9),      // LateCollisions
    dot3(9, FRAME_ZERO + 10),     // ExcessiveCollisions
    dot3(10, FRAME_TX_RING_FULL), // InternalMacTransmitErrors
    dot3(11, FRAME_ZERO + 11),    // CarrierSenseErrors
    dot3(13, FRAME_OVERSIZE),     // FrameTooLongs
    dot3(16, FRAME_NO_BUFFER),    // InternalMacReceiveErrors
};

constexpr MibVar counter(int object) {
    return row(&snmp_stats[object], nullptr, SNMP_COUNTER, R, 4, 0, {uint8_t(object), 0});
}

MibVar snmp_rows[] = {
    counter(snmpInPkts),
    counter(snmpOutPkts),
    counter(snmpInBadVersions),
    counter(snmpInBadCommunityNames),
    counter(snmpInBadCommunityUses),
    counter(snmpInASNParseErrs),
    counter(snmpInTooBigs),
    counter(snmpInNoSuchNames),
    counter(snmpInBadValues),
    counter(snmpInReadOnlys),
    counter(snmpInGenErrs),
    counter(snmpInTotalReqVars),
    counter(snmpInTotalSetVars),
    counter(snmpInGetRequests),
    counter(snmpInGetNexts),
    counter(snmpInSetRequests),
    counter(snmpInGetResponses),
    counter(snmpInTraps),
    counter(snmpOutTooBigs),
    counter(snmpOutNoSuchNames),
    counter(snmpOutBadValues),
    counter(snmpOutGenErrs),
    counter(snmpOutGetRequests),
    counter(snmpOutGetNexts),
    counter(snmpOutSetRequests),
    counter(snmpOutGetResponses),
    counter(snmpOutTraps),
    row(&mib_dummy_storage, "snmpEnableAuthenTraps", SNMP_INTEGER, R, 4, MIB_HANDLER_AUTH_TRAPS,
        {30, 0}),
};

int transmission_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    mib_frame_counters_refresh();
    return mib_table_get(oid, group, value, port);
}

int transmission_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    mib_frame_counters_refresh();
    return mib_table_getnext(oid, group, value, port);
}

} // namespace

constinit const MibTableRef mib_system_table{system_rows, int(std::size(system_rows))};
constinit const MibTableRef mib_transmission_table{transmission_rows,
                                                   int(std::size(transmission_rows))};
constinit const MibTableRef mib_snmp_table{snmp_rows, int(std::size(snmp_rows))};

const MibHandlerSet mib_transmission_handlers{transmission_get, mib_table_set,
                                              transmission_getnext};

void snmp_net_sources_set(const SnmpNetSources& sources) {
    net_sources = sources;
}

const SnmpNetSources& snmp_net_sources() {
    return net_sources;
}

void mib_frame_counters_refresh() {
    if (!net_sources.frame_counters) return;
    const uint32_t* words = net_sources.frame_counters();
    if (words) memcpy(frame_words, words, sizeof frame_words);
}
