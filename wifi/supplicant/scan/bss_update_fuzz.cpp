// Fuzz target: the BSS table fed with arbitrary element sets, and the scheduled-scan plan
// texts. The first byte picks: plans, or a scan result whose Probe Response and Beacon
// elements split the rest at the second byte; results of one BSSID come back in turn, so
// entries are updated, grown and shrunk, and the table reads its elements back.
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/scan.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <cstdlib>
#include <string>

namespace {

wifi_test::SuppRun* run = nullptr;
SuppIface* iface = nullptr;

void finish() {
    delete run;
}

void plans(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(strlen(text.c_str()));
    iface->max_sched_scan_plan_interval = 3600;
    iface->max_sched_scan_plan_iterations = 100;
    if (sched_scan_plans_parse(iface, text.c_str()) != 0) return;
    for (size_t i = 0; i < iface->sched_scan_plans_num; ++i) {
        const SchedScanPlan& plan = iface->sched_scan_plans[i];
        bool last = i + 1 == iface->sched_scan_plans_num;
        // Every plan but the last repeats; the last runs for ever; none is 0 s or too long.
        if (plan.interval == 0 || plan.interval > 3600 || (last != (plan.iterations == 0)) ||
            plan.iterations > 100)
            abort();
    }
}

void result(const uint8_t* data, size_t size) {
    if (size < 2) return;
    size_t split = data[1] <= size - 2 ? data[1] : size - 2;
    std::vector<uint8_t> probe(data + 2, data + 2 + split);
    std::vector<uint8_t> beacon(data + 2 + split, data + size);
    wifi_test::ScanResultPtr res =
        wifi_test::scan_result(data[0] & 3, 2412 + 5 * (data[0] >> 5), -50, probe, beacon);
    OsTime now{};
    os_clock_now(&now);
    wpa_bss_update_start(iface);
    wpa_bss_update_scan_res(iface, res.get(), now);
    wpa_bss_update_end(iface, nullptr, 0);
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        if (bss->ssid_len > 32 || bss->ie_len + bss->beacon_ie_len > bss->ies_size) abort();
        wpa_bss_find_ie(bss, EID_RSN);
        wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA);
        wpa_bss_find_vendor_ie_beacon(bss, OUI_TYPE_P2P);
        bytebuf_free(wpa_bss_collect_vendor_ie(bss, OUI_TYPE_WPS));
    }
    if (iface->num_bss > 4) wpa_bss_flush(iface);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    run = new wifi_test::SuppRun();
    iface = run->global ? run->add("wlan0") : nullptr;
    if (!iface) abort();
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    if (data[0] == 'P')
        plans(data + 1, size - 1);
    else
        result(data + 1, size - 1);
    return 0;
}
