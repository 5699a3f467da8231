// The records that carry one SNMP object between the agent, the MIB handlers and their
// callers (web pages, the printer ports): an object identifier and a value.
#pragma once

#include <cstdint>
#include <cstring>

// BER tags of the values, PDUs and structures the agent knows.
constexpr uint8_t SNMP_INTEGER = 0x02;
constexpr uint8_t SNMP_OCTETS = 0x04;
constexpr uint8_t SNMP_NULL = 0x05;
constexpr uint8_t SNMP_OID = 0x06;
constexpr uint8_t SNMP_BYTES = 0x19; // octets without terminator, sent as OCTET STRING
constexpr uint8_t SNMP_SEQUENCE = 0x30;
constexpr uint8_t SNMP_IPADDRESS = 0x40;
constexpr uint8_t SNMP_COUNTER = 0x41;
constexpr uint8_t SNMP_GAUGE = 0x42;
constexpr uint8_t SNMP_TIMETICKS = 0x43;
constexpr uint8_t SNMP_UINT32 = 0x47; // a further unsigned type, handled like Counter
constexpr uint8_t SNMP_GET = 0xA0;
constexpr uint8_t SNMP_GETNEXT = 0xA1;
constexpr uint8_t SNMP_RESPONSE = 0xA2;
constexpr uint8_t SNMP_SET = 0xA3;
constexpr uint8_t SNMP_TRAP = 0xA4;

// Types used only inside the variable layer.
constexpr uint8_t SNMP_DISPLAY_STRING = 24; // zero-terminated text, answered as OCTET STRING
constexpr uint8_t SNMP_BYTE_STRING = 25;    // bytes set from "hh:hh" text, answered as OCTET STRING

// SNMP error status codes, as plain integers.
constexpr int SNMP_NO_ERROR = 0;
constexpr int SNMP_TOO_BIG = 1;
constexpr int SNMP_NO_SUCH_NAME = 2;
constexpr int SNMP_BAD_VALUE = 3;
constexpr int SNMP_READ_ONLY = 4;
constexpr int SNMP_GEN_ERR = 5;

// True for the types whose value is a 32-bit integer.
constexpr bool snmp_is_integer_type(uint8_t type) {
    return type == SNMP_INTEGER || type == SNMP_COUNTER || type == SNMP_GAUGE ||
           type == SNMP_TIMETICKS || type == SNMP_UINT32;
}

constexpr int SNMP_OID_MAX = 126;   // BER content bytes of an object identifier
constexpr int SNMP_VALUE_MAX = 512; // data bytes of a value

// An object identifier in its BER content form (43 for 1.3 first), with a tag byte that is
// not interpreted.
struct SnmpOid {
    uint8_t tag = SNMP_OID;
    uint8_t length = 0;
    uint8_t content[SNMP_OID_MAX] = {};
};

// One value: for the integer types a 32-bit integer in the first four data bytes (length
// 4), else the bytes (an OCTET STRING text is followed by a zero byte when there is room;
// an OBJECT IDENTIFIER is its BER content).
struct SnmpValue {
    uint8_t type = SNMP_NULL;
    int16_t length = 0;
    alignas(4) uint8_t data[SNMP_VALUE_MAX] = {};

    int32_t integer() const {
        int32_t number;
        memcpy(&number, data, sizeof number);
        return number;
    }
    void set_integer(uint8_t new_type, int32_t number) {
        type = new_type;
        length = 4;
        memcpy(data, &number, sizeof number);
    }
    // Sets an OCTET STRING (or another byte type) from bytes, cut to the record.
    void set_bytes(uint8_t new_type, const void* bytes, int count) {
        if (count > SNMP_VALUE_MAX) count = SNMP_VALUE_MAX;
        if (count < 0) count = 0;
        type = new_type;
        length = int16_t(count);
        if (count) memmove(data, bytes, size_t(count));
        if (count < SNMP_VALUE_MAX) data[count] = 0;
    }
};
