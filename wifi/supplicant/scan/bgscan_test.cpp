// Background scanning's "simple" module: its parameters, the short scans that turn into long
// ones, and the signal crossings that switch between the two; and the scheduled-scan plan
// texts.
#include "wifi/supplicant/scan/bgscan.h"

#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bgscan_test {

namespace {

class Bgscan : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
        ASSERT_NE(network, nullptr);
    }
    void TearDown() override {
        bgscan_deinit(iface);
        radio_work_remove_all(iface, nullptr, 0);
    }

    BgscanSimpleState* state() { return static_cast<BgscanSimpleState*>(iface->bgscan); }

    // The module's timer fires: a scan of the network is queued (and taken off again).
    void fire() {
        bgscan_simple_timeout(state(), nullptr);
        ASSERT_NE(iface->scan_work, nullptr);
        radio_work_remove_all(iface, "scan", 0);
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* network = nullptr;
};

TEST_F(Bgscan, Parameters) {
    struct Case {
        const char* text;
        int result;
        int short_interval, threshold, long_interval;
    };
    const Case cases[] = {
        {"simple:30:-65:300", 0, 30, -65, 300},
        {"simple", 0, 30, 0, 30},
        {"sim:10:-70:60", 0, 10, -70, 60}, // a prefix names the module
        {"simple:0:-70:0", 0, 30, -70, 30},
        {"simple:30:-65", -1, 0, 0, 0}, // a threshold without a long interval
        {"learn:30:-65:300", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(bgscan_init(iface, network, c.text), c.result);
        if (c.result) {
            EXPECT_EQ(iface->bgscan, nullptr);
            continue;
        }
        EXPECT_EQ(state()->short_interval, c.short_interval);
        EXPECT_EQ(state()->signal_threshold, c.threshold);
        EXPECT_EQ(state()->long_interval, c.long_interval);
        EXPECT_EQ(state()->scan_interval, c.short_interval); // no signal known yet
    }
}

TEST_F(Bgscan, ShortScansTurnLongAndSignalCrossingsSwitch) {
    ASSERT_EQ(bgscan_init(iface, network, "simple:30:-65:300"), 0);
    ASSERT_EQ(state()->max_short_scans, 11);
    // Eleven short scans, and the twelfth turns to the long interval.
    for (int i = 0; i < 11; ++i) {
        fire();
        EXPECT_EQ(state()->scan_interval, 30) << i;
    }
    fire();
    EXPECT_EQ(state()->scan_interval, 300);
    // Long scans pay the short ones back.
    fire();
    EXPECT_EQ(state()->short_scan_count, 11);

    // Weak: short again; strong: long.
    bgscan_signal_change(iface, 0, -75, -95, 0);
    EXPECT_EQ(state()->scan_interval, 30);
    bgscan_signal_change(iface, 1, -55, -95, 0);
    EXPECT_EQ(state()->scan_interval, 300);
}

TEST_F(Bgscan, WithoutAThresholdCrossingsChangeNothing) {
    ASSERT_EQ(bgscan_init(iface, network, "simple:30:0:300"), 0);
    bgscan_signal_change(iface, 1, -40, -95, 0);
    EXPECT_EQ(state()->scan_interval, 30);
}

TEST_F(Bgscan, ScheduledScanPlanTexts) {
    iface->max_sched_scan_plans = 3;
    iface->max_sched_scan_plan_interval = 3600;
    iface->max_sched_scan_plan_iterations = 50;
    struct Case {
        const char* text;
        int result;
        std::vector<std::pair<uint32_t, uint32_t>> plans; // after the call
    };
    const Case cases[] = {
        {"10:3 60", 0, {{10, 3}, {60, 0}}},
        {"  10:3   20:2  60  ", 0, {{10, 3}, {20, 2}, {60, 0}}},
        {"10:3 20:2 30:1 60", 0, {{10, 3}, {20, 2}, {60, 0}}}, // the last always stays
        {"7200:99 9000", 0, {{3600, 50}, {3600, 0}}},           // capped by the driver
        {"10:3", -1, {{3600, 50}, {3600, 0}}},                  // no last plan: kept
        {"60 10:3", -1, {{3600, 50}, {3600, 0}}},               // something after the last
        {"0", -1, {{3600, 50}, {3600, 0}}},
        {"10:0 60", -1, {{3600, 50}, {3600, 0}}},
        {"10: 60", -1, {{3600, 50}, {3600, 0}}},
        {"-5 60", -1, {{3600, 50}, {3600, 0}}},
        {"10:3x 60", -1, {{3600, 50}, {3600, 0}}},
        {"99999999999 60", -1, {{3600, 50}, {3600, 0}}},
        {"45", 0, {{45, 0}}},
        {"", 0, {}}, // clears
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sched_scan_plans_parse(iface, c.text), c.result);
        std::vector<std::pair<uint32_t, uint32_t>> plans;
        for (size_t i = 0; i < iface->sched_scan_plans_num; ++i)
            plans.emplace_back(iface->sched_scan_plans[i].interval,
                               iface->sched_scan_plans[i].iterations);
        EXPECT_EQ(plans, c.plans);
    }
}

} // namespace

} // namespace bgscan_test
