// EAP-TTLS's phase-2 choices, its AVP walk on the server's data, the credentials the
// non-EAP kinds send with the implicit Identity request (PAP's padding), the check of the
// MS-CHAP2-Success, the inner EAP method in EAP-Message AVPs, and which keys exist when.
#include "wifi/security/eap/eap_ttls_internal.h"

#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_mschapv2.h"
#include "wifi/security/eap/testing/eap_tls_harness.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace eap_ttls_test {

namespace {

using namespace eapol_test;
using eap_tls_test::Bytes;
using eap_tls_test::join;
using eap_tls_test::TlsHarness;
using wifi_test::bytes_of;
using wifi_test::to_hex;

// One AVP with the flags (the vendor, when given, comes after the header), padded.
Bytes avp(uint32_t code, uint8_t flags, const Bytes& data, uint32_t vendor = 0) {
    // The length field counts the header and the data but not the padding. Five data bytes give 8
    // + 5 = 13 in the header, while the AVP takes 16 bytes in the buffer.
    const size_t length = 8 + (vendor ? 4 : 0) + data.size();
    Bytes out;
    out.reserve(length + 3);
    // Writes big endian, the top byte first, as the AVP header wants its numbers.
    auto put32 = [&out](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(value >> shift));
    };
    put32(code);
    // Code, then one word with the flags in the top byte and the length in the lower 24 bits. The
    // vendor flag is set here from the vendor, so callers pass only the other flags.
    put32(uint32_t(flags | (vendor ? TTLS_AVP_VENDOR : 0)) << 24 | uint32_t(length));
    if (vendor) put32(vendor);
    out.insert(out.end(), data.begin(), data.end());
    // Rounds up to a multiple of 4 with zeros, so that the next joined AVP starts on the boundary
    // where the walk looks for it: 13 becomes 16, and 16 stays 16.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

// Runs the method through the whole peer, since the phase2 words are read when the method is
// created. The refused rows show that auth= and autheap= don't mix, that two auth= kinds clash,
// that case counts, and that a known word with a letter added is no match.
TEST(TtlsMethod, PhaseTwoWordsChooseTheKind) {
    const struct {
        const char* phase2;
        bool created;
    } cases[] = {
        {"auth=MSCHAPV2", true},       {"auth=PAP", true},
        {"autheap=MD5", true},         {"auth=PAP autheap=MD5", false},
        {"auth=PAP auth=CHAP", false}, {"auth=pap", false},
        {"auth=MSCHAPV2X", false},     {"autheap=NOPE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase2);
        Settings settings("alice", "secret", {EAP_TYPE_TTLS});
        settings.set_text(&settings.eap.phase2, c.phase2);
        settings.eap.fragment_size = 1398;
        TlsHarness h(&settings);
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(eap_request(2, EAP_TYPE_TTLS, {EAP_TLS_FLAGS_START}));
        // The event names the refused method by number. It must be there exactly when the row says
        // that nothing was created.
        EXPECT_EQ(h.record.has_event("Failed to initialize EAP method: vendor 0 method 21"),
                  !c.created);
        auto eap = h.record.eap();
        // One answer to the Identity request and one to the TTLS Start. The assertion also guards
        // the index below, where byte 4 is the type that follows the 4-byte EAP header.
        ASSERT_EQ(eap.size(), 2u);
        // Created: a ClientHello; refused: a Nak.
        EXPECT_EQ(eap[1][4], c.created ? EAP_TYPE_TTLS : EAP_TYPE_NAK);
    }
}

// Each row is raw decrypted data with what the walk must leave in TtlsAvps. The broken rows have
// lengths that don't fit: 10 where a vendor AVP needs 12, 7 under the 8-byte header, 20 with 12
// bytes held, and 3 bytes left where a header needs 8.
TEST(TtlsAvps, TheWalkOverTheServersData) {
    const Bytes eap_part1 = {1, 7, 0, 9, 4};
    const Bytes eap_part2 = {1, 2, 3, 4};
    struct Case {
        const char* name;
        Bytes data;
        int result;
        std::string eap; // the EAP-Message AVPs joined, hex
        bool success;    // an MS-CHAP2-Success was kept
        bool error;      // an MS-CHAP-Error was seen
    } cases[] = {
        {"an EAP-Message in two AVPs is joined in order",
         join({avp(RADIUS_ATTR_EAP_MESSAGE, TTLS_AVP_MANDATORY, eap_part1),
               avp(RADIUS_ATTR_EAP_MESSAGE, TTLS_AVP_MANDATORY, eap_part2)}),
         0, "010700090401020304", false, false},
        {"an optional unknown AVP is skipped",
         join({avp(1234, 0, {1, 2, 3}), avp(RADIUS_ATTR_EAP_MESSAGE, 0, eap_part1)}), 0,
         "0107000904", false, false},
        {"a mandatory unknown AVP fails all", join({avp(1234, TTLS_AVP_MANDATORY, {1})}), -1, "",
         false, false},
        {"a Reply-Message is ignored", avp(RADIUS_ATTR_REPLY_MESSAGE, TTLS_AVP_MANDATORY, {'h'}), 0,
         "", false, false},
        {"an MS-CHAP2-Success of 43 bytes",
         avp(MS_CHAP2_SUCCESS, TTLS_AVP_MANDATORY, Bytes(43, 'S'), TTLS_VENDOR_MICROSOFT), 0, "",
         true, false},
        {"an MS-CHAP2-Success of 42 bytes fails",
         avp(MS_CHAP2_SUCCESS, TTLS_AVP_MANDATORY, Bytes(42, 'S'), TTLS_VENDOR_MICROSOFT), -1, "",
         false, false},
        {"an MS-CHAP-Error", avp(MS_CHAP_ERROR, TTLS_AVP_MANDATORY, {'E'}, TTLS_VENDOR_MICROSOFT),
         0, "", false, true},
        {"a vendor AVP without room for its vendor",
         {0, 0, 0, 1, 0xC0, 0, 0, 10, 0, 0, 0, 0},
         -1,
         "",
         false,
         false},
        {"a length below the header", {0, 0, 0, 79, 0x40, 0, 0, 7, 0}, -1, "", false, false},
        {"a length beyond the data",
         {0, 0, 0, 79, 0x40, 0, 0, 20, 1, 2, 3, 4},
         -1,
         "",
         false,
         false},
        {"a tail too short for another AVP",
         join({avp(RADIUS_ATTR_EAP_MESSAGE, 0, {1, 2, 3, 4}), {0, 0, 0}}), -1, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TtlsAvps avps;
        EXPECT_EQ(ttls_parse_avps(c.data.data(), c.data.size(), &avps), c.result);
        // The row with the short tail holds a complete EAP-Message first and still expects an
        // empty string, so a walk that fails must not hand over what it had joined before.
        EXPECT_EQ(avps.eapMessage ? to_hex(avps.eapMessage->data, avps.eapMessage->used) : "",
                  c.eap);
        EXPECT_EQ(avps.mschap2Success != nullptr, c.success);
        EXPECT_EQ(avps.mschapError, c.error);
        // The joined message belongs to the caller of the walk, and each row starts with a new
        // TtlsAvps, so it is freed once per row.
        bytebuf_free(avps.eapMessage);
    }
}

// A TTLS state of the kind around the peer, without a TLS connection.
struct Ttls {
    // The peer is borrowed from the harness, so the harness has to be declared before this object
    // and so outlive it. Only the Eap kind needs a list of inner types; the other kinds send their
    // credentials in AVPs directly.
    Ttls(TlsHarness& harness, TtlsPhase2 kind) : sm(harness.peer()) {
        state.phase2Kind = kind;
        if (kind == TtlsPhase2::Eap) {
            EXPECT_EQ(eaptls_select_phase2_methods(
                          eappeer_config(sm), "autheap=", &state.innerTypes, &state.innerTypeCount),
                      0);
        }
    }
    // The inner method is dropped first, while the peer and the rest of the state are still there.
    // The buffers, type list and keys that a test put into the state, or made the code put there,
    // are released here and not in the tests.
    ~Ttls() {
        eaptls_phase2_drop(sm, &state.inner);
        delete[] state.innerTypes;
        eaptls_keys_free(&state.keys);
        bytebuf_free(state.pendingInnerRequest);
    }
    EapPeerMachine* sm;
    TtlsState state;
    // Starts as a method in progress with a failing decision, so a test that expects METHOD_DONE
    // or a success sees a change made by the code under test.
    EapMethodResult result{0, METHOD_MAY_CONT, DECISION_FAIL, 1};
};

TEST(TtlsPhase2, PapSendsItsCredentialsPadded) {
    // The password is filled with zeros to a multiple of 16, with one block at least: 0 bytes
    // become 16, 16 stay 16 with no extra block, and 17 become 32.
    const struct {
        const char* password;
        size_t padded;
    } cases[] = {{"", 16}, {"sixteen-chars-pw", 16}, {"seventeen-chars-p", 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Settings settings("alice", c.password);
        // A non-null pointer with length 0 is what makes the password present but empty. Without
        // this the row would take the path at the end of the test, where the password is asked
        // for.
        if (!*c.password) { // an empty password, not a missing one
            settings.eap.password = static_cast<uint8_t*>(calloc(1, 1));
            settings.eap.password_len = 0;
        }
        TlsHarness h(&settings);
        Ttls ttls(h, TtlsPhase2::Pap);
        ByteBuffer* reply = nullptr;
        ttls_implicit_identity(ttls.sm, &ttls.state, &ttls.result, &reply);
        ASSERT_NE(reply, nullptr);
        // These zeros are part of the AVP's data and so count in its length, unlike the AVP's own
        // padding: the empty password gives a length of 8 + 16 = 24, not 8.
        Bytes password = bytes_of(c.password);
        password.resize(c.padded, 0);
        const Bytes expected =
            join({avp(RADIUS_ATTR_USER_NAME, TTLS_AVP_MANDATORY, bytes_of("alice")),
                  avp(RADIUS_ATTR_USER_PASSWORD, TTLS_AVP_MANDATORY, password)});
        EXPECT_EQ(to_hex(reply->data, reply->used), to_hex(expected));
        EXPECT_EQ(ttls.result.methodState, METHOD_DONE);
        // PAP is finished once the credentials are sent, but nothing has come back from the server
        // to check, so the success stays conditional.
        EXPECT_EQ(ttls.result.decision, DECISION_COND_SUCC);
        bytebuf_free(reply);
    }
    // Without a password it is asked for, nothing goes, and the request is kept to redo.
    Settings settings("alice", "");
    TlsHarness h(&settings);
    Ttls ttls(h, TtlsPhase2::Pap);
    // Set to null before the call, so the check after it shows that no reply was made.
    ByteBuffer* reply = nullptr;
    ttls_implicit_identity(ttls.sm, &ttls.state, &ttls.result, &reply);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(h.record.requests, std::vector<std::string>{"PASSWORD "});
    // The assertion stops the test before the next line reads through the pointer. The buffer is
    // freed by the Ttls destructor.
    ASSERT_NE(ttls.state.pendingInnerRequest, nullptr);
    EXPECT_EQ(ttls.state.pendingInnerRequest->used, 0u) << "the implicit request";
    EXPECT_EQ(ttls.result.methodState, METHOD_MAY_CONT) << "not a failure";
}

// The success AVP must hold the identifier of the exchange and the authenticator response computed
// earlier. The test puts both into the state by hand, so no MS-CHAPv2 exchange has to run first.
TEST(TtlsPhase2, MschapV2SuccessIsChecked) {
    // The bytes 0x10 to 0x23, which give the text "S=10111213..." with 40 hex digits in upper
    // case.
    Bytes expected(20);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = uint8_t(0x10 + i);
    std::string text = "S=";
    text += wifi_test::to_hex(expected);
    for (char& ch : text)
        ch = char(toupper(ch));
    // One identifier byte, the two characters "S=" and 40 digits make 43 bytes, the length that
    // the walk asks of an MS-CHAP2-Success.
    Bytes good = {0x42};
    good.insert(good.end(), text.begin(), text.end());
    Bytes wrong_identifier = good;
    wrong_identifier[0] = 0x43;
    Bytes wrong_text = good;
    // Index 5 is the third hex digit, after the identifier, "S=" and two digits. It is '1' here
    // and becomes 'A'; the choice makes sure the byte changes and stays a hex digit, so the
    // comparison is what fails and not the format.
    wrong_text[5] = wrong_text[5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        Bytes data;
        // The expected return value. It is 1 for the right response and also for an MS-CHAP-Error,
        // though that one ends in failure, so the return value alone doesn't tell success.
        int ack;
        EapMethodState state;
        EapDecision decision;
    } cases[] = {
        {"the right response", avp(MS_CHAP2_SUCCESS, TTLS_AVP_MANDATORY, good, 311), 1, METHOD_DONE,
         DECISION_UNCOND_SUCC},
        {"another identifier", avp(MS_CHAP2_SUCCESS, TTLS_AVP_MANDATORY, wrong_identifier, 311), 0,
         METHOD_DONE, DECISION_FAIL},
        {"another response", avp(MS_CHAP2_SUCCESS, TTLS_AVP_MANDATORY, wrong_text, 311), 0,
         METHOD_DONE, DECISION_FAIL},
        {"an error", avp(MS_CHAP_ERROR, TTLS_AVP_MANDATORY, bytes_of("E=691"), 311), 1, METHOD_DONE,
         DECISION_FAIL},
        {"neither", avp(RADIUS_ATTR_REPLY_MESSAGE, TTLS_AVP_MANDATORY, {'x'}), 0, METHOD_DONE,
         DECISION_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("alice", "secret");
        TlsHarness h(&settings);
        Ttls ttls(h, TtlsPhase2::Mschapv2);
        // The identifier that the first byte of the AVP must equal. The second row sends 0x43 with
        // the right text and must still fail.
        ttls.state.ident = 0x42;
        memcpy(ttls.state.authResponse, expected.data(), expected.size());
        // Marks the 20 bytes above as a response that can be compared with.
        ttls.state.authResponseValid = 1;
        ByteBuffer* plain = bytebuf_from_bytes(c.data.data(), c.data.size());
        ByteBuffer* reply = nullptr;
        EXPECT_EQ(ttls_phase2_plain(ttls.sm, &ttls.state, &ttls.result, plain, &reply), c.ack);
        EXPECT_EQ(reply, nullptr);
        EXPECT_EQ(ttls.result.methodState, c.state);
        EXPECT_EQ(ttls.result.decision, c.decision);
        // innerSuccess is what later lets the MSK out, so it may be set only for the row with the
        // verified response.
        EXPECT_EQ(ttls.state.innerSuccess, c.decision == DECISION_UNCOND_SUCC ? 1 : 0);
        bytebuf_free(plain);
    }
}

TEST(TtlsPhase2, InnerEapInEapMessageAvps) {
    Settings settings("alice", "secret");
    TlsHarness h(&settings);
    Ttls ttls(h, TtlsPhase2::Eap);
    // The implicit Identity request is answered with the real identity in an EAP-Message.
    ByteBuffer* reply = nullptr;
    ttls_implicit_identity(ttls.sm, &ttls.state, &ttls.result, &reply);
    ASSERT_NE(reply, nullptr);
    // The inner Response has identifier 0, as there was no real request to copy one from, and
    // length 10: 5 bytes of header and type, then the 5 of "alice".
    EXPECT_EQ(to_hex(reply->data, reply->used),
              to_hex(avp(RADIUS_ATTR_EAP_MESSAGE, TTLS_AVP_MANDATORY,
                         {2, 0, 0, 10, 1, 'a', 'l', 'i', 'c', 'e'})));
    bytebuf_free(reply);
    // An MD5 challenge in two AVPs: MD5 answers, its state and decision become TTLS's.
    const Bytes challenge = md5_challenge(8, {1, 2, 3, 4});
    // Cut after 6 bytes, so the first AVP has the EAP header, the type and one byte more. Neither
    // part is a whole packet, and MD5 can answer only if they are joined before the inner method
    // sees them.
    const Bytes data = join({avp(RADIUS_ATTR_EAP_MESSAGE, TTLS_AVP_MANDATORY,
                                 Bytes(challenge.begin(), challenge.begin() + 6)),
                             avp(RADIUS_ATTR_EAP_MESSAGE, TTLS_AVP_MANDATORY,
                                 Bytes(challenge.begin() + 6, challenge.end()))});
    ByteBuffer* plain = bytebuf_from_bytes(data.data(), data.size());
    EXPECT_EQ(ttls_phase2_plain(ttls.sm, &ttls.state, &ttls.result, plain, &reply), 0);
    ASSERT_NE(reply, nullptr);
    TtlsAvps avps;
    ASSERT_EQ(ttls_parse_avps(reply->data, reply->used, &avps), 0);
    ASSERT_NE(avps.eapMessage, nullptr);
    EXPECT_EQ(avps.eapMessage->data[0], EAP_CODE_RESPONSE);
    // The identifier of the challenge, which an EAP Response has to repeat.
    EXPECT_EQ(avps.eapMessage->data[1], 8);
    EXPECT_EQ(avps.eapMessage->data[4], EAP_TYPE_MD5);
    EXPECT_EQ(ttls.result.methodState, METHOD_DONE);
    // MD5 proves the peer to the server but not the server to the peer, so its success is
    // conditional, and TTLS takes that over as it is.
    EXPECT_EQ(ttls.result.decision, DECISION_COND_SUCC);
    bytebuf_free(avps.eapMessage);
    bytebuf_free(reply);
    bytebuf_free(plain);
    // A Response inside the tunnel is not a request: the method fails.
    const Bytes response = avp(RADIUS_ATTR_EAP_MESSAGE, TTLS_AVP_MANDATORY, {2, 9, 0, 5, 1});
    plain = bytebuf_from_bytes(response.data(), response.size());
    // reply still holds the pointer freed above, so the null expected next has to be written by
    // this call.
    ttls_phase2_plain(ttls.sm, &ttls.state, &ttls.result, plain, &reply);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(ttls.result.decision, DECISION_FAIL);
    bytebuf_free(plain);
}

// Fills in the key block by hand, so the two getters can be checked without a handshake. The EMSK
// is there as soon as the block is, while the MSK also waits for innerSuccess.
TEST(TtlsMethod, TheEmskComesBeforeTheMsk) {
    Settings settings("alice", "secret");
    TlsHarness h(&settings);
    Ttls ttls(h, TtlsPhase2::Pap);
    // Each byte equals its index, so a wrong offset or length shows in the hex: the MSK is 0x00 to
    // 0x3f and the EMSK 0x40 to 0x7f.
    Bytes key(128);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i);
    // A copy, because the Ttls destructor frees the key through eaptls_keys_free and the vector
    // owns its own bytes.
    ttls.state.keys.key = eaptls_copy_bytes(key.data(), key.size());
    ttls.state.keys.keyLength = key.size();
    const EapMethodOps* ops = eapmeth_find(EAP_VENDOR_IETF, EAP_TYPE_TTLS);
    size_t length = 0;
    EXPECT_EQ(ops->key_ready(ttls.sm, &ttls.state), 0);
    // The key block is already set here, so the null comes from the missing inner success and not
    // from missing keys.
    EXPECT_EQ(ops->get_msk(ttls.sm, &ttls.state, &length), nullptr);
    uint8_t* emsk = ops->get_emsk(ttls.sm, &ttls.state, &length);
    ASSERT_NE(emsk, nullptr);
    EXPECT_EQ(to_hex(emsk, length), to_hex(key.data() + 64, 64));
    // The getter hands out a buffer that the caller owns. It is key material, so it is wiped as it
    // is freed.
    os_free_wiped(emsk, length);
    ttls.state.innerSuccess = 1;
    EXPECT_EQ(ops->key_ready(ttls.sm, &ttls.state), 1);
    uint8_t* msk = ops->get_msk(ttls.sm, &ttls.state, &length);
    ASSERT_NE(msk, nullptr);
    EXPECT_EQ(to_hex(msk, length), to_hex(key.data(), 64));
    os_free_wiped(msk, length);
}

} // namespace

} // namespace eap_ttls_test
