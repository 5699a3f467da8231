// Fuzz target: what a Type-B printer sends the card, read as each of its messages: the
// operation-command reply (fed byte by byte), a MIB reply, a trap, and a status text with
// every query the port answers from it.
#include "printer/typeb/typeb_reply.h"
#include "printer/typeb/typeb_snmp.h"
#include "printer/typeb/typeb_status.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TypeBReply reply;
    reply.reset();
    for (size_t n = 0; n < size; ++n)
        if (reply.feed(data[n])) break;
    if (reply.kept() > TYPEB_REPLY_PAYLOAD) __builtin_trap();
    if (reply.state == REPLY_COMPLETE && !reply.overflow)
        (void)typeb_payload_is_status(reply.payload, reply.kept());

    int length = size > 4096 ? 4096 : int(size);
    SnmpOid oid;
    SnmpValue value;
    int status = typeb_reply_decode(data, length, &oid, &value);
    if (status != 0 && status != 2 && status != 5) __builtin_trap();
    if (status == 0 && (oid.length > SNMP_OID_MAX || value.length > SNMP_VALUE_MAX)) __builtin_trap();
    static TypeBTrap trap;
    if (typeb_trap_decode(data, length, &trap) && trap.count > TYPEB_TRAP_VARBINDS) __builtin_trap();

    const char* text = reinterpret_cast<const char*>(data);
    TypeBStatus parsed = typeb_status_parse(text, size);
    (void)typeb_status_flags(parsed);
    (void)typeb_status_summary(parsed);
    (void)typeb_status_name(parsed);
    for (int n = 0; n < 5; ++n) {
        (void)typeb_input_name(typeb_input_index(text, size, n));
        (void)typeb_input_capacity(text, size, n);
    }
    uint32_t number;
    (void)typeb_card_number(text, size, &number);
    return 0;
}
