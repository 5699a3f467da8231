// The dispatch of mib.h over the registration table (snmp/start/mib_registry.cpp).
#include "snmp/mib/mib.h"

#include "core/task.h"
#include "net/snmp/ber.h"
#include "snmp/mib/mib_table.h"

#include <cstring>

namespace {

// The MIB-II ip group, whose Get answers ipAdEntIfIndex of the device's own address.
constexpr uint8_t IP_GROUP[] = {43, 6, 1, 2, 1, 4};

// The per-task nesting guards; the last slot serves calls from outside any task.
int get_nesting[TASK_MAX + 1];
// A plain flag is enough here, as a GetNext inside a GetNext of the same task is refused outright,
// while get_nesting lets a Get nest once.
bool getnext_busy[TASK_MAX + 1];

// An id below 0 or from TASK_MAX up maps to slot TASK_MAX, so the result is a valid index into
// both guard arrays.
int guard_slot() {
    int id = task_current();
    return id >= 0 && id < TASK_MAX ? id : TASK_MAX;
}

// Compares encoded bytes. An OID counts as a prefix of itself, and the length test comes first so
// that memcmp stays within the request.
bool is_prefix(const uint8_t* prefix, int prefix_length, const uint8_t* oid, int length) {
    return length >= prefix_length && memcmp(prefix, oid, size_t(prefix_length)) == 0;
}

bool same_oid(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
    return a_length == b_length && memcmp(a, b, size_t(a_length)) == 0;
}

// Where a GetNext request lies relative to a group: before it, inside it (the group's OID
// is a prefix of the request), or after it.
enum class Place { Before, Inside, After };

// An OID equal to the group's own is Inside, so the handler gets it unchanged.
Place place_of(const SnmpOid* request, const MibGroup& group) {
    if (is_prefix(group.oid, group.oid_length, request->content, request->length))
        return Place::Inside;
    return oid_compare(request->content, request->length, group.oid, group.oid_length) < 0
               ? Place::Before
               : Place::After;
}

struct EditionSwitch {
    int code;
    const char* groups[2];
};

const EditionSwitch edition_switches[] = {
    {1, {"1.3.6.1.4.1.11.2.3.9.4.2", nullptr}},
    {3, {"1.3.6.1.4.1.1248.1.1", "1.3.6.1.4.1.1248.1.2.2"}},
    {5, {"1.3.6.1.4.1.47208.1", nullptr}},
    {9, {"1.3.6.1.4.1.40931", nullptr}},
    {10, {"1.3.6.1.4.1.4417.3", "1.3.6.1.4.1.4417.4"}},
};

} // namespace

// The first match in table order wins, so when one group's OID is a prefix of another's, their
// order in mib_groups() decides which one serves the request.
MibGroup* mib_group_of(const uint8_t* oid, int length) {
    for (MibGroup& group : mib_groups())
        if (group.enabled && is_prefix(group.oid, group.oid_length, oid, length)) return &group;
    return nullptr;
}

// Needs the whole OID to match and ignores the enabled flag. That is how mib_group_enable can
// reach a group that is switched off.
MibGroup* mib_group_find(const uint8_t* oid, int length) {
    for (MibGroup& group : mib_groups())
        if (same_oid(group.oid, group.oid_length, oid, length)) return &group;
    return nullptr;
}

int mib_get(SnmpOid* oid, SnmpValue* value, int port) {
    int slot = guard_slot();
    // A handler may itself call mib_get once: the outer call raises the count from 0 to 1, the
    // nested one from 1 to 2, and a third finds 2 and is refused.
    if (get_nesting[slot] > 1) return SNMP_NO_SUCH_NAME;
    ++get_nesting[slot];
    int status = SNMP_NO_SUCH_NAME;
    MibGroup* group = mib_group_of(oid->content, oid->length);
    if (group && group->handlers && group->handlers->get) {
        status = group->handlers->get(oid, group, value, port);
        const SnmpOid& own = mib_ipaddr_index_oid();
        // The fallback applies only when the group's handler did not know the OID, so a row that
        // the handler does serve takes precedence.
        if (status == SNMP_NO_SUCH_NAME &&
            same_oid(group->oid, group->oid_length, IP_GROUP, sizeof IP_GROUP) &&
            same_oid(oid->content, oid->length, own.content, own.length)) {
            value->set_integer(SNMP_INTEGER, 1);
            status = SNMP_NO_ERROR;
        }
    }
    // Every path that raised the count passes here. A return added above would leave it raised,
    // and after two of those the slot would refuse each further Get.
    --get_nesting[slot];
    return status;
}

int mib_set(SnmpOid* oid, SnmpValue* value, int port) {
    MibGroup* group = mib_group_of(oid->content, oid->length);
    if (!group || !group->handlers || !group->handlers->set) return SNMP_NO_SUCH_NAME;
    return group->handlers->set(oid, group, value, port);
}

// Tries the groups in table order and takes the first one that answers, so a walk is in OID order
// only if mib_groups() is sorted by OID.
int mib_getnext(SnmpOid* oid, SnmpValue* value, int port) {
    int slot = guard_slot();
    if (getnext_busy[slot]) return SNMP_NO_SUCH_NAME;
    getnext_busy[slot] = true;
    int status = SNMP_NO_SUCH_NAME;
    for (MibGroup& group : mib_groups()) {
        if (!group.enabled || !group.handlers || !group.handlers->getnext) continue;
        Place place = place_of(oid, group);
        if (place == Place::After) continue;
        // The handler works on a copy, so the caller's OID stays as it was unless a variable is
        // found.
        SnmpOid request = *oid;
        // A request that lies before the group is replaced by the group's own OID, which makes
        // mib_table_getnext start at the first row.
        if (place == Place::Before) {
            memcpy(request.content, group.oid, group.oid_length);
            request.length = group.oid_length;
        }
        status = group.handlers->getnext(&request, &group, value, port);
        // noSuchName means the group has nothing further, so the next one is tried. Another error
        // ends the search and leaves the caller's OID alone.
        if (status != SNMP_NO_SUCH_NAME) {
            if (status == SNMP_NO_ERROR) *oid = request;
            break;
        }
    }
    getnext_busy[slot] = false;
    return status;
}

// Goes by the handler pointer, so a group that mib_edition_switch gave another set no longer
// counts as generic, nor does a disabled one.
int mib_is_generic_group(const uint8_t* oid, int length) {
    MibGroup* group = mib_group_of(oid, length);
    return group && group->handlers == &mib_table_handlers ? 1 : 0;
}

// Works in two passes: first the groups of the code are enabled or disabled, then the handler sets
// are swapped. Code 3, for example, switches two groups; a code found in neither table changes
// nothing.
void mib_edition_switch(int code, int on) {
    for (const EditionSwitch& entry : edition_switches) {
        if (entry.code != code) continue;
        for (const char* dotted : entry.groups)
            if (dotted) mib_group_enable(dotted, on);
    }
    for (const MibHandlerSwap& swap : mib_handler_swaps()) {
        if (swap.code != code) continue;
        const MibHandlerSet* handlers = on ? swap.on : swap.off;
        uint8_t oid[MIB_GROUP_OID_MAX];
        int length = oid_from_text(swap.group, oid, int(sizeof oid));
        MibGroup* group = mib_group_find(oid, length);
        // A swap without a set for this direction leaves the group's present handlers in place.
        if (group && handlers) group->handlers = handlers;
    }
}

void mib_group_enable(const char* dotted_oid, int on) {
    uint8_t oid[MIB_GROUP_OID_MAX];
    int length = oid_from_text(dotted_oid, oid, int(sizeof oid));
    if (MibGroup* group = mib_group_find(oid, length)) group->enabled = on ? 1 : 0;
}

