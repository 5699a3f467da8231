// Connection failures: the temporary disable and its durations, the rescans after a failed
// attempt, and the Michael MIC failures that start the TKIP countermeasures, on a frozen clock.
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace conn_failure_test {

namespace {

using wifi_test::record_events;
using wifi_test::recorded_events;
using wifi_test::SuppRun;
using wifi_test::TestClock;

const uint8_t AP1[6] = {0x02, 0, 0, 0, 1, 0};

OsTime frozen{1000, 0};

int frozen_clock(OsTime* now) {
    *now = frozen;
    return 0;
}

class ConnFailure : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        network = supp_network_add(iface);
        // A stored SSID may hold any byte, a NUL among them.
        const uint8_t ssid[] = {'a', 0, 'b'};
        network->ssid = static_cast<uint8_t*>(malloc(sizeof ssid));
        memcpy(network->ssid, ssid, sizeof ssid);
        network->ssid_len = sizeof ssid;
        network->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Psk);
        iface->current_ssid = network;
        record_events();
    }

    // The texts of the events recorded since the last call, forgetting them.
    std::vector<std::string> events() {
        std::vector<std::string> texts;
        for (const auto& event : recorded_events())
            texts.push_back(event.text);
        recorded_events().clear();
        return texts;
    }

    // The delay of the pending scan round in ms (taken), or -1 for none.
    int64_t scan_delay_ms() {
        OsTime remaining{};
        if (!eloop_take_timeout(scan_round_timeout, iface, nullptr, &remaining)) return -1;
        return remaining.sec * 1000 + remaining.usec / 1000;
    }

    TestClock clock{frozen_clock, &frozen, OsTime{1000, 0}};
    SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* network = nullptr;
};

TEST_F(ConnFailure, TemporaryDisableGrowsWithTheFailures) {
    const struct {
        int failures;
        int seconds;
    } table[] = {{1, 10},   {2, 20},   {3, 30},   {4, 60},    {5, 60},   {6, 90},
                 {10, 90},  {11, 120}, {50, 120}, {51, 300}, {200, 300}};
    for (const auto& row : table) {
        network->auth_failures = row.failures - 1;
        network->disabled_until = OsTime{};
        supp_auth_failed(iface, "WRONG_KEY");
        EXPECT_EQ(network->auth_failures, row.failures);
        EXPECT_EQ(network->disabled_until.sec, 1000 + row.seconds) << row.failures;
        EXPECT_EQ(events(), std::vector<std::string>{
                                "CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"a\\x00b\" auth_failures=" +
                                std::to_string(row.failures) +
                                " duration=" + std::to_string(row.seconds) + " reason=WRONG_KEY"})
            << row.failures;
    }
    // A longer disable already running stays, with no event; the failure still counts.
    network->auth_failures = 0;
    network->disabled_until = OsTime{1000 + 300, 0};
    supp_auth_failed(iface, "WRONG_KEY");
    EXPECT_EQ(network->disabled_until.sec, 1300);
    EXPECT_EQ(network->auth_failures, 1);
    EXPECT_TRUE(events().empty());
    // Without a current network, or for WPS, nothing is counted.
    network->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Wps);
    supp_auth_failed(iface, "WRONG_KEY");
    EXPECT_EQ(network->auth_failures, 1);
    iface->current_ssid = nullptr;
    supp_auth_failed(iface, "WRONG_KEY");
    EXPECT_TRUE(events().empty());
}

TEST_F(ConnFailure, FailedAttemptsRescanSoonerThenLaterAndDisableAfterTheThird) {
    const int64_t delays[] = {100, 500, 1000, 5000, 10000};
    for (size_t attempt = 0; attempt < std::size(delays); ++attempt) {
        supp_connection_failed(iface, AP1);
        EXPECT_EQ(scan_delay_ms(), delays[attempt]) << attempt + 1;
        EXPECT_EQ(blacklist_find(iface, AP1)->count, int(attempt + 1));
        bool disabled = !events().empty();
        EXPECT_EQ(disabled, attempt >= 3) << attempt + 1; // a fourth failure disables
    }
    EXPECT_EQ(network->auth_failures, 2);

    // A disconnection the interface asked for is no failure.
    blacklist_clear(iface);
    iface->extra_blacklist_count = 0;
    iface->own_disconnect_req = 1;
    supp_connection_failed(iface, AP1);
    EXPECT_EQ(scan_delay_ms(), -1);
    EXPECT_EQ(blacklist_find(iface, AP1), nullptr);
    EXPECT_EQ(iface->own_disconnect_req, 0);
}

TEST_F(ConnFailure, MichaelMicFailuresWithinAMinuteStartCountermeasures) {
    memcpy(iface->bssid, AP1, 6);
    DriverEventData data{};
    data.michael_mic_failure.unicast = 1;
    supp_driver_event(iface, DriverEvent::MICHAEL_MIC_FAILURE, &data);
    frozen.sec += 61; // too late to count with the first
    supp_driver_event(iface, DriverEvent::MICHAEL_MIC_FAILURE, &data);
    EXPECT_EQ(iface->countermeasures, 0);
    EXPECT_EQ(blacklist_find(iface, AP1), nullptr);
    frozen.sec += 59;
    supp_driver_event(iface, DriverEvent::MICHAEL_MIC_FAILURE, &data);
    EXPECT_EQ(iface->countermeasures, 1);
    EXPECT_NE(blacklist_find(iface, AP1), nullptr);
    EXPECT_EQ(iface->michael_mic_failures, 3);
    std::vector<std::string> texts = events();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "TKIP countermeasures started"), texts.end());
    // They end after a minute.
    OsTime remaining{};
    ASSERT_EQ(eloop_take_timeout(tkip_countermeasures_stop, iface, nullptr, &remaining), 1);
    EXPECT_EQ(remaining.sec, 60);
    tkip_countermeasures_stop(iface, nullptr);
    EXPECT_EQ(iface->countermeasures, 0);
}

} // namespace

} // namespace conn_failure_test
