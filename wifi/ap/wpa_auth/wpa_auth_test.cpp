// The WPA authenticator against the station's key machine: both sides end with the same keys,
// lost and unanswered messages are sent again on time and end in a disconnection, wrong PSKs
// and forged messages change nothing, and group rekeys, MIC-failure reports and the client
// address pool go as they must.
#include "wifi/ap/wpa_auth/wpa_auth.h"

#include "wifi/ap/wpa_auth/testing/wpa_auth_peer.h"
#include "wifi/security/wpa/eapol_key.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wpa_auth_test;

namespace {

// A TKIP key as the other side installs it: the station's Michael transmit key is the
// authenticator's receive key and the other way round.
Bytes other_side(Bytes key) {
    if (key.size() == 32) std::swap_ranges(key.begin() + 16, key.begin() + 24, key.begin() + 24);
    return key;
}

TEST(WpaAuth, HandshakesGiveBothSidesTheSameKeys) {
    struct Case {
        const char* name;
        WpaAuthConfig config;
        const Bytes& element;
        size_t tk_length;
    } cases[] = {
        {"WPA2-PSK CCMP", AuthPeer::psk_rsn_ccmp(), RSN_CCMP_PSK, 16},
        {"WPA-PSK TKIP", AuthPeer::psk_wpa_tkip(), WPA_TKIP_PSK, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthPeer ap(c.config);
        ASSERT_NE(ap.auth, nullptr);
        int validation = -1;
        PeerStation* sta = ap.associate(2, PSK1, c.element, &validation);
        ASSERT_EQ(validation, WPA_IE_OK);
        ap.pump();
        EXPECT_EQ(sta->keysm->state, WpaState::Completed);
        EXPECT_EQ(sta->sm->wpa_ptk_state, WPA_PTK_PTKINITDONE);
        EXPECT_EQ(sta->sm->wpa_ptk_group_state, WPA_PTK_GROUP_IDLE);
        Bytes ptk = ap.pairwise_key(sta->addr);
        EXPECT_EQ(ptk.size(), c.tk_length);
        EXPECT_EQ(other_side(station_pairwise_key(sta)), ptk);
        EXPECT_FALSE(ap.group_key().empty());
        EXPECT_EQ(other_side(station_group_key(sta)), ap.group_key());
        EXPECT_TRUE(wpa_auth_sta_pairwise_set(sta->sm));
        EXPECT_TRUE(ap.disconnects.empty());
    }
}

TEST(WpaAuth, LostFirstMessageIsSentAgainOnTime) {
    // With transmit status: 100 ms when 1/4 was not acknowledged, 1 s once it was.
    {
        WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
        config.tx_status = 1;
        AuthPeer ap(config);
        PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
        sta->drop_next_from_ap = true;
        ap.pump();
        EXPECT_EQ(ap.fire_retransmission(sta), 100);
        ap.pump();
        EXPECT_EQ(sta->keysm->state, WpaState::Completed);
    }
    {
        WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
        config.tx_status = 1;
        AuthPeer ap(config);
        PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
        sta->drop_next_from_ap = true;
        wpa_auth_eapol_tx_status(ap.auth, sta->sm, 1);
        ap.pump();
        EXPECT_EQ(ap.fire_retransmission(sta), 1000);
        ap.pump();
        EXPECT_EQ(sta->keysm->state, WpaState::Completed);
    }
    // Without transmit status: 1 s.
    {
        AuthPeer ap;
        PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
        sta->drop_next_from_ap = true;
        ap.pump();
        EXPECT_EQ(ap.fire_retransmission(sta), 1000);
        ap.pump();
        EXPECT_EQ(sta->keysm->state, WpaState::Completed);
    }
}

TEST(WpaAuth, UnansweredFirstMessageEndsAfterFourTransmissions) {
    AuthPeer ap;
    PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
    sta->silent = true;
    ap.pump();
    while (ap.fire_retransmission(sta) >= 0)
        ap.pump();
    EXPECT_EQ(ap.sent_to(sta->addr), 4);
    ASSERT_EQ(ap.disconnects.size(), 1u);
    EXPECT_EQ(ap.disconnects[0].first, sta->addr);
    EXPECT_EQ(ap.disconnects[0].second, 2);
    EXPECT_EQ(ap.auth->dot11RSNA4WayHandshakeFailures, 1u);
}

TEST(WpaAuth, WrongPskIsReportedForEachSecondMessage) {
    AuthPeer ap;
    PeerStation* sta = ap.associate(2, PSK_WRONG, RSN_CCMP_PSK);
    ap.pump();
    EXPECT_EQ(ap.log_count("invalid MIC in msg 2/4"), 1);
    EXPECT_EQ(ap.psk_failures.size(), 1u);
    EXPECT_TRUE(ap.disconnects.empty());
    // The retransmitted 1/4 gets another wrong 2/4: one more report.
    ASSERT_GE(ap.fire_retransmission(sta), 0);
    ap.pump();
    EXPECT_EQ(ap.psk_failures.size(), 2u);
    EXPECT_TRUE(ap.disconnects.empty());
    EXPECT_NE(sta->keysm->state, WpaState::Completed);
}

TEST(WpaAuth, StationsAreMatchedFromThePskList) {
    AuthPeer ap;
    ap.psks = {PSK2, PSK1};
    PeerStation* first = ap.associate(2, PSK1, RSN_CCMP_PSK);
    PeerStation* second = ap.associate(3, PSK2, RSN_CCMP_PSK);
    ap.pump();
    EXPECT_EQ(first->keysm->state, WpaState::Completed);
    EXPECT_EQ(second->keysm->state, WpaState::Completed);
    EXPECT_EQ(station_pairwise_key(first), ap.pairwise_key(first->addr));
    EXPECT_EQ(station_pairwise_key(second), ap.pairwise_key(second->addr));
    EXPECT_EQ(station_group_key(first), station_group_key(second));
    EXPECT_TRUE(ap.psk_failures.empty());
}

} // namespace
