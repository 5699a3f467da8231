// EAP-FAST inside the tunnel, on decrypted TLVs: the TLV rules, the crypto binding along the
// S-IMCK chain with handcrafted Crypto-Binding TLVs and the keys it yields, a provisioned PAC,
// the request for one, anonymous provisioning's inner methods; and the Start, which picks the
// authority's PAC for the ClientHello.
#include "wifi/security/eap/eap_fast_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/eap_prf.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/testing/eap_tls_harness.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace eap_fast_test {

namespace {

using namespace eapol_test;
using eap_tls_test::Bytes;
using eap_tls_test::join;
using eap_tls_test::TlsHarness;
using eap_tls_test::tlv;
using wifi_test::bytes_of;
using wifi_test::to_hex;

// The status goes out as two big-endian bytes, so status 1 becomes 0, 1. This is the same layout
// Reply::status builds, which lets the tests compare whole replies byte for byte.
Bytes status_tlv(uint16_t type, uint16_t status) {
    return tlv(EAP_TLV_MANDATORY | type, {uint8_t(status >> 8), uint8_t(status)});
}

// Each case parses one handcrafted TLV sequence straight from memory, with no tunnel or peer.
// Several cases place a TLV after the offending one, or repeat one, to show where the parser
// stops.
TEST(FastTlvs, TheParsersRules) {
    struct Case {
        const char* name;
        Bytes data;
        int result;
        // 0 in either field means that TLV was not seen; 1 is success and 2 is failure.
        uint16_t final_result, intermediate;
        bool payload, nak;
    } cases[] = {
        {"Result and Intermediate-Result",
         join({status_tlv(EAP_TLV_RESULT, 1), status_tlv(FAST_TLV_INTERMEDIATE_RESULT, 1)}), 0, 1,
         1, false, false},
        {"a second Result fails the result",
         join({status_tlv(EAP_TLV_RESULT, 1), status_tlv(EAP_TLV_RESULT, 1)}), 0, 2, 0, false,
         false},
        {"a status other than 1 or 2 is a failure", status_tlv(EAP_TLV_RESULT, 3), 0, 2, 0, false,
         false},
        {"a short Result is a failure", tlv(EAP_TLV_RESULT, {1}), 0, 2, 0, false, false},
        {"a second EAP-Payload fails the intermediate result",
         join({tlv(FAST_TLV_EAP_PAYLOAD, {1}), tlv(FAST_TLV_EAP_PAYLOAD, {2})}), 0, 0, 2, true,
         false},
        {"a short Crypto-Binding fails the intermediate result",
         tlv(EAP_TLV_CRYPTO_BINDING, Bytes(55)), 0, 0, 2, false, false},
        {"an unknown mandatory TLV is refused; the rest is not read",
         join({tlv(EAP_TLV_MANDATORY | 30, {}), status_tlv(EAP_TLV_RESULT, 1)}), 0, 0, 0, false,
         true},
        {"an unknown optional TLV is skipped", join({tlv(30, {1}), status_tlv(EAP_TLV_RESULT, 1)}),
         0, 1, 0, false, false},
        {"a TLV beyond the data", {0, 3, 0, 5, 0, 1}, -1, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastTlvs tlvs;
        EXPECT_EQ(eap_fast_parse_tlvs(c.data.data(), c.data.size(), &tlvs), c.result);
        // After -1 the parser may have stopped halfway, so the fields carry no promise and are not
        // compared.
        if (c.result < 0) continue;
        EXPECT_EQ(tlvs.result, c.final_result);
        EXPECT_EQ(tlvs.intermediateResult, c.intermediate);
        EXPECT_EQ(tlvs.eapPayload != nullptr, c.payload);
        EXPECT_EQ(tlvs.nak, c.nak);
        if (c.nak) {
            // The type is reported without the mandatory bit: the case sends EAP_TLV_MANDATORY |
            // 30 and expects plain 30.
            EXPECT_EQ(tlvs.nakType, 30);
        }
    }
}

// A FAST state inside an established tunnel (a connection of the peer's context stands for
// the session: its randoms make the Session-Id), S-IMCK[0] a known pattern.
struct Fast {
    // The peer is borrowed from the harness, so the harness must outlive this object; the tests
    // declare it first, and locals are destroyed in reverse order. The connection made here
    // belongs to this object.
    explicit Fast(TlsHarness& harness) : sm(harness.peer()) {
        state.ssl.tlsContext = sm->tlsContext;
        state.ssl.conn = tlslib_conn_new(sm->tlsContext);
        // imck() starts from the same bytes. Change the pattern in one place and the expected MACs
        // and keys no longer match.
        for (size_t i = 0; i < sizeof(state.simck); ++i)
            state.simck[i] = uint8_t(0x30 + i);
        EXPECT_EQ(eaptls_select_phase2_methods(eappeer_config(sm), "auth=", &state.innerTypes,
                                               &state.innerTypeCount),
                  0);
    }
    // The inner method is dropped first, while the peer and the connection still exist. Each
    // release must match how the field was allocated: innerTypes goes with delete[], the
    // Session-Id with free, and the key block is wiped over its full length.
    ~Fast() {
        eaptls_phase2_drop(sm, &state.inner);
        delete[] state.innerTypes;
        tlslib_conn_free(state.ssl.conn);
        free(state.sessionId);
        fastpac_free_list(state.pacs);
        os_free_wiped(state.keyBlockP, FAST_KEY_BLOCK_ANONYMOUS);
        bytebuf_free(state.pendingInnerRequest);
    }
    // The TLVs answered, or an empty vector; process_tlvs's result in *processed.
    Bytes feed(const Bytes& data, int* processed = nullptr) {
        // The input is copied into a buffer that lives for this one call. The reply's bytes are
        // copied out before both buffers are freed, so the returned vector owns its data.
        ByteBuffer* plain = bytebuf_from_bytes(data.data(), data.size());
        ByteBuffer* reply = nullptr;
        int result = eap_fast_process_tlvs(sm, &state, &this->result, plain, &reply);
        if (processed) *processed = result;
        Bytes out = reply ? Bytes(reply->data, reply->data + reply->used) : Bytes();
        bytebuf_free(reply);
        bytebuf_free(plain);
        return out;
    }
    EapPeerMachine* sm;
    FastState state;
    // It starts as a method that may continue with a decision of failure. A later METHOD_DONE or
    // success must therefore come from the TLVs fed in, while an unchanged DECISION_FAIL alone
    // proves little.
    EapMethodResult result{0, METHOD_MAY_CONT, DECISION_FAIL, 1};
};

// IMCK[1] from the pattern S-IMCK[0] and an inner method without keys (ISK zeros).
Bytes imck() {
    // Repeats one chain step independently of the code under test. Of the 60 bytes returned, 0 to
    // 39 are S-IMCK[1] and 40 to 59 are the CMK that keys the Crypto-Binding MAC.
    uint8_t simck[FAST_SIMCK_LENGTH];
    for (size_t i = 0; i < sizeof(simck); ++i)
        simck[i] = uint8_t(0x30 + i);
    const Bytes isk(32, 0);
    uint8_t out[60];
    EXPECT_EQ(tprf_sha1(simck, sizeof(simck), "Inner Methods Compound Keys", isk.data(), isk.size(),
                        out, sizeof(out)),
              0);
    return Bytes(out, out + sizeof(out));
}

// A Crypto-Binding TLV, its MAC made under the CMK over the TLV with a zero MAC.
Bytes binding_tlv(uint8_t version, uint8_t received, uint8_t subtype, const Bytes& nonce,
                  bool broken = false) {
    // The value is 4 fixed bytes, 32 nonce bytes and 20 MAC bytes, 56 together. The resize appends
    // the zero MAC over which the real one is computed.
    Bytes value = {0, version, received, subtype};
    value.insert(value.end(), nonce.begin(), nonce.end());
    value.resize(EAP_TLV_CRYPTO_BINDING_LENGTH, 0);
    Bytes whole = tlv(EAP_TLV_MANDATORY | EAP_TLV_CRYPTO_BINDING, value);
    const Bytes keys = imck();
    uint8_t mac[20];
    // The MAC covers the TLV header too, so the whole TLV must be complete, with type and length
    // in place, before this call.
    crypt_hmac_sha1(keys.data() + 40, 20, whole.data(), whole.size(), mac);
    // Flipping one bit of the last byte leaves the first 19 right, so a comparison that stopped
    // short would wrongly accept it.
    if (broken) mac[19] ^= 0x80;
    // The MAC starts at 40 in the whole TLV: 4 header bytes, 4 fixed bytes and the 32-byte nonce.
    std::copy(mac, mac + 20, whole.begin() + 40);
    return whole;
}

// Feeds a success Result, a success Intermediate-Result and one binding, then checks the reply,
// the method's result, the chain index and the derived keys. The fixture is rebuilt per case
// because a binding moves the chain on.
TEST(FastTunnel, CryptoBindingAndTheKeys) {
    Bytes nonce(32, 0x11);
    // Ending in 0xFE makes the increment visible in the last byte alone: 0xFE + 1 = 0xFF, without
    // a carry.
    nonce[31] = 0xFE;
    Bytes next = nonce; // the answer's nonce: one more, as a 32-byte number
    next[31] = 0xFF;
    struct Case {
        const char* name;
        Bytes binding;
        bool anonymous;
        bool bound; // the binding is answered and the keys made
        EapDecision decision;
    } cases[] = {
        {"a good binding", binding_tlv(1, 1, 0, nonce), false, true, DECISION_UNCOND_SUCC},
        {"version 0", binding_tlv(0, 1, 0, nonce), false, false, DECISION_FAIL},
        {"subtype 1", binding_tlv(1, 1, 1, nonce), false, false, DECISION_FAIL},
        {"a wrong MAC", binding_tlv(1, 1, 0, nonce, true), false, false, DECISION_FAIL},
        // Over an anonymous tunnel the keys are not made and the server ends in failure.
        {"anonymous provisioning", binding_tlv(1, 1, 0, nonce), true, true, DECISION_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret");
        TlsHarness h(&settings);
        Fast fast(h);
        // No inner method runs here, so its success is set by hand. Without it a good binding
        // would be answered, but no keys would be made.
        fast.state.innerSuccess = 1;
        fast.state.anonProvisioning = c.anonymous;
        const Bytes reply =
            fast.feed(join({status_tlv(EAP_TLV_RESULT, 1),
                            status_tlv(FAST_TLV_INTERMEDIATE_RESULT, 1), c.binding}));
        // The Result stands first although it depends on the binding's outcome. After it come the
        // binding's answer, if there is one, and then the Intermediate-Result, in the order
        // process_tlvs fills its body.
        Bytes expected = status_tlv(EAP_TLV_RESULT, c.bound ? 1 : 2);
        if (c.bound) {
            Bytes answer = binding_tlv(1, 1, 1, next);
            expected.insert(expected.end(), answer.begin(), answer.end());
        }
        const Bytes intermediate = status_tlv(FAST_TLV_INTERMEDIATE_RESULT, c.bound ? 1 : 2);
        expected.insert(expected.end(), intermediate.begin(), intermediate.end());
        EXPECT_EQ(to_hex(reply), to_hex(expected));
        EXPECT_EQ(fast.result.decision, c.decision);
        EXPECT_EQ(fast.result.methodState, METHOD_DONE);
        // Bytes 5 and 7 of the whole TLV are the version and the subtype. The chain moves once
        // those pass, before the MAC is checked, so the wrong-MAC case also expects index 1 while
        // version 0 and subtype 1 leave it at 0.
        EXPECT_EQ(fast.state.simckIndex, c.binding[5] == 1 && c.binding[7] == 0 ? 1 : 0);
        EXPECT_EQ(fast.state.keysReady, c.bound && !c.anonymous ? 1 : 0);
        EXPECT_EQ(eappeer_failure_expected(fast.sm), c.anonymous ? 1 : 0);
        if (!fast.state.keysReady) continue;
        // MSK and EMSK from S-IMCK[1] by the T-PRF; the Session-Id is type 43 and the randoms.
        const Bytes keys = imck();
        uint8_t msk[64], emsk[64];
        // The first 40 bytes of imck() are the S-IMCK and serve as the key; the CMK behind them
        // plays no part. MSK and EMSK differ by their label alone.
        tprf_sha1(keys.data(), 40, "Session Key Generating Function", nullptr, 0, msk, 64);
        tprf_sha1(keys.data(), 40, "Extended Session Key Generating Function", nullptr, 0, emsk,
                  64);
        EXPECT_EQ(to_hex(fast.state.msk, 64), to_hex(msk, 64));
        EXPECT_EQ(to_hex(fast.state.emsk, 64), to_hex(emsk, 64));
        // 65 is one type byte plus two randoms of 32 bytes. ASSERT is used because the next line
        // reads through the pointer.
        ASSERT_EQ(fast.state.sessionIdLength, 65u);
        EXPECT_EQ(fast.state.sessionId[0], EAP_TYPE_FAST);
    }
}

// A PAC TLV: PAC-Key, PAC-Opaque and PAC-Info (PAC-Type, A-ID, A-ID-Info), minus what the
// case leaves out.
Bytes pac_tlv(bool with_key = true, uint16_t pac_type = 1) {
    // PAC-Type, A-ID and A-ID-Info are nested inside PAC-Info, while the key and the opaque part
    // sit beside it. I-ID is left out, which the parser accepts.
    Bytes info = join({tlv(FAST_PAC_ATTR_PAC_TYPE, {uint8_t(pac_type >> 8), uint8_t(pac_type)}),
                       tlv(FAST_PAC_ATTR_A_ID, bytes_of("authority")),
                       tlv(FAST_PAC_ATTR_A_ID_INFO, bytes_of("the test's server"))});
    Bytes attributes = tlv(FAST_PAC_ATTR_PAC_OPAQUE, {9, 8, 7});
    if (with_key) {
        Bytes key = tlv(FAST_PAC_ATTR_PAC_KEY, Bytes(32, 0x4B));
        attributes.insert(attributes.end(), key.begin(), key.end());
    }
    Bytes more = tlv(FAST_PAC_ATTR_PAC_INFO, info);
    attributes.insert(attributes.end(), more.begin(), more.end());
    return tlv(EAP_TLV_MANDATORY | FAST_TLV_PAC, attributes);
}

// Covers both outcomes of a PAC TLV: accepted and written to the configured file, or refused with
// nothing kept. The refusals come from a missing Result, a missing key and a PAC-Type outside 1 to
// 3.
TEST(FastTunnel, AProvisionedPacIsStored) {
    struct Case {
        const char* name;
        Bytes data;
        bool anonymous;
        bool stored;
        EapDecision decision;
    } cases[] = {
        {"over an authenticated tunnel", join({status_tlv(EAP_TLV_RESULT, 1), pac_tlv()}), false,
         true, DECISION_COND_SUCC},
        {"over an anonymous tunnel", join({status_tlv(EAP_TLV_RESULT, 1), pac_tlv()}), true, true,
         DECISION_FAIL},
        {"without a Result of success", pac_tlv(), false, false, DECISION_FAIL},
        {"without its PAC-Key", join({status_tlv(EAP_TLV_RESULT, 1), pac_tlv(false)}), false, false,
         DECISION_FAIL},
        {"of PAC-Type 4", join({status_tlv(EAP_TLV_RESULT, 1), pac_tlv(true, 4)}), false, false,
         DECISION_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret");
        // The file is a named blob held by the harness, so the test can read back what was saved
        // without touching a disk.
        settings.set_text(&settings.eap.pac_file, "blob://pac");
        TlsHarness h(&settings);
        Fast fast(h);
        fast.state.provisioning = 1;
        fast.state.anonProvisioning = c.anonymous;
        const Bytes reply = fast.feed(c.data);
        EXPECT_EQ(fast.result.decision, c.decision);
        EXPECT_EQ(fast.result.methodState, METHOD_DONE);
        const Bytes blob = h.blob_bytes("pac");
        const std::string stored(blob.begin(), blob.end());
        if (!c.stored) {
            // A refused PAC must leave no trace in memory or in the blob, and the reply is a lone
            // failing Result with no acknowledgement behind it.
            EXPECT_EQ(fast.state.pacs, nullptr);
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(to_hex(reply), to_hex(status_tlv(EAP_TLV_RESULT, 2)));
            continue;
        }
        // Acknowledged, in the list, saved, and the server is expected to end in failure.
        EXPECT_EQ(to_hex(reply),
                  to_hex(join({status_tlv(EAP_TLV_RESULT, 1),
                               tlv(EAP_TLV_MANDATORY | FAST_TLV_PAC, {0, 8, 0, 2, 0, 1})})));
        // Stops the test here if the list is empty, since the next lines read its first entry.
        ASSERT_NE(fast.state.pacs, nullptr);
        EXPECT_EQ(to_hex(fast.state.pacs->aId, fast.state.pacs->aIdLength),
                  to_hex(bytes_of("authority")));
        EXPECT_NE(stored.find("A-ID=" + to_hex(bytes_of("authority"))), std::string::npos);
        // The key is 32 bytes of 0x4B, so its line holds "4b" 32 times. Searching with the newline
        // at the end also proves that nothing follows the 64 digits.
        std::string key_line = "PAC-Key=";
        for (int i = 0; i < 32; ++i)
            key_line += "4b";
        EXPECT_NE(stored.find(key_line + "\n"), std::string::npos);
        EXPECT_EQ(eappeer_failure_expected(fast.sm), 1);
    }
}

TEST(FastTunnel, PacRequestAndAnonymousInnerMethods) {
    Settings settings("user", "secret");
    TlsHarness h(&settings);
    {
        // Authenticated provisioning without a PAC: a success asks for a Tunnel PAC.
        Fast fast(h);
        fast.state.provisioning = 1;
        // With no Result from the server, the reply has no Result either: it holds the echoed
        // Intermediate-Result followed by the two TLVs of the request.
        const Bytes reply = fast.feed(status_tlv(FAST_TLV_INTERMEDIATE_RESULT, 1));
        EXPECT_EQ(to_hex(reply), to_hex(join({status_tlv(FAST_TLV_INTERMEDIATE_RESULT, 1),
                                              tlv(FAST_TLV_REQUEST_ACTION, {0, 1}),
                                              tlv(FAST_TLV_PAC, {0, 10, 0, 2, 0, 1})})));
    }
    {
        // Over an anonymous tunnel only MS-CHAPv2 may run inside: GTC gets an inner Nak.
        Fast fast(h);
        fast.state.provisioning = 1;
        fast.state.anonProvisioning = 1;
        // The identifier 5 comes back in the Nak. Its bytes are a response (2), identifier 5,
        // length 6, the Nak type and the one method offered instead.
        const Bytes gtc = eap_request(5, EAP_TYPE_GTC, bytes_of("Password"));
        const Bytes reply = fast.feed(tlv(EAP_TLV_MANDATORY | FAST_TLV_EAP_PAYLOAD, gtc));
        EXPECT_EQ(to_hex(reply), to_hex(tlv(EAP_TLV_MANDATORY | FAST_TLV_EAP_PAYLOAD,
                                            {2, 5, 0, 6, EAP_TYPE_NAK, EAP_TYPE_MSCHAPV2})));
        EXPECT_EQ(fast.result.decision, DECISION_FAIL);
        EXPECT_NE(fast.result.methodState, METHOD_DONE) << "a Nak is no failure";
    }
    {
        // The inner Identity request gets the real identity.
        Fast fast(h);
        // The response's length 9 is 4 header bytes, 1 type byte and the 4 letters of "user".
        const Bytes reply = fast.feed(
            tlv(EAP_TLV_MANDATORY | FAST_TLV_EAP_PAYLOAD, eap_request(4, EAP_TYPE_IDENTITY)));
        EXPECT_EQ(to_hex(reply), to_hex(tlv(EAP_TLV_MANDATORY | FAST_TLV_EAP_PAYLOAD,
                                            {2, 4, 0, 9, 1, 'u', 's', 'e', 'r'})));
    }
}

// The PAC file's text with two Tunnel PACs, their PAC-Opaques 0xAA.. and 0xBB...
std::string two_pacs() {
    // The header must match the text parser's constant exactly, or loading fails. The 64 digits
    // "1" give the 32 key bytes the parser insists on, and each opaque value is 4 bytes.
    std::string text = "supplicant EAP-FAST PAC file - version 1\n";
    for (const auto& [id, opaque] :
         {std::pair{"auth-a", "aaaaaaaa"}, std::pair{"auth-b", "bbbbbbbb"}})
        text += std::string("START\nPAC-Type=1\nPAC-Key=") + std::string(64, '1') +
                "\nPAC-Opaque=" + opaque + "\nA-ID=" + to_hex(bytes_of(id)) + "\nEND\n";
    return text;
}

// Runs the peer from the Identity request up to the Start, with the PACs loaded from a blob.
// Whether a ClientHello goes out, and with which PAC-Opaque, shows which entry was picked.
TEST(FastMethod, TheStartPicksTheAuthoritysPac) {
    struct Case {
        const char* name;
        Bytes start; // the Start's payload
        const char* phase1;
        size_t pacs;        // PACs kept after loading
        // "-" stands for a ClientHello that must go out without a PAC-Opaque, unlike the empty
        // string, where no ClientHello is expected.
        const char* ticket; // the PAC-Opaque attribute in the ClientHello, hex; "" none sent
    } cases[] = {
        {"an A-ID attribute", tlv(FAST_PAC_ATTR_A_ID, bytes_of("auth-b")), "", 2,
         "00020004bbbbbbbb"},
        {"a plain A-ID", bytes_of("auth-a"), "", 2, "00020004aaaaaaaa"},
        {"no PAC and no provisioning: nothing goes", bytes_of("auth-c"), "", 2, ""},
        {"no PAC: provisioning, without a ticket", bytes_of("auth-c"), "fast_provisioning=2", 2,
         "-"},
        {"a list of 0 keeps the newest PAC", tlv(FAST_PAC_ATTR_A_ID, bytes_of("auth-b")),
         "fast_max_pac_list_len=0", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret", {EAP_TYPE_FAST});
        // The search below looks for the ticket in one message, so the ClientHello has to fit
        // without being split.
        settings.eap.fragment_size = 1398;
        settings.set_text(&settings.eap.pac_file, "blob://pacs");
        settings.set_text(&settings.eap.phase1, c.phase1);
        TlsHarness h(&settings);
        const std::string text = two_pacs();
        // The blob has to exist before the Start arrives, as the PACs are read while the method is
        // being set up.
        h.add_blob("pacs", Bytes(text.begin(), text.end()));
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        // The first byte of the Start carries the flag together with version 1; the A-ID data
        // follows directly.
        Bytes start = {EAP_TLS_FLAGS_START | 1};
        start.insert(start.end(), c.start.begin(), c.start.end());
        h.receive_eap(eap_request(2, EAP_TYPE_FAST, start));
        auto eap = h.record.eap();
        auto* state = static_cast<FastState*>(eapolsupp_eap_peer(h.sm)->methodPrivate);
        ASSERT_NE(state, nullptr);
        size_t pacs = 0;
        for (const FastPacEntry* pac = state->pacs; pac; pac = pac->next)
            ++pacs;
        EXPECT_EQ(pacs, c.pacs);
        // The one message recorded is the answer to the Identity request. In the last case the
        // limit of 0 still leaves one PAC, but it is auth-a's, so a Start from auth-b finds none.
        if (!*c.ticket) {
            EXPECT_EQ(eap.size(), 1u) << "no ClientHello";
            continue;
        }
        ASSERT_EQ(eap.size(), 2u);
        EXPECT_EQ(eap[1][4], EAP_TYPE_FAST);
        const std::string hello = to_hex(eap[1]);
        if (std::string(c.ticket) == "-")
            EXPECT_EQ(hello.find("00020004"), std::string::npos);
        else
            EXPECT_NE(hello.find(std::string("0023000800020004") + (c.ticket + 8)),
                      std::string::npos)
                << "the SessionTicket extension holds the PAC-Opaque";
    }
}

} // namespace

} // namespace eap_fast_test
