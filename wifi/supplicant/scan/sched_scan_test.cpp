// Scheduled scans on a driver that takes two SSIDs a scheduled scan: the SSIDs in rotation
// across runs, the plans handed over, and preferred-network offload.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sched_scan_test {

namespace {

// What the driver was asked for: the SSIDs ("*" the wildcard) and plans of each start.
struct SchedRequest {
    std::vector<std::string> ssids;
    std::vector<std::pair<uint32_t, uint32_t>> plans;
    size_t filters;
    std::vector<int> freqs;
};
std::vector<SchedRequest> requests;
int stops = 0;

int sched_start(void*, ScanParams* params) {
    SchedRequest request;
    for (size_t i = 0; i < params->num_ssids; ++i)
        request.ssids.push_back(params->ssids[i].ssid_len
                                    ? std::string(reinterpret_cast<const char*>(params->ssids[i].ssid),
                                                  params->ssids[i].ssid_len)
                                    : "*");
    for (size_t i = 0; i < params->num_sched_scan_plans; ++i)
        request.plans.emplace_back(params->sched_scan_plans[i].interval,
                                   params->sched_scan_plans[i].iterations);
    request.filters = params->num_filter_ssids;
    for (const int* freq = params->freqs; freq && *freq; ++freq)
        request.freqs.push_back(*freq);
    requests.push_back(request);
    return 0;
}

int sched_stop(void*) {
    ++stops;
    return 0;
}

DriverOps ops;

class SchedScan : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        ops = *iface->driver;
        ops.sched_scan_start = sched_start;
        ops.sched_scan_stop = sched_stop;
        iface->driver = &ops;
        iface->sched_scan_supported = 1;
        iface->max_sched_scan_ssids = 2;
        iface->max_match_sets = 8;
        iface->normal_scans = 5; // past the first normal scans
        requests.clear();
        stops = 0;
    }

    // One scheduled scan run, as if the previous one had stopped.
    std::vector<std::string> run_once() {
        iface->sched_scanning = 0;
        size_t before = requests.size();
        EXPECT_EQ(sched_scan_run(iface), 0);
        return requests.size() > before ? requests.back().ssids : std::vector<std::string>{"none"};
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
};

TEST_F(SchedScan, SsidsRotateAcrossRuns) {
    for (const char* name : {"\"Alpha\"", "\"Beta\"", "\"Gamma\""})
        ASSERT_NE(wifi_test::add_network(iface, {std::string("ssid ") + name, "key_mgmt NONE",
                                                 "scan_ssid 1"}),
                  nullptr);
    EXPECT_EQ(run_once(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(run_once(), (std::vector<std::string>{"Gamma"}));
    EXPECT_EQ(run_once(), (std::vector<std::string>{"Alpha", "Beta"}));
    // Without configured plans: one plan of the scheduled-scan interval, repeated for ever.
    ASSERT_EQ(requests[0].plans.size(), 1u);
    EXPECT_EQ(requests[0].plans[0].second, 0u);
}

TEST_F(SchedScan, ConfiguredPlansAndAWildcardForNetworksWithoutScanSsid) {
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE"}), nullptr);
    ASSERT_EQ(sched_scan_plans_parse(iface, "10:3 60"), 0);
    EXPECT_EQ(run_once(), std::vector<std::string>{"*"});
    EXPECT_EQ(requests.back().plans, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 3}, {60, 0}}));
    EXPECT_EQ(requests.back().filters, 1u);
}

TEST_F(SchedScan, PreferredNetworkOffload) {
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE", "scan_ssid 1"}),
              nullptr);
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Beta\"", "key_mgmt NONE"}), nullptr);
    iface->wpa_state = WpaState::Associating;
    EXPECT_EQ(pno_start(iface), -11); // not while associating
    iface->wpa_state = WpaState::Disconnected;
    ASSERT_EQ(pno_start(iface), 0);
    ASSERT_EQ(requests.size(), 1u);
    // The wildcard for the network without scan_ssid, then the one with it; both filtered.
    EXPECT_EQ(requests[0].ssids, (std::vector<std::string>{"*", "Alpha"}));
    EXPECT_EQ(requests[0].filters, 2u);
    EXPECT_EQ(pno_start(iface), 0); // running already: nothing new
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(pno_stop(iface), 0);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(iface->pno, 0);
    iface->sched_scan_supported = 0;
    EXPECT_EQ(pno_start(iface), -1);
}

TEST_F(SchedScan, PnoCommandHandsItsFrequenciesToTheDriver) {
    ASSERT_NE(wifi_test::add_network(iface, {"ssid \"Alpha\"", "key_mgmt NONE"}), nullptr);
    iface->wpa_state = WpaState::Disconnected;
    // The test driver's channels are 2412, 2437 and 2462 (disabled).
    ASSERT_EQ(wifi_test::SuppRun::command(iface, "SET pno 1 freq=2400-2440"), "OK\n");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].freqs, (std::vector<int>{2412, 2437}));
    ASSERT_EQ(wifi_test::SuppRun::command(iface, "SET pno 0"), "OK\n");
    iface->sched_scan_stop_req = 0; // the driver reported the stop
    // Without "freq=" the list is gone: every channel.
    ASSERT_EQ(wifi_test::SuppRun::command(iface, "SET pno 1"), "OK\n");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].freqs, std::vector<int>{});
}

} // namespace

} // namespace sched_scan_test
