// Authentication and (re)association from crafted frames: the status of each check, the
// Deauthentication of a station that skipped authentication, repeated requests, the
// acknowledgement, received Deauthentication and frames from unknown transmitters.
#include "wifi/ap/mgmt/ap_mgmt.h"

#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/testing/ap_harness.h"
#include "wifi/helpers/byte_buffer.h"

#include <gtest/gtest.h>

namespace ap_mgmt_test {

namespace {

using namespace ap_test;

// Drives authentication and association through an ApHarness, an access point whose driver records
// what it is asked to do. Crafted frames go in through ap.rx(), the recorded replies are read back
// with frames_of(), and ack_last() plays the driver's transmit status, which is what completes an
// association. Frame fields are little-endian and read by byte offset: in an authentication frame
// the algorithm, transaction and status sit at 24, 26 and 28, and in an association response the
// status sits at 26 and the AID at 28.
uint16_t status_of(const SentFrame& frame, size_t offset) {
    return uint16_t(frame.data[offset] | (frame.data[offset + 1] << 8));
}

TEST(ApAuthentication, StatusOfEachCheck) {
    // A case adjusts the configuration through change before the one request is sent; sa_own makes
    // the request carry the access point's own address as its source.
    struct Case {
        const char* name;
        void (*change)(ApHarness& ap);
        uint16_t alg;
        uint16_t transaction;
        bool sa_own;
        uint16_t status;
    } cases[] = {
        {"open system", [](ApHarness&) {}, WLAN_AUTH_OPEN, 1, false, WLAN_STATUS_SUCCESS},
        {"FT is not offered", [](ApHarness&) {}, WLAN_AUTH_FT, 1, false,
         WLAN_STATUS_NOT_SUPPORTED_AUTH_ALG},
        {"shared key switched off", [](ApHarness& ap) { ap.bss_conf->auth_algs = AP_AUTH_ALG_OPEN; },
         WLAN_AUTH_SHARED_KEY, 1, false, WLAN_STATUS_NOT_SUPPORTED_AUTH_ALG},
        {"transaction 2 from a station", [](ApHarness&) {}, WLAN_AUTH_OPEN, 2, false,
         WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION},
        {"our own address", [](ApHarness&) {}, WLAN_AUTH_OPEN, 1, true,
         WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"not on the accept list",
         [](ApHarness& ap) { ap.bss_conf->macaddr_acl = DENY_UNLESS_ACCEPTED; }, WLAN_AUTH_OPEN, 1,
         false, WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"no room for a station", [](ApHarness& ap) { ap.bss_conf->max_num_sta = 0; },
         WLAN_AUTH_OPEN, 1, false, WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new access point for each case, so that neither the changed configuration nor a
        // station from the previous case carries over.
        ApHarness ap;
        c.change(ap);
        ap.rx(auth_frame(c.sa_own ? own() : mac(1), c.alg, c.transaction));
        std::vector<SentFrame> replies = ap.drv.frames_of(WLAN_FC_STYPE_AUTH);
        // The count is asserted first because the checks below index replies[0]. A refusal is also
        // exactly one reply, not silence.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(status_of(replies[0], 24), c.alg);
        // The reply carries the request's transaction plus one even when it refuses: the stray
        // transaction 2 is answered with 3.
        EXPECT_EQ(status_of(replies[0], 26), c.transaction + 1);
        EXPECT_EQ(status_of(replies[0], 28), c.status);
    }
}

TEST(ApAuthentication, SharedKeyNeedsTheProtectedChallenge) {
    ApHarness ap;
    ap.rx(auth_frame(mac(1), WLAN_AUTH_SHARED_KEY, 1));
    std::vector<SentFrame> replies = ap.drv.frames_of(WLAN_FC_STYPE_AUTH);
    ASSERT_EQ(replies.size(), 1u);
    // 30 octets of header and fixed fields, 2 of element id and length, then the 128-octet
    // challenge: 160 in all.
    ASSERT_EQ(replies[0].data.size(), 30u + 2 + 128);
    EXPECT_EQ(replies[0].data[30], EID_CHALLENGE);
    // Copied from offset 30, so it keeps the element header and can be sent back unchanged as the
    // body of transaction 3.
    Bytes challenge(replies[0].data.begin() + 30, replies[0].data.end());

    constexpr uint16_t PROTECTED = 0x4000;
    struct Case {
        const char* name;
        uint16_t flags;
        bool flip;
        uint16_t status;
    } cases[] = {
        {"not protected", 0, false, WLAN_STATUS_CHALLENGE_FAIL},
        {"another challenge", PROTECTED, true, WLAN_STATUS_CHALLENGE_FAIL},
        {"the challenge", PROTECTED, false, WLAN_STATUS_SUCCESS},
    };
    uint16_t seq = 0x20;
    // The cases share one access point and one challenge, and their order matters: the two
    // failures come first, which shows that a wrong answer does not use the challenge up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes answer = challenge;
        // Offset 10 lies behind the two header octets, so the element stays well formed and only
        // its challenge text differs.
        if (c.flip) answer[10] ^= 0xFF;
        // The sequence rises before each send (0x30, 0x40, 0x50), so no answer repeats the
        // sequence of an earlier one.
        ap.rx(auth_frame(mac(1), WLAN_AUTH_SHARED_KEY, 3, c.flags, seq += 0x10, answer));
        // The list still holds the earlier replies, hence back() for the newest.
        replies = ap.drv.frames_of(WLAN_FC_STYPE_AUTH);
        EXPECT_EQ(status_of(replies.back(), 26), 4);
        EXPECT_EQ(status_of(replies.back(), 28), c.status);
    }
    Bytes sta = mac(1);
    // STA_AUTH is expected here although the test reports no transmit status for the last reply.
    EXPECT_TRUE(apsta_find(ap.bss, sta.data())->flags & STA_AUTH);
}

TEST(ApAuthentication, ARetransmissionIsDropped) {
    ApHarness ap;
    constexpr uint16_t RETRY = 0x0800;
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1, 0, 0x30));
    // Same sequence and the retry bit: taken as a repeat of the frame already answered, so the
    // count stays at one. The retry bit with sequence 0x40 is a new request and is answered.
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1, RETRY, 0x30));
    EXPECT_EQ(ap.drv.frames_of(WLAN_FC_STYPE_AUTH).size(), 1u);
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1, RETRY, 0x40));
    EXPECT_EQ(ap.drv.frames_of(WLAN_FC_STYPE_AUTH).size(), 2u);
}

// An authenticated station's association request with the elements; the status answered.
uint16_t associate(ApHarness& ap, const Bytes& ies, uint16_t listen_interval = 10,
                   void (*after_auth)(ApHarness& ap) = nullptr) {
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1));
    // Without this status the exchange would stop at the reply; auth_ack is what logs the station
    // as authenticated and sets STA_AUTH_ACKED.
    ap.ack_last(WLAN_FC_STYPE_AUTH);
    // Runs between the two exchanges, for a case whose change must not be in place while the
    // station authenticates.
    if (after_auth) after_auth(ap);
    ap.rx(assoc_frame(mac(1), ies, false, listen_interval));
    std::vector<SentFrame> responses = ap.drv.frames_of(WLAN_FC_STYPE_ASSOC_RESP);
    // 0xFFFF stands for no response or more than one, so such a case fails on its status instead
    // of reading past an empty list.
    if (responses.size() != 1) return 0xFFFF;
    return status_of(responses[0], 26);
}

TEST(ApAssociation, StatusOfEachCheck) {
    const Bytes ssid = ssid_element("printsrv");
    const Bytes rates = rates_element();
    // With the rates from rates_element(), 25 more make 33 and are refused, while 24 more make 32
    // and are accepted: the limit is 32 inclusive.
    Bytes rates_25(25, 0x6c);
    Bytes rates_24(24, 0x6c);
    // The two WMM elements differ in the subtype, the fifth octet of the body: 1 is refused where
    // 0 passes.
    const Bytes bad_wmm = element(221, {0x00, 0x50, 0xF2, 2, 1, 1, 0});   // subtype 1
    const Bytes good_wmm = element(221, {0x00, 0x50, 0xF2, 2, 0, 1, 0x0F});
    struct Case {
        const char* name;
        void (*change)(ApHarness& ap);
        Bytes ies;
        uint16_t listen_interval;
        uint16_t status;
        // Defaults to nullptr, so only the cases that need a change after authentication name one.
        void (*after_auth)(ApHarness& ap) = nullptr;
    } cases[] = {
        {"accepted", [](ApHarness&) {}, cat({ssid, rates}), 10, WLAN_STATUS_SUCCESS},
        {"another SSID", [](ApHarness&) {}, cat({ssid_element("other"), rates}), 10,
         WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"no SSID", [](ApHarness&) {}, rates, 10, WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"no rates", [](ApHarness&) {}, ssid, 10, WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"33 rate bytes", [](ApHarness&) {}, cat({ssid, rates, element(50, rates_25)}), 10,
         WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"32 rate bytes", [](ApHarness&) {}, cat({ssid, rates, element(50, rates_24)}), 10,
         WLAN_STATUS_SUCCESS},
        {"elements past the end", [](ApHarness&) {}, cat({ssid, rates, Bytes{50, 9, 1}}), 10,
         WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"listen interval too large", [](ApHarness& ap) { ap.bss_conf->max_listen_interval = 10; },
         cat({ssid, rates}), 11, WLAN_STATUS_ASSOC_DENIED_LISTEN_INT_TOO_LARGE},
        {"invalid WMM element", [](ApHarness& ap) { ap.bss_conf->wmm_enabled = 1; },
         cat({ssid, rates, bad_wmm}), 10, WLAN_STATUS_UNSPECIFIED_FAILURE},
        {"WMM element", [](ApHarness& ap) { ap.bss_conf->wmm_enabled = 1; },
         cat({ssid, rates, good_wmm}), 10, WLAN_STATUS_SUCCESS},
        {"countermeasures", [](ApHarness&) {}, cat({ssid, rates}), 10,
         WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION,
         [](ApHarness& ap) { ap.bss->tkip_countermeasures = 1; }},
        {"no AID left",
         [](ApHarness& ap) { memset(ap.bss->sta_aid, 0xFF, sizeof ap.bss->sta_aid); },
         cat({ssid, rates}), 10, WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA},
        {"the driver refuses the station", [](ApHarness& ap) { ap.drv.sta_add_result = -1; },
         cat({ssid, rates}), 10, WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA},
        {"WPA without its element",
         [](ApHarness& ap) {
             ap.bss_conf->wpa = WpaProto::Rsn;
             ap.bss_conf->wps_state = 0;
         },
         cat({ssid, rates}), 10, WLAN_STATUS_INVALID_IE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        c.change(ap);
        EXPECT_EQ(associate(ap, c.ies, c.listen_interval, c.after_auth), c.status);
        std::vector<SentFrame> responses = ap.drv.frames_of(WLAN_FC_STYPE_ASSOC_RESP);
        // The empty check keeps a failed expectation above from turning into an index into an
        // empty vector.
        if (c.status == WLAN_STATUS_SUCCESS && !responses.empty()) {
            EXPECT_EQ(status_of(responses[0], 28), 0xC001); // AID 1 with bits 14 and 15
            ASSERT_FALSE(ap.drv.added.empty());
            EXPECT_EQ(ap.drv.added.back().aid, 1);
            // The driver entry is already marked associated when the response goes out, before its
            // acknowledgement is reported.
            EXPECT_TRUE(ap.drv.added.back().flags & DRV_STA_ASSOCIATED);
        }
    }
}

TEST(ApAssociation, WithoutAuthenticationADeauthenticationAndNoResponse) {
    ApHarness ap;
    ap.rx(assoc_frame(mac(1), cat({ssid_element("printsrv"), rates_element()})));
    EXPECT_TRUE(ap.drv.frames_of(WLAN_FC_STYPE_ASSOC_RESP).empty());
    std::vector<SentFrame> deauths = ap.drv.frames_of(WLAN_FC_STYPE_DEAUTH);
    ASSERT_EQ(deauths.size(), 1u);
    // Octets 4 to 9 hold the receiver address, so the Deauthentication goes to the station that
    // sent the request.
    EXPECT_EQ(Bytes(deauths[0].data.begin() + 4, deauths[0].data.begin() + 10), mac(1));
    // The reason code is the first field after the 24-octet header.
    EXPECT_EQ(status_of(deauths[0], 24), AP_REASON_CLASS2_FRAME_FROM_NONAUTH_STA);
}

TEST(ApAssociation, RepeatedRequests) {
    constexpr uint16_t RETRY = 0x0800;
    // A request is dropped as a repeat only if the retry bit, the sequence and the request type
    // all match the first one. Each of the last three cases breaks one of these conditions and so
    // gets a second response.
    struct Case {
        const char* name;
        bool first_reassoc;
        bool second_reassoc;
        uint16_t second_flags;
        uint16_t second_seq;
        size_t responses;
    } cases[] = {
        {"association retried", false, false, RETRY, 0x20, 1},
        {"reassociation retried", true, true, RETRY, 0x20, 1},
        {"reassociation after association, same sequence", false, true, RETRY, 0x20, 2},
        {"association without the retry bit", false, false, 0, 0x20, 2},
        {"retry bit with a new sequence", false, false, RETRY, 0x30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        Bytes ies = cat({ssid_element("printsrv"), rates_element()});
        ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1));
        ap.rx(assoc_frame(mac(1), ies, c.first_reassoc, 10, 0x0421, 0, 0x20));
        ap.rx(assoc_frame(mac(1), ies, c.second_reassoc, 10, 0x0421, c.second_flags, c.second_seq));
        // Association and reassociation responses have different subtypes, so both are counted;
        // the mixed case yields one of each.
        size_t responses = ap.drv.frames_of(WLAN_FC_STYPE_ASSOC_RESP).size() +
                           ap.drv.frames_of(WLAN_FC_STYPE_REASSOC_RESP).size();
        EXPECT_EQ(responses, c.responses);
    }
}

TEST(ApAssociation, TheAcknowledgementAuthorizesAnOpenStation) {
    ApHarness ap;
    ap.connect(mac(1));
    Bytes addr = mac(1);
    ApStation* sta = apsta_find(ap.bss, addr.data());
    ASSERT_NE(sta, nullptr);
    // Masked to the three flags under test, because the station may carry others.
    EXPECT_EQ(sta->flags & (STA_AUTH | STA_ASSOC | STA_AUTHORIZED),
              STA_AUTH | STA_ASSOC | STA_AUTHORIZED);
    EXPECT_TRUE(event_seen("AP-STA-CONNECTED 02:11:22:33:44:01"));
    ASSERT_FALSE(ap.drv.flags.empty());
    EXPECT_TRUE(eloop_has_timeout(apsta_inactivity_timer, ap.bss, sta));

    // On an open network a reassociation keeps the station authorized, at the driver too.
    events().clear();
    // A different request type with a new sequence, so it is processed as a request and not
    // dropped as a repeat.
    ap.rx(assoc_frame(mac(1), cat({ssid_element("printsrv"), rates_element()}), true, 10, 0x0421, 0,
                      0x30));
    // Checked before the acknowledgement: the entry given to the driver must already be
    // authorized, or traffic would stop until the status arrives.
    EXPECT_TRUE(ap.drv.added.back().flags & DRV_STA_AUTHORIZED);
    ap.ack_last(WLAN_FC_STYPE_REASSOC_RESP);
    EXPECT_TRUE(sta->flags & STA_AUTHORIZED);
    EXPECT_FALSE(event_seen("AP-STA-DISCONNECTED"));

    // A lost acknowledgement takes a second station out of the driver again.
    ap.rx(auth_frame(mac(2), WLAN_AUTH_OPEN, 1));
    ap.rx(assoc_frame(mac(2), cat({ssid_element("printsrv"), rates_element()})));
    // Taken as a baseline, since earlier steps may have removed entries from the driver; only the
    // one removal caused by the lost acknowledgement is counted.
    size_t removed = ap.drv.removed.size();
    ap.ack_last(WLAN_FC_STYPE_ASSOC_RESP, 0);
    EXPECT_EQ(ap.drv.removed.size(), removed + 1);
    Bytes second = mac(2);
    // The station stays in the table after the loss; it is only kept from becoming associated.
    EXPECT_FALSE(apsta_find(ap.bss, second.data())->flags & STA_ASSOC);
}

TEST(ApAssociation, SavedEapolFrameWithin200Milliseconds) {
    struct Case {
        OsTime saved;
        OsTime now;
        bool fresh;
    } cases[] = {
        {{5, 950000}, {6, 50000}, true},   // across a second boundary, 100 ms
        {{5, 999999}, {6, 199998}, true},  // 199.999 ms
        {{5, 900000}, {6, 100000}, false}, // 200 ms
        {{6, 0}, {6, 0}, true},
        {{6, 100000}, {6, 0}, false}, // before it was saved
        {{5, 100000}, {6, 100000}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apmgmt_saved_eapol_fresh(c.saved, c.now), c.fresh)
            << c.saved.sec << "." << c.saved.usec << " " << c.now.sec << "." << c.now.usec;

    // The acknowledgement frees a saved frame whatever its age.
    ApHarness ap;
    // The association response is left unacknowledged, which gives the window in which an early
    // EAPOL frame is kept.
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1));
    ap.rx(assoc_frame(mac(1), cat({ssid_element("printsrv"), rates_element()})));
    Bytes addr = mac(1);
    ApStation* sta = apsta_find(ap.bss, addr.data());
    const uint8_t eapol[] = {2, 1, 0, 0};
    sta->pending_eapol_rx = bytebuf_from_bytes(eapol, sizeof eapol);
    os_clock_now(&sta->pending_eapol_rx_time);
    // 150 ms is below the 200 ms limit, so the acknowledgement takes the delivering path before it
    // frees the buffer.
    advance(0, 150000);
    ap.ack_last(WLAN_FC_STYPE_ASSOC_RESP);
    // The pointer must be cleared as well as the buffer freed, or freeing the station later would
    // free it a second time.
    EXPECT_EQ(sta->pending_eapol_rx, nullptr);
}

TEST(ApAssociation, ReceivedDeauthenticationAndDisassociation) {
    ApHarness ap;
    ap.connect(mac(1));
    ap.connect(mac(2));
    // The body is the reason code 3 in little-endian order.
    ap.rx(mgmt(WLAN_FC_STYPE_DEAUTH, own(), mac(1), own(), {3, 0}));
    EXPECT_TRUE(event_seen("AP-STA-DISCONNECTED 02:11:22:33:44:01"));
    Bytes first = mac(1);
    // A received Deauthentication removes the station from the table at once, unlike the
    // Disassociation below.
    EXPECT_EQ(apsta_find(ap.bss, first.data()), nullptr);
    // An empty body leaves the 24-octet header alone, too short for a reason code; the frame is
    // reported although mac(3) never connected.
    ap.rx(mgmt(WLAN_FC_STYPE_DEAUTH, own(), mac(3), own(), {}));
    EXPECT_TRUE(event_seen("handle_deauth - too short payload (len=24)"));

    ap.rx(mgmt(WLAN_FC_STYPE_DISASSOC, own(), mac(2), own(), {8, 0}));
    Bytes second = mac(2);
    ApStation* sta = apsta_find(ap.bss, second.data());
    ASSERT_NE(sta, nullptr);
    // Disassociation takes back the association but not the authentication, so the entry remains
    // and the station could associate again directly.
    EXPECT_FALSE(sta->flags & STA_ASSOC);
    EXPECT_TRUE(sta->flags & STA_AUTH);
    EXPECT_TRUE(event_seen("AP-STA-DISCONNECTED 02:11:22:33:44:02"));
    OsTime after;
    ASSERT_TRUE(fire(apsta_inactivity_timer, ap.bss, sta, &after));
    // The inactivity timer was set anew by the Disassociation and is due after one second.
    EXPECT_EQ(after.sec, 1);
}

TEST(ApAssociation, FramesFromUnknownTransmitters) {
    ApHarness ap;
    Bytes authenticated = mac(1);
    ap.rx(auth_frame(authenticated, WLAN_AUTH_OPEN, 1));
    Bytes stranger = mac(2);
    // The lowest bit of the first octet (0x03) marks a group address, which must get no answer at
    // all.
    Bytes group{0x03, 0, 0, 0, 0, 1};
    apmgmt_rx_from_unknown(ap.bss, authenticated.data(), 0);
    apmgmt_rx_from_unknown(ap.bss, stranger.data(), 0);
    apmgmt_rx_from_unknown(ap.bss, group.data(), 0);
    // One Disassociation and one Deauthentication in total also prove that the group address
    // caused neither.
    ASSERT_EQ(ap.drv.disassocs.size(), 1u);
    EXPECT_EQ(ap.drv.disassocs[0].addr, authenticated);
    EXPECT_EQ(ap.drv.disassocs[0].reason, AP_REASON_CLASS3_FRAME_FROM_NONASSOC_STA);
    ASSERT_EQ(ap.drv.deauths.size(), 1u);
    EXPECT_EQ(ap.drv.deauths[0].addr, stranger);
}

} // namespace

} // namespace ap_mgmt_test
