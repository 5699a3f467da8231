// Fuzz target: the WPS AP table of a station over scan results whose WPS elements carry
// arbitrary attributes. Each input piece is one scan result: its first byte picks one of
// eight BSSIDs (so entries are updated as well as added), the rest is the attribute list,
// wrapped into WPS vendor elements.
#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/testing/fuzz_pieces.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/supplicant/wps/wsc_sta_internal.h"
#include "wifi/testing/supp_test_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wifi_test::SuppRun* run = new wifi_test::SuppRun;
    static SuppIface* iface = run->add("wlan0");
    if (!iface || size < 1) return 0;
    std::vector<ScanResult*> list;
    fuzz_pieces::each(data, size, [&](const uint8_t* piece, size_t length) {
        if (length < 1) return;
        ByteBuffer* attrs = bytebuf_from_bytes(piece + 1, length - 1);
        ByteBuffer* ies = attrs ? wsc_ie_encapsulate(attrs) : nullptr;
        bytebuf_free(attrs);
        if (!ies) return;
        auto* result = static_cast<ScanResult*>(calloc(1, sizeof(ScanResult) + ies->used));
        if (result) {
            const uint8_t bssid[6] = {0x02, 0, 0, 0, 1, uint8_t(piece[0] & 7)};
            memcpy(result->bssid, bssid, 6);
            result->freq = 2412;
            result->ie_len = ies->used;
            memcpy(result + 1, ies->data, ies->used);
            list.push_back(result);
        }
        bytebuf_free(ies);
    });
    ScanResults results{};
    results.res = list.data();
    results.num = list.size();
    wsc_sta_update_ap_table(iface, &results);
    wsc_sta_drop_ap_table(iface);
    for (ScanResult* result : list)
        free(result);
    return 0;
}
