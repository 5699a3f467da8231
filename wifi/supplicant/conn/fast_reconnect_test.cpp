// A deauthentication with reason 7 in COMPLETED: the station reconnects to the same access
// point at once, without a scan, and the failure it was charged with steers the next scan to
// the channels of the network's other access points. That scan leaves the current access
// point out of the last results, so the one it did see wins the roaming check however weak;
// the scan after it covers every channel again and the stronger access point wins back.
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fast_reconnect_test {

namespace {

using wifi_test::element;
using wifi_test::operator+;
using wifi_test::scan_result;
using wifi_test::ScanResultPtr;

constexpr uint16_t ESS = 0x0001;
constexpr uint16_t REASON_CLASS3_FROM_NONASSOC = 7;

class FastReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        radio_work_remove_all(iface, nullptr, 0);
        wpa_bss_flush(iface);
        network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
        ASSERT_NE(network, nullptr);
        wifi_test::record_events();
    }
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }

    // One processed scan that saw the access points (address byte, frequency, level).
    struct Seen {
        uint8_t last;
        int freq, level;
    };
    void scanned(const std::vector<Seen>& seen) {
        wpa_bss_update_start(iface);
        OsTime now{};
        os_clock_now(&now);
        for (const Seen& each : seen) {
            ScanResultPtr result = scan_result(each.last, each.freq, each.level,
                                               element(0, "Net") + element(1, "\x02\x04\x0b\x16"));
            result->caps = ESS;
            wpa_bss_update_scan_res(iface, result.get(), now);
        }
    }
    BssEntry* entry(uint8_t last) {
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
        return wpa_bss_find_by_bssid(iface, bssid);
    }

    void complete_with(BssEntry* bss) {
        iface->current_ssid = network;
        iface->current_bss = bss;
        memcpy(iface->bssid, bss->bssid, 6);
        memcpy(iface->pending_bssid, bss->bssid, 6);
        supp_state_set(iface, WpaState::Completed);
    }

    // The frequencies of the next normal scan (empty: every channel).
    std::vector<int> next_scan() {
        radio_work_remove_all(iface, "scan", 0);
        scan_build_and_start(iface);
        std::vector<int> freqs;
        RadioWork* work = radio_work_find(iface, "scan");
        if (!work) return {-1};
        for (const int* f = static_cast<const ScanParams*>(work->ctx)->freqs; f && *f; ++f)
            freqs.push_back(*f);
        radio_work_remove_all(iface, "scan", 0);
        return freqs;
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* network = nullptr;
};

TEST_F(FastReconnect, TheNextScanVisitsTheOtherAccessPointsThenEveryChannel) {
    // The office on 2437 at -40 dBm, the annex of the same network on 2412 at -60 dBm.
    scanned({{0x21, 2437, -40}, {0x22, 2412, -60}});
    BssEntry* office = entry(0x21);
    BssEntry* annex = entry(0x22);
    ASSERT_TRUE(office && annex);
    complete_with(office);

    supp_disassoc_finish(iface, office->bssid, REASON_CLASS3_FROM_NONASSOC, 0, nullptr, 0, 1);
    EXPECT_TRUE(wifi_test::event_seen("CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:00:21 reason=7"));
    // Straight back to the office: a connection work for it, no scan.
    RadioWork* work = radio_work_find(iface, CONNECT_WORK_TYPE);
    if (!work) work = radio_work_find(iface, SME_CONNECT_WORK_TYPE);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(static_cast<ConnectWork*>(work->ctx)->bss, office);
    EXPECT_EQ(radio_work_find(iface, "scan"), nullptr);
    // The failure it was charged with: counted twice for the office, the annex's channel
    // for the next scan.
    ASSERT_NE(iface->next_scan_freqs, nullptr);
    EXPECT_EQ(iface->next_scan_freqs[0], 2412);
    EXPECT_EQ(iface->next_scan_freqs[1], 0);
    EXPECT_EQ(blacklist_add(iface, office->bssid), 3);

    // The reconnect completes: the blacklist goes, the list of the next scan stays.
    radio_work_remove_all(iface, nullptr, 0);
    complete_with(office);
    EXPECT_EQ(blacklist_find(iface, office->bssid), nullptr);
    EXPECT_EQ(next_scan(), std::vector<int>{2412});

    // That scan saw the annex alone: newer than the office's entry, it is worth a roam
    // though 20 dB weaker.
    scanned({{0x22, 2412, -60}});
    EXPECT_EQ(supp_roam_wanted(iface, annex), 1);

    // The scan after it covers every channel: from the annex the office wins back; from the
    // office the annex is not worth it.
    EXPECT_TRUE(next_scan().empty());
    scanned({{0x21, 2437, -40}, {0x22, 2412, -60}});
    complete_with(annex);
    EXPECT_EQ(supp_roam_wanted(iface, office), 1);
    complete_with(office);
    EXPECT_EQ(supp_roam_wanted(iface, annex), 0);
}

} // namespace

} // namespace fast_reconnect_test
