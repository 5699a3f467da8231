// The radio's set-up in order, its rollback, the country wait, disabling twice and enabling
// again, and a channel switch with its completion.
#include "wifi/ap/iface/ap_iface.h"

#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/testing/ap_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ap_iface_test {

namespace {

using namespace ap_test;

// The calls in their order, of the names asked for (each name's first call only).
std::vector<std::string> first_calls(const std::vector<std::string>& calls,
                                     const std::vector<std::string>& names) {
    // The result follows the order of the calls, not of the names, so comparing it with the wanted
    // list proves both order and completeness. Calls a, b, a, c with the names c and a give a, c.
    std::vector<std::string> seen;
    for (const std::string& call : calls)
        if (std::find(names.begin(), names.end(), call) != names.end() &&
            std::find(seen.begin(), seen.end(), call) == seen.end())
            seen.push_back(call);
    return seen;
}

TEST(ApSetup, StepsInTheirOrder) {
    ApHarness ap;
    // The driver already reports the wanted country, so set-up runs through in one go instead of
    // waiting for a new channel list.
    ap.conf->ieee80211d = 1;
    memcpy(ap.conf->country, "DE ", 3);
    ap.drv.country = "DE";
    ap.conf->rts_threshold = 2000;
    ASSERT_EQ(ap.setup(), 0);
    std::vector<std::string> order =
        first_calls(ap.drv.calls, {"country_get", "country_set", "query_hw_modes",
                                   "ap_channel_set", "rts_threshold_set", "ap_stations_flush",
                                   "ap_privacy_set", "auth_mode_set", "ap_configure",
                                   "link_operstate_set", "tx_queue_params_set", "ap_commit"});
    EXPECT_EQ(order, (std::vector<std::string>{"country_get", "country_set", "query_hw_modes",
                                               "ap_channel_set", "rts_threshold_set",
                                               "ap_stations_flush", "ap_privacy_set",
                                               "auth_mode_set", "ap_configure",
                                               "link_operstate_set", "tx_queue_params_set",
                                               "ap_commit"}));
    // Counted separately, because first_calls folds the repeated queue calls into one.
    EXPECT_EQ(ap.drv.count("tx_queue_params_set"), 4);
    EXPECT_EQ(ap.iface->state, AP_IFACE_ENABLED);
    EXPECT_STREQ(ap.iface->phy, "phy0");
    ASSERT_EQ(ap.drv.countries_set.size(), 1u);
    // The driver is given all three characters, the trailing space included, even though its own
    // report has two.
    EXPECT_EQ(ap.drv.countries_set[0], "DE ");
}

TEST(ApSetup, FailuresRollTheBssBack) {
    // Each change breaks one thing in a fresh harness before set-up runs. The changes capture
    // nothing, which is what lets a lambda become a plain function pointer.
    struct Case {
        const char* name;
        void (*change)(ApHarness& ap);
        bool bss_started = false; // a failure after the BSS set-up leaves the BSS to the teardown
    } cases[] = {
        {"Beacon refused", [](ApHarness& ap) { ap.drv.set_ap_result = -1; }},
        {"commit refused", [](ApHarness& ap) { ap.drv.commit_result = -1; }, true},
        {"channel refused", [](ApHarness& ap) { ap.drv.channel_set_result = -1; }},
        {"RTS threshold refused",
         [](ApHarness& ap) {
             ap.conf->rts_threshold = 100;
             ap.drv.rts_result = -1;
         }},
        {"IAPP configured", [](ApHarness& ap) { ap.bss_conf->ieee802_11f = 1; }},
        {"rates without a basic one",
         [](ApHarness& ap) {
             // The only basic rate, 540, is not among the supported ones, so no basic rate
             // remains. Both lists end in -1.
             static int basic[] = {540, -1};
             static int supported[] = {60, -1};
             // The configuration gets heap copies, since the static arrays must never reach
             // free().
             ap.conf->basic_rates = static_cast<int*>(malloc(sizeof basic));
             memcpy(ap.conf->basic_rates, basic, sizeof basic);
             ap.conf->supported_rates = static_cast<int*>(malloc(sizeof supported));
             memcpy(ap.conf->supported_rates, supported, sizeof supported);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        c.change(ap);
        // Every failure has to end the same way: -1, the disabled state and its event, and no sign
        // of having been enabled.
        EXPECT_EQ(ap.setup(), -1);
        EXPECT_EQ(ap.iface->state, AP_IFACE_DISABLED);
        EXPECT_TRUE(event_seen("AP-DISABLED "));
        EXPECT_FALSE(event_seen("AP-ENABLED "));
        // Only the refused commit comes late enough for the BSS to be marked as started; the other
        // failures must leave the flag clear.
        EXPECT_EQ((ap.bss->flags & AP_BSS_STARTED) != 0, c.bss_started);
    }
}

TEST(ApSetup, ANewCountryWaitsForTheChannelList) {
    // The wait can end in two ways, by the driver's channel list or by the timeout, and both must
    // lead to an enabled radio.
    for (bool update : {false, true}) {
        SCOPED_TRACE(update);
        ApHarness ap;
        ap.conf->ieee80211d = 1;
        memcpy(ap.conf->country, "DE ", 3);
        // Differs from the configured DE, which is what starts the wait.
        ap.drv.country = "US";
        // Waiting is no failure: set-up returns 0 although the radio is not enabled yet.
        ASSERT_EQ(ap.setup(), 0);
        EXPECT_EQ(ap.iface->state, AP_IFACE_COUNTRY_UPDATE);
        // The modes must not be read before the wait ends, as they could still describe the old
        // country's channels.
        EXPECT_EQ(ap.drv.count("query_hw_modes"), 0);
        if (update) {
            apiface_channel_list_updated(ap.iface);
            // The list must also cancel the timer, or set-up would be continued a second time.
            EXPECT_FALSE(eloop_has_timeout(apiface_country_wait_timeout, ap.iface, nullptr));
        } else {
            OsTime after;
            ASSERT_TRUE(fire(apiface_country_wait_timeout, ap.iface, nullptr, &after));
            // The wait was armed for five seconds.
            EXPECT_EQ(after.sec, 5);
        }
        EXPECT_EQ(ap.iface->state, AP_IFACE_ENABLED);
        EXPECT_TRUE(event_seen("AP-ENABLED "));
    }
}

TEST(ApSetup, DisablingTwiceAndEnablingAgain) {
    ApHarness ap;
    // apiface_enable returns -1 without an interface set, because it needs the set's driver_init.
    ap.attach_set();
    ASSERT_EQ(ap.setup(), 0);
    // With a station present, the later count of 0 shows that disabling removed it.
    ap.connect(mac(1));
    // Drops the set-up's events, so the count below covers disabling alone.
    events().clear();
    EXPECT_EQ(apiface_disable(ap.iface), 0);
    EXPECT_EQ(events_starting("AP-DISABLED "), 1);
    EXPECT_EQ(ap.bss->num_sta, 0);
    EXPECT_EQ(ap.iface->state, AP_IFACE_DISABLED);
    EXPECT_EQ(ap.drv.closed, 0); // the handle belongs to the station interface
    events().clear();
    // The first call cleared drv_priv, so this one returns before it sends an event.
    EXPECT_EQ(apiface_disable(ap.iface), -1);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(apiface_enable(ap.iface), 0);
    EXPECT_TRUE(event_seen("AP-ENABLED "));
    EXPECT_EQ(apiface_enable(ap.iface), -1); // already has its driver
}

TEST(ApSetup, ChannelSwitchAndItsCompletion) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    CsaSettings settings{};
    settings.cs_count = 7;
    settings.freq_params.freq = 2412;
    settings.freq_params.bandwidth = 20;
    EXPECT_EQ(apbss_switch_channel(ap.bss, &settings), -1); // the driver cannot switch
    // The same settings can be used again, since the refusal came before anything was written to
    // them.
    ap.iface->drv_flags |= DriverFlag::ApCsa;
    ASSERT_EQ(apbss_switch_channel(ap.bss, &settings), 0);
    ASSERT_EQ(ap.drv.switches.size(), 1u);
    const CsaRecorded& recorded = ap.drv.switches[0];
    // A zero offset would mean that the builder recorded no counter. The bounds also keep the two
    // reads below inside the tail, the second being one byte before the offset.
    ASSERT_GT(recorded.offset_beacon[0], 0);
    ASSERT_LT(recorded.offset_beacon[0], recorded.csa_tail.size());
    // The recorded offset must point at the count itself, here the 7 set above.
    EXPECT_EQ(recorded.csa_tail[recorded.offset_beacon[0]], 7);
    EXPECT_EQ(recorded.csa_tail[recorded.offset_beacon[0] - 1], 1); // the new channel
    EXPECT_TRUE(apiface_csa_in_progress(ap.iface));
    EXPECT_EQ(apbss_switch_channel(ap.bss, &settings), -1); // one at a time

    // Plays the driver's report that the switch is done, which ends the progress state and moves
    // the configuration to channel 1.
    apevent_ch_switch(ap.bss, 2412, 0, 0, 1, 2412, 0);
    EXPECT_TRUE(event_seen("AP-CSA-FINISHED freq=2412 dfs=0"));
    EXPECT_FALSE(apiface_csa_in_progress(ap.iface));
    EXPECT_EQ(ap.conf->channel, 1);
}

TEST(ApSetup, ADriverChannelSwitchReportsOnlyItsOwn) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    // No switch was asked for, so there is nothing to report as finished, yet the configuration
    // still follows the driver: 2462 MHz is channel 11.
    apevent_ch_switch(ap.bss, 2462, 0, 0, 1, 2462, 0);
    EXPECT_FALSE(event_seen("AP-CSA-FINISHED"));
    EXPECT_EQ(ap.conf->channel, 11);
    // With this flag the event is sent even for a switch the access point did not start.
    ap.iface->drv_flags |= DriverFlag::DfsOffload;
    apevent_ch_switch(ap.bss, 2437, 0, 0, 1, 2437, 0);
    EXPECT_TRUE(event_seen("AP-CSA-FINISHED freq=2437 dfs=0"));
}

TEST(ApEvents, RefusedStationsAndLowAcknowledgement) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    Bytes sta = mac(5);
    // Three reports give two events, one of each kind, so one of the codes passes silently.
    apevent_connect_failed(ap.bss, sta.data(), 0);
    apevent_connect_failed(ap.bss, sta.data(), 1);
    apevent_connect_failed(ap.bss, sta.data(), 2);
    EXPECT_EQ(events_starting("AP-REJECTED-MAX-STA 02:11:22:33:44:05"), 1);
    EXPECT_EQ(events_starting("AP-REJECTED-BLOCKED-STA 02:11:22:33:44:05"), 1);
    EXPECT_EQ(events_starting("AP-REJECTED-"), 2);

    // The same report is made twice for a connected station, and only the setting changes in
    // between, so the Disassociation can be put down to it.
    ap.connect(sta);
    apevent_sta_low_ack(ap.bss, sta.data());
    EXPECT_TRUE(ap.drv.disassocs.empty()); // not configured
    ap.bss_conf->disassoc_low_ack = 1;
    apevent_sta_low_ack(ap.bss, sta.data());
    ASSERT_EQ(ap.drv.disassocs.size(), 1u);
    EXPECT_EQ(ap.drv.disassocs[0].reason, AP_REASON_DISASSOC_LOW_ACK);
}

TEST(ApEvents, DriverAssociationRefusedForWpaWithoutElement) {
    // Only the middle case is refused: WPA is on, the station brought no element for it, and WPS
    // is not there to excuse that.
    struct Case {
        const char* name;
        bool wpa;
        int wps_state;
        int result;
        int reason; // the Disassociation's, -1 for none
    } cases[] = {
        {"open network", false, 0, 0, -1},
        {"WPA without element", true, 0, -1, AP_REASON_INVALID_IE},
        {"WPA without element, WPS on", true, 2, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        ASSERT_EQ(ap.setup(), 0);
        // Changed after set-up, so the BSS itself starts the same way in all the cases.
        if (c.wpa) ap.bss_conf->wpa = WpaProto::Rsn;
        ap.bss_conf->wps_state = c.wps_state;
        Bytes sta = mac(1);
        // Carries just the SSID and the rates, so the element WPA asks for is absent in every
        // case.
        Bytes ies = cat({ssid_element("printsrv"), rates_element()});
        EXPECT_EQ(apevent_sta_assoc(ap.bss, sta.data(), ies.data(), ies.size(), 0), c.result);
        if (c.reason < 0) {
            EXPECT_TRUE(ap.drv.disassocs.empty());
            // An accepted station has an entry; a refused one must leave none behind.
            EXPECT_NE(apsta_find(ap.bss, sta.data()), nullptr);
        } else {
            ASSERT_EQ(ap.drv.disassocs.size(), 1u);
            EXPECT_EQ(ap.drv.disassocs[0].reason, c.reason);
            EXPECT_EQ(apsta_find(ap.bss, sta.data()), nullptr);
        }
    }
}

} // namespace

} // namespace ap_iface_test
