// The BSS table: entries that keep their address, the size limit and who leaves for room,
// misses counted only by scans that covered an entry, the age flush, and results from hostile
// air that make no entry or an entry that keeps to its bytes.
#include "wifi/supplicant/scan/bss_table.h"

#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

namespace bss_table_test {

namespace {

using wifi_test::element;
using wifi_test::ScanResultPtr;
using wifi_test::scan_result;
using wifi_test::operator+;

class BssTable : public ::testing::Test {
protected:
    void SetUp() override {
        wifi_test::record_events();
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        wpa_bss_flush(iface);
        os_clock_now(&now);
    }
    void TearDown() override { event_msg_set_sink(nullptr); }

    // One processed scan of the results (info nullptr: it covered everything).
    void scan(const std::vector<const ScanResult*>& results,
              const driver_event::ScanInfo* info = nullptr) {
        wpa_bss_update_start(iface);
        for (const ScanResult* result : results)
            wpa_bss_update_scan_res(iface, result, now);
        wpa_bss_update_end(iface, info, 1);
    }

    BssEntry* find(uint8_t last) {
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
        return wpa_bss_find_by_bssid(iface, bssid);
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
    OsTime now;
};

TEST_F(BssTable, AnEntryKeepsItsAddressWhenLargerElementsCome) {
    ScanResultPtr small = scan_result(1, 2412, -50, element(0, "Net"));
    scan({small.get()});
    BssEntry* entry = find(1);
    ASSERT_NE(entry, nullptr);
    std::vector<uint8_t> larger = element(0, "Net") + element(221, std::string(200, 'x'));
    ScanResultPtr big = scan_result(1, 2412, -40, larger, element(0, "Net"));
    scan({big.get()});
    EXPECT_EQ(find(1), entry);
    EXPECT_EQ(entry->level, -40);
    ASSERT_EQ(entry->ie_len, larger.size());
    EXPECT_EQ(std::vector<uint8_t>(bss_ies(entry), bss_ies(entry) + entry->ie_len), larger);
    EXPECT_EQ(entry->beacon_ie_len, 5u);
    EXPECT_EQ(iface->num_bss, 1u);
}

TEST_F(BssTable, TheSizeLimitRemovesTheOldestUnknownNeverOneInUse) {
    iface->conf->bss_max_count = 3;
    std::vector<ScanResultPtr> results;
    for (uint8_t i = 1; i <= 5; ++i)
        results.push_back(scan_result(i, 2412, -50, element(0, "Net")));
    scan({results[0].get(), results[1].get(), results[2].get()});
    // The oldest entry is the one in use, unknown as the others (no network names "Net"):
    // the next ones push out the others.
    iface->current_bss = find(1);
    scan({results[3].get()});
    scan({results[4].get()});
    EXPECT_EQ(iface->num_bss, 3u);
    EXPECT_EQ(find(1), iface->current_bss);
    EXPECT_EQ(find(2), nullptr);
    EXPECT_EQ(find(3), nullptr);
    EXPECT_TRUE(wifi_test::event_seen("CTRL-EVENT-BSS-REMOVED 1 02:00:00:00:00:02"));
    iface->current_bss = nullptr;
}

TEST_F(BssTable, TheSizeLimitGrowsWhenEveryEntryIsInUse) {
    iface->conf->bss_max_count = 1;
    ScanResultPtr first = scan_result(1, 2412, -50, element(0, "Net"));
    ScanResultPtr second = scan_result(2, 2412, -50, element(0, "Net"));
    scan({first.get()});
    iface->current_bss = find(1);
    scan({second.get()});
    EXPECT_EQ(iface->num_bss, 2u);
    EXPECT_EQ(iface->conf->bss_max_count, 2);
    EXPECT_NE(find(1), nullptr);
    iface->current_bss = nullptr;
}

TEST_F(BssTable, AMissCountsOnlyWhereTheScanLooked) {
    iface->conf->bss_expiration_scan_count = 2;
    ScanResultPtr there = scan_result(1, 2412, -50, element(0, "Net"));
    scan({there.get()});
    ASSERT_NE(find(1), nullptr);
    // Scans of another channel, or for another SSID, say nothing about the entry.
    int other_channel[] = {2437};
    driver_event::ScanInfo elsewhere{};
    elsewhere.freqs = other_channel;
    elsewhere.num_freqs = 1;
    const uint8_t other_ssid[] = {'O', 't', 'h', 'e', 'r'};
    driver_event::ScanInfo named{};
    named.ssids[0] = {other_ssid, sizeof other_ssid};
    named.num_ssids = 1;
    for (int i = 0; i < 3; ++i) {
        scan({}, &elsewhere);
        scan({}, &named);
    }
    ASSERT_NE(find(1), nullptr);
    EXPECT_EQ(find(1)->scan_miss_count, 0u);
    // An aborted scan counts nothing either.
    driver_event::ScanInfo aborted{};
    aborted.aborted = 1;
    scan({}, &aborted);
    ASSERT_NE(find(1), nullptr);
    // Two covering scans without it: gone at the second.
    scan({});
    ASSERT_NE(find(1), nullptr);
    scan({});
    EXPECT_EQ(find(1), nullptr);
    EXPECT_TRUE(wifi_test::event_seen("CTRL-EVENT-BSS-REMOVED 0 02:00:00:00:00:01"));
}

TEST_F(BssTable, TheAgeFlushKeepsRecentEntriesAndTheOneInUse) {
    ScanResultPtr old_one = scan_result(1, 2412, -50, element(0, "Net"));
    old_one->age = 100000; // heard 100 s before the fetch
    ScanResultPtr in_use = scan_result(2, 2412, -50, element(0, "Net"));
    in_use->age = 100000;
    ScanResultPtr recent = scan_result(3, 2412, -50, element(0, "Net"));
    scan({old_one.get(), in_use.get(), recent.get()});
    iface->current_bss = find(2);
    wpa_bss_flush_by_age(iface, 50);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_NE(find(2), nullptr);
    EXPECT_NE(find(3), nullptr);
    iface->current_bss = nullptr;
}

TEST_F(BssTable, HostileResults) {
    struct Case {
        const char* what;
        std::vector<uint8_t> ies;
        bool listed;
    };
    const std::string p2p_ie = std::string("\x50\x6f\x9a\x09", 4);
    std::vector<uint8_t> overrun = element(0, "Net");
    overrun.insert(overrun.end(), {0xdd, 0xc8, 0x00, 0x50, 0xf2}); // claims 200, brings 3
    const Case cases[] = {
        {"a 33-byte SSID", element(0, std::string(33, 'S')), false},
        {"no SSID element", element(1, "\x82"), false},
        {"an SSID element cut by the frame's end", {0x00, 0x08, 'N', 'e'}, false},
        {"a Wi-Fi Direct device", element(0, "DIRECT-") + element(221, p2p_ie), false},
        {"an element running past the frame", overrun, true},
        {"a 32-byte SSID", element(0, std::string(32, 'S')), true},
        {"no elements at all", {}, false},
    };
    uint8_t last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanResultPtr result = scan_result(last, 2412, -50, c.ies);
        scan({result.get()});
        BssEntry* entry = find(last);
        EXPECT_EQ(entry != nullptr, c.listed);
        if (entry) {
            EXPECT_EQ(entry->ie_len, c.ies.size());
            // A lookup of an element past the overrun finds nothing outside the entry.
            EXPECT_EQ(wpa_bss_find_vendor_ie(entry, OUI_TYPE_WPS), nullptr);
        }
        ++last;
    }
}

} // namespace

} // namespace bss_table_test
