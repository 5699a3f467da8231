// The EAPOL supplicant's machines on the test clock: EAPOL-Start timing, held and timeout
// periods, forced authorisation, cached PMKSA attempts, the round limit, the RC4 EAPOL-Key and
// bad frames.
#include "wifi/security/eapol/eapol_supp_internal.h"
#include "wifi/security/eapol/testing/eapol_harness.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/security/eap/mschap.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

namespace eapol_supp_test {

namespace {

using namespace eapol_test;
using wifi_test::bytes_of;
using wifi_test::to_hex;

EapolSuppNetFlags wired_flags(int required_keys = 0) {
    EapolSuppNetFlags flags;
    flags.accept_802_1x_keys = 1;
    flags.required_keys = required_keys;
    return flags;
}

// With the default periods the peer's idle timer (60 s from the port's enabling) ends the
// wait before a third EAPOL-Start: the peer fails and the PAE is held for 60 s.
TEST(EapolSupp, StartsTwoSecondsAfterPortEnabledThenEveryThirtyUntilTheIdlePeerFails) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, wired_flags());
    eapolsupp_set_port_enabled(h.sm, true);
    EXPECT_EQ(h.record.starts(), 0);
    h.run_seconds(1);
    EXPECT_EQ(h.record.starts(), 0);
    h.run_seconds(1);
    EXPECT_EQ(h.record.starts(), 1); // 2 s
    h.run_seconds(29);
    EXPECT_EQ(h.record.starts(), 1);
    h.run_seconds(1);
    EXPECT_EQ(h.record.starts(), 2); // 32 s
    h.run_seconds(27);
    EXPECT_TRUE(h.status_has("Supplicant PAE state=CONNECTING"));
    EXPECT_FALSE(h.record.has_event("CTRL-EVENT-EAP-FAILURE"));
    h.run_seconds(1); // 60 s
    EXPECT_TRUE(h.record.has_event("CTRL-EVENT-EAP-FAILURE"));
    EXPECT_TRUE(h.status_has("Supplicant PAE state=HELD"));
    ASSERT_EQ(h.record.result.size(), 1u);
    EXPECT_EQ(h.record.result[0], int(EapolResult::Failure));
    h.run_seconds(59);
    EXPECT_TRUE(h.status_has("Supplicant PAE state=HELD"));
    EXPECT_EQ(h.record.starts(), 2);
    h.run_seconds(1); // held 60 s: an EAPOL-Start again
    EXPECT_EQ(h.record.starts(), 3);
}

// maxStart EAPOL-Starts without an answer: held for heldPeriod, or authenticated when the port
// is valid (keys installed without EAP). Shorter start periods keep the peer's idle timer out
// of the way.
TEST(EapolSupp, AfterMaxStartHeldOrAuthenticatedByPortValid) {
    for (bool valid : {false, true}) {
        SCOPED_TRACE(valid ? "port valid" : "port not valid");
        Harness h(nullptr);
        eapolsupp_set_timers(h.sm, -1, -1, 10, -1);
        eapolsupp_set_port_enabled(h.sm, true);
        if (valid) eapolsupp_set_port_valid(h.sm, true);
        h.run_seconds(22);
        EXPECT_EQ(h.record.starts(), 3); // 2, 12 and 22 s
        EXPECT_TRUE(h.status_has("Supplicant PAE state=CONNECTING"));
        h.run_seconds(10);
        EXPECT_EQ(h.record.starts(), 3);
        if (valid) {
            EXPECT_TRUE(h.status_has("Supplicant PAE state=AUTHENTICATED"));
            EXPECT_TRUE(h.status_has("suppPortStatus=Authorized"));
            ASSERT_FALSE(h.record.result.empty());
            EXPECT_EQ(h.record.result.back(), int(EapolResult::Success));
        } else {
            EXPECT_TRUE(h.status_has("Supplicant PAE state=HELD"));
            h.run_seconds(59);
            EXPECT_TRUE(h.status_has("Supplicant PAE state=HELD"));
            h.run_seconds(1); // held 60 s: connecting again, with an EAPOL-Start
            EXPECT_EQ(h.record.starts(), 4);
        }
    }
}

TEST(EapolSupp, AuthWhileLeadsThroughTimeoutToConnecting) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, wired_flags());
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    ASSERT_EQ(h.record.eap().size(), 1u);
    EXPECT_TRUE(h.status_has("Supplicant Backend state=RECEIVE"));
    EXPECT_TRUE(h.status_has("Supplicant PAE state=AUTHENTICATING"));
    h.run_seconds(29);
    EXPECT_TRUE(h.status_has("Supplicant Backend state=RECEIVE"));
    h.run_seconds(1);
    EXPECT_TRUE(h.status_has("Supplicant PAE state=CONNECTING"));
    EXPECT_TRUE(h.status_has("Supplicant Backend state=IDLE"));
    const int starts = h.record.starts();
    h.run_seconds(2);
    EXPECT_EQ(h.record.starts(), starts + 1);
}

TEST(EapolSupp, ForceAuthorizedAuthorisesAtOnce) {
    Harness h(nullptr);
    eapolsupp_set_port_enabled(h.sm, true);
    h.record.port.clear();
    eapolsupp_set_port_control(h.sm, EAPOL_PORT_FORCE_AUTHORIZED);
    ASSERT_EQ(h.record.port.size(), 1u);
    EXPECT_EQ(h.record.port[0], 1);
    EXPECT_TRUE(h.status_has("suppPortStatus=Authorized"));
    EXPECT_TRUE(h.status_has("portControl=ForceAuthorized"));
    EXPECT_EQ(h.record.eap().size(), 0u);
    // Forced unauthorised sends a Logoff.
    eapolsupp_set_port_control(h.sm, EAPOL_PORT_FORCE_UNAUTHORIZED);
    EXPECT_TRUE(h.status_has("suppPortStatus=Unauthorized"));
    ASSERT_FALSE(h.record.sent.empty());
    EXPECT_EQ(h.record.sent.back().type, 2);
}

TEST(EapolSupp, EapDuringACachedPmksaTryRestartsConnecting) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, wired_flags());
    eapolsupp_set_port_enabled(h.sm, true);
    eapolsupp_note_cached_pmk_try(h.sm);
    h.record.port.clear();
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    EXPECT_EQ(h.record.aborted_cached, 1);
    EXPECT_EQ(h.sm->startWhen, 3u);
    EXPECT_EQ(h.record.eap().size(), 1u); // the identity is answered
    EXPECT_EQ(h.record.starts(), 0);
    h.receive_eap(eap_request(2, EAP_TYPE_IDENTITY));
    EXPECT_EQ(h.record.aborted_cached, 1); // once
}

TEST(EapolSupp, FiftyFirstRequestFailsOnce) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, wired_flags());
    eapolsupp_set_port_enabled(h.sm, true);
    for (int id = 0; id < 50; ++id)
        h.receive_eap(eap_request(uint8_t(id), EAP_TYPE_NOTIFICATION, bytes_of("loop")));
    EXPECT_FALSE(h.record.has_event("CTRL-EVENT-EAP-FAILURE"));
    h.receive_eap(eap_request(50, EAP_TYPE_NOTIFICATION, bytes_of("loop")));
    EXPECT_EQ(h.record.count_events("EAP: more than 50 authentication rounds - abort"), 1);
    EXPECT_EQ(h.record.count_events("CTRL-EVENT-EAP-FAILURE"), 1);
    EXPECT_EQ(h.record.eap().size(), 50u); // the 51st gets no answer
    EXPECT_TRUE(h.status_has("Supplicant PAE state=HELD"));
    // A later request starts a new authentication, whose rounds count from 0.
    for (int id = 51; id < 60; ++id)
        h.receive_eap(eap_request(uint8_t(id), EAP_TYPE_NOTIFICATION, bytes_of("loop")));
    EXPECT_EQ(h.record.count_events("EAP: more than 50 authentication rounds - abort"), 1);
    EXPECT_EQ(h.record.count_events("CTRL-EVENT-EAP-FAILURE"), 1);
}

// The EAP-MD5 exchange that ends in Success: the port opens once EAP succeeded (no key
// frames required).
void authenticate_md5(Harness& h) {
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    h.receive_eap(md5_challenge(2, {1, 2, 3, 4, 5, 6, 7, 8}));
    h.receive_eap(eap_success(2));
}

TEST(EapolSupp, Md5SuccessOpensThePortAndFailureKeepsItClosed) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "success" : "failure");
        Settings settings("user", "secret", {EAP_TYPE_MD5});
        Harness h(&settings, wired_flags());
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(md5_challenge(2, {1, 2, 3, 4, 5, 6, 7, 8}));
        h.receive_eap(right ? eap_success(2) : eap_failure(2));
        auto eap = h.record.eap();
        ASSERT_EQ(eap.size(), 2u);
        EXPECT_EQ(to_hex(eap[0]), "0201000901" + to_hex(bytes_of("user")));
        uint8_t expected[16];
        const std::vector<uint8_t> challenge = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(chap_md5(2, reinterpret_cast<const uint8_t*>("secret"), 6, challenge.data(), 8,
                           expected),
                  0);
        EXPECT_EQ(to_hex(eap[1]), "0202001604"
                                  "10" +
                                      to_hex(expected, 16));
        EXPECT_EQ(h.record.has_event("CTRL-EVENT-EAP-SUCCESS"), right);
        EXPECT_EQ(h.record.has_event("CTRL-EVENT-EAP-FAILURE"), !right);
        EXPECT_EQ(h.status_has("suppPortStatus=Authorized"), right);
        EXPECT_EQ(eapolsupp_has_failed(h.sm), right ? 0 : 1);
        ASSERT_FALSE(h.record.result.empty());
        EXPECT_EQ(h.record.result.back(), int(right ? EapolResult::Success : EapolResult::Failure));
        // MD5 has no key material.
        uint8_t key[16];
        EXPECT_EQ(eapolsupp_get_eap_key(h.sm, key, sizeof(key)), -1);
    }
}

TEST(EapolSupp, CannedSuccessNeedsWorkaroundAndItsPhase1Word) {
    const struct {
        const char* name;
        int workaround;
        const char* phase1;
        bool success;
    } cases[] = {
        {"workaround and allow_canned_success=1", 1, "allow_canned_success=1", true},
        {"no workaround", 0, "allow_canned_success=1", false},
        {"no phase1 word", 1, "", false},
    };
    for (const auto& c : cases) {
        Settings settings("user", "secret", {EAP_TYPE_MD5});
        settings.set_text(&settings.eap.phase1, c.phase1);
        EapolSuppNetFlags flags = wired_flags();
        flags.workaround = c.workaround;
        Harness h(&settings, flags);
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_success(9));
        EXPECT_EQ(h.record.has_event("CTRL-EVENT-EAP-SUCCESS"), c.success) << c.name;
    }
}

TEST(EapolSupp, BadFramesChangeNothing) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, wired_flags());
    eapolsupp_set_port_enabled(h.sm, true);
    const std::string before = h.status();
    const uint8_t* from = Harness::AUTHENTICATOR;
    const uint8_t short_frame[3] = {2, 0, 0};
    EXPECT_EQ(eapolsupp_rx_frame(h.sm, from, short_frame, sizeof(short_frame)), 0);
    const uint8_t long_length[6] = {2, 0, 0, 9, 1, 1};
    EXPECT_EQ(eapolsupp_rx_frame(h.sm, from, long_length, sizeof(long_length)), 0);
    EXPECT_EQ(h.receive(7, {1, 2, 3}), 1); // unknown packet type
    EXPECT_EQ(h.status(), before);
    // EAP packets the peer cannot use restart the PAE's wait for EAP but get no answer, open
    // nothing and report nothing.
    EXPECT_EQ(h.receive_eap({9, 1, 0, 4}), 1);     // unknown EAP code
    EXPECT_EQ(h.receive_eap({1, 1, 0, 40, 1}), 1); // EAP length beyond the packet
    EXPECT_EQ(h.receive_eap({1, 2}), 1);           // under an EAP header
    EXPECT_TRUE(h.record.eap().empty());
    EXPECT_TRUE(h.status_has("suppPortStatus=Unauthorized"));
    EXPECT_TRUE(h.record.events.empty());
    char mib[2048];
    ASSERT_GT(eapolsupp_mib_text(h.sm, mib, sizeof(mib)), 0);
    EXPECT_NE(std::string(mib).find("dot1xSuppInvalidEapolFramesRx=2\n"), std::string::npos);
    EXPECT_NE(std::string(mib).find("dot1xSuppEapLengthErrorFramesRx=1\n"), std::string::npos);
    EXPECT_NE(std::string(mib).find("dot1xSuppLastEapolFrameSource=02:00:00:00:00:aa\n"),
              std::string::npos);
    // WPA and RSN key frames are the key machine's.
    std::vector<uint8_t> wpa_key(95, 0);
    wpa_key[0] = EAPOL_KEY_TYPE_RSN;
    EXPECT_EQ(h.receive(3, wpa_key), 0);
    // And the next authentication succeeds.
    authenticate_md5(h);
    EXPECT_TRUE(h.status_has("suppPortStatus=Authorized"));
}

// RC4 EAPOL-Key frames after LEAP: the key material is LEAP's 16-byte session key, which
// serves as both the encryption and the signing key.
struct KeyFrame {
    std::vector<uint8_t> frame;
};

std::vector<uint8_t> rc4_key_frame(const uint8_t* session_key, uint64_t replay, uint8_t index,
                                   const std::vector<uint8_t>& key, bool encrypt = true) {
    std::vector<uint8_t> body(44, 0);
    body[0] = EAPOL_KEY_TYPE_RC4;
    body[1] = uint8_t(key.size() >> 8);
    body[2] = uint8_t(key.size());
    for (int i = 0; i < 8; ++i)
        body[3 + i] = uint8_t(replay >> (56 - 8 * i));
    for (int i = 0; i < 16; ++i)
        body[11 + i] = uint8_t(0x40 + i);
    body[27] = index;
    std::vector<uint8_t> data = key;
    if (encrypt) {
        std::vector<uint8_t> rc4(body.begin() + 11, body.begin() + 27);
        rc4.insert(rc4.end(), session_key, session_key + 16);
        crypt_rc4_skip(rc4.data(), rc4.size(), 0, data.data(), data.size());
        body.insert(body.end(), data.begin(), data.end());
    }
    // Signed with the header Harness::receive puts in front (version 2).
    std::vector<uint8_t> frame = {2, 3, uint8_t(body.size() >> 8), uint8_t(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    uint8_t signature[16];
    crypt_hmac_md5(session_key, 16, frame.data(), frame.size(), signature);
    memcpy(frame.data() + 4 + 28, signature, 16);
    return std::vector<uint8_t>(frame.begin() + 4, frame.end());
}

TEST(EapolSupp, Rc4KeyFramesInstallWepKeysAfterLeap) {
    ASSERT_EQ(crypt_lib_start(), 0);
    Settings settings("leapuser", "leappass", {EAP_TYPE_LEAP});
    Harness h(&settings, wired_flags(3));
    eapolsupp_set_port_enabled(h.sm, true);
    // LEAP against a model of the AP.
    const std::vector<uint8_t> password = bytes_of("leappass");
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    std::vector<uint8_t> challenge = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::vector<uint8_t> payload = {1, 0, 8};
    payload.insert(payload.end(), challenge.begin(), challenge.end());
    h.receive_eap(eap_request(2, EAP_TYPE_LEAP, payload));
    h.receive_eap(eap_success(2));
    auto eap = h.record.eap();
    ASSERT_EQ(eap.size(), 3u);
    const std::vector<uint8_t>& peer_request = eap[2]; // the peer's own challenge
    ASSERT_GE(peer_request.size(), 16u);
    EXPECT_EQ(peer_request[0], 1);
    std::vector<uint8_t> ap_challenge(peer_request.begin() + 8, peer_request.begin() + 16);
    uint8_t hash[16], hash_hash[16], ap_response[24];
    mschap_nt_password_hash(password.data(), password.size(), hash);
    mschap_hash_nt_password_hash(hash, hash_hash);
    mschap_challenge_response(ap_challenge.data(), hash_hash, ap_response);
    std::vector<uint8_t> answer = {1, 0, 24};
    answer.insert(answer.end(), ap_response, ap_response + 24);
    h.receive_eap(eap_packet(2, peer_request[1], EAP_TYPE_LEAP, answer));
    uint8_t msk[64];
    ASSERT_EQ(eapolsupp_get_eap_key(h.sm, msk, 64), 16);
    ASSERT_EQ(eapolsupp_get_eap_key(h.sm, msk, 16), 0);
    // The session key by the model: MD5(hash hash, AP challenge, AP response, peer challenge,
    // peer response).
    std::vector<uint8_t> peer_response(eap[1].begin() + 8, eap[1].begin() + 32);
    const uint8_t* parts[] = {hash_hash, ap_challenge.data(), ap_response, challenge.data(),
                              peer_response.data()};
    const size_t lengths[] = {16, 8, 24, 8, 24};
    uint8_t session[16];
    crypt_md5_vec(5, parts, lengths, session);
    EXPECT_EQ(to_hex(msk, 16), to_hex(session, 16));
    EXPECT_FALSE(h.status_has("suppPortStatus=Authorized"));

    const std::vector<uint8_t> broadcast = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> unicast = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3};
    // A flipped signature bit, then a good broadcast key, then a stale replay counter.
    std::vector<uint8_t> flipped = rc4_key_frame(session, 1, 0x01, broadcast);
    flipped[30] ^= 0x04;
    h.receive(3, flipped);
    EXPECT_TRUE(h.record.wep.empty());
    h.receive(3, rc4_key_frame(session, 2, 0x01, broadcast));
    ASSERT_EQ(h.record.wep.size(), 1u);
    EXPECT_EQ(h.record.wep[0].unicast, 0);
    EXPECT_EQ(h.record.wep[0].index, 1);
    EXPECT_EQ(to_hex(h.record.wep[0].key), to_hex(broadcast));
    EXPECT_FALSE(h.status_has("suppPortStatus=Authorized"));
    h.receive(3, rc4_key_frame(session, 2, 0x80, unicast));
    EXPECT_EQ(h.record.wep.size(), 1u);
    // Without key data the key is the start of the encryption key.
    h.receive(3, rc4_key_frame(session, 3, 0x80, std::vector<uint8_t>(13, 0), false));
    ASSERT_EQ(h.record.wep.size(), 2u);
    EXPECT_EQ(h.record.wep[1].unicast, 1);
    EXPECT_EQ(to_hex(h.record.wep[1].key), to_hex(session, 13));
    EXPECT_EQ(h.record.eapol_done, 1);
    EXPECT_TRUE(h.status_has("suppPortStatus=Authorized"));
}

} // namespace

} // namespace eapol_supp_test
