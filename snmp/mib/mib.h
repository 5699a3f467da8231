// The MIB: the registration table of MIB groups, their variable rows, and the dispatch of
// Get, Set and GetNext to the group that owns an OID. The agent, the web pages and the
// printer-port code read and write the device's own MIB through mib_get, mib_set and
// mib_getnext.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstdint>
#include <span>

struct MibGroup;

// Group handlers. get: 0 with the value filled, 2 noSuchName, 5 genErr. set: 0 (the value
// may be rewritten with what is now stored, which the response echoes), 2, 3 badValue,
// 4 readOnly or 5. getnext: 0 with the OID replaced by the next object's OID and the value
// filled, or 2 when the group holds nothing after the OID. The port index (0-7) selects the
// printer whose objects per-printer variables show.
using MibHandler = int (*)(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);

struct MibHandlerSet {
    MibHandler get;
    MibHandler set;
    MibHandler getnext;
};

// Access of a variable row.
constexpr uint8_t MIB_ABSENT = 0; // treated as missing by Get, Set and GetNext
constexpr uint8_t MIB_READ_ONLY = 1;
constexpr uint8_t MIB_READ_WRITE = 3;
constexpr uint8_t MIB_WRITE_ONLY = 4; // Get answers noSuchName, GetNext skips it, Set works

constexpr int MIB_SUFFIX_MAX = 8;
constexpr int MIB_GROUP_OID_MAX = 14;

// What the name of a row binds it to, for Sets.
constexpr uint8_t MIB_BIND_NONE = 0;    // a Set writes the storage (a memory cell)
constexpr uint8_t MIB_BIND_KEY = 1;     // the name is a configuration key: a Set goes through
                                        // params_set, the storage is the key's value
constexpr uint8_t MIB_BIND_DISCARD = 2; // a Set is answered and stores nothing (rows that
                                        // only carry a maker's group name)

// One variable row of a group's table.
struct MibVar {
    // The storage the variable reads and writes: an integer of the row's length, a text
    // (display string), bytes, an SnmpOid (OBJECT IDENTIFIER), or a dummy byte for rows
    // served wholly by a special handler; nullptr for none.
    void* value;
    // The configuration key the variable is bound to, a MIB object name that only finds
    // the row, or nullptr.
    const char* name;
    uint8_t type;    // an SnmpValue type, or SNMP_DISPLAY_STRING / SNMP_BYTE_STRING
    uint8_t access;  // MIB_ABSENT ... MIB_WRITE_ONLY
    uint16_t length; // storage bytes: 1, 2 or 4 for integers, the capacity for texts
    uint8_t handler; // special handler index 1-39, 0 for none
    uint8_t binding; // MIB_BIND_NONE, MIB_BIND_KEY or MIB_BIND_DISCARD
    uint8_t present; // the access the row takes when initialisation turns it on
    uint8_t suffix_length;
    uint8_t suffix[MIB_SUFFIX_MAX]; // the OID below the group prefix, BER content form
};

// One row of the registration table.
struct MibGroup {
    MibVar* rows; // sorted by suffix, or nullptr
    int count;
    const MibHandlerSet* handlers;
    uint8_t enabled;
    uint8_t oid_length;
    uint8_t oid[MIB_GROUP_OID_MAX];
};

// A group's variable table as the registration table takes it.
struct MibTableRef {
    MibVar* rows;
    int count;
};

// The registration table, in ascending OID order (put together in snmp/start/).
std::span<MibGroup> mib_groups();

// The enabled group that owns an OID (the first whose OID is a prefix of it), or nullptr.
MibGroup* mib_group_of(const uint8_t* oid, int length);

// The group registered with exactly this OID (enabled or not), or nullptr.
MibGroup* mib_group_find(const uint8_t* oid, int length);

// Dispatch. mib_get may nest twice in one task (a handler may call it once more), a deeper
// call answers noSuchName; mib_getnext never nests. All three answer noSuchName when no
// group owns the OID. A Get of ipAdEntIfIndex of the device's own address answers 1 when
// the ip group has no such entry.
int mib_get(SnmpOid* oid, SnmpValue* value, int port);
int mib_set(SnmpOid* oid, SnmpValue* value, int port);
int mib_getnext(SnmpOid* oid, SnmpValue* value, int port);

// 1 when the first enabled group that owns the OID is served by the generic table
// handlers, else 0.
int mib_is_generic_group(const uint8_t* oid, int length);

// Turns groups on (on = 1) or off for an edition or printer family: switch 3 the EPSON
// groups, 5 1.3.6.1.4.1.47208.1, 9 1.3.6.1.4.1.40931, 10 1.3.6.1.4.1.4417.3 and .4, 1 the
// HP printer-objects group; switches 1 and 10 also give Host Resources and the Printer MIB
// the handlers of their swaps (off: switch 1 gives the registered handlers back, switch 10
// keeps the printer-first ones). Groups that this build does not register are passed by.
void mib_edition_switch(int code, int on);

// A handler swap of mib_edition_switch: the group's handlers while the switch is on, and
// those it gets back when the switch goes off (nullptr: kept).
struct MibHandlerSwap {
    int code;
    const char* group;
    const MibHandlerSet* on;
    const MibHandlerSet* off;
};

// The swaps, put together with the registration table in snmp/start/.
std::span<const MibHandlerSwap> mib_handler_swaps();

// Sets the enabled flag of the group registered with the OID given as dotted text
// ("1.3.6.1.2.1.1"); unknown groups are passed by.
void mib_group_enable(const char* dotted_oid, int on);
