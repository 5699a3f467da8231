#include "snmp/mib/printer_values.h"

#include "snmp/mib/mib.h"
#include "snmp/mib/page_mib.h"

#include <cstring>

namespace {

// BER contents of the objects. The entry sub-identifier is the position the device's own
// tables number by printer.
constexpr uint8_t MARKER_LIFE_COUNT[] = {0x2B, 6, 1, 2, 1, 43, 10, 2, 1, 4, 1, 1};
constexpr int MARKER_ENTRY = 10;
constexpr uint8_t TESSARO_COUNTER[] = {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 5, 1, 1, 11, 1};
constexpr uint8_t STORAGE_SIZE[] = {0x2B, 6, 1, 2, 1, 25, 2, 3, 1, 5, 1};
constexpr int STORAGE_ENTRY = 10;

constexpr int PORT_COUNT = 8;

// Reads the integer of the object; its entry sub-identifier becomes port + 1 when the
// device's own tables serve it.
template <size_t N> int read_numbered(const uint8_t (&oid)[N], int entry, int port, int32_t* out) {
    if (port < 0 || port >= PORT_COUNT) return 0;
    uint8_t request[N];
    memcpy(request, oid, N);
    if (mib_is_generic_group(request, int(N))) request[entry] = uint8_t(port + 1);
    return page_mib_get_int(port, request, int(N), out);
}

} // namespace

int printer_page_count(int port, int32_t* out) {
    return read_numbered(MARKER_LIFE_COUNT, MARKER_ENTRY, port, out);
}

int printer_oem_counter(int port, int32_t* out) {
    if (port < 0 || port >= PORT_COUNT) return 0;
    return page_mib_get_int(port, TESSARO_COUNTER, int(sizeof TESSARO_COUNTER), out);
}

int printer_memory_kb(int port, int32_t* out) {
    int32_t bytes;
    if (!read_numbered(STORAGE_SIZE, STORAGE_ENTRY, port, &bytes)) return 0;
    *out = bytes / 1024;
    return 1;
}
