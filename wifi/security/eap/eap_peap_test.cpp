// PEAP's phase 2 on decrypted packets: the extensions with handcrafted Result, NAK and
// Crypto-Binding TLVs (freeradius sends no Crypto-Binding TLV), the refused early success in
// both its forms, the PEAPv0 header, the tunnelled EAP-Success's options, and a version the
// server cannot meet.
#include "wifi/security/eap/eap_peap_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/eap_prf.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/testing/eap_tls_harness.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace eap_peap_test {

namespace {

using namespace eapol_test;
using eap_tls_test::Bytes;
using eap_tls_test::TlsHarness;
using eap_tls_test::tlv;
using wifi_test::to_hex;

constexpr uint8_t OUTER_ID = 0x21;
constexpr uint8_t INNER_ID = 0x33;

// The TLS key (TK) of the tests' tunnel.
Bytes tk() {
    Bytes key(PEAP_TK_LENGTH);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0xA0 + i);
    return key;
}

// A PEAP state around the peer, as the handshake would have left it.
struct Peap {
    explicit Peap(TlsHarness& harness, int version = 0, int crypto_binding = 1)
        : h(harness), sm(harness.peer()) {
        state.peapVersion = version;
        state.cryptoBinding = crypto_binding;
        const Bytes key = tk();
        state.keys.key = eaptls_copy_bytes(key.data(), key.size());
        state.keys.keyLength = key.size();
        EapPeerSettings* settings = eappeer_config(sm);
        EXPECT_EQ(eaptls_select_phase2_methods(settings, "auth=", &state.innerTypes,
                                               &state.innerTypeCount),
                  0);
    }
    ~Peap() {
        eaptls_phase2_drop(sm, &state.inner);
        delete[] state.innerTypes;
        eaptls_keys_free(&state.keys);
        bytebuf_free(state.pendingInnerRequest);
    }

    // A decrypted packet through phase 2: what it asks to send, and the inner response.
    PeapReply feed(const Bytes& plain, Bytes* inner = nullptr) {
        ByteBuffer* out = nullptr;
        PeapReply reply =
            peap_phase2_packet(sm, &state, &result, OUTER_ID,
                               bytebuf_from_bytes(plain.data(), plain.size()), false, &out);
        if (inner) *inner = out ? Bytes(out->data, out->data + out->used) : Bytes();
        bytebuf_free(out);
        return reply;
    }

    TlsHarness& h;
    EapPeerMachine* sm;
    PeapState state;
    EapMethodResult result{0, METHOD_MAY_CONT, DECISION_FAIL, 1};
};

Bytes result_tlv(uint16_t status) {
    return tlv(EAP_TLV_MANDATORY | EAP_TLV_RESULT, {uint8_t(status >> 8), uint8_t(status)});
}

// An extensions request (type 33) with its own header.
Bytes extensions(const std::vector<Bytes>& tlvs) {
    Bytes payload;
    for (const Bytes& t : tlvs)
        payload.insert(payload.end(), t.begin(), t.end());
    return eap_request(INNER_ID, EAP_TYPE_TLV, payload);
}

// The keys of the crypto binding with no inner method keys: IPMK and CMK from the TK.
void binding_keys(int version, Bytes* ipmk, Bytes* cmk) {
    const Bytes key = tk();
    const Bytes isk(32, 0);
    uint8_t imck[60];
    ASSERT_EQ(peap_prfplus(version, key.data(), 40, "Inner Methods Compound Keys", isk.data(),
                           isk.size(), imck, sizeof(imck)),
              0);
    *ipmk = Bytes(imck, imck + 40);
    *cmk = Bytes(imck + 40, imck + 60);
}

// A Crypto-Binding TLV of the version and subtype, its MAC made under the CMK (over the TLV
// with a zero MAC, then the EAP type 25); broken flips the MAC.
Bytes binding_tlv(int version, int subtype, const Bytes& nonce, const Bytes& cmk, bool broken) {
    Bytes value = {0, uint8_t(version), uint8_t(version), uint8_t(subtype)};
    value.insert(value.end(), nonce.begin(), nonce.end());
    value.resize(EAP_TLV_CRYPTO_BINDING_LENGTH, 0);
    Bytes whole = tlv(EAP_TLV_CRYPTO_BINDING, value);
    Bytes mac_input = whole;
    mac_input.push_back(EAP_TYPE_PEAP);
    uint8_t mac[20];
    crypt_hmac_sha1(cmk.data(), cmk.size(), mac_input.data(), mac_input.size(), mac);
    if (broken) mac[0] ^= 1;
    memcpy(whole.data() + 40, mac, sizeof(mac));
    return whole;
}

TEST(PeapExtensions, ResultAndCryptoBinding) {
    const Bytes nonce(32, 0x5C);
    enum class Binding { None, Good, BadMac, BadVersion };
    struct Case {
        const char* name;
        int version;
        int crypto_binding;   // phase1 crypto_binding=
        bool inner_succeeded; // the inner method succeeded before
        uint16_t status;      // the server's Result
        Binding binding;
        PeapReply reply;
        EapDecision decision;
        uint16_t answer; // 0: no Result TLV answered
        bool binding_answered;
    } cases[] = {
        {"success without binding", 0, 1, true, 1, Binding::None, PeapReply::Encrypt,
         DECISION_UNCOND_SUCC, 1, false},
        {"success with binding, v0", 0, 1, true, 1, Binding::Good, PeapReply::Encrypt,
         DECISION_UNCOND_SUCC, 1, true},
        {"success with binding, v1", 1, 1, true, 1, Binding::Good, PeapReply::Encrypt,
         DECISION_UNCOND_SUCC, 1, true},
        {"a wrong MAC turns success into failure", 0, 1, true, 1, Binding::BadMac,
         PeapReply::Encrypt, DECISION_FAIL, 2, false},
        {"another version turns success into failure", 0, 1, true, 1, Binding::BadVersion,
         PeapReply::Encrypt, DECISION_FAIL, 2, false},
        {"binding required and absent", 0, 2, true, 1, Binding::None, PeapReply::None,
         DECISION_FAIL, 0, false},
        {"binding off: a bad one is not looked at", 0, 0, true, 1, Binding::BadMac,
         PeapReply::Encrypt, DECISION_UNCOND_SUCC, 1, false},
        {"the server's failure", 0, 1, true, 2, Binding::None, PeapReply::Encrypt, DECISION_FAIL, 2,
         false},
        // A success before any inner method succeeded proves nothing of the server.
        {"an early success is refused", 0, 1, false, 1, Binding::None, PeapReply::Encrypt,
         DECISION_FAIL, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret");
        TlsHarness h(&settings);
        Peap peap(h, c.version, c.crypto_binding);
        peap.state.innerEapStarted = 1;
        peap.state.innerEapSuccess = c.inner_succeeded;
        Bytes ipmk, cmk;
        binding_keys(c.version, &ipmk, &cmk);
        std::vector<Bytes> tlvs = {result_tlv(c.status)};
        if (c.binding != Binding::None)
            tlvs.push_back(binding_tlv(c.binding == Binding::BadVersion ? 1 - c.version : c.version,
                                       0, nonce, cmk, c.binding == Binding::BadMac));
        Bytes inner;
        EXPECT_EQ(peap.feed(extensions(tlvs), &inner), c.reply);
        EXPECT_EQ(peap.result.decision, c.decision);
        if (c.reply == PeapReply::None) {
            EXPECT_EQ(peap.result.methodState, METHOD_DONE);
            continue;
        }
        EXPECT_EQ(peap.result.methodState, METHOD_DONE);
        // The answer: an extensions response with the Result TLV first.
        Bytes expected = {EAP_CODE_RESPONSE, INNER_ID, 0, 0, EAP_TYPE_TLV};
        Bytes answer_tlvs = result_tlv(c.answer);
        if (c.binding_answered) {
            Bytes reply = binding_tlv(c.version, 1, nonce, cmk, false);
            answer_tlvs.insert(answer_tlvs.end(), reply.begin(), reply.end());
        }
        expected.insert(expected.end(), answer_tlvs.begin(), answer_tlvs.end());
        expected[3] = uint8_t(expected.size());
        EXPECT_EQ(to_hex(inner), to_hex(expected));
        EXPECT_EQ(peap.state.cryptoBindingUsed, c.binding_answered ? 1 : 0);
        EXPECT_EQ(peap.state.innerSuccess, c.decision == DECISION_UNCOND_SUCC ? 1 : 0);
        // With crypto binding the MSK comes from the IPMK: PRF+(IPMK, "Session Key
        // Generating Function", 00) cut to 64; else it is the TK.
        const EapMethodOps* ops = eapmeth_find(EAP_VENDOR_IETF, EAP_TYPE_PEAP);
        size_t length = 0;
        uint8_t* msk = ops->get_msk(peap.sm, &peap.state, &length);
        if (c.decision != DECISION_UNCOND_SUCC) {
            EXPECT_EQ(msk, nullptr) << "no key without a successful phase 2";
            continue;
        }
        ASSERT_NE(msk, nullptr);
        Bytes expected_msk = tk();
        if (c.binding_answered) {
            uint8_t csk[128];
            const uint8_t zero = 0;
            peap_prfplus(c.version, ipmk.data(), ipmk.size(), "Session Key Generating Function",
                         &zero, 1, csk, sizeof(csk));
            expected_msk.assign(csk, csk + 64);
        }
        EXPECT_EQ(to_hex(msk, length), to_hex(expected_msk));
        os_free_wiped(msk, length);
    }
}

TEST(PeapExtensions, MalformedAndUnknownTlvs) {
    struct Case {
        const char* name;
        Bytes request;
        PeapReply reply;
        const char* answer; // hex of the inner response, or "" for none
        EapMethodState state;
    } cases[] = {
        {"a mandatory unknown type is refused, the rest not read",
         extensions({tlv(EAP_TLV_MANDATORY | 7, {1, 2}), result_tlv(1)}), PeapReply::Encrypt,
         "0233000f2180040006000000000007", METHOD_MAY_CONT},
        {"an optional unknown type is skipped", extensions({tlv(7, {1, 2}), result_tlv(1)}),
         PeapReply::Encrypt, "0233000b21800300020001", METHOD_DONE},
        {"a TLV beyond the packet", extensions({{0x80, 3, 0, 9, 0, 1}}), PeapReply::None, "",
         METHOD_DONE},
        {"two bytes left over", extensions({result_tlv(1), {0, 0}}), PeapReply::None, "",
         METHOD_DONE},
        {"a short Result", extensions({tlv(EAP_TLV_MANDATORY | EAP_TLV_RESULT, {1})}),
         PeapReply::None, "", METHOD_DONE},
        {"no Result TLV: nothing to answer", extensions({tlv(5, {1})}), PeapReply::None, "",
         METHOD_MAY_CONT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret");
        TlsHarness h(&settings);
        Peap peap(h);
        peap.state.innerEapStarted = 1;
        peap.state.innerEapSuccess = 1;
        Bytes inner;
        EXPECT_EQ(peap.feed(c.request, &inner), c.reply);
        EXPECT_EQ(to_hex(inner), c.answer);
        EXPECT_EQ(peap.result.methodState, c.state);
    }
}

TEST(PeapPhase2, TunnelledSuccessNeedsTheInnerMethod) {
    struct Case {
        const char* name;
        bool inner_succeeded;
        int outer_success;
        PeapReply reply;
        EapDecision decision;
        const char* answer;
        int peap_done;
    } cases[] = {
        // A rogue access point's success before phase 2 ran.
        {"before any inner success", false, 2, PeapReply::None, DECISION_FAIL, "", 0},
        {"outer success 2: an acknowledgement", true, 2, PeapReply::Ack, DECISION_UNCOND_SUCC, "",
         0},
        {"outer success 1: a tunnelled success", true, 1, PeapReply::Encrypt, DECISION_UNCOND_SUCC,
         "03330004", 0},
        {"outer success 0: done without an outer success", true, 0, PeapReply::None,
         DECISION_UNCOND_SUCC, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret");
        TlsHarness h(&settings);
        Peap peap(h, 1);
        peap.state.outerSuccess = c.outer_success;
        peap.state.innerEapStarted = c.inner_succeeded;
        peap.state.innerEapSuccess = c.inner_succeeded;
        Bytes inner;
        EXPECT_EQ(peap.feed({EAP_CODE_SUCCESS, INNER_ID, 0, 4}, &inner), c.reply);
        EXPECT_EQ(peap.result.decision, c.decision);
        EXPECT_EQ(peap.result.methodState, METHOD_DONE);
        EXPECT_EQ(to_hex(inner), c.answer);
        EXPECT_EQ(peap.sm->peapDone, c.peap_done);
    }
    // In version 0 a tunnelled success does not exist: it is read as a request of type 3.
    Settings settings("user", "secret");
    TlsHarness h(&settings);
    Peap peap(h, 0);
    EXPECT_NE(peap.feed({EAP_CODE_SUCCESS, INNER_ID, 0, 4}), PeapReply::Ack);
    EXPECT_EQ(peap.result.decision, DECISION_FAIL);
}

TEST(PeapPhase2, VersionZeroHeaders) {
    Settings settings("alice", "secret", {EAP_TYPE_PEAP});
    TlsHarness h(&settings);
    Peap peap(h, 0);
    Bytes inner;
    // A complete Identity request keeps its own header; the response uses its identifier.
    EXPECT_EQ(peap.feed({EAP_CODE_REQUEST, INNER_ID, 0, 5, EAP_TYPE_IDENTITY}, &inner),
              PeapReply::Encrypt);
    EXPECT_EQ(to_hex(inner), "0233000a01616c696365");
    // Any other request lacks its header: it takes the outer request's identifier. An MD5
    // challenge without a header is answered by MD5.
    EXPECT_EQ(peap.feed({EAP_TYPE_MD5, 4, 1, 2, 3, 4}, &inner), PeapReply::Encrypt);
    ASSERT_GE(inner.size(), 6u);
    EXPECT_EQ(inner[0], EAP_CODE_RESPONSE);
    EXPECT_EQ(inner[1], OUTER_ID);
    EXPECT_EQ(inner[4], EAP_TYPE_MD5);
    EXPECT_EQ(peap.state.innerEapSuccess, 1) << "MD5 ends in a conditional success";
    // A type no method has gets an inner Nak naming the allowed ones.
    Peap other(h, 0);
    EXPECT_EQ(other.feed({99, 'x'}, &inner), PeapReply::Encrypt);
    EXPECT_EQ(inner[4], EAP_TYPE_NAK);
    EXPECT_EQ(inner[1], OUTER_ID);
}

TEST(PeapMethod, AForcedVersionTheServerDoesNotOfferFails) {
    {
        Settings settings("alice", "secret", {EAP_TYPE_PEAP});
        settings.set_text(&settings.eap.phase1, "peapver=1");
        settings.eap.fragment_size = 1398;
        TlsHarness h(&settings);
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(eap_request(2, EAP_TYPE_PEAP, {EAP_TLS_FLAGS_START | 0}));
        EXPECT_TRUE(h.record.has_event("CTRL-EVENT-EAP-METHOD EAP vendor 0 method 25 (PEAP)"));
        EXPECT_TRUE(h.record.has_event("CTRL-EVENT-EAP-FAILURE"));
        EXPECT_EQ(h.record.eap().size(), 1u) << "only the identity was answered";
    }
    // Without a forced version the same start is taken at version 0: a ClientHello goes out.
    Settings plain("alice", "secret", {EAP_TYPE_PEAP});
    plain.eap.fragment_size = 1398;
    TlsHarness other(&plain);
    eapolsupp_set_port_enabled(other.sm, true);
    other.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    other.receive_eap(eap_request(2, EAP_TYPE_PEAP, {EAP_TLS_FLAGS_START | 0}));
    auto eap = other.record.eap();
    ASSERT_EQ(eap.size(), 2u);
    EXPECT_EQ(eap[1][4], EAP_TYPE_PEAP);
    EXPECT_EQ(eap[1][5], EAP_TLS_FLAGS_LENGTH_INCLUDED) << "version 0, its length included";
    EXPECT_EQ(eap[1][10], 0x16) << "a TLS handshake record";
}

} // namespace

} // namespace eap_peap_test
