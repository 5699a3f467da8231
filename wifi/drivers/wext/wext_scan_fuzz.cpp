// The wext back-end's readers of the kernel's event streams on arbitrary bytes: the first byte
// picks the kernel's wireless-extension version and whether the bytes are a scan stream or
// the wireless events of a link message.
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/wext/wext_internal.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int we_version = (data[0] & 1) ? 22 : 18;
    if (data[0] & 2) {
        WextDriver drv;
        drv.we_version = we_version;
        wext_wireless_events(&drv, data + 1, size - 1);
        wext_assoc_ies_free(&drv);
    } else {
        scan_results_free(wext_scan_parse(data + 1, size - 1, we_version, data[0] >> 2));
    }
    return 0;
}
