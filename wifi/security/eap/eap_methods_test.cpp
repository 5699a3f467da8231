// The password methods' edge cases: MD5 challenges, MSCHAPv2 challenges, success texts,
// failures with retry and password change, GTC's prefix mode, OTP and a failing LEAP.
#include "wifi/security/eap/eap_mschapv2.h"
#include "wifi/security/eap/mschap.h"
#include "wifi/security/eapol/testing/eapol_harness.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/entropy.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

namespace eap_methods_test {

namespace {

using namespace eapol_test;
using wifi_test::bytes_of;
using wifi_test::hex;
using wifi_test::to_hex;

// Nonces of 0x5a bytes.
int fixed_random(uint8_t* buffer, size_t length) {
    // The whole buffer is filled and success reported, so the peer challenge becomes predictable
    // and check_response can expect sixteen 0x5a bytes.
    memset(buffer, 0x5a, length);
    return 0;
}

// Each Harness in these tests is built with these flags; the others keep their defaults.
EapolSuppNetFlags wired() {
    EapolSuppNetFlags flags;
    flags.accept_802_1x_keys = 1;
    return flags;
}

// Each case counts the packets sent. The identity response is always the first, so 1 means the MD5
// request was ignored and 2 means it was answered.
TEST(EapMd5, BadValueSizesAreIgnored) {
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        bool answered;
    } cases[] = {
        {"value size 0", {0, 1, 2}, false},
        {"value size beyond the payload", {5, 1, 2}, false},
        {"empty payload", {}, false},
        {"value size 2", {2, 1, 2}, true},
    };
    for (const auto& c : cases) {
        // Fresh settings and a fresh harness for each case keep one case's packets out of the next
        // one's count.
        Settings settings("user", "secret", {EAP_TYPE_MD5});
        Harness h(&settings, wired());
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(eap_request(2, EAP_TYPE_MD5, c.payload));
        EXPECT_EQ(h.record.eap().size(), c.answered ? 2u : 1u) << c.name;
    }
}

// An MS-CHAPv2 Challenge request: op-code 1, MS-CHAPv2 id, MS length, value size, value, name.
std::vector<uint8_t> mschapv2_challenge(uint8_t id, uint8_t ms_id, std::vector<uint8_t> value) {
    // The two zeros hold the place of the MS length, which is known only once the value and name
    // are appended. It counts from the op-code, so a 16-byte value gives 5 + 16 + 3 = 24.
    std::vector<uint8_t> payload = {1, ms_id, 0, 0, uint8_t(value.size())};
    payload.insert(payload.end(), value.begin(), value.end());
    payload.insert(payload.end(), {'s', 'r', 'v'});
    payload[2] = uint8_t(payload.size() >> 8);
    payload[3] = uint8_t(payload.size());
    return eap_request(id, EAP_TYPE_MSCHAPV2, payload);
}

// Builds the Success (op 3) and Failure (op 4) requests, which carry text straight after the
// 4-byte MS header with no value size. The length is patched in afterwards: the 47 characters of
// an "S=" text ending in " M=ok" give 51.
std::vector<uint8_t> mschapv2_text(uint8_t id, uint8_t op, uint8_t ms_id, const std::string& text) {
    std::vector<uint8_t> payload = {op, ms_id, 0, 0};
    payload.insert(payload.end(), text.begin(), text.end());
    payload[2] = uint8_t(payload.size() >> 8);
    payload[3] = uint8_t(payload.size());
    return eap_request(id, EAP_TYPE_MSCHAPV2, payload);
}

// Sixteen bytes, the size an MS-CHAPv2 challenge must have.
const std::vector<uint8_t> AUTH_CHALLENGE = hex("5B5D7C7D7B3F2F3E3C2C602132262628");

// Fixes the random source for the MS-CHAPv2 exchanges, so that the tests can recompute the peer's
// answers on their own.
class Mschapv2 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(crypt_lib_start(), 0);
        entropy_set_system_source(fixed_random);
    }
    // Drops the fixed source again, so that tests outside this fixture do not run with predictable
    // bytes.
    void TearDown() override { entropy_set_system_source(nullptr); }

    // The 49-byte response value and the name after it.
    static void check_response(const std::vector<uint8_t>& packet, uint8_t ms_id,
                               const std::string& identity, const std::string& password,
                               const std::vector<uint8_t>& auth_challenge) {
        // The sum is the EAP header and type (5), the MS header (4), the value size (1), the value
        // (49) and the name. It is an ASSERT because the fixed offsets below rely on it; a failure
        // leaves only this helper, not the calling test.
        ASSERT_EQ(packet.size(), 5 + 4 + 1 + 49 + identity.size());
        EXPECT_EQ(packet[5], 2);     // Response
        EXPECT_EQ(packet[6], ms_id); // MS-CHAPv2 identifier
        // The MS length leaves out the five EAP bytes: 4 + 1 + 49 = 54, plus the name.
        EXPECT_EQ(size_t(packet[7] << 8 | packet[8]), 54 + identity.size());
        EXPECT_EQ(packet[9], 49);
        const std::vector<uint8_t> peer_challenge(16, 0x5a);
        EXPECT_EQ(to_hex(&packet[10], 16), to_hex(peer_challenge));
        size_t user_length = 0;
        // The hash uses the name without its domain, while the packet carries the full identity,
        // as the last check here confirms.
        const uint8_t* user = mschapv2_strip_domain(
            reinterpret_cast<const uint8_t*>(identity.data()), identity.size(), &user_length);
        uint8_t expected[24];
        ASSERT_EQ(mschap_nt_response(auth_challenge.data(), peer_challenge.data(), user,
                                     user_length, reinterpret_cast<const uint8_t*>(password.data()),
                                     password.size(), expected),
                  0);
        // The value starts at 10 with the 16-byte peer challenge and 8 reserved bytes, so the NT
        // response lies at 10 + 16 + 8 = 34. It takes 24 bytes, a flags byte follows at 58, and
        // the name begins at 59.
        EXPECT_EQ(to_hex(&packet[34], 24), to_hex(expected, 24));
        EXPECT_EQ(std::string(packet.begin() + 59, packet.end()), identity);
    }
};

// The challenge value must be 16 bytes, so one of 8 gets no answer and only the identity response
// is counted.
TEST_F(Mschapv2, ChallengeOfValueSizeEightIsIgnored) {
    Settings settings("user", "pass", {EAP_TYPE_MSCHAPV2});
    Harness h(&settings, wired());
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    h.receive_eap(mschapv2_challenge(2, 7, std::vector<uint8_t>(8, 1)));
    EXPECT_EQ(h.record.eap().size(), 1u);
}

TEST_F(Mschapv2, DomainUserAndSuccessGiveTheMsk) {
    // The domain tests the name stripping. The password ends in a character of two UTF-8 bytes, so
    // a conversion that worked byte by byte would give a different hash.
    const std::string identity = "CORP\\alice", password = "pw\xc3\xa4";
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right S=" : "wrong S=");
        Settings settings(identity, password, {EAP_TYPE_MSCHAPV2});
        Harness h(&settings, wired());
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(mschapv2_challenge(2, 7, AUTH_CHALLENGE));
        auto eap = h.record.eap();
        ASSERT_EQ(eap.size(), 2u);
        check_response(eap[1], 7, identity, password, AUTH_CHALLENGE);
        // The authenticator response for the user name alone.
        uint8_t auth[20];
        // The authenticator response depends on the NT response actually sent, so it is cut from
        // the packet rather than computed again.
        const std::vector<uint8_t> nt(eap[1].begin() + 34, eap[1].begin() + 58);
        ASSERT_EQ(mschap_authenticator_response(
                      reinterpret_cast<const uint8_t*>(password.data()), password.size(), nt.data(),
                      std::vector<uint8_t>(16, 0x5a).data(), AUTH_CHALLENGE.data(),
                      bytes_of("alice").data(), 5, auth),
                  0);
        // One flipped bit is enough to make the server's proof wrong.
        if (!right) auth[3] ^= 1;
        std::string text = "S=" + to_hex(auth, 20) + " M=ok";
        h.receive_eap(mschapv2_text(3, 3, 7, text));
        eap = h.record.eap();
        if (!right) {
            // A wrong proof must not be acknowledged, so no third packet appears and the key
            // checks are skipped.
            EXPECT_EQ(eap.size(), 2u);
            continue;
        }
        ASSERT_EQ(eap.size(), 3u);
        // The acknowledgement is a Response (02) with identifier 03, total length 6, type 1a and
        // op-code 03, with nothing after it.
        EXPECT_EQ(to_hex(eap[2]), "020300061a03");
        h.receive_eap(eap_success(3));
        EXPECT_TRUE(h.status_has("suppPortStatus=Authorized"));
        uint8_t msk[64];
        // Asking for 64 bytes returns 32, the length there is; asking for exactly 32 returns 0 and
        // the key is then compared.
        ASSERT_EQ(eapolsupp_get_eap_key(h.sm, msk, 64), 32);
        ASSERT_EQ(eapolsupp_get_eap_key(h.sm, msk, 32), 0);
        uint8_t hash[16], hash_hash[16], master[16], send[16], receive[16];
        mschap_nt_password_hash(reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                                hash);
        mschap_hash_nt_password_hash(hash, hash_hash);
        mschap_master_key(hash_hash, nt.data(), master);
        mschap_asymmetric_start_key(master, send, 16, true, false);
        mschap_asymmetric_start_key(master, receive, 16, false, false);
        // The key is two 16-byte halves, the start key made with the send argument true and then
        // the one made with false. Both come from the master key, which depends on the NT
        // response.
        EXPECT_EQ(to_hex(msk, 32), to_hex(send, 16) + to_hex(receive, 16));
    }
}

// A Failure that allows a retry must prompt the user and send nothing until the password arrives.
// The retry then uses the new challenge from the C= field in place of the first one.
TEST_F(Mschapv2, FailureWithRetryAsksAndRetriesTheKeptChallenge) {
    Settings settings("user", "wrong", {EAP_TYPE_MSCHAPV2});
    Harness h(&settings, wired());
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    h.receive_eap(mschapv2_challenge(2, 7, AUTH_CHALLENGE));
    const std::string change = "00112233445566778899aabbccddeeff";
    h.receive_eap(mschapv2_text(3, 4, 7, "E=691 R=1 C=" + change + " V=3 M=bad password"));
    EXPECT_EQ(h.record.eap().size(), 2u); // nothing sent
    EXPECT_TRUE(h.record.has_event(
        "EAP-MSCHAPV2: failure message: 'bad password' (retry allowed, error 691)"));
    ASSERT_EQ(h.record.requests.size(), 2u);
    EXPECT_EQ(h.record.requests[0], "IDENTITY ");
    EXPECT_EQ(h.record.requests[1], "PASSWORD ");
    // The flag stays set while the retry waits for the user and is cleared again once the answer
    // has gone out.
    EXPECT_EQ(settings.eap.mschapv2_retry, 1);

    // The user's new password: the kept Challenge is answered with the change challenge, under
    // the identifier of the request that is answered.
    Settings::set(&settings.eap.password, &settings.eap.password_len, "right");
    // No new packet arrives here: the pending request is run again, now with the changed password.
    eapolsupp_retry_pending_request(h.sm);
    auto eap = h.record.eap();
    ASSERT_EQ(eap.size(), 3u);
    EXPECT_EQ(eap[2][1], 3);
    // The Failure carried MS-CHAPv2 identifier 7 and the retry answers with 7 + 1 = 8, while the
    // EAP identifier stays that of the Failure, 3.
    check_response(eap[2], 8, "user", "right", hex(change));
    EXPECT_EQ(settings.eap.mschapv2_retry, 0);
}

// Covers the whole password change: error 648 first only prompts, a second one with a new password
// at hand sends the change, and a valid Success swaps the stored passwords.
TEST_F(Mschapv2, ExpiredPasswordIsChanged) {
    Settings settings("user", "old", {EAP_TYPE_MSCHAPV2});
    Harness h(&settings, wired());
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    h.receive_eap(mschapv2_challenge(2, 7, AUTH_CHALLENGE));
    const std::string expired = "E=648 R=0 C=00112233445566778899aabbccddeeff V=3 M=expired";
    h.receive_eap(mschapv2_text(3, 4, 7, expired));
    EXPECT_EQ(h.record.eap().size(), 2u);
    EXPECT_TRUE(h.record.has_event("EAP-MSCHAPV2: Password expired - password change required"));
    ASSERT_FALSE(h.record.requests.empty());
    EXPECT_EQ(h.record.requests.back(), "NEW_PASSWORD ");

    // With the new password the next such Failure gets the Change-Password response.
    Settings::set(&settings.eap.new_password, &settings.eap.new_password_len, "n\xc3\xa9w");
    h.receive_eap(mschapv2_challenge(4, 8, AUTH_CHALLENGE));
    h.receive_eap(mschapv2_text(5, 4, 8, expired));
    auto eap = h.record.eap();
    // The 586 bytes are the MS header (4), encrypted password block (516), encrypted hash (16),
    // peer challenge (16), reserved bytes (8), NT response (24) and flags (2). The 5 is the EAP
    // header and type.
    ASSERT_EQ(eap.back().size(), 5u + 586u);
    const std::vector<uint8_t>& change = eap.back();
    EXPECT_EQ(change[5], 7); // Change-Password
    EXPECT_EQ(change[6], 9); // MS-CHAPv2 identifier + 1
    EXPECT_EQ(change[7] << 8 | change[8], 586);
    // The block decrypts under the old password's hash to the new password's UCS-2 bytes.
    uint8_t old_hash[16];
    mschap_nt_password_hash(bytes_of("old").data(), 3, old_hash);
    // The block follows 5 EAP and 4 MS header bytes, hence the 9 in each offset.
    std::vector<uint8_t> block(change.begin() + 9, change.begin() + 9 + 516);
    // RC4 is its own inverse, so the same call that encrypts also decrypts the block in place.
    crypt_rc4_skip(old_hash, 16, 0, block.data(), block.size());
    EXPECT_EQ(block[512], 6); // three characters
    // The password sits at the end of the 512-byte area before its length, so 6 bytes start at 512
    // - 6 = 506. Each character is stored low byte first, as in 6e 00 for "n".
    EXPECT_EQ(to_hex(&block[506], 6), "6e00e9007700");
    // A Success of the new password's authenticator response adopts the new password.
    uint8_t auth[20];
    // Counted from the MS header, the peer challenge begins at 4 + 516 + 16 = 536, which is 9 +
    // 532 in the packet. The NT response comes after its 16 bytes and 8 reserved ones, at 9 + 556.
    const std::vector<uint8_t> peer_challenge(change.begin() + 9 + 532, change.begin() + 9 + 548);
    const std::vector<uint8_t> nt(change.begin() + 9 + 556, change.begin() + 9 + 580);
    // The proof is computed with the new password, 4 bytes in UTF-8, and with the challenge from
    // the Failure text rather than AUTH_CHALLENGE.
    mschap_authenticator_response(
        bytes_of("n\xc3\xa9w").data(), 4, nt.data(), peer_challenge.data(),
        hex("00112233445566778899aabbccddeeff").data(), bytes_of("user").data(), 4, auth);
    h.receive_eap(mschapv2_text(6, 3, 9, "S=" + to_hex(auth, 20)));
    EXPECT_TRUE(h.record.has_event("CTRL-EVENT-PASSWORD-CHANGED"));
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(settings.eap.password), settings.eap.password_len),
        "n\xc3\xa9w");
    // The new password has taken the place of the old one, so its own field must be empty.
    EXPECT_EQ(settings.eap.new_password, nullptr);
}

// Pins the defaults for absent fields: error 0, retry 1, version 0 and an empty message. A C=
// value that is too short, or that ends the text, is not marked valid, and the other fields are
// still read.
TEST(MschapFailureText, Fields) {
    const struct {
        const char* text;
        int error, retry, version;
        bool challenge;
        const char* message;
    } cases[] = {
        {"E=691 R=1 C=00112233445566778899aabbccddeeff V=3 M=hi there", 691, 1, 3, true,
         "hi there"},
        {"E=691", 691, 1, 0, false, ""},
        {"E=648 R=0 C=0011 V=3 M=x", 648, 0, 3, false, "x"},
        {"E=691 R=1 C=00112233445566778899aabbccddeeff", 691, 1, 0, false, ""},
        {"M=only", 0, 1, 0, false, "only"},
        {"", 0, 1, 0, false, ""},
    };
    for (const auto& c : cases) {
        // The parser gets a copy of its own that lives until the message has been compared.
        std::string text = c.text;
        MschapFailure failure;
        mschapv2_parse_failure(text.data(), &failure);
        EXPECT_EQ(failure.error, c.error) << c.text;
        EXPECT_EQ(failure.retry, c.retry) << c.text;
        EXPECT_EQ(failure.version, c.version) << c.text;
        EXPECT_EQ(failure.challenge_valid, c.challenge) << c.text;
        EXPECT_STREQ(failure.message, c.message) << c.text;
    }
}

TEST(EapOtpGtc, SecretsAndRequests) {
    // OTP: the one-time password once, then the password.
    Settings settings("user", "", {EAP_TYPE_OTP, EAP_TYPE_GTC});
    Harness h(&settings, wired());
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    h.receive_eap(eap_request(2, EAP_TYPE_OTP, bytes_of("otp-md5 99 seed")));
    EXPECT_EQ(h.record.eap().size(), 1u);
    ASSERT_FALSE(h.record.requests.empty());
    // The prompt carries the server's challenge text, which the user needs to work out the
    // one-time password.
    EXPECT_EQ(h.record.requests.back(), "OTP [otp-md5 99 seed]");
    Settings::set(&settings.eap.otp, &settings.eap.otp_len, "ONE TIME");
    eapolsupp_retry_pending_request(h.sm);
    auto eap = h.record.eap();
    ASSERT_EQ(eap.size(), 2u);
    // The packet is 5 + 8 = 13 bytes long, hence 000d; type 05 is followed by the one-time
    // password as it stands.
    EXPECT_EQ(to_hex(eap[1]), "0202000d05" + to_hex(bytes_of("ONE TIME")));
    EXPECT_EQ(settings.eap.otp, nullptr); // used once
}

// Calls GTC directly, without an EAP-FAST tunnel. The outer method is in place only while the
// state is created, so the prefix form seen later must come from what creation recorded.
TEST(EapOtpGtc, GtcInsideFastAnswersInPrefixForm) {
    Settings settings("user", "secret");
    Harness h(&settings, wired());
    EapPeerMachine* sm = eapolsupp_eap_peer(h.sm);
    const EapMethodOps* gtc = eapmeth_find(EAP_VENDOR_IETF, EAP_TYPE_GTC);
    ASSERT_NE(gtc, nullptr);
    EapMethodOps fast;
    fast.method = EAP_TYPE_FAST;
    const EapMethodOps* outer = sm->method;
    sm->method = &fast; // GTC created by EAP-FAST
    void* state = gtc->create_state(sm);
    // Restored at once, so that sm does not keep pointing at a local object.
    sm->method = outer;
    ASSERT_NE(state, nullptr);
    const struct {
        const char* challenge;
        const char* response; // hex of the payload
        EapMethodState method_state;
    } cases[] = {
        {"Password:", "", METHOD_NONE},
        {"CHALLENGE=Password", "524553504f4e53453d7573657200736563726574", METHOD_MAY_CONT},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = eap_request(4, EAP_TYPE_GTC, bytes_of(c.challenge));
        ByteBuffer* request = bytebuf_from_bytes(bytes.data(), bytes.size());
        EapMethodResult result;
        ByteBuffer* response = gtc->handle_request(sm, state, &result, request);
        ASSERT_NE(response, nullptr) << c.challenge;
        EXPECT_EQ(to_hex(response->data + 5, response->used - 5), c.response) << c.challenge;
        EXPECT_EQ(result.methodState, c.method_state) << c.challenge;
        // The test calls the method itself, so it has to free both the response and the request.
        bytebuf_free(response);
        bytebuf_free(request);
    }
    gtc->destroy_state(sm, state);
}

// Takes the peer through the full exchange and lets only the AP's proof fail: a bad answer must
// end in failure, an unauthorized port and no key.
TEST(EapLeap, WrongApResponseFails) {
    ASSERT_EQ(crypt_lib_start(), 0);
    Settings settings("leapuser", "leappass", {EAP_TYPE_LEAP});
    Harness h(&settings, wired());
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    // The payload is version 1, a zero, the size 8 and eight challenge bytes, 11 in all, which is
    // the least the method accepts.
    h.receive_eap(eap_request(2, EAP_TYPE_LEAP, {1, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    h.receive_eap(eap_success(2));
    auto eap = h.record.eap();
    // Identity response, answer to the challenge, and the peer's own challenge sent after the
    // Success.
    ASSERT_EQ(eap.size(), 3u);
    std::vector<uint8_t> answer = {1, 0, 24};
    // Three header bytes plus 24 bytes of 0x33 make a well-formed answer, so it reaches the
    // comparison instead of being ignored.
    answer.resize(27, 0x33);
    // The answer is a Response (code 2) carrying the identifier of the peer's own request.
    h.receive_eap(eap_packet(2, eap[2][1], EAP_TYPE_LEAP, answer));
    EXPECT_TRUE(h.record.has_event("CTRL-EVENT-EAP-FAILURE"));
    EXPECT_FALSE(h.status_has("suppPortStatus=Authorized"));
    uint8_t key[16];
    EXPECT_EQ(eapolsupp_get_eap_key(h.sm, key, 16), -1);
}

} // namespace

} // namespace eap_methods_test
