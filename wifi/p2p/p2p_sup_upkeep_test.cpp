// The upkeep of a running group owner on the recording driver: cross connection to an uplink
// station interface switched with "P2P_SET cross_connect" and followed through the uplink's
// link changes and the AP's Manageability rule; the driver's frequencies to avoid; and the
// channel re-check that relocates a group owner whose channel it may no longer use.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_events.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_sup_go_run.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace p2p_sup_upkeep_test {

namespace {

using p2p_test::GoRun;
using wifi_test::event_seen;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

int count_of(const std::string& text) {
    int count = 0;
    for (const auto& event : recorded_events())
        if (event.text == text) ++count;
    return count;
}

// A running group owner on wlan0 and a station interface wlan1 that may be its uplink.
class Upkeep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(go.engine_made);
        uplink = go.ap.run.add("wlan1");
        ASSERT_NE(uplink, nullptr);
        uplink->drv_flags = uplink->drv_flags.without(DriverFlag::P2pDedicatedInterface)
                                .without(DriverFlag::P2pCapable);
        station = supp_config_network_add(uplink->conf);
        ASSERT_NE(station, nullptr);
        station->mode = NETWORK_MODE_INFRA;
    }
    void TearDown() override { uplink->current_ssid = nullptr; }

    void connect_uplink() {
        uplink->current_ssid = station;
        uplink->wpa_state = WpaState::Completed;
    }

    // Starts the group owner; its network, or nullptr.
    NetworkBlock* start_group() {
        if (SuppRun::command(go.iface, "P2P_GROUP_ADD freq=2437") != "OK\n") return nullptr;
        NetworkBlock* network = go.iface->connect_without_scan;
        if (!network || go.connect() != 0) return nullptr;
        return go.iface->current_ssid == network ? network : nullptr;
    }

    GoRun go;
    SuppIface* uplink = nullptr;
    NetworkBlock* station = nullptr;
};

TEST_F(Upkeep, CrossConnectionFollowsTheUplink) {
    connect_uplink();
    ASSERT_EQ(SuppRun::command(go.iface, "P2P_SET cross_connect 1"), "OK\n");
    EXPECT_EQ(go.ap.run.global->cross_connection, 1);
    ASSERT_NE(start_group(), nullptr);
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-ENABLE wlan0 wlan1"), 1);

    // The uplink's link goes and comes back.
    p2psup_link_down(uplink, int(WpaState::Disconnected), int(WpaState::Completed));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-DISABLE wlan0 wlan1"), 1);
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Disconnected));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-ENABLE wlan0 wlan1"), 2);
    // Completed again while in use: nothing new.
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Completed));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-ENABLE wlan0 wlan1"), 2);

    // An AP whose Manageability attribute forbids cross connection ends it.
    uplink->cross_connect_disallowed = 1;
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Disconnected));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-DISABLE wlan0 wlan1"), 2);
    uplink->cross_connect_disallowed = 0;
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Disconnected));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-ENABLE wlan0 wlan1"), 3);

    // Switched off: the group owner drops it, and a link-up does not bring it back.
    ASSERT_EQ(SuppRun::command(go.iface, "P2P_SET cross_connect 0"), "OK\n");
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-DISABLE wlan0 wlan1"), 3);
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Disconnected));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-ENABLE wlan0 wlan1"), 3);
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-DISABLE wlan0 wlan1"), 3);
}

TEST_F(Upkeep, CrossConnectionWaitsForTheUplinkAndEndsWithTheGroup) {
    ASSERT_EQ(SuppRun::command(go.iface, "P2P_SET cross_connect 1"), "OK\n");
    ASSERT_NE(start_group(), nullptr);
    // Enabled towards wlan1, but not in use before wlan1 completes a connection.
    EXPECT_FALSE(event_seen("P2P-CROSS-CONNECT-ENABLE"));
    connect_uplink();
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Disconnected));
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-ENABLE wlan0 wlan1"), 1);
    // The group's removal ends it.
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    EXPECT_EQ(count_of("P2P-CROSS-CONNECT-DISABLE wlan0 wlan1"), 1);
}

TEST_F(Upkeep, NoUplinkForADeviceThatDoesWiFiDirectItself) {
    // A P2P-capable interface other than the group owner's parent is no uplink.
    uplink->drv_flags |= DriverFlag::P2pCapable;
    connect_uplink();
    ASSERT_EQ(SuppRun::command(go.iface, "P2P_SET cross_connect 1"), "OK\n");
    ASSERT_NE(start_group(), nullptr);
    p2psup_link_up(uplink, int(WpaState::Completed), int(WpaState::Disconnected));
    EXPECT_FALSE(event_seen("P2P-CROSS-CONNECT-ENABLE"));
    // Without Wi-Fi Direct the switch is refused.
    go.ap.run.global->p2p_disabled = 1;
    EXPECT_EQ(p2psup_set_cross_connect(go.ap.run.global, true), -1);
    go.ap.run.global->p2p_disabled = 0;
}

// The driver's AVOID_FREQUENCIES event with the ranges.
void avoid(SuppIface* iface, FreqRange* ranges, unsigned int count) {
    DriverEventData data{};
    data.freq_range.range = ranges;
    data.freq_range.count = count;
    supp_event_avoid_frequencies(iface, &data);
}

TEST_F(Upkeep, AvoidedFrequenciesAreTakenAndAnEmptyListClearsThem) {
    FreqRange ranges[] = {{5180, 5240}, {2462, 2462}};
    avoid(go.iface, ranges, 2);
    EXPECT_TRUE(event_seen("CTRL-EVENT-AVOID-FREQ ranges=5180-5240,2462"));
    const FreqRangeList& avoided = go.ap.run.global->p2p_go_avoid_freq;
    EXPECT_TRUE(freq_ranges_contain(&avoided, 5200));
    EXPECT_TRUE(freq_ranges_contain(&avoided, 2462));
    EXPECT_FALSE(freq_ranges_contain(&avoided, 2437));
    EXPECT_EQ(p2psup_freq_disallowed(go.ap.run.global, 2462), 1);
    avoid(go.iface, nullptr, 0);
    EXPECT_TRUE(event_seen("CTRL-EVENT-AVOID-FREQ ranges="));
    EXPECT_EQ(avoided.count, 0u);
    EXPECT_EQ(p2psup_freq_disallowed(go.ap.run.global, 2462), 0);
}

// The relocation timer's delay in whole seconds, or -1 without one (the timer stays).
int64_t relocation_delay(SuppIface* iface) {
    OsTime left{};
    if (!eloop_take_timeout(p2psup_go_relocate_cb, iface, nullptr, &left)) return -1;
    eloop_add_timeout(unsigned(left.sec), unsigned(left.usec), p2psup_go_relocate_cb, iface,
                      nullptr);
    return left.usec > 0 ? left.sec + 1 : left.sec;
}

TEST_F(Upkeep, AGroupOwnerOnAnAvoidedChannelIsFormedAgainAtOnce) {
    NetworkBlock* network = start_group();
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->frequency, 2437);
    go.iface->assoc_freq = 2437;
    EXPECT_EQ(relocation_delay(go.iface), -1);

    FreqRange ranges[] = {{2437, 2437}};
    avoid(go.iface, ranges, 1);
    ASSERT_EQ(relocation_delay(go.iface), 0);
    recorded_events().clear();
    eloop_remove_timeouts(p2psup_go_relocate_cb, go.iface, nullptr);
    p2psup_go_relocate_cb(go.iface, nullptr);
    // The test driver has no channel switch: the group is formed again on channel 1.
    EXPECT_TRUE(event_seen("P2P-REMOVE-AND-REFORM-GROUP"));
    EXPECT_EQ(go.iface->ap_iface, nullptr);
    EXPECT_EQ(network->frequency, 2412);
    EXPECT_EQ(go.iface->connect_without_scan, network);
    EXPECT_FALSE(event_seen("P2P-GROUP-REMOVED"));
}

TEST_F(Upkeep, AChannelThatLeftTheGroupOwnerListRelocatesAfterFiveSeconds) {
    NetworkBlock* network = start_group();
    ASSERT_NE(network, nullptr);
    go.iface->assoc_freq = 2437;
    ASSERT_EQ(SuppRun::command(go.iface, "SET p2p_no_go_freq 2437"), "OK\n");
    p2psup_go_channels_check_cb(go.iface, nullptr);
    EXPECT_EQ(relocation_delay(go.iface), 5);
    // Allowed again: the pending relocation is cancelled.
    ASSERT_EQ(SuppRun::command(go.iface, "SET p2p_no_go_freq "), "OK\n");
    p2psup_go_channels_check_cb(go.iface, nullptr);
    EXPECT_EQ(relocation_delay(go.iface), -1);

    // Nowhere else to go: the group is removed to be formed again, with no reason text.
    FreqRange everything[] = {{2400, 2500}};
    avoid(go.iface, everything, 1);
    ASSERT_EQ(relocation_delay(go.iface), 0);
    eloop_remove_timeouts(p2psup_go_relocate_cb, go.iface, nullptr);
    p2psup_go_relocate_cb(go.iface, nullptr);
    EXPECT_TRUE(event_seen("P2P-REMOVE-AND-REFORM-GROUP"));
    EXPECT_TRUE(event_seen("P2P-GROUP-REMOVED wlan0 GO"));
    for (const auto& event : recorded_events()) {
        if (event.text.rfind("P2P-GROUP-REMOVED", 0) == 0) {
            EXPECT_EQ(event.text, "P2P-GROUP-REMOVED wlan0 GO");
        }
    }
}

} // namespace

} // namespace p2p_sup_upkeep_test
