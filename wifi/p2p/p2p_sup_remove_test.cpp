// The end of Wi-Fi Direct groups: "P2P_GROUP_REMOVE" through the dispatcher on a group owner
// running as an access point on the recording driver, on an ordinary station link, on a
// group interface and with "*"; the removal reasons of the events; the idle timer; two failed
// 4-way handshakes; and a frequency conflict with a station connection.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_assoc.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/ap_mode/testing/ap_mode_harness.h"
#include "wifi/supplicant/config/network_block.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace p2p_sup_remove_test {

namespace {

using ap_test::ApModeRun;
using wifi_test::event_seen;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

// A group owner's network of mode 3 started on the interface.
NetworkBlock* start_go(ApModeRun& ap) {
    NetworkBlock* network = ap.network({{"ssid", "\"DIRECT-printsrv\""},
                                        {"mode", "3"},
                                        {"key_mgmt", "WPA-PSK"},
                                        {"proto", "RSN"},
                                        {"pairwise", "CCMP"},
                                        {"group", "CCMP"},
                                        {"psk", "\"passphrase\""},
                                        {"frequency", "2437"}});
    if (!network) return nullptr;
    // Marked by hand, because group_network recognises the group on this ordinary interface by
    // this flag alone.
    network->p2p_group = 1;
    network->temporary = 1;
    // A network that could not be made and an access point that did not start both give nullptr,
    // so one assertion in the test covers either.
    return apmode_start(ap.iface, network) == 0 ? network : nullptr;
}

// Compares the whole text, so a wrong role or reason fails the test as surely as a missing event.
bool event_text(const std::string& text) {
    for (const auto& event : recorded_events())
        if (event.text == text) return true;
    return false;
}

TEST(P2pSupRemove, RemoveTheGroupOwnerRunningOnTheStationInterface) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(start_go(ap), nullptr);
    ASSERT_NE(ap.iface->ap_iface, nullptr);
    // Drops what the start recorded, leaving only the events of the removal to be matched.
    recorded_events().clear();

    // wlan0 has no group role, so remove_safe removes the group directly although the command came
    // on the same interface. The results can be checked without running the event loop.
    EXPECT_EQ(SuppRun::command(ap.iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    EXPECT_TRUE(event_text("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED"));
    EXPECT_EQ(ap.iface->ap_iface, nullptr);
    EXPECT_EQ(ap.iface->current_ssid, nullptr);
    EXPECT_EQ(ap.iface->conf->ssid, nullptr); // the temporary group network is gone
    // Nothing left to remove.
    EXPECT_EQ(SuppRun::command(ap.iface, "P2P_GROUP_REMOVE wlan0"), "FAIL\n");
}

// The interface's end removes every group, then deauthenticates: the group owner's end is
// one disconnection, reported once.
TEST(P2pSupRemove, TheInterfacesEndReportsTheGroupOwnersDisconnectionOnce) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(start_go(ap), nullptr);
    recorded_events().clear();

    EXPECT_EQ(SuppRun::command(ap.iface, "P2P_GROUP_REMOVE *"), "OK\n");
    // The group is already gone at this point, so this second deauthentication must not report the
    // disconnection again.
    supp_deauthenticate(ap.iface, WLAN_REASON_DEAUTH_LEAVING);
    int disconnections = 0;
    // rfind with position 0 matches only at the start of the text, so an event that merely
    // contains the words is not counted.
    for (const auto& event : recorded_events())
        if (event.text.rfind("CTRL-EVENT-DISCONNECTED ", 0) == 0) ++disconnections;
    EXPECT_EQ(disconnections, 1);
    EXPECT_TRUE(mac_is_zero(ap.iface->bssid));
    EXPECT_EQ(ap.iface->wpa_state, WpaState::Disconnected);
}

TEST(P2pSupRemove, AnOrdinaryConnectionIsNoGroup) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    wifi_test::record_events();
    NetworkBlock* station = supp_config_network_add(iface->conf);
    ASSERT_NE(station, nullptr);
    station->mode = NETWORK_MODE_INFRA;
    // The link is set by hand, without the group flag. group_network therefore finds nothing and
    // the removal returns before it changes any state.
    iface->current_ssid = station;
    iface->wpa_state = WpaState::Completed;

    EXPECT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan0"), "FAIL\n");
    EXPECT_EQ(iface->current_ssid, station); // the link stays
    EXPECT_EQ(iface->wpa_state, WpaState::Completed);
    EXPECT_FALSE(event_seen("P2P-GROUP-REMOVED"));
    // Unknown names fail, and "*" without any group answers OK and changes nothing.
    EXPECT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan7"), "FAIL\n");
    // The loop over the interfaces skips those for which runs_group is false, and its answer does
    // not depend on whether it removed anything.
    EXPECT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE *"), "OK\n");
    EXPECT_EQ(iface->current_ssid, station);
    // The link was made by hand, so it is taken back before the run is torn down.
    iface->current_ssid = nullptr;
    event_msg_set_sink(nullptr);
}

TEST(P2pSupRemove, AGroupInterfaceRemovesItselfAfterTheCommand) {
    SuppRun run;
    SuppIface* station = run.add("wlan0");
    SuppIface* group = run.add("p2p-wlan0-0");
    ASSERT_TRUE(station && group);
    wifi_test::record_events();
    // The role alone makes this a group interface: it has no network, which p2psup_group_delete
    // allows here.
    group->p2p_group_interface = P2P_GROUP_IFACE_GO;
    // Removal events are sent on the device interface, so it has to be set before the command.
    group->p2pdev = station;

    // Command and target are the same group interface, the one case in which remove_safe defers.
    // OK means scheduled.
    EXPECT_EQ(SuppRun::command(group, "P2P_GROUP_REMOVE p2p-wlan0-0"), "OK\n");
    // Still there: the removal waits for the command handler to return.
    EXPECT_EQ(supp_iface_by_name(run.global, "p2p-wlan0-0"), group);
    ASSERT_EQ(eloop_has_timeout(p2psup_group_remove_deferred_cb, group, nullptr), 1);
    // The test plays the event loop's part: it takes the timeout out and then calls the callback
    // itself.
    eloop_remove_timeouts(p2psup_group_remove_deferred_cb, group, nullptr);
    p2psup_group_remove_deferred_cb(group, nullptr);
    // Looked up by name, as the group pointer must not be used once the callback has removed the
    // interface.
    EXPECT_EQ(supp_iface_by_name(run.global, "p2p-wlan0-0"), nullptr);
    EXPECT_TRUE(event_text("P2P-GROUP-REMOVED p2p-wlan0-0 GO reason=REQUESTED"));
    ASSERT_FALSE(wifi_test::test_driver_log().virtual_removed.empty());
    // The name reaches the driver after the interface is gone, so this also checks that it was
    // copied in time.
    EXPECT_EQ(wifi_test::test_driver_log().virtual_removed.back(), "p2p-wlan0-0");

    // From another interface the group interface goes at once.
    SuppIface* other = run.add("p2p-wlan0-1");
    ASSERT_NE(other, nullptr);
    other->p2p_group_interface = P2P_GROUP_IFACE_CLIENT;
    other->p2pdev = station;
    // The command comes on wlan0, so the group interface is not the calling one and is removed
    // before the answer. wlan0 runs no group and is left alone.
    EXPECT_EQ(SuppRun::command(station, "P2P_GROUP_REMOVE *"), "OK\n");
    EXPECT_EQ(supp_iface_by_name(run.global, "p2p-wlan0-1"), nullptr);
    EXPECT_TRUE(event_text("P2P-GROUP-REMOVED p2p-wlan0-1 client reason=REQUESTED"));
    event_msg_set_sink(nullptr);
}

// The texts begin with a space because the event puts them straight after the role. An empty text
// therefore leaves "P2P-GROUP-REMOVED wlan0 GO" without a trailing blank. Silent sends no event at
// all, while Reform sends one without a reason.
TEST(P2pSupRemove, ReasonTexts) {
    struct Case {
        P2pRemoveReason reason;
        const char* text;
    } cases[] = {{P2pRemoveReason::Silent, ""},
                 {P2pRemoveReason::FormationFailed, " reason=FORMATION_FAILED"},
                 {P2pRemoveReason::Requested, " reason=REQUESTED"},
                 {P2pRemoveReason::Idle, " reason=IDLE"},
                 {P2pRemoveReason::Unavailable, " reason=UNAVAILABLE"},
                 {P2pRemoveReason::GoEndingSession, " reason=GO_ENDING_SESSION"},
                 {P2pRemoveReason::PskFailure, " reason=PSK_FAILURE"},
                 {P2pRemoveReason::FreqConflict, " reason=FREQ_CONFLICT"},
                 {P2pRemoveReason::Reform, ""}};
    for (const Case& c : cases) EXPECT_STREQ(p2psup_remove_reason_text(c.reason), c.text);
}

TEST(P2pSupRemove, SilentRemovalAndUnavailableInterface) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(start_go(ap), nullptr);
    recorded_events().clear();
    // 0 and not 1, because the group ran on the station interface, which stays.
    EXPECT_EQ(p2psup_group_delete(ap.iface, P2pRemoveReason::Silent), 0);
    EXPECT_FALSE(event_seen("P2P-GROUP-REMOVED"));
    EXPECT_EQ(ap.iface->ap_iface, nullptr);

    // Starting a second group on the same interface also shows that the silent removal left it
    // usable.
    ASSERT_NE(start_go(ap), nullptr);
    recorded_events().clear();
    p2psup_iface_unavailable(ap.iface);
    EXPECT_TRUE(event_text("P2P-GROUP-REMOVED wlan0 GO reason=UNAVAILABLE"));
}

TEST(P2pSupRemove, IdleTimer) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    NetworkBlock* network = supp_config_network_add(iface->conf);
    ASSERT_NE(network, nullptr);
    network->p2p_group = 1;
    iface->current_ssid = network;
    OsTime remaining{};
    // A group owner with p2p_group_idle 0 never times out.
    network->mode = NETWORK_MODE_P2P_GO;
    iface->conf->p2p_group_idle = 0;
    // An owner's 0 returns before a timer is added, whereas the same value on a client below means
    // 10 s.
    p2psup_idle_timeout_set(iface);
    EXPECT_EQ(eloop_has_timeout(p2psup_idle_timeout_cb, iface, nullptr), 0);
    // A client: 10 s for 0 and for more than 10, the configured time otherwise.
    network->mode = NETWORK_MODE_INFRA;
    // Pairs of the configured idle time and the seconds expected.
    const int cases[][2] = {{0, 10}, {30, 10}, {4, 4}};
    for (const auto& c : cases) {
        iface->conf->p2p_group_idle = c[0];
        p2psup_idle_timeout_set(iface);
        // Takes the timer out and gives the time it had left, so the next case starts without one.
        ASSERT_EQ(eloop_take_timeout(p2psup_idle_timeout_cb, iface, nullptr, &remaining), 1);
        // A little time has passed since the timer was set, so 10 s may already read as 9 s and
        // some microseconds. Hence the range of one second.
        EXPECT_GE(remaining.sec, c[1] - 1);
        EXPECT_LE(remaining.sec, c[1]);
    }
    // None while the client's start is still to be reported.
    iface->show_group_started = 1;
    p2psup_idle_timeout_set(iface);
    // No timer is left from the cases above, so this fails only if the last call added one.
    EXPECT_EQ(eloop_has_timeout(p2psup_idle_timeout_cb, iface, nullptr), 0);
    iface->current_ssid = nullptr;
}

TEST(P2pSupRemove, TwoFailedHandshakesOfAStoredClientGroup) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    wifi_test::record_events();
    // The running group and the stored one share their SSID and differ in their flags: the first
    // has p2p_group, the second is disabled as persistent.
    NetworkBlock* network = wifi_test::add_network(iface, {"ssid \"DIRECT-xy\"", "psk \"12345678\""});
    ASSERT_NE(network, nullptr);
    network->p2p_group = 1;
    network->mode = NETWORK_MODE_INFRA;
    NetworkBlock* stored = wifi_test::add_network(iface, {"ssid \"DIRECT-xy\"", "psk \"12345678\""});
    ASSERT_NE(stored, nullptr);
    // This mark keeps group_network from choosing the block for removal.
    stored->disabled = NETWORK_P2P_PERSISTENT;
    stored->mode = NETWORK_MODE_INFRA;
    iface->current_ssid = network;

    EXPECT_EQ(p2psup_4way_failed(iface), 0); // the first only counts
    EXPECT_EQ(p2psup_4way_failed(iface), 1);
    EXPECT_TRUE(event_text("P2P-PERSISTENT-PSK-FAIL id=" + std::to_string(stored->id)));
    // The second failure only schedules the removal, so the group still exists here.
    ASSERT_EQ(eloop_has_timeout(p2psup_psk_failure_remove_cb, iface, nullptr), 1);
    eloop_remove_timeouts(p2psup_psk_failure_remove_cb, iface, nullptr);
    // Called by hand after its timeout was taken out, as the event loop would do it.
    p2psup_psk_failure_remove_cb(iface, nullptr);
    EXPECT_TRUE(event_text("P2P-GROUP-REMOVED wlan0 client reason=PSK_FAILURE"));
    EXPECT_EQ(iface->current_ssid, nullptr);
    event_msg_set_sink(nullptr);
}

TEST(P2pSupRemove, FrequencyConflictDisablesTheConnectingInterfacesNetwork) {
    ApModeRun ap; // wlan0 runs the group owner on 2437 MHz
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(start_go(ap), nullptr);
    // wlan1 has no current network, so the search for a conflicting group passes over it and finds
    // wlan0.
    SuppIface* station = ap.run.add("wlan1");
    ASSERT_NE(station, nullptr);
    // The same SSID on the group owner's interface. It has to stay enabled, which shows that the
    // network given way is disabled on the interface passed in and not on the group's.
    NetworkBlock* other_on_wlan0 = ap.network({{"ssid", "\"home\""}, {"key_mgmt", "NONE"}});
    NetworkBlock* home = wifi_test::add_network(station, {"ssid \"home\"", "key_mgmt NONE"});
    ASSERT_TRUE(other_on_wlan0 && home);
    other_on_wlan0->disabled = NETWORK_ENABLED;
    recorded_events().clear();

    // Wi-Fi Direct preferred (or no preference): the station network gives way where it runs.
    EXPECT_EQ(p2psup_resolve_freq_conflict(station, 5180, home), -1);
    EXPECT_EQ(home->disabled, NETWORK_DISABLED);
    EXPECT_EQ(other_on_wlan0->disabled, NETWORK_ENABLED);
    // The interface name is compared as well, because the event must come from the connecting
    // wlan1 and not from wlan0.
    bool on_station = false;
    for (const auto& event : recorded_events())
        on_station = on_station || (event.ifname == "wlan1" &&
                                    event.text == "CTRL-EVENT-FREQ-CONFLICT  id=" +
                                                      std::to_string(home->id));
    EXPECT_TRUE(on_station);
    EXPECT_NE(ap.iface->ap_iface, nullptr);

    // The station preferred: the group is removed right after, the connection goes on.
    home->disabled = NETWORK_ENABLED;
    ap.run.global->conc_pref = CONC_PREF_STA;
    EXPECT_EQ(p2psup_resolve_freq_conflict(station, 5180, home), 0);
    // The timeout belongs to the group's interface, not to the one that is connecting.
    ASSERT_EQ(eloop_has_timeout(p2psup_freq_conflict_remove_cb, ap.iface, nullptr), 1);
    eloop_remove_timeouts(p2psup_freq_conflict_remove_cb, ap.iface, nullptr);
    p2psup_freq_conflict_remove_cb(ap.iface, nullptr);
    EXPECT_TRUE(event_text("P2P-GROUP-REMOVED wlan0 GO reason=FREQ_CONFLICT"));
    // The same frequency is no conflict.
    EXPECT_EQ(p2psup_resolve_freq_conflict(station, 2437, home), 0);
}

} // namespace

} // namespace p2p_sup_remove_test
