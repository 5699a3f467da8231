// Drives the PJL parser with arbitrary printer replies, cut into stretches whose size the
// input's first byte picks, then asks every query, the web texts and the OEM MIB walk.
#include "net/snmp/snmp_value.h"
#include "printer/pjl/pjl_media.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/pjl/pjl_text.h"
#include "printer/port/ports.h"

#include <cstring>
#include <string>

namespace {

// The family matters: display() accepts a display text without a known display size just for
// certain families, FAMILY_EPSON among them, so one status reply is enough to reach that path
// here.
class FuzzPort final : public PeripheralIO {
public:
    FuzzPort() : PeripheralIO(0, 0, "fuzz") { family = FAMILY_EPSON; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ports_clear();
    static FuzzPort port; // one port for every input: its destructor reports itself
    PJL_Parser parser(&port, true);
    port.pjl_parser = &parser;
    port_install(0, &port);
    // The remainder keeps a stretch between 1 and 97 bytes, so the loop below advances; a first
    // byte of 200 gives 1 + 6 = 7.
    size_t piece = 1 + data[0] % 97;
    for (size_t at = 1; at < size; at += piece) {
        // The input is const while the block takes a writable pointer, hence the copy. The last
        // stretch may be shorter than piece.
        std::string stretch(reinterpret_cast<const char*>(data + at), std::min(piece, size - at));
        auto* bytes = reinterpret_cast<uint8_t*>(stretch.data());
        DataBlock block{bytes, int32_t(stretch.size()), int32_t(stretch.size()), bytes, 0};
        parser.convert(&block);
    }
    char text[700];
    for (int code = 0; code < 160; ++code) {
        if (code == 93 || (code >= 150 && code <= 153)) continue; // these send requests
        uint32_t word = 0;
        PortQuery query;
        query.text = text;
        query.capacity = sizeof text;
        query.out = &word;
        parser.query(code, query);
    }
    char page[4096];
    TextWriter table(page, sizeof page);
    pjl_text_table(table, parser.variables().c_str());
    TextWriter joined(page, sizeof page);
    pjl_text_join(joined, parser.input_trays().text.c_str(), ", ");
    for (int n = 0; n < 8; ++n) {
        pjl_tray_mediatype(&parser, n, text, sizeof text);
        pjl_tray_weight(&parser, n, text, sizeof text);
    }
    // These columns carry no row index, so each walk starts ahead of its first row.
    const uint8_t columns[][12] = {{0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 8, 1, 1, 4},
                                   {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 8, 1, 1, 6},
                                   {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 21, 1, 1, 2},
                                   {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 21, 1, 1, 3}};
    for (const auto& column : columns) {
        SnmpOid oid;
        memcpy(oid.content, column, sizeof column);
        oid.length = sizeof column;
        SnmpValue value;
        // The call moves oid on to the row it found; the step limit ends a walk that would go
        // round in circles.
        for (int step = 0; step < 300 && pjl_media_getnext(&oid, nullptr, &value, 0) == 0; ++step) {
        }
    }
    // The parser is a local while the port is static, so the pointer must not survive into the
    // next input.
    port.pjl_parser = nullptr;
    ports_clear();
    return 0;
}
