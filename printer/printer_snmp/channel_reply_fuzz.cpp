// Fuzz target: arbitrary printer bytes as replies of the SNMP exchange over a printer's own
// channel: the message framing and the GetResponse parser, for a Get and a GetNext.
#include "printer/printer_snmp/channel_exchange.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    int length = ber_message_length(bytes.data(), int(bytes.size()), PRINTER_SNMP_BUFFER);
    if (length <= 0) length = int(bytes.size());
    for (int pdu_type : {SNMP_PDU_GET, SNMP_PDU_GETNEXT}) {
        SnmpOid oid;
        SnmpValue value;
        channel_reply_parse(bytes.data(), length, 5, pdu_type, &oid, &value);
    }
    return 0;
}
