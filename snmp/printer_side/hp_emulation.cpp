// The HP emulation (H) handler set: the Printer MIB, Host Resources and the HP printer
// objects asked of an HP printer by their short object addresses.
#include "net/snmp/ber.h"
#include "net/snmp/snmp_value.h"
#include "printer/port/port_snmp.h"
#include "snmp/printer_side/printer_side.h"

#include <cstring>

namespace {

// BER content bytes: 43 stands for the leading 1.3 (1 * 40 + 3), and each later number is below
// 128 and so fits one byte.
constexpr uint8_t PRINTER_MIB[] = {43, 6, 1, 2, 1, 43};
constexpr uint8_t HOST_RESOURCES_OID[] = {43, 6, 1, 2, 1, 25};
constexpr uint8_t HP_OBJECTS[] = {43, 6, 1, 4, 1, 11, 2, 3, 9, 4, 2};

// The whole OID must match: a group registered deeper inside one of these trees is not recognised.
bool group_is(const MibGroup* group, const uint8_t* oid, size_t length) {
    return group->oid_length == length && memcmp(group->oid, oid, length) == 0;
}

// The short address's first byte for the group: 2, 3, or none (-1) for the HP objects.
int address_lead(const MibGroup* group) {
    if (group_is(group, PRINTER_MIB, sizeof PRINTER_MIB)) return 2;
    if (group_is(group, HOST_RESOURCES_OID, sizeof HOST_RESOURCES_OID)) return 3;
    return -1;
}

bool set_oid(SnmpOid* oid, const uint8_t* prefix, int prefix_length, const uint8_t* rest,
             int rest_length) {
    // Checked before the first copy, so a refused OID leaves the target as it was.
    if (prefix_length + rest_length > SNMP_OID_MAX) return false;
    memcpy(oid->content, prefix, size_t(prefix_length));
    memcpy(oid->content + prefix_length, rest, size_t(rest_length));
    oid->length = uint8_t(prefix_length + rest_length);
    return true;
}

} // namespace

// 1.3.6.1.2.1.25.2.2.0 becomes 3.2.2: the group's bytes give way to the lead byte and the last 0
// goes. Only the length is compared with the group, so the caller must pass an OID that really
// lies in it.
bool hp_short_address(const SnmpOid* oid, const MibGroup* group, SnmpOid* address) {
    // The HP objects have no lead byte, so they need a test of their own.
    bool known = address_lead(group) > 0 || group_is(group, HP_OBJECTS, sizeof HP_OBJECTS);
    if (!known || oid->length < group->oid_length) return false;
    int lead = address_lead(group);
    int rest = oid->length - group->oid_length;
    const uint8_t* after = oid->content + group->oid_length;
    // For the HP objects this holds a converted -1, but a prefix length of 0 keeps it out of the
    // address.
    uint8_t first = uint8_t(lead);
    if (!set_oid(address, &first, lead > 0 ? 1 : 0, after, rest)) return false;
    if (address->length > 0 && address->content[address->length - 1] == 0) --address->length;
    // A group's own OID leaves just the lead byte 2 or 3 and passes; for the HP objects nothing is
    // left and it fails.
    return address->length > 0;
}

// For the two MIB groups the lead byte picks the tree, whichever of them was asked, so the caller
// must check the group. For the HP objects a first byte of 2 or 3 is an ordinary subidentifier. A
// dropped last 0 is not put back.
bool hp_address_to_oid(const SnmpOid* address, const MibGroup* group, SnmpOid* oid) {
    if (address->length == 0) return false;
    const uint8_t* n = address->content;
    int length = address->length;
    if (address_lead(group) > 0 && n[0] == 2)
        return set_oid(oid, PRINTER_MIB, sizeof PRINTER_MIB, n + 1, length - 1);
    if (address_lead(group) > 0 && n[0] == 3)
        return set_oid(oid, HOST_RESOURCES_OID, sizeof HOST_RESOURCES_OID, n + 1, length - 1);
    return set_oid(oid, HP_OBJECTS, sizeof HP_OBJECTS, n, length);
}

// The port works on the local short address, so the caller's OID keeps its full form.
int hp_emul_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    SnmpOid address;
    if (!hp_short_address(oid, group, &address)) return SNMP_NO_SUCH_NAME;
    return port_snmp_get(&address, value, port);
}

int hp_emul_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    SnmpOid address;
    if (!hp_short_address(oid, group, &address)) return SNMP_NO_SUCH_NAME;
    return port_snmp_set(&address, value, port);
}

// The OID and value are replaced only after every check has passed; a failed step leaves the
// request unchanged.
int hp_emul_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    SnmpOid address;
    if (!hp_short_address(oid, group, &address)) {
        // The group's own OID: the walk starts at the group's first address.
        if (oid->length != group->oid_length) return SNMP_NO_SUCH_NAME;
        int lead = address_lead(group);
        address.length = lead > 0 ? 1 : 0;
        address.content[0] = uint8_t(lead);
        if (address.length == 0) return SNMP_NO_SUCH_NAME;
    }
    SnmpValue answer = *value;
    int status = port_snmp_getnext(&address, &answer, port);
    if (status != 0) return status;
    SnmpOid found;
    if (!hp_address_to_oid(&address, group, &found)) return SNMP_NO_SUCH_NAME;
    // The length test comes first so that memcmp compares only bytes the answer has. An equal OID
    // is refused too, since it would repeat the same object forever.
    if (found.length < group->oid_length ||
        memcmp(found.content, group->oid, group->oid_length) != 0 ||
        oid_compare(found.content, found.length, oid->content, oid->length) <= 0)
        return SNMP_NO_SUCH_NAME;
    *oid = found;
    *value = answer;
    return 0;
}

const MibHandlerSet hp_emul_handlers{hp_emul_get, hp_emul_set, hp_emul_getnext};
