// The WPA authenticator against the station's key machine: both sides end with the same keys,
// lost and unanswered messages are sent again on time and end in a disconnection, wrong PSKs
// and forged messages change nothing, and group rekeys, MIC-failure reports and the client
// address pool go as they must.
#include "wifi/ap/wpa_auth/wpa_auth.h"

#include "wifi/ap/wpa_auth/ap_pmksa.h"
#include "wifi/ap/wpa_auth/testing/wpa_auth_peer.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/security/wpa/eapol_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace wpa_auth_test {

namespace {

// A TKIP key as the other side installs it: the station's Michael transmit key is the
// authenticator's receive key and the other way round.
Bytes other_side(Bytes key) {
    // Bytes 16 to 23 trade places with bytes 24 to 31. Swapping twice restores the key, so it does
    // not matter which side's key is passed. A 16-byte CCMP key has no Michael part and comes back
    // unchanged.
    if (key.size() == 32) std::swap_ranges(key.begin() + 16, key.begin() + 24, key.begin() + 24);
    return key;
}

TEST(WpaAuth, HandshakesGiveBothSidesTheSameKeys) {
    // tk_length counts what is installed: 16 bytes for CCMP, and for TKIP 32, a 16-byte temporal
    // key followed by two 8-byte Michael keys.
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
        // Checked before the comparison, because two empty keys would also be equal.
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
        // fire_retransmission returns the delay the timer had been set to, in milliseconds, so the
        // same call both checks the timing and sends the message again.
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
        // The frame is reported as acknowledged although the station never handles it.
        // wpa_auth_eapol_tx_status then replaces the short timer with one of a full second, which
        // the next check sees.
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
    // A negative result means no retransmission timer is left. The first 1/4 and three repeats
    // make four transmissions; the timeout after the fourth brings the disconnection instead of
    // another frame.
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
    // PSK2 comes first, so the station with PSK1 matches only if the search goes on after a failed
    // candidate. The second station matches at the first one.
    ap.psks = {PSK2, PSK1};
    PeerStation* first = ap.associate(2, PSK1, RSN_CCMP_PSK);
    PeerStation* second = ap.associate(3, PSK2, RSN_CCMP_PSK);
    ap.pump();
    EXPECT_EQ(first->keysm->state, WpaState::Completed);
    EXPECT_EQ(second->keysm->state, WpaState::Completed);
    EXPECT_EQ(station_pairwise_key(first), ap.pairwise_key(first->addr));
    EXPECT_EQ(station_pairwise_key(second), ap.pairwise_key(second->addr));
    // The group key is common to both stations, while each pairwise key is compared with the one
    // installed for that station's own address.
    EXPECT_EQ(station_group_key(first), station_group_key(second));
    EXPECT_TRUE(ap.psk_failures.empty());
}

// The EAPOL-Key body of a frame and its key information.
const uint8_t* body_of(const Bytes& frame) {
    return frame.data() + EAPOL_HEADER_LENGTH;
}
uint16_t key_info_of(const Bytes& frame) {
    return get_be16(body_of(frame) + EapolKeyLayout::KEY_INFO);
}
Bytes key_data_of(const Bytes& frame) {
    // The length is read from the frame and not derived from its size. Nothing is checked against
    // the end of the buffer, so the caller must pass a complete EAPOL-Key frame.
    EapolKeyLayout layout;
    size_t length = get_be16(body_of(frame) + layout.key_data_length());
    const uint8_t* start = body_of(frame) + layout.key_data();
    return Bytes(start, start + length);
}

// The station's message 2/4 with more key data, signed again with the PTK of its nonces.
Bytes with_key_data(const Bytes& two_of_four, const Bytes& one_of_four, const Bytes& spa_addr,
                    const Bytes& pmk, const Bytes& extra) {
    EapolKeyLayout layout;
    Bytes frame = two_of_four;
    frame.insert(frame.end(), extra.begin(), extra.end());
    // Taken after the insert, which may move the vector's storage and would leave an earlier
    // pointer dangling.
    uint8_t* body = frame.data() + EAPOL_HEADER_LENGTH;
    // Two lengths have to grow with the data: the one in the EAPOL header, which does not count
    // the header itself, and the key data length in the body. Seven extra bytes raise both by 7.
    put_be16(frame.data() + 2, uint16_t(frame.size() - EAPOL_HEADER_LENGTH));
    put_be16(body + layout.key_data_length(),
             uint16_t(get_be16(body + layout.key_data_length()) + extra.size()));
    PtkKeys ptk{};
    // The authenticator's nonce comes from 1/4 and the station's from the 2/4 being changed. With
    // the station's PMK this gives the same PTK as its own, so the new MIC verifies; with another
    // PMK it does not.
    rsn_derive_ptk(pmk.data(), pmk.size(), "Pairwise key expansion", AA.data(), spa_addr.data(),
                   body_of(one_of_four) + EapolKeyLayout::NONCE, body + EapolKeyLayout::NONCE,
                   &ptk, WpaKeyMgmt::Psk, WpaCipher::Ccmp);
    // The MIC covers the whole frame with its own field set to zero, so it is computed last, when
    // data and lengths are final.
    memset(body + EapolKeyLayout::MIC, 0, 16);
    rsn_eapol_key_mic(ptk.kck, ptk.kck_length, WpaKeyMgmt::Psk, 2, frame.data(), frame.size(),
                      body + EapolKeyLayout::MIC);
    return frame;
}

TEST(WpaAuth, SnonceUpdateAfterThirdMessage) {
    AuthPeer ap;
    PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
    // The silent station lets the first 1/4 time out, which gives the test two 1/4 frames, sent[0]
    // and sent[1], to answer by hand.
    sta->silent = true;
    ap.pump();
    ASSERT_EQ(ap.fire_retransmission(sta), 1000);
    ASSERT_EQ(ap.sent.size(), 2u);
    // The station answers the first 1/4; a restarted station answers the second one with
    // another SNonce after 3/4 has left.
    sta->keysm->receive(ap.sent[0].frame);
    Bytes first_answer = sta->keysm->sent.back().frame;
    wifi_test::HarnessConfig config;
    config.pmk = PSK1;
    config.own_addr = sta->addr;
    config.bssid = AA;
    // Same address and PMK as the station but a separate key machine, so it answers with its own
    // SNonce.
    wifi_test::KeysmHarness restarted(config);
    restarted.receive(ap.sent[1].frame);
    Bytes second_answer = restarted.sent.back().frame;
    // The first answer is delivered by hand below. Marking the station's frames as taken keeps
    // pump from delivering it a second time.
    sta->station_frames_taken = sta->keysm->sent.size();
    wpa_auth_rx_eapol_key(ap.auth, sta->sm, first_answer.data(), first_answer.size());
    ap.pump();
    ASSERT_EQ(ap.sent.size(), 3u); // 3/4 under the first SNonce
    wpa_auth_rx_eapol_key(ap.auth, sta->sm, second_answer.data(), second_answer.size());
    ap.pump();
    ASSERT_EQ(ap.sent.size(), 4u); // 3/4 again, under the new SNonce
    EXPECT_EQ(ap.log_count("Process SNonce update"), 1);
    // sent[2] is the 3/4 made for the first SNonce, which this machine never used; only sent[3]
    // matches its PTK, so only that one can be answered with a valid 4/4.
    restarted.receive(ap.sent[3].frame);
    Bytes four_of_four = restarted.sent.back().frame;
    wpa_auth_rx_eapol_key(ap.auth, sta->sm, four_of_four.data(), four_of_four.size());
    ap.pump();
    EXPECT_EQ(restarted.state, WpaState::Completed);
    EXPECT_EQ(sta->sm->wpa_ptk_state, WPA_PTK_PTKINITDONE);
    Bytes restarted_ptk;
    // Group keys are installed too, so the address picks out the pairwise key. If there are
    // several installs for AA, the last one counts.
    for (const auto& install : restarted.installs)
        if (install.address == AA) restarted_ptk = install.key;
    EXPECT_EQ(restarted_ptk, ap.pairwise_key(sta->addr));
}

TEST(WpaAuth, MichaelMicFailureReports) {
    // CCMP: the report only asks for a new 4-way handshake.
    {
        AuthPeer ap;
        PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
        ap.pump();
        // The count is taken after the first handshake, so any growth comes from the key request
        // alone.
        size_t before = ap.sent.size();
        wpa_keysm_send_key_request(sta->keysm->sm, 1, 1);
        ap.pump();
        EXPECT_EQ(ap.mic_failure_reports, 0);
        EXPECT_EQ(ap.log_count("ignore Michael MIC failure report"), 1);
        EXPECT_GT(ap.sent.size(), before); // a new 1/4
        EXPECT_EQ(sta->keysm->state, WpaState::Completed);
    }
    // TKIP: each report reaches the BSS, which starts countermeasures at the second one.
    {
        AuthPeer ap(AuthPeer::psk_wpa_tkip());
        PeerStation* sta = ap.associate(2, PSK1, WPA_TKIP_PSK);
        ap.pump();
        wpa_keysm_send_key_request(sta->keysm->sm, 1, 1);
        // The first report is fully handled, with the handshake it brings, before the second one
        // is sent; the two must be counted separately, at the BSS and in the station's own
        // counter.
        ap.pump();
        wpa_keysm_send_key_request(sta->keysm->sm, 1, 1);
        ap.pump();
        EXPECT_EQ(ap.mic_failure_reports, 2);
        EXPECT_EQ(sta->sm->dot11RSNAStatsTKIPRemoteMICFailures, 2u);
    }
}

TEST(WpaAuth, GroupRekeyWithAStationStillInTheFourWayHandshake) {
    AuthPeer ap;
    PeerStation* done = ap.associate(2, PSK1, RSN_CCMP_PSK);
    ap.pump();
    Bytes old_gtk = ap.group_key();
    PeerStation* late = ap.associate(3, PSK1, RSN_CCMP_PSK);
    // Keeps this station waiting in the 4-way handshake while the group key changes.
    late->silent = true;
    ap.pump();
    // Calls the timer's callback directly, with the same two contexts as its timer.
    wpa_rekey_gtk(ap.auth, nullptr);
    ap.pump();
    EXPECT_NE(ap.group_key(), old_gtk);
    // The finished station already has the new key while the other is still silent, so the rekey
    // does not wait for a station without a completed handshake.
    EXPECT_EQ(station_group_key(done), ap.group_key());
    // The late station finishes and gets the new group key in 3/4.
    late->silent = false;
    // Sends 1/4 again, now that the station answers. Its 3/4 is built after the rekey and so has
    // to carry the new key, not the one current when it associated.
    ASSERT_GE(ap.fire_retransmission(late), 0);
    ap.pump();
    EXPECT_EQ(late->keysm->state, WpaState::Completed);
    EXPECT_EQ(station_group_key(late), ap.group_key());
    EXPECT_EQ(done->sm->wpa_ptk_group_state, WPA_PTK_GROUP_IDLE);
}

TEST(WpaAuth, GroupKeyRekeyTimer) {
    WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
    config.wpa_group_rekey = 600;
    AuthPeer ap(config);
    PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
    ap.pump();
    const Bytes first_gtk = ap.group_key();
    for (int round = 0; round < 2; ++round) {
        OsTime after{};
        // Takes the timer out of the event loop and yields its delay, so the callback has to be
        // called by hand below. The second round finds a timer only because the first callback set
        // a new one.
        ASSERT_TRUE(eloop_take_timeout(wpa_rekey_gtk, ap.auth, nullptr, &after));
        EXPECT_EQ(after.sec, 600);
        // Moves the clock by the full interval, 600 s as 600000 ms, before the callback runs, as a
        // real expiry would.
        advance_ms(600 * 1000);
        wpa_rekey_gtk(ap.auth, nullptr);
        ap.pump();
        EXPECT_EQ(station_group_key(sta), ap.group_key());
    }
    EXPECT_NE(ap.group_key(), first_gtk);
    EXPECT_EQ(sta->sm->wpa_ptk_group_state, WPA_PTK_GROUP_IDLE);
}

TEST(WpaAuth, ForgedSecondMessageChangesNothing) {
    WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
    const uint8_t start[4] = {192, 168, 49, 10}, end[4] = {192, 168, 49, 11};
    memcpy(config.ip_addr_start, start, 4);
    memcpy(config.ip_addr_end, end, 4);
    AuthPeer ap(config);
    PeerStation* sta = ap.associate(2, PSK1, RSN_CCMP_PSK);
    sta->silent = true;
    ap.pump();
    // Message 1/4 goes in the clear: a forger answers it with its own element, an address
    // request and a MIC it cannot make.
    wifi_test::HarnessConfig forger_config;
    // The forger names TKIP where the station associated with CCMP. Acting on that mismatch before
    // the MIC is verified would disconnect the real station.
    forger_config.pairwise = WpaCipher::Tkip;
    forger_config.pmk = PSK_WRONG;
    forger_config.own_addr = sta->addr;
    forger_config.bssid = AA;
    wifi_test::KeysmHarness forger(forger_config);
    forger.receive(ap.sent[0].frame);
    // The frame is signed with a PTK derived from the wrong PSK, so it is well formed in every
    // length and fails only at the MIC.
    Bytes forged = with_key_data(forger.sent.back().frame, ap.sent[0].frame, sta->addr,
                                 PSK_WRONG, wifi_test::hex("dd05506f9a0401"));
    wpa_auth_rx_eapol_key(ap.auth, sta->sm, forged.data(), forged.size());
    ap.pump();
    EXPECT_TRUE(ap.disconnects.empty());
    uint8_t address[4];
    // -1 means that no address was set aside: the request inside the forged frame was not acted
    // on.
    EXPECT_EQ(wpa_auth_sta_p2p_ip(sta->sm, address), -1);
    // The real station still completes.
    sta->silent = false;
    // The handshake is still at 1/4 with its timer running, so the real station can answer the
    // repeat as if nothing had come in between.
    ASSERT_GE(ap.fire_retransmission(sta), 0);
    ap.pump();
    EXPECT_EQ(sta->keysm->state, WpaState::Completed);
    EXPECT_TRUE(ap.disconnects.empty());
}

TEST(WpaAuth, ClientAddressPool) {
    WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
    const uint8_t start[4] = {192, 168, 49, 10}, end[4] = {192, 168, 49, 11};
    const uint8_t mask[4] = {255, 255, 255, 0}, go[4] = {192, 168, 49, 1};
    memcpy(config.ip_addr_start, start, 4);
    memcpy(config.ip_addr_end, end, 4);
    memcpy(config.ip_addr_mask, mask, 4);
    memcpy(config.ip_addr_go, go, 4);
    AuthPeer ap(config);
    // Each station asks for an address in its 2/4.
    auto join = [&](uint8_t last) {
        PeerStation* sta = ap.associate(last, PSK1, RSN_CCMP_PSK);
        // The index of the 1/4 that associate has just sent. It is kept by value because ap.sent
        // goes on growing, and the frame itself is looked up again when needed.
        size_t first_frame = ap.sent.size() - 1;
        sta->rewrite = [&ap, sta, first_frame](const Bytes& frame) {
            // Only 2/4 has both a MIC and key data here. The 4/4 has a MIC but no key data and
            // passes unchanged.
            if (!(key_info_of(frame) & KEY_INFO_MIC) || key_data_of(frame).empty()) return frame;
            return with_key_data(frame, ap.sent[first_frame].frame, sta->addr, PSK1,
                                 wifi_test::hex("dd05506f9a0401"));
        };
        ap.pump();
        EXPECT_EQ(sta->keysm->state, WpaState::Completed);
        return sta;
    };
    auto allocation = [](PeerStation* sta) {
        uint8_t out[12] = {};
        return wpa_keysm_get_p2p_ip_alloc(sta->keysm->sm, out) == 0 ? Bytes(out, out + 12)
                                                                     : Bytes();
    };
    PeerStation* first = join(2);
    EXPECT_EQ(allocation(first), wifi_test::hex("c0a8310affffff00c0a83101"));
    PeerStation* second = join(3);
    EXPECT_EQ(allocation(second), wifi_test::hex("c0a8310bffffff00c0a83101"));
    PeerStation* third = join(4);
    // An empty pool does not fail the connection: join has already checked that the handshake
    // completed, and only the address is absent.
    EXPECT_TRUE(allocation(third).empty()); // past the pool's last address
    // Releasing the first station returns .10 to the pool, so the next one gets that address again
    // although .11 is still in use.
    ap.leave(first);
    PeerStation* fourth = join(5);
    EXPECT_EQ(allocation(fourth), wifi_test::hex("c0a8310affffff00c0a83101"));
}

TEST(WpaAuth, WpaOnlyStationOfAMixedBssGetsTheWpaElement) {
    WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
    config.wpa = WpaProtoSet(WpaProto::Wpa) | WpaProto::Rsn;
    config.wpa_pairwise = WpaCipherSet(WpaCipher::Tkip);
    config.rsn_pairwise = WpaCipherSet(WpaCipher::Ccmp) | WpaCipher::Tkip;
    config.wpa_group = WpaCipher::Tkip;
    AuthPeer ap(config);
    size_t length = 0;
    const uint8_t* own = wpa_auth_get_own_ie(ap.auth, &length);
    ASSERT_NE(own, nullptr);
    // Both elements stand one after the other: the RSN one takes 2 + 0x18 = 26 bytes, the WPA one
    // 2 + 0x16 = 24.
    EXPECT_EQ(Bytes(own, own + length),
              wifi_test::hex("30180100000fac020200000fac04000fac020100000fac020000"
                             "dd160050f20101000050f20201000050f20201000050f202"));
    PeerStation* sta = ap.associate(2, PSK1, WPA_TKIP_PSK);
    ap.pump();
    EXPECT_EQ(sta->keysm->state, WpaState::Completed);
    Bytes three_of_four;
    // The install bit tells 3/4 from the other messages of this WPA handshake.
    for (const SentEapol& frame : ap.sent)
        if ((key_info_of(frame.frame) & KEY_INFO_INSTALL)) three_of_four = frame.frame;
    ASSERT_FALSE(three_of_four.empty());
    // Only the WPA half of the authenticator's elements is expected. It equals the station's own
    // element because both name TKIP and PSK.
    EXPECT_EQ(key_data_of(three_of_four), WPA_TKIP_PSK); // WPA's 3/4 carries it in the clear
}

TEST(WpaAuth, StationElementValidation) {
    WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
    AuthPeer ap(config);
    struct Case {
        const char* name;
        Bytes element;
        int result;
    } cases[] = {
        {"accepted", RSN_CCMP_PSK, WPA_IE_OK},
        {"empty", {}, WPA_INVALID_IE},
        {"group TKIP", wifi_test::hex("30140100000fac020100000fac040100000fac020000"),
         WPA_INVALID_GROUP},
        {"pairwise TKIP", wifi_test::hex("30140100000fac040100000fac020100000fac020000"),
         WPA_INVALID_PAIRWISE},
        {"802.1X only", wifi_test::hex("30140100000fac040100000fac040100000fac010000"),
         WPA_INVALID_AKMP},
        {"WPA on an RSN BSS", WPA_TKIP_PSK, WPA_INVALID_PROTO},
        {"cut in the pairwise list", wifi_test::hex("30070100000fac0401"), WPA_INVALID_IE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh station, so nothing stored by one validation reaches the next.
        // Its machine is never started, and deinit has to cope with that as well.
        WpaAuthStation* sm = wpa_auth_sta_init(ap.auth, spa(9).data(), nullptr);
        ASSERT_NE(sm, nullptr);
        EXPECT_EQ(wpa_auth_validate_sta_ie(ap.auth, sm, c.element.empty() ? nullptr : c.element.data(),
                                           c.element.size()),
                  c.result);
        wpa_auth_sta_deinit(sm);
    }
}

// An RSN element with PMKIDs.
Bytes rsn_with_pmkids(const std::vector<Bytes>& pmkids) {
    Bytes element = wifi_test::hex("30000100000fac040100000fac040100000fac010000");
    element.push_back(uint8_t(pmkids.size()));
    element.push_back(0);
    for (const Bytes& pmkid : pmkids)
        element.insert(element.end(), pmkid.begin(), pmkid.end());
    // The length octet leaves out the first two bytes. With one PMKID the element has 22 + 2 + 16
    // = 40 bytes and the octet is 38. It is a single byte, so at most 14 PMKIDs fit (22 + 14 * 16
    // = 246).
    element[1] = uint8_t(element.size() - 2);
    return element;
}

TEST(WpaAuth, PmksaCacheSelectsEvictsAndCopies) {
    const Bytes other_bssid = wifi_test::hex("020000000055");
    WpaAuthConfig config = AuthPeer::psk_rsn_ccmp();
    config.wpa_key_mgmt = WpaKeyMgmt::Ieee8021x;
    config.okc = 1;
    AuthPeer ap(config);
    // A second BSS of the same access point.
    WpaAuthCallbacks cb{};
    WpaAuthenticator* other = wpa_auth_create(other_bssid.data(), &config, &cb);
    ASSERT_NE(other, nullptr);
    // Listed beside the first authenticator for the OKC case below, and taken out again at the end
    // of the test.
    ap.auths.push_back(other);
    const Bytes pmk(32, 0x5a);
    const Bytes station = spa(2);
    // No PMKID is passed in, so the one to offer is read back from the returned entry.
    ApPmksaEntry* cached = ap_pmksa_add(ap.auth->pmksa, pmk.data(), pmk.size(), nullptr, nullptr,
                                        0, AA.data(), station.data(), 0, nullptr,
                                        WpaKeyMgmt::Ieee8021x);
    ASSERT_NE(cached, nullptr);
    // Two PMKIDs, the second cached: that entry becomes the station's.
    {
        WpaAuthStation* sm = wpa_auth_sta_init(ap.auth, station.data(), nullptr);
        // The first PMKID is unknown to the cache, so the match depends on the search going past
        // it.
        Bytes element = rsn_with_pmkids({Bytes(16, 0x77), Bytes(cached->pmkid, cached->pmkid + 16)});
        EXPECT_EQ(wpa_auth_validate_sta_ie(ap.auth, sm, element.data(), element.size()), WPA_IE_OK);
        EXPECT_EQ(wpa_auth_sta_pmksa(sm), cached);
        wpa_auth_sta_deinit(sm);
    }
    // OKC: a PMK cached at the other BSS is taken here under this BSS's PMKID.
    {
        ASSERT_NE(ap_pmksa_add(other->pmksa, pmk.data(), pmk.size(), nullptr, nullptr, 0,
                               other_bssid.data(), spa(3).data(), 0, nullptr,
                               WpaKeyMgmt::Ieee8021x),
                  nullptr);
        uint8_t pmkid[16];
        // A PMKID depends on the BSSID, so the one computed for AA differs from the one cached at
        // the other BSS. A plain comparison cannot find the entry; it has to be recomputed from
        // the cached PMK.
        ASSERT_EQ(rsn_compute_pmkid(pmk.data(), pmk.size(), AA.data(), spa(3).data(), pmkid), 0);
        WpaAuthStation* sm = wpa_auth_sta_init(ap.auth, spa(3).data(), nullptr);
        Bytes element = rsn_with_pmkids({Bytes(pmkid, pmkid + 16)});
        EXPECT_EQ(wpa_auth_validate_sta_ie(ap.auth, sm, element.data(), element.size()), WPA_IE_OK);
        ApPmksaEntry* copy = wpa_auth_sta_pmksa(sm);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->opportunistic, 1);
        EXPECT_EQ(Bytes(copy->pmkid, copy->pmkid + 16), Bytes(pmkid, pmkid + 16));
        EXPECT_EQ(Bytes(copy->pmk, copy->pmk + copy->pmk_len), pmk);
        EXPECT_EQ(ap.log_count("OKC match for PMKID"), 1);
        wpa_auth_sta_deinit(sm);
    }
    // The 1025th station evicts the entry that expires first.
    ap_pmksa_flush(ap.auth->pmksa);
    for (int i = 0; i < AP_PMKSA_MAX_ENTRIES; ++i) {
        // The index is spread over the last two bytes to keep the addresses distinct: 7 ends in 00
        // 07, 300 in 01 2c.
        Bytes addr = {0x02, 0x10, 0x00, 0x00, uint8_t(i >> 8), uint8_t(i)};
        // Station 7 expires first; the others later.
        int timeout = i == 7 ? 100 : 1000 + i;
        ASSERT_NE(ap_pmksa_add(ap.auth->pmksa, pmk.data(), pmk.size(), nullptr, nullptr, 0,
                               AA.data(), addr.data(), timeout, nullptr, WpaKeyMgmt::Ieee8021x),
                  nullptr);
    }
    Bytes newcomer = {0x02, 0x20, 0x00, 0x00, 0x00, 0x01};
    ASSERT_NE(ap_pmksa_add(ap.auth->pmksa, pmk.data(), pmk.size(), nullptr, nullptr, 0, AA.data(),
                           newcomer.data(), 0, nullptr, WpaKeyMgmt::Ieee8021x),
              nullptr);
    // The count stays at the limit, so exactly one entry made room for the newcomer.
    EXPECT_EQ(ap_pmksa_count(ap.auth->pmksa), AP_PMKSA_MAX_ENTRIES);
    Bytes evicted = {0x02, 0x10, 0x00, 0x00, 0x00, 7};
    EXPECT_EQ(ap_pmksa_find(ap.auth->pmksa, evicted.data(), nullptr), nullptr);
    EXPECT_NE(ap_pmksa_find(ap.auth->pmksa, newcomer.data(), nullptr), nullptr);
    // Destroyed here, so its pointer must also leave ap.auths before ap itself is torn down.
    wpa_auth_destroy(other);
    ap.auths.pop_back();
}

TEST(WpaAuth, PmksaText) {
    AuthPeer ap;
    const Bytes pmk(32, 0x5a);
    // The PMKID is given explicitly, which makes the expected line independent of how one is
    // computed.
    ap_pmksa_add(ap.auth->pmksa, pmk.data(), pmk.size(), wifi_test::hex("00112233445566778899aabbccddeeff").data(),
                 nullptr, 0, AA.data(), spa(2).data(), 600, nullptr, WpaKeyMgmt::Ieee8021x);
    char text[256];
    int length = wpa_auth_pmksa_text(ap.auth, text, sizeof(text));
    // The string is built from the returned length, so a length that is off fails the comparison
    // even if the buffer holds the right text. The clock is not moved, so all 600 seconds remain.
    EXPECT_EQ(std::string(text, size_t(length)),
              "Index / SPA / PMKID / expiration (in seconds) / opportunistic\n"
              "1 02:00:00:00:00:02 00112233445566778899aabbccddeeff 600 0\n");
    // Twenty bytes do not even hold the heading, and the result is 0 rather than the length of a
    // cut line.
    EXPECT_EQ(wpa_auth_pmksa_text(ap.auth, text, 20), 0);
    wpa_auth_pmksa_flush(ap.auth);
    EXPECT_EQ(ap_pmksa_count(ap.auth->pmksa), 0);
}

} // namespace

} // namespace wpa_auth_test
