// Fuzz target: arbitrary printer bytes through the compact decoders and the compact reply
// parser of each request code. The first byte picks the code; no decoder may read past the
// input or write past its record.
#include "net/snmp/compact.h"
#include "printer/printer_snmp/compact_exchange.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t codes[] = {COMPACT_GET, COMPACT_GETNEXT, COMPACT_SET};
    uint8_t code = codes[data[0] % 3];
    // Copies of exactly the input's size, so a read past it is seen.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    SnmpValue value;
    compact_value_decode(begin, end, &value);
    SnmpOid oid;
    compact_oid_decode(begin, end, &oid);
    SnmpOid request;
    request.length = 3;
    request.content[0] = 2;
    request.content[1] = 10;
    request.content[2] = 2;
    SnmpOid found;
    compact_reply_parse(begin, int(bytes.size()), code, &request, &found, &value);
    return 0;
}
