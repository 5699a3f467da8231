// The station table: its limit, the authorized events, TKIP countermeasures, the inactivity
// machine, the delayed clean-up, the flag names and the timers freed with a station.
#include "wifi/ap/sta/ap_sta.h"

#include "wifi/ap/testing/ap_harness.h"

#include <gtest/gtest.h>

namespace ap_sta_test {

namespace {

using namespace ap_test;

// Builds the address from its last byte, so mac(1) is the 02:11:22:33:44:01 seen in the expected
// events. The result is passed on unchecked; with the few stations these tests add, the limit of
// 2007 is far off.
ApStation* add(ApHarness& ap, uint8_t last) {
    Bytes addr = mac(last);
    return apsta_add(ap.bss, addr.data());
}

// At the limit a newcomer takes the place of a station that never got as far as associating:
// first of one whose radio never acknowledged an answer to its authentication, the one added
// longest ago; one whose radio did is deauthenticated (reason 2). A table of associated
// stations and stations answered for an association refuses the 2008th.
TEST(ApStations, AFullTableGivesAnUnassociatedPlaceAway) {
    // Each case fills the table with like stations, the third one optionally different. Stations
    // are added in index order, so a taken of 0 means the one added longest ago, and 2 means the
    // odd one out.
    struct Case {
        const char* what;
        uint32_t flags;       // of every station in the table
        uint8_t more_flags;   // of every station in the table
        uint32_t third_flags; // the third station's instead, when not 0
        uint8_t third_more_flags;
        int taken; // index of the station that gives up its place, -1: refused
    } cases[] = {
        {"all associated", STA_AUTH | STA_ASSOC, 0, 0, 0, -1},
        {"all answered for an association", STA_AUTH | STA_ASSOC_REQ_OK, 0, 0, 0, -1},
        {"all only authenticated", STA_AUTH, 0, 0, 0, 0},
        {"one only authenticated", STA_AUTH | STA_ASSOC, 0, STA_AUTH, 0, 2},
        {"all acknowledged but one", STA_AUTH, STA_AUTH_ACKED, STA_AUTH, 0, 2},
        {"all acknowledged", STA_AUTH, STA_AUTH_ACKED, 0, 0, 0},
    };
    // A new harness for each case keeps the recorded deauthentications and the station count from
    // carrying over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApHarness ap;
        // The loop below fills the table to exactly this number; with another default the next add
        // would not be the one that meets the limit.
        ASSERT_EQ(ap.bss_conf->max_num_sta, 2007);
        // The index fills the low three bytes: 2006 is 0x07D6 and ends in 00:07:D6. Indexes 256
        // apart share a last byte and so a bucket, which gives chains of seven or eight stations.
        // The second byte 0x55 keeps these addresses apart from the newcomer's 0x66.
        auto address = [](int i) {
            return Bytes{0x02, 0x55, 0x00, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        };
        for (int i = 0; i < 2007; ++i) {
            Bytes addr = address(i);
            ApStation* sta = apsta_add(ap.bss, addr.data());
            ASSERT_NE(sta, nullptr) << i;
            // A third_flags of 0 means no exception. When it is set, both of the third station's
            // words are replaced, so a third_more_flags of 0 then says that its radio acknowledged
            // nothing.
            bool third = i == 2 && c.third_flags;
            sta->flags |= third ? c.third_flags : c.flags;
            sta->more_flags |= third ? c.third_more_flags : c.more_flags;
        }
        Bytes one_more = {0x02, 0x66, 0, 0, 0, 1};
        ApStation* added = apsta_add(ap.bss, one_more.data());
        // The count is the same either way: a refusal adds nothing, and an exchange frees one
        // station and adds one.
        EXPECT_EQ(ap.bss->num_sta, 2007);
        if (c.taken < 0) {
            EXPECT_EQ(added, nullptr);
            EXPECT_TRUE(ap.drv.deauths.empty());
        } else {
            ASSERT_NE(added, nullptr);
            Bytes gone = address(c.taken);
            EXPECT_EQ(apsta_find(ap.bss, gone.data()), nullptr);
            // A Deauthentication goes to a radio that acknowledged, to no made-up address.
            bool acknowledged = (c.taken == 2 && c.third_flags ? c.third_more_flags
                                                               : c.more_flags) &
                                STA_AUTH_ACKED;
            // Traced for two cases: in "all acknowledged" station 0 goes with STA_AUTH_ACKED set
            // and gets one frame; in "all acknowledged but one" station 2 goes without the bit and
            // gets none.
            ASSERT_EQ(ap.drv.deauths.size(), acknowledged ? 1u : 0u);
            if (acknowledged) {
                EXPECT_EQ(ap.drv.deauths[0].addr, gone);
                EXPECT_EQ(ap.drv.deauths[0].reason, AP_REASON_PREV_AUTH_NOT_VALID);
            }
        }
        // A known station is still found rather than added.
        Bytes known = address(5);
        // Index 5 is not given up in any case (0 and 2 are), so it must be found even while the
        // table is full, without costing another station its place.
        EXPECT_NE(apsta_add(ap.bss, known.data()), nullptr);
        EXPECT_EQ(ap.bss->num_sta, 2007);
    }
}

// A station that authenticates and does not associate keeps its place for
// AP_UNASSOC_STA_LIFETIME only, then is deauthenticated (reason 2) and freed; one that
// associates meanwhile is watched with the inactivity limit again.
TEST(ApStations, AnAuthenticatedStationThatDoesNotAssociateLeavesSoon) {
    for (bool associates : {false, true}) {
        SCOPED_TRACE(associates ? "associates" : "only authenticates");
        ApHarness ap;
        // The frame takes the receive path, so the access point itself adds the station and
        // chooses its timer, unlike the tests that call apsta_add and set flags by hand.
        ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1));
        Bytes addr = mac(1);
        ApStation* sta = apsta_find(ap.bss, addr.data());
        ASSERT_NE(sta, nullptr);
        if (associates) {
            ap.rx(assoc_frame(mac(1), cat({ssid_element("printsrv"), rates_element()})));
            ASSERT_TRUE(sta->flags & STA_ASSOC_REQ_OK);
            OsTime next;
            // Taking the timeout removes it and yields the time it had left. No time has passed
            // since the association answer, so what is left equals the whole inactivity limit.
            ASSERT_EQ(eloop_take_timeout(apsta_inactivity_timer, ap.bss, sta, &next), 1);
            EXPECT_EQ(next.sec, ap.bss_conf->ap_max_inactivity);
            EXPECT_EQ(ap.bss->num_sta, 1);
            continue;
        }
        OsTime after;
        // One expiry has to both send the Deauthentication and free the station. In the inactivity
        // handler that is the STA_DEAUTH step; STA_REMOVE would free without a frame, and
        // STA_NULLFUNC would send a Disassociation first.
        ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta, &after));
        EXPECT_EQ(after.sec, int64_t(AP_UNASSOC_STA_LIFETIME));
        ASSERT_EQ(ap.drv.deauths.size(), 1u);
        EXPECT_EQ(ap.drv.deauths[0].addr, addr);
        EXPECT_EQ(ap.drv.deauths[0].reason, AP_REASON_PREV_AUTH_NOT_VALID);
        EXPECT_EQ(ap.bss->num_sta, 0);
    }
}

TEST(ApStations, AnotherBssOfTheRadioLetsTheStationGo) {
    ApHarness ap;
    // The second BSS is built by hand and belongs to this test: its configuration is allocated
    // here and released at the end, after the BSS that uses it.
    ApBssConfig* second_conf = static_cast<ApBssConfig*>(calloc(1, sizeof(ApBssConfig)));
    apbssconf_defaults(second_conf);
    ApBss* second = apbss_new(ap.iface, ap.conf, second_conf);
    // Both BSSes share one driver record, so a frame sent for the second shows up in the same
    // deauths list.
    second->drv_priv = &ap.drv;
    ap.iface->bss = static_cast<ApBss**>(realloc(ap.iface->bss, 2 * sizeof(ApBss*)));
    ap.iface->bss[1] = second;
    ap.iface->num_bss = 2;
    Bytes sta = mac(1);
    ApStation* there = apsta_add(second, sta.data());
    there->flags |= STA_AUTH | STA_ASSOC;
    // The add is made on the first BSS, but its effect is looked for on the second. The old entry
    // is read again below, so it must be let go without being freed at once.
    ASSERT_NE(apsta_add(ap.bss, sta.data()), nullptr);
    ASSERT_EQ(ap.drv.deauths.size(), 1u);
    EXPECT_EQ(ap.drv.deauths[0].addr, sta);
    EXPECT_EQ(ap.drv.deauths[0].reason, AP_REASON_PREV_AUTH_NOT_VALID);
    EXPECT_FALSE(there->flags & STA_ASSOC);
    // The order matters: the stations go while their BSS still exists, which also cancels timers
    // keyed by it. The interface's count then drops back to 1, so that code walking its BSSes no
    // longer reaches the second one when it is freed.
    apsta_free_all(second);
    ap.iface->num_bss = 1;
    free(second);
    apbssconf_free(second_conf);
}

TEST(ApStations, AuthorizedTwiceGivesOneEvent) {
    ApHarness ap;
    int hook_calls = 0;
    // The hook is a plain function pointer and can capture nothing, so the counter reaches it
    // through the context pointer.
    ap.bss->sta_authorized_cb = [](void* ctx, const uint8_t*, int, const uint8_t*) {
        ++*static_cast<int*>(ctx);
    };
    ap.bss->sta_authorized_cb_ctx = &hook_calls;
    ApStation* sta = add(ap, 1);
    apsta_set_authorized(ap.bss, sta, 1);
    apsta_set_authorized(ap.bss, sta, 1);
    EXPECT_EQ(events_starting("AP-STA-CONNECTED 02:11:22:33:44:01"), 1);
    apsta_set_authorized(ap.bss, sta, 0);
    apsta_set_authorized(ap.bss, sta, 0);
    EXPECT_EQ(events_starting("AP-STA-DISCONNECTED 02:11:22:33:44:01"), 1);
    // Four calls but two changes, 0 to 1 and 1 to 0, so the hook runs twice. A repeated value must
    // reach neither the hook nor the control events.
    EXPECT_EQ(hook_calls, 2);
}

// The 60 second window includes its end. The cases at 60.000000 and 60.000001 differ by a
// microsecond, so comparing whole seconds alone would treat them alike and fail one of them.
TEST(ApStations, MicFailuresWithinSixtySecondsStartCountermeasures) {
    struct Case {
        int64_t sec;
        int64_t usec;
        bool started;
    } cases[] = {
        {60, 0, true},  // exactly 60.000000 s
        {60, 1, false}, // 60.000001 s
        {0, 500000, true},
        {3600, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sec << "." << c.usec);
        ApHarness ap;
        ApStation* a = add(ap, 1);
        a->flags |= STA_AUTH | STA_ASSOC;
        // The second station reports no failure and has no flags set, yet it must leave too:
        // countermeasures clear the whole BSS, hence two deauthentications below.
        add(ap, 2);
        Bytes addr = mac(1);
        // A first failure has no earlier one to be paired with, so it returns 0; the result of the
        // second depends on the time between them.
        EXPECT_EQ(aptkip_mic_failure(ap.bss, addr.data(), 1), 0);
        advance(c.sec, c.usec);
        EXPECT_EQ(aptkip_mic_failure(ap.bss, addr.data(), 1), c.started ? 1 : 0);
        if (!c.started) {
            EXPECT_EQ(ap.bss->num_sta, 2);
            continue;
        }
        EXPECT_EQ(ap.bss->num_sta, 0);
        ASSERT_EQ(ap.drv.deauths.size(), 2u);
        for (const StationOp& deauth : ap.drv.deauths)
            EXPECT_EQ(deauth.reason, AP_REASON_MICHAEL_MIC_FAILURE);
        EXPECT_EQ(ap.drv.countermeasures, 1);
        OsTime after;
        // The stop timer belongs to the BSS and not to a station, so its second key is nullptr. It
        // must have been armed for 60 s, and its handler has to clear both the driver's state and
        // the BSS flag.
        ASSERT_TRUE(fire(aptkip_countermeasures_stop, ap.bss, nullptr, &after));
        EXPECT_EQ(after.sec, 60);
        EXPECT_EQ(ap.drv.countermeasures, 0);
        EXPECT_EQ(ap.bss->tkip_countermeasures, 0);
    }
}

TEST(ApStations, CountermeasuresRefuseAuthentication) {
    ApHarness ap;
    // Setting the flag directly gives the refusing state without two MIC failures, and without a
    // stop timer.
    ap.bss->tkip_countermeasures = 1;
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1));
    std::vector<SentFrame> replies = ap.drv.frames_of(WLAN_FC_STYPE_AUTH);
    ASSERT_EQ(replies.size(), 1u);
    // The status code follows the 24-byte management header, the 2-byte algorithm and the 2-byte
    // transaction number, so it starts at 28. It is little-endian, and this compares its low byte.
    EXPECT_EQ(replies[0].data[28], WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION);
}

// Sets the flags by hand in place of the frame exchange. The inactivity timer that the following
// tests fire is the one apsta_add armed.
ApStation* associated(ApHarness& ap, uint8_t last) {
    ApStation* sta = add(ap, last);
    sta->flags |= STA_AUTH | STA_ASSOC;
    return sta;
}

// A driver answer of -2 leaves nobody to poll, so the first expiry goes straight to
// disassociation. The second, 1 s later, deauthenticates and frees the station.
TEST(ApStations, LostDriverEntryDisassociatesThenDeauthenticates) {
    ApHarness ap;
    ap.drv.default_inactive = -2;
    ApStation* sta = associated(ap, 1);
    ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta));
    EXPECT_TRUE(ap.drv.polls.empty());
    ASSERT_EQ(ap.drv.disassocs.size(), 1u);
    EXPECT_EQ(ap.drv.disassocs[0].reason, AP_REASON_DISASSOC_DUE_TO_INACTIVITY);
    EXPECT_TRUE(ap.drv.deauths.empty());
    OsTime after;
    ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta, &after));
    EXPECT_EQ(after.sec, 1);
    EXPECT_EQ(after.usec, 0);
    ASSERT_EQ(ap.drv.deauths.size(), 1u);
    EXPECT_EQ(ap.drv.deauths[0].reason, AP_REASON_PREV_AUTH_NOT_VALID);
    EXPECT_EQ(ap.bss->num_sta, 0);
}

TEST(ApStations, InactiveStationIsPolledAndLeavesWithoutAnAnswer) {
    ApHarness ap;
    ap.drv.default_inactive = 400; // above the limit of 300 s
    ApStation* sta = associated(ap, 1);
    ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta));
    ASSERT_EQ(ap.drv.polls.size(), 1u);
    // This bit stands for the unanswered poll. As nothing clears it here, the next expiry takes
    // the silence as absence and disassociates.
    EXPECT_TRUE(sta->flags & STA_PENDING_POLL);
    OsTime after;
    ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta, &after));
    EXPECT_EQ(after.sec, 3);
    ASSERT_EQ(ap.drv.disassocs.size(), 1u);
    EXPECT_EQ(ap.drv.disassocs[0].reason, AP_REASON_DISASSOC_DUE_TO_INACTIVITY);
    EXPECT_FALSE(sta->flags & STA_ASSOC);
    // The station is still in the table after its disassociation; the next expiry is what
    // deauthenticates and frees it.
    EXPECT_EQ(sta->timeout_next, STA_DEAUTH);
    EXPECT_TRUE(log_seen("MLME-DISASSOCIATE.indication(02:11:22:33:44:01, 4)"));
}

// The ranges come from a random spread of 0 to 19 s. With the limit of 300 s, activity 100 s ago
// gives 300 - 100 + 0..19, so 200 to 219; no query gives 300 to 319; an acknowledged poll waits
// exactly the limit.
TEST(ApStations, AnsweredPollAndActiveStationWaitAgain) {
    struct Case {
        const char* name;
        int inactive;
        bool acked;
        int64_t min_wait;
        int64_t max_wait;
    } cases[] = {
        {"active 100 s ago", 100, false, 200, 219},
        {"no inactivity query", -1, false, 300, 319},
        {"poll acknowledged", 400, true, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        ap.drv.default_inactive = c.inactive;
        ApStation* sta = associated(ap, 1);
        if (c.acked) {
            ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta)); // the poll
            Bytes addr = mac(1);
            // Stands in for the acknowledgement of the poll. The driver still reports 400 s of
            // inactivity at the next expiry, so the cleared pending bit alone saves the station.
            apmgmt_poll_ok(ap.bss, addr.data());
            EXPECT_TRUE(event_seen("AP-STA-POLL-OK 02:11:22:33:44:01"));
        }
        OsTime after;
        ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta, &after));
        EXPECT_TRUE(ap.drv.disassocs.empty());
        EXPECT_TRUE(eloop_has_timeout(apsta_inactivity_timer, ap.bss, sta));
        OsTime next;
        ASSERT_EQ(eloop_take_timeout(apsta_inactivity_timer, ap.bss, sta, &next), 1);
        EXPECT_GE(next.sec, c.min_wait);
        EXPECT_LE(next.sec, c.max_wait);
    }
}

TEST(ApStations, CleanupWaitsForTheTransmitStatusWhenTheDriverGivesOne) {
    for (bool tx_status : {false, true}) {
        SCOPED_TRACE(tx_status);
        ApHarness ap;
        if (tx_status) ap.iface->drv_flags |= DriverFlag::DeauthTxStatus;
        ApStation* sta = associated(ap, 1);
        apsta_deauthenticate(ap.bss, sta, 3);
        EXPECT_TRUE(sta->flags & STA_PENDING_DEAUTH_CB);
        OsTime remaining;
        // Taking the timeout is how its wait is read, but that also removes it. It is added again
        // below with the same wait, so that the transmit status has a timer to cancel.
        ASSERT_EQ(eloop_take_timeout(apsta_deauth_cb_timer, ap.bss, sta, &remaining), 1);
        EXPECT_EQ(remaining.sec, tx_status ? 2 : 0);
        eloop_add_timeout(unsigned(remaining.sec), 0, apsta_deauth_cb_timer, ap.bss, sta);
        // The Deauthentication's transmit status runs the clean-up at once.
        Bytes frame = mgmt(WLAN_FC_STYPE_DEAUTH, mac(1), own(), own(), {3, 0});
        apmgmt_tx_status(ap.bss, frame.data(), frame.size(), WLAN_FC_STYPE_DEAUTH, 1);
        EXPECT_FALSE(sta->flags & STA_PENDING_DEAUTH_CB);
        EXPECT_FALSE(eloop_has_timeout(apsta_deauth_cb_timer, ap.bss, sta));
        // One removal shows that the clean-up ran with the transmit status and not a second time
        // from the timer.
        ASSERT_EQ(ap.drv.removed.size(), 1u);
        EXPECT_TRUE(log_seen("MLME-DEAUTHENTICATE.indication(02:11:22:33:44:01, 3)"));
        // The station itself goes when its inactivity timer (REMOVE, 5 s) ends.
        OsTime after;
        ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta, &after));
        EXPECT_EQ(after.sec, 5);
        EXPECT_EQ(ap.bss->num_sta, 0);
    }
}

TEST(ApStations, FreeingCancelsEveryTimerOfTheStation) {
    ApHarness ap;
    ApStation* sta = associated(ap, 1);
    apsta_session_timeout_set(ap.bss, sta, 100);
    apsta_disassociate(ap.bss, sta, 8);
    // Armed by hand, so that a warning timer exists for the free to cancel. The session timer, the
    // inactivity timer and the disassociation clean-up come from the calls above.
    eloop_add_timeout(50, 0, apsta_session_warning_timer, ap.bss, sta);
    ApStation* other = associated(ap, 2);
    void* key = sta; // compared as a key only, never read once freed
    apsta_free(ap.bss, sta);
    for (EloopTimeoutHandler handler :
         {apsta_inactivity_timer, apsta_session_timer, apsta_session_warning_timer,
          apsta_deauth_cb_timer, apsta_disassoc_cb_timer})
        EXPECT_FALSE(eloop_has_timeout(handler, ap.bss, key));
    // Another station's timers stay.
    eloop_add_timeout(1, 0, apsta_inactivity_timer, ap.bss, other);
    EXPECT_TRUE(eloop_has_timeout(apsta_inactivity_timer, ap.bss, other));
}

TEST(ApStations, FlagNamesInTheirOrder) {
    char text[200];
    uint32_t flags = STA_AUTH | STA_ASSOC | STA_AUTHORIZED | STA_WMM | STA_NONERP | STA_WPS2 |
                     STA_HT;
    // The length adds up as 6 + 7 + 12 + 5 + 8 + 6 = 44, without the terminator. STA_HT is set as
    // well but adds no text.
    ASSERT_EQ(apsta_flags_text(flags, text, sizeof text), 44);
    EXPECT_STREQ(text, "[AUTH][ASSOC][AUTHORIZED][WMM][NonERP][WPS2]");
    // "[AUTH][ASSOC]" takes 13 characters and "[AUTHORIZED]" would make 25, too many for 20, so
    // the result is -1 and not a shortened text.
    EXPECT_EQ(apsta_flags_text(flags, text, 20), -1);
    EXPECT_EQ(apsta_flags_text(0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

} // namespace

} // namespace ap_sta_test
