// What a normal scan asks the driver for: the SSIDs in rotation on a driver that takes one
// SSID a scan, the union of the networks' frequencies, the next scan's frequencies taken once,
// and the SSID filter.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace scan_build_test {

namespace {

class ScanBuilding : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(iface->max_scan_ssids, 1); // the test driver's
        radio_work_remove_all(iface, nullptr, 0);
    }
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }

    // Builds one normal scan: its SSIDs ("*" the wildcard) and frequencies (empty: all).
    std::pair<std::vector<std::string>, std::vector<int>> build() {
        scan_build_and_start(iface);
        RadioWork* work = radio_work_find(iface, "scan");
        std::pair<std::vector<std::string>, std::vector<int>> scan;
        if (!work) return scan;
        const auto* params = static_cast<const ScanParams*>(work->ctx);
        for (size_t i = 0; i < params->num_ssids; ++i) {
            const ScanSsid& ssid = params->ssids[i];
            scan.first.push_back(ssid.ssid_len ? std::string(reinterpret_cast<const char*>(ssid.ssid),
                                                             ssid.ssid_len)
                                               : "*");
        }
        for (const int* freq = params->freqs; freq && *freq; ++freq)
            scan.second.push_back(*freq);
        filters.clear();
        for (size_t i = 0; i < params->num_filter_ssids; ++i)
            filters.emplace_back(reinterpret_cast<const char*>(params->filter_ssids[i].ssid),
                                 params->filter_ssids[i].ssid_len);
        radio_work_remove_all(iface, "scan", 0);
        return scan;
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
    std::vector<std::string> filters;
};

TEST_F(ScanBuilding, OneSsidAScanInTurnAndTheFrequencyUnion) {
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE", "scan_ssid 1",
                                             "scan_freq 2437 2412"}),
              nullptr);
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Beta\"", "key_mgmt NONE", "scan_ssid 1",
                                             "scan_freq 2412 2462"}),
              nullptr);
    std::set<std::string> named;
    bool wildcard = false;
    for (int i = 0; i < 6; ++i) {
        auto [ssids, freqs] = build();
        ASSERT_EQ(ssids.size(), 1u) << i;
        if (ssids[0] == "*")
            wildcard = true;
        else
            named.insert(ssids[0]);
        EXPECT_EQ(freqs, (std::vector<int>{2412, 2437, 2462})) << i;
    }
    EXPECT_TRUE(wildcard);
    EXPECT_EQ(named, (std::set<std::string>{"Alpha", "Beta"}));

    // A network without scan_freq: every channel.
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Gamma\"", "key_mgmt NONE"}), nullptr);
    EXPECT_TRUE(build().second.empty());
}

TEST_F(ScanBuilding, NextScanFrequenciesOnceAndTheSsidFilter) {
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE"}), nullptr);
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Beta\"", "key_mgmt NONE"}), nullptr);
    iface->next_scan_freqs = static_cast<int*>(calloc(2, sizeof(int)));
    iface->next_scan_freqs[0] = 2462;
    EXPECT_EQ(build(), (std::pair<std::vector<std::string>, std::vector<int>>{{"*"}, {2462}}));
    EXPECT_TRUE(build().second.empty());
    EXPECT_TRUE(filters.empty());
    iface->conf->filter_ssids = 1;
    build();
    EXPECT_EQ(filters, (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(ScanBuilding, ANetworkStartedWithoutAScanGoesFirstWhateverTheRoundWasFor) {
    wifi_test::record_events();
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE"}), nullptr);
    // A mesh network is one that starts without a scan (as a group owner's does); this build
    // has no mesh, which says so when the start is tried.
    NetworkBlock* direct = wifi_test::add_network(iface, {"ssid \"Mesh\"", "key_mgmt NONE"});
    ASSERT_NE(direct, nullptr);
    direct->mode = NETWORK_MODE_MESH;
    struct Case {
        const char* what;
        int request;
        int ap_scan;
    };
    const Case cases[] = {
        {"a normal round", NORMAL_SCAN_REQ, 1},
        {"a manual round: the scan asked for is not made", MANUAL_SCAN_REQ, 1},
        {"a round under AP_SCAN 0", NORMAL_SCAN_REQ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wifi_test::recorded_events().clear();
        iface->conf->ap_scan = c.ap_scan;
        iface->scan_req = c.request;
        iface->connect_without_scan = direct;
        scan_build_and_start(iface);
        EXPECT_TRUE(wifi_test::event_seen("mesh mode support not included in the build"));
        EXPECT_EQ(iface->connect_without_scan, nullptr);
        EXPECT_EQ(radio_work_find(iface, "scan"), nullptr);
        EXPECT_EQ(iface->scan_req, NORMAL_SCAN_REQ);
        EXPECT_EQ(scan_request_pending(iface), 0);
    }
    iface->conf->ap_scan = 1;
}

TEST_F(ScanBuilding, AnAccessPointsInterfaceScansOnlyWhenAsked) {
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE"}), nullptr);
    // The round only asks whether the role runs.
    iface->ap_iface = reinterpret_cast<ApInterface*>(iface);
    // No round of its own: a normal request makes no scan.
    iface->scan_req = NORMAL_SCAN_REQ;
    EXPECT_EQ(build(), (std::pair<std::vector<std::string>, std::vector<int>>{}));
    EXPECT_EQ(iface->scan_req, NORMAL_SCAN_REQ);
    // SCAN is taken, and its round scans what it asked for.
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "SCAN freq=2437"), "OK\n");
    EXPECT_EQ(iface->scan_req, MANUAL_SCAN_REQ);
    EXPECT_EQ(scan_request_pending(iface), 1);
    scan_request_cancel(iface);
    EXPECT_EQ(build(), (std::pair<std::vector<std::string>, std::vector<int>>{{"*"}, {2437}}));
    EXPECT_EQ(iface->scan_req, NORMAL_SCAN_REQ);
    // While an access point waits to start, SCAN is refused as busy and asks for nothing.
    iface->ap_iface = nullptr;
    iface->connect_without_scan = iface->conf->ssid;
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "SCAN"), "FAIL-BUSY\n");
    EXPECT_EQ(iface->scan_req, NORMAL_SCAN_REQ);
    EXPECT_EQ(scan_request_pending(iface), 0);
    iface->connect_without_scan = nullptr;
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "SCAN"), "OK\n");
    radio_work_remove_all(iface, nullptr, 0);
    scan_request_cancel(iface);
}

} // namespace

} // namespace scan_build_test
