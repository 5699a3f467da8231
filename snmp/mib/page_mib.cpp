/*
 * Reads single MIB objects in-process: both readers pass their BER OID through one helper to
 * mib_get, then check the type or length before copying the value out.
 */
#include "snmp/mib/page_mib.h"

#include "snmp/mib/mib.h"

#include <algorithm>
#include <cstring>

namespace {

int get(int port, const uint8_t* oid, int oid_length, SnmpValue* value) {
    // The length is checked before the copy into the request's fixed array.
    if (!oid || oid_length <= 0 || oid_length > SNMP_OID_MAX) return 0;
    SnmpOid request;
    request.length = uint8_t(oid_length);
    memcpy(request.content, oid, size_t(oid_length));
    return mib_get(&request, value, port) == SNMP_NO_ERROR ? 1 : 0;
}

} // namespace

int page_mib_get_int(int port, const uint8_t* oid, int oid_length, int32_t* out) {
    SnmpValue value;
    if (!get(port, oid, oid_length, &value) || !snmp_is_integer_type(value.type)) return 0;
    memcpy(out, value.data, sizeof *out);
    return 1;
}

int page_mib_get_octets(int port, const uint8_t* oid, int oid_length, uint8_t* buffer,
                        size_t* size) {
    SnmpValue value;
    if (!get(port, oid, oid_length, &value) || value.length < 0) return 0;
    // A longer value is cut: 20 octets with room for 8 give 8, with no terminator added.
    size_t count = std::min(*size, size_t(value.length));
    memcpy(buffer, value.data, count);
    *size = count;
    return 1;
}
