/*
 * Answers Get, Set and GetNext for groups whose variables are an array of rows. A binary search
 * over the suffixes finds the row, then mibvar_get or mibvar_set moves the value between the
 * record and a special handler, a configuration key or plain memory. The searches need the rows
 * sorted by suffix, and rows bound to keys need mib_bind_keys to have pointed them at the
 * parameter block before they are read. The table handlers put the request's port in
 * mib_current_port before they touch a row, because special handlers get no port argument.
 */
#include "snmp/mib/mib_table.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "net/ip/ipv4_settings.h"
#include "net/snmp/ber.h"
#include "printer/port/port_snmp.h"
#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int mib_current_port = 0;
int snmp_config_changed = 1;
uint8_t mib_dummy_storage;

namespace {

// ipAdEntIfIndex (1.3.6.1.2.1.4.20.1.2) and the device's address as four sub-identifiers.
constexpr uint8_t IPADDR_INDEX_PREFIX[] = {43, 6, 1, 2, 1, 4, 20, 1, 2};
// The length allows for four one-byte sub-identifiers; mib_ipaddr_index_update fills in the
// address and corrects the length.
SnmpOid ipaddr_index_oid = [] {
    SnmpOid oid;
    memcpy(oid.content, IPADDR_INDEX_PREFIX, sizeof IPADDR_INDEX_PREFIX);
    oid.length = sizeof IPADDR_INDEX_PREFIX + 4;
    return oid;
}();

bool is_string_row(uint8_t type) {
    return type == SNMP_DISPLAY_STRING || type == SNMP_OCTETS || type == SNMP_BYTE_STRING ||
           type == SNMP_IPADDRESS;
}

// These are types of a received value, not of a row: display string and byte string rows are
// written with an OCTET STRING, so their row types are missing here.
bool is_string_value(uint8_t type) {
    return type == SNMP_OCTETS || type == SNMP_BYTES || type == SNMP_IPADDRESS;
}

// The key's SNMP status after params_set: a value the key already holds counts as set, and
// so does the masked text of a secret (it stands for "unchanged").
int store_key(const char* key_name, const char* text, bool* changed) {
    *changed = false;
    // The changed flag is already cleared at this point, so the early returns below do not set off
    // after_store.
    ParamKey key = param_lookup(key_name);
    if (!key) return SNMP_BAD_VALUE;
    if ((key.row->flags & PF_SECRET) && !strcmp(text, "*****")) return SNMP_NO_ERROR;
    int result = params_set(key_name, text, PARAMS_NO_FORCE);
    if (result == PARAMS_STORED) {
        *changed = true;
        return SNMP_NO_ERROR;
    }
    if (result == PARAMS_FAILED) return SNMP_GEN_ERR;
    // Any other result is settled by parsing the text again: if it equals the value held, the Set
    // succeeds without a change, otherwise the value is refused.
    ParamValue parsed;
    if (param_value_parse(*key.row, text, &parsed) == 0 && param_value_equal(key, parsed))
        return SNMP_NO_ERROR;
    return SNMP_BAD_VALUE;
}

// What else a stored key brings along.
void after_store(const char* key) {
    snmp_config_changed = 2;
    if (!strcmp(key, "ip_addr")) {
        // The test for a current task comes first, because outside a task the id is negative and
        // could equal a negative result of task_find.
        bool from_panel = task_current() >= 0 && task_current() == task_find("QAMP SNMPD");
        char text[8];
        snprintf(text, sizeof text, "%d", from_panel ? IP_SET_BY_PANEL : IP_SET_BY_SNMP);
        // Goes straight to params_set rather than mib_key_store, so after_store is not entered
        // again for this key.
        params_set("ip_set_by", text, PARAMS_NO_FORCE);
    } else if (!strcmp(key, "wifi_name") && param_lookup("wifi_mode")) {
        // The Wi-Fi keys are visible only on a device with Wi-Fi.
        params_set("wifi_mode", "1", PARAMS_FORCE);
    }
}

// A memory cell takes a number that fits its width (read back unsigned); a wider one is
// refused rather than cut.
int write_integer(MibVar* row, int32_t number) {
    // The row's length is its width in bytes: 256 is refused for a one-byte cell and 65536 for a
    // two-byte one, and the old content stays.
    switch (row->length) {
    case 1: {
        if (number < 0 || number > 0xFF) return SNMP_BAD_VALUE;
        uint8_t byte = uint8_t(number);
        memcpy(row->value, &byte, 1);
        return SNMP_NO_ERROR;
    }
    case 2: {
        if (number < 0 || number > 0xFFFF) return SNMP_BAD_VALUE;
        uint16_t word = uint16_t(number);
        memcpy(row->value, &word, 2);
        return SNMP_NO_ERROR;
    }
    case 4:
        // A four-byte cell takes the whole int32_t range, negative numbers included. memcpy is
        // used because the storage need not be aligned.
        memcpy(row->value, &number, 4);
        return SNMP_NO_ERROR;
    default:
        return SNMP_GEN_ERR;
    }
}

// The order of the tests is the order of precedence: a handler takes the value before the binding
// is looked at, and memory is written only when neither applies.
int set_integer_value(MibVar* row, SnmpValue* value) {
    if (!snmp_is_integer_type(row->type)) return SNMP_BAD_VALUE;
    if (row->handler) return mib_special_call(row->handler, row, value, 1);
    if (row->binding == MIB_BIND_DISCARD) return SNMP_NO_ERROR;
    if (row->binding == MIB_BIND_KEY && row->name) {
        char text[16];
        // The key is given decimal text, so params_set applies the same checks as for other
        // changes. The longest number, -2147483648, has 11 characters and fits.
        snprintf(text, sizeof text, "%d", value->integer());
        return mib_key_store(row->name, text);
    }
    return write_integer(row, value->integer());
}

int set_string_value(MibVar* row, SnmpValue* value) {
    if (!is_string_row(row->type)) return SNMP_BAD_VALUE;
    int length = value->length;
    // Text of the value: the bytes with a terminator (room for it was checked by the
    // decoder for an OCTET STRING; other types are cut to the record).
    if (row->type == SNMP_DISPLAY_STRING) {
        // A display string may be empty but must leave room for its terminator; the other types
        // need at least one byte and may fill the record.
        if (length >= SNMP_VALUE_MAX) return SNMP_GEN_ERR;
    } else if (length < 1 || length > SNMP_VALUE_MAX) {
        return SNMP_GEN_ERR;
    }
    // Only the types other than display string can fill the record completely, and then no
    // terminator is added.
    if (length < SNMP_VALUE_MAX) value->data[length] = 0;
    if (row->handler) return mib_special_call(row->handler, row, value, 1);

    // Sized for the byte string form: n bytes take 2n digits, n - 1 colons and a terminator, which
    // is 3n characters.
    char text[3 * SNMP_VALUE_MAX + 1];
    if (row->type == SNMP_IPADDRESS) {
        if (length != 4) return SNMP_BAD_VALUE;
        // Each byte takes three digits, so 7 becomes 007 and the text has 15 characters whatever
        // the address.
        snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", value->data[0], value->data[1],
                 value->data[2], value->data[3]);
    } else if (row->type == SNMP_BYTE_STRING) {
        // A byte string must have exactly the row's length. The bytes 0, 31 and 162 become
        // 00:1f:a2.
        if (length != row->length) return SNMP_BAD_VALUE;
        int used = 0;
        for (int i = 0; i < length; ++i)
            used += snprintf(text + used, sizeof text - size_t(used), i ? ":%02x" : "%02x",
                             value->data[i]);
    } else {
        // A text with a zero byte inside would be cut short by the key's parser.
        if (memchr(value->data, 0, size_t(length))) return SNMP_BAD_VALUE;
        memcpy(text, value->data, size_t(length));
        text[length] = 0;
    }

    // Comes after the checks above, so a malformed value is refused even by a row that discards
    // what it is given.
    if (row->binding == MIB_BIND_DISCARD) return SNMP_NO_ERROR;
    if (row->binding == MIB_BIND_KEY && row->name) return mib_key_store(row->name, text);
    if (row->type == SNMP_DISPLAY_STRING) {
        if (row->length == 0) return SNMP_GEN_ERR;
        // A longer text is cut without an error: a row of length 8 keeps 7 characters and the
        // terminator. Length 0 was refused above because the count would be -1.
        int count = std::min(length, int(row->length) - 1);
        auto* storage = static_cast<char*>(row->value);
        memcpy(storage, value->data, size_t(count));
        storage[count] = 0;
        return SNMP_NO_ERROR;
    }
    if (row->type == SNMP_OCTETS) {
        // A value shorter than the row replaces only the leading bytes; a longer one is cut to the
        // row.
        memcpy(row->value, value->data, size_t(std::min(length, int(row->length))));
        return SNMP_NO_ERROR;
    }
    // Address and byte string rows end here unless a handler, a key or the discard binding took
    // the value, since they have no direct write to memory.
    return SNMP_GEN_ERR;
}

// Writes the group OID followed by the row's suffix into the OID record.
void oid_of_row(SnmpOid* oid, const MibGroup* group, const MibVar* row) {
    // The group's OID and the suffix together must fit the content array and the uint8_t length,
    // which the registered rows have to ensure.
    memcpy(oid->content, group->oid, group->oid_length);
    memcpy(oid->content + group->oid_length, row->suffix, row->suffix_length);
    oid->length = uint8_t(group->oid_length + row->suffix_length);
}

// The group's row of exactly the OID, or nullptr.
MibVar* row_of(const SnmpOid* oid, MibGroup* group) {
    // Only the part after the group's OID is compared, so the caller must already know that the
    // request lies inside the group. A request for the bare group OID leaves no key and finds
    // nothing.
    int key_length = oid->length - group->oid_length;
    if (key_length <= 0 || !group->rows) return nullptr;
    int index =
        mib_row_find(group->rows, group->count, oid->content + group->oid_length, key_length);
    return index < 0 ? nullptr : &group->rows[index];
}

} // namespace

// mib_is_generic_group recognises generic groups by the address of this object, so there must be
// just one. The extern declaration in the header gives the constant external linkage.
const MibHandlerSet mib_table_handlers{mib_table_get, mib_table_set, mib_table_getnext};

int mib_key_store(const char* key, const char* text) {
    bool changed;
    int status = store_key(key, text, &changed);
    // Runs only if the stored value really changed, so setting a key to the value it has does not
    // mark the configuration as changed.
    if (changed) after_store(key);
    return status;
}

int mib_readonly_set(SnmpOid*, MibGroup*, SnmpValue*, int) {
    return SNMP_READ_ONLY;
}

int mibvar_get(MibVar* row, SnmpValue* value) {
    // This test precedes the handler call, so a row served by a handler also needs a storage
    // pointer that is not null.
    if (!row->value) return SNMP_GEN_ERR;
    value->type = row->type;
    switch (row->type) {
    case SNMP_INTEGER:
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
    case SNMP_UINT32: {
        if (row->handler) {
            // Type and length are set in advance, which leaves the handler only the number to fill
            // in.
            value->length = 4;
            return mib_special_call(row->handler, row, value, 0);
        }
        int32_t number;
        if (row->length == 1) {
            number = *static_cast<const uint8_t*>(row->value);
        } else if (row->length == 2) {
            // Read through an unsigned type, so a stored 0xFFFF comes out as 65535 and not -1.
            uint16_t word;
            memcpy(&word, row->value, 2);
            number = word;
        } else if (row->length == 4) {
            memcpy(&number, row->value, 4);
        } else {
            return SNMP_GEN_ERR;
        }
        value->set_integer(row->type, number);
        return SNMP_NO_ERROR;
    }
    case SNMP_OID: {
        // The storage of an OID row is a complete SnmpOid record. Such rows can only be read,
        // since mibvar_set accepts integer and string values only.
        const auto* stored = static_cast<const SnmpOid*>(row->value);
        value->type = SNMP_OID;
        value->length = stored->length;
        memcpy(value->data, stored->content, stored->length);
        return SNMP_NO_ERROR;
    }
    case SNMP_IPADDRESS:
    case SNMP_OCTETS:
    case SNMP_BYTE_STRING: {
        int length = std::min(int(row->length), SNMP_VALUE_MAX);
        value->type = row->type == SNMP_IPADDRESS ? SNMP_IPADDRESS : SNMP_OCTETS;
        value->length = int16_t(length);
        // A byte string row is read from its storage even if it names a handler, whereas
        // set_string_value does pass writes to that handler.
        if (row->handler && row->type != SNMP_BYTE_STRING) {
            int status = mib_special_call(row->handler, row, value, 0);
            // Set again after the call, so the answer has the row's type whatever the handler left
            // in the record.
            value->type = row->type == SNMP_IPADDRESS ? SNMP_IPADDRESS : SNMP_OCTETS;
            return status;
        }
        memcpy(value->data, row->value, size_t(length));
        return SNMP_NO_ERROR;
    }
    case SNMP_DISPLAY_STRING: {
        value->type = SNMP_OCTETS;
        if (row->handler) {
            // Starts as an empty text, so a handler that succeeds without writing anything returns
            // an empty string.
            value->length = 0;
            value->data[0] = 0;
            int status = mib_special_call(row->handler, row, value, 0);
            value->type = SNMP_OCTETS;
            return status;
        }
        const auto* text = static_cast<const char*>(row->value);
        value->set_bytes(SNMP_OCTETS, text, int(strnlen(text, SNMP_VALUE_MAX - 1)));
        return SNMP_NO_ERROR;
    }
    default:
        return SNMP_GEN_ERR;
    }
}

// The type of the received value picks the path, and the chosen function then checks that the
// row's type agrees. The read-only test comes first, so such a row reports readOnly even for a
// value of the wrong type.
int mibvar_set(MibVar* row, SnmpValue* value) {
    if (!row->value) return SNMP_GEN_ERR;
    if (row->access == MIB_READ_ONLY) return SNMP_READ_ONLY;
    if (snmp_is_integer_type(value->type)) return set_integer_value(row, value);
    if (is_string_value(value->type)) return set_string_value(row, value);
    return SNMP_BAD_VALUE;
}

int mib_suffix_compare(const MibVar* a, const MibVar* b) {
    return oid_compare(a->suffix, a->suffix_length, b->suffix, b->suffix_length);
}

// Finds the first row not less than the key, then tests it for equality. With suffixes 1, 2 and 4
// and the key 3, the search stops at index 2, where 4 differs from 3, and the result is -1.
int mib_row_find(const MibVar* rows, int count, const uint8_t* key, int key_length) {
    int low = 0;
    int high = count;
    while (low < high) {
        int middle = (low + high) / 2;
        const MibVar& row = rows[middle];
        if (oid_compare(row.suffix, row.suffix_length, key, key_length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < count && oid_compare(rows[low].suffix, rows[low].suffix_length, key, key_length) == 0)
        return low;
    return -1;
}

void mib_rows_sort(MibVar* rows, int first, int last) {
    if (!rows || last <= first) return;
    // The last index is inclusive, hence the + 1. The stable sort keeps rows with equal suffixes
    // in their given order, and mib_row_find returns the first of them.
    std::stable_sort(rows + first, rows + last + 1, [](const MibVar& a, const MibVar& b) {
        return mib_suffix_compare(&a, &b) < 0;
    });
}

int mib_table_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    MibVar* row = row_of(oid, group);
    // Absent and write-only rows answer as if they did not exist.
    if (!row || row->access == MIB_ABSENT || row->access == MIB_WRITE_ONLY)
        return SNMP_NO_SUCH_NAME;
    mib_current_port = port;
    return mibvar_get(row, value);
}

int mib_table_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    MibVar* row = row_of(oid, group);
    if (!row || row->access == MIB_ABSENT) return SNMP_NO_SUCH_NAME;
    mib_current_port = port;
    int status = mibvar_set(row, value);
    // The response echoes what is stored now.
    if (row->access != MIB_WRITE_ONLY) mibvar_get(row, value);
    return status;
}

int mib_table_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    if (!group->rows || group->count == 0) return SNMP_NO_SUCH_NAME;
    int start = 0;
    int length = oid->length;
    int group_length = group->oid_length;
    if (length <= group_length) {
        // Only as many bytes of the group's OID as the request has are compared. A request that
        // sorts after them is past the group; otherwise the scan starts at the first row.
        if (oid_compare(oid->content, length, group->oid, length) > 0) return SNMP_NO_SUCH_NAME;
    } else {
        // With a longer request its leading bytes decide: greater is past the group, smaller
        // starts at the first row, and only equal ones need a search by suffix.
        int order = oid_compare(oid->content, group_length, group->oid, group_length);
        if (order > 0) return SNMP_NO_SUCH_NAME;
        if (order == 0) {
            // The first row whose suffix is greater than the key.
            const uint8_t* key = oid->content + group_length;
            int key_length = length - group_length;
            int low = 0;
            int high = group->count;
            while (low < high) {
                int middle = (low + high) / 2;
                const MibVar& row = group->rows[middle];
                // Equality also moves on, unlike in mib_row_find, because GetNext must pass the
                // row it was asked about. With rows 1.0, 2.0 and 3.0 and the key 2.0, the search
                // ends at index 2.
                if (oid_compare(row.suffix, row.suffix_length, key, key_length) <= 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            start = low;
        }
    }
    for (int index = start; index < group->count; ++index) {
        MibVar* row = &group->rows[index];
        if (row->access == MIB_ABSENT || row->access == MIB_WRITE_ONLY) continue;
        mib_current_port = port;
        // Built apart from the caller's OID, which is overwritten only when a row is returned.
        SnmpOid found;
        oid_of_row(&found, group, row);
        // An EPSON printer answers objects of its own maker's MIB first.
        if (port_family(port) == FAMILY_EPSON) {
            // The query gets its own copy, so found stays intact for the answer. If the query does
            // not succeed, the row itself is read below.
            SnmpOid asked = found;
            if (epson_mib_value(&asked, value, port) == SNMP_NO_ERROR) {
                *oid = found;
                return SNMP_NO_ERROR;
            }
        }
        int status = mibvar_get(row, value);
        // A row that cannot be read now (a printer that does not answer) is passed by, so a
        // walk goes on instead of ending in an error.
        if (status == SNMP_NO_SUCH_NAME) continue;
        *oid = found;
        // An error other than noSuchName also returns here with the row's OID, but mib_getnext
        // copies the OID to its caller only on success.
        return status;
    }
    // The rows are used up, and mib_getnext goes on to the next group.
    return SNMP_NO_SUCH_NAME;
}

void mib_set_access(const char* name, uint8_t access) {
    for (MibGroup& group : mib_groups())
        for (int i = 0; group.rows && i < group.count; ++i)
            if (group.rows[i].name && !strcmp(group.rows[i].name, name))
                group.rows[i].access = access;
}

namespace {

bool is_text_row(const MibVar& row) {
    return row.type == SNMP_OCTETS || row.type == SNMP_DISPLAY_STRING;
}

// Rows whose storage the key's value becomes: every row bound to a key, except those of the
// Wi-Fi handler, whose storage selects the item it serves.
bool takes_key_storage(const MibVar& row) {
    // For these rows a Set goes to a handler or to mib_key_store, so this layer does not write
    // through the storage pointer. That is what allows the const_casts below.
    return row.binding == MIB_BIND_KEY && row.name && row.handler != MIB_HANDLER_WIFI;
}

// An empty text for text rows whose key the parameter table does not have.
char no_text[1];

} // namespace

void mib_bind_string(const char* key, const char* text) {
    if (!key) return;
    for (MibGroup& group : mib_groups())
        for (int i = 0; group.rows && i < group.count; ++i) {
            MibVar& row = group.rows[i];
            // The row keeps the pointer and not a copy, so the text must stay valid until the row
            // is bound again.
            if (takes_key_storage(row) && is_text_row(row) && !strcmp(row.name, key))
                row.value = const_cast<char*>(text ? text : "");
        }
}

void mib_bind_keys() {
    for (MibGroup& group : mib_groups())
        for (int i = 0; group.rows && i < group.count; ++i) {
            MibVar& row = group.rows[i];
            if (!takes_key_storage(row)) continue;
            ParamKey key = param_lookup_any(row.name);
            if (!key) {
                row.value = is_text_row(row) ? static_cast<void*>(no_text) : &mib_dummy_storage;
                continue;
            }
            void* field = param_field(key, param_block);
            if (key.row->type == ParamType::Text) {
                // The field of a text key holds a pointer, and the row is given the text behind
                // it. When the key gets a new text the row must therefore be bound again, which
                // mib_bind_string does.
                const char* text = *static_cast<const char* const*>(field);
                row.value = const_cast<char*>(text ? text : "");
            } else {
                // Other rows point at the field itself, so they show later changes in the
                // parameter block without being bound again.
                row.value = field;
            }
        }
}

// Undoes an earlier mib_set_access for the name, since each row keeps its normal access in
// present.
void mib_set_present(const char* name) {
    for (MibGroup& group : mib_groups())
        for (int i = 0; group.rows && i < group.count; ++i)
            if (group.rows[i].name && !strcmp(group.rows[i].name, name))
                group.rows[i].access = group.rows[i].present;
}

void mib_ipaddr_index_update() {
    uint8_t address[4];
    // The bytes are taken in memory order, so ip_addr must hold the first part of the address in
    // its first byte.
    memcpy(address, &param_block.ip_addr, 4);
    int length = sizeof IPADDR_INDEX_PREFIX;
    for (uint8_t byte : address) {
        if (byte < 128) {
            ipaddr_index_oid.content[length++] = byte;
        } else {
            // From 128 up a sub-identifier takes two base-128 bytes, the first with its top bit
            // set: 192 is 1 * 128 + 64 and becomes 0x81 0x40. A byte is at most 255, so the first
            // is 0x81 for all of them.
            ipaddr_index_oid.content[length++] = 0x81;
            ipaddr_index_oid.content[length++] = byte & 0x7F;
        }
    }
    // The length varies with the address, from 13 bytes when all four parts are below 128 to 17
    // when none is.
    ipaddr_index_oid.length = uint8_t(length);
}

const SnmpOid& mib_ipaddr_index_oid() {
    return ipaddr_index_oid;
}
