// The GET_SCAN entry parser of the nl80211 back-end on arbitrary replies: the first byte
// chooses whether a filter SSID is set; then messages (a length byte pair and the attribute
// list each) go into one result set, as a dump's replies do.
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/nl80211/testing/fuzz_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    nl80211_fuzz::FuzzDriver fuzz(true);
    if (data[0] & 1) {
        fuzz.drv->filter_ssids = static_cast<ScanFilterSsid*>(calloc(1, sizeof(ScanFilterSsid)));
        if (!fuzz.drv->filter_ssids) return 0;
        memcpy(fuzz.drv->filter_ssids->ssid, "print", 5);
        fuzz.drv->filter_ssids->ssid_len = 5;
        fuzz.drv->num_filter_ssids = 1;
    }
    ScanDumpContext dump;
    dump.drv = fuzz.drv;
    dump.results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    if (!dump.results) return 0;
    nl80211_fuzz::for_each_message(data + 1, size - 1, NL80211_CMD_NEW_SCAN_RESULTS, [&](nl_msg* msg) {
        nl80211_bss_info_handler(msg, &dump);
        nlmsg_free(msg);
    });
    // Every kept result lies within its allocation.
    for (size_t i = 0; i < dump.results->num; ++i) {
        const ScanResult* result = dump.results->res[i];
        volatile uint8_t sum = 0;
        const uint8_t* ies = scan_result_ies(result);
        for (size_t j = 0; j < result->ie_len + result->beacon_ie_len; ++j)
            sum = uint8_t(sum + ies[j]);
    }
    scan_results_free(dump.results);
    return 0;
}
