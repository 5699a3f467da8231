// The EAP peer's own rules, driven through an EAPOL supplicant: retransmissions, identifiers
// under the workaround, Notifications, Naks, identities and credential requests.
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eapol/testing/eapol_harness.h"

#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

namespace eap_peer_test {

namespace {

using namespace eapol_test;
using wifi_test::bytes_of;
using wifi_test::to_hex;

// The tests pass 0 for the workaround off, 1 for on and -1 for the default, which the early-end
// cases below expect to accept identifiers that 0 refuses.
EapolSuppNetFlags flags_with(int workaround) {
    EapolSuppNetFlags flags;
    flags.accept_802_1x_keys = 1;
    flags.workaround = workaround;
    return flags;
}

// The sent packets are counted in order: eap[0] answers the Identity request, eap[1] the first
// challenge, and eap[2] exists only when the repeat was taken as a duplicate and answered again.
// With the workaround on and other bytes, the third request draws no answer, so the count stays at
// 2.
TEST(EapPeer, DuplicateRequestIsAnsweredWithTheStoredResponse) {
    const struct {
        const char* name;
        int workaround;
        bool other_bytes; // the repeat carries another challenge under the same identifier
        size_t responses; // EAP packets sent in all
    } cases[] = {
        {"same bytes", 0, false, 3},
        {"other bytes, workaround off: bytes not compared", 0, true, 3},
        {"other bytes, workaround on: not a duplicate", 1, true, 2},
    };
    for (const auto& c : cases) {
        Settings settings("user", "secret", {EAP_TYPE_MD5});
        Harness h(&settings, flags_with(c.workaround));
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(md5_challenge(2, {1, 2, 3, 4}));
        // Both arms spell out the vector type because a conditional expression cannot choose
        // between bare brace lists.
        h.receive_eap(md5_challenge(2, c.other_bytes ? std::vector<uint8_t>{9, 9, 9, 9}
                                                     : std::vector<uint8_t>{1, 2, 3, 4}));
        auto eap = h.record.eap();
        ASSERT_EQ(eap.size(), c.responses) << c.name;
        if (c.responses == 3) {
            // An MD5 response depends on the challenge, so for 9, 9, 9, 9 a newly computed answer
            // would differ from eap[1]. Equality in that case shows that the stored response was
            // sent; with the same bytes a recomputed answer would look alike.
            EXPECT_EQ(eap[2], eap[1]) << c.name;
        }
    }
}

// The last answered request has identifier 2. With the workaround on, a Success numbered 3 or 4 is
// still accepted and 5 is not; with it off, only 2 itself is shown to pass.
TEST(EapPeer, SuccessIdentifierRules) {
    const struct {
        const char* name;
        int workaround;
        uint8_t success_id;
        bool success;
    } cases[] = {
        {"same identifier", 0, 2, true},
        {"identifier + 2 with workaround", 1, 4, true},
        {"identifier + 1 with workaround", 1, 3, true},
        {"identifier + 2 without workaround", 0, 4, false},
        {"identifier + 3 with workaround", 1, 5, false},
    };
    for (const auto& c : cases) {
        Settings settings("user", "secret", {EAP_TYPE_MD5});
        Harness h(&settings, flags_with(c.workaround));
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(md5_challenge(2, {1, 2, 3, 4}));
        // One answered challenge has already brought MD5 to a conditional success, as the status
        // test below shows, so the identifier alone settles whether this packet ends in success.
        h.receive_eap(eap_success(c.success_id));
        EXPECT_EQ(h.record.has_event("CTRL-EVENT-EAP-SUCCESS"), c.success) << c.name;
    }
}

// Before any request is answered the workaround's window holds identifiers 0 and 1: an
// authenticator's canned Failure (numbered from 0) ends the authentication at once, while a
// Success there still grants nothing, since no method has decided.
TEST(EapPeer, EarlyEndBeforeAnyAnsweredRequest) {
    // The packet of each case is the first one the peer receives, so no Identity request has moved
    // the identifier on.
    const struct {
        const char* name;
        int workaround;
        std::vector<uint8_t> packet;
        bool failure; // ended at once in FAILURE; otherwise the packet is dropped
    } cases[] = {
        {"Failure 0, default workaround", -1, eap_failure(0), true},
        {"Failure 1, default workaround", -1, eap_failure(1), true},
        {"Failure 2, default workaround", -1, eap_failure(2), false},
        {"Failure 0, workaround off", 0, eap_failure(0), false},
        {"Success 0, default workaround", -1, eap_success(0), true},
        {"Success 1, default workaround", -1, eap_success(1), true},
        {"Success 2, default workaround", -1, eap_success(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret", {EAP_TYPE_MD5});
        Harness h(&settings, flags_with(c.workaround));
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(c.packet);
        // An accepted Success is also expected to raise the failure event: the rows for Success 0
        // and 1 carry true here just like those for Failure 0 and 1.
        EXPECT_EQ(h.record.has_event("CTRL-EVENT-EAP-FAILURE"), c.failure);
        EXPECT_EQ(eapolsupp_has_failed(h.sm), c.failure ? 1 : 0);
        EXPECT_FALSE(h.record.has_event("CTRL-EVENT-EAP-SUCCESS"));
        EXPECT_FALSE(h.status_has("suppPortStatus=Authorized"));
        // Every result reported so far is checked, not just the last, so a success that was later
        // taken back would be caught too.
        for (int result : h.record.result)
            EXPECT_NE(result, int(EapolResult::Success));
        // A dropped packet leaves the exchange open: the Identity request is still answered.
        if (!c.failure) {
            h.receive_eap(eap_request(2, EAP_TYPE_IDENTITY));
            // Exactly one packet also proves that the dropped one drew no response of its own.
            EXPECT_EQ(h.record.eap().size(), 1u);
        }
    }
}

// The Notification comes first, before any Identity request, and must still be answered. CR, LF,
// 0x07 and 0xff each turn into one underscore, which gives the two pairs in the expected event
// text.
TEST(EapPeer, NotificationIsAnsweredAndShownWithoutControlBytes) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, flags_with(0));
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(7, EAP_TYPE_NOTIFICATION, bytes_of("line\r\nbell\x07\xff!")));
    EXPECT_TRUE(h.record.has_event("CTRL-EVENT-EAP-NOTIFICATION line__bell__!"));
    auto eap = h.record.eap();
    ASSERT_EQ(eap.size(), 1u);
    // Code 2, identifier 7 taken from the request, length 5 and type 2: the response carries no
    // data after its type byte.
    EXPECT_EQ(to_hex(eap[0]), "0207000502");
}

// In a legacy Nak the fifth byte is type 3 and one byte per offered method follows. For MD5 and
// GTC that is 04 06, which makes the length 5 + 2 = 7. Without a list, nine types follow in order
// of registration with TLS left out, so the length is 5 + 9 = 14, or 0x0e. An expanded Nak uses 8
// bytes for its own type and 8 for each offer, so one offer gives 4 + 8 + 8 = 20, or 0x14.
TEST(EapPeer, NakListsTheAllowedRegisteredMethods) {
    // An empty list would allow every registered method, so the cases with nothing to offer need a
    // list that has an entry matching none. The Nak then carries the single type 0.
    constexpr uint32_t UNREGISTERED = 117; // a list naming only it allows no registered method
    const struct {
        const char* name;
        std::vector<uint32_t> allowed;
        std::vector<uint8_t> request;
        // Empty when the requested method itself has to answer.
        const char* nak;
        // Rows that leave this out expect the usual Nak event; the TLS row looks for the message
        // about the failed start instead.
        const char* event = "-> NAK";
    } cases[] = {
        {"list MD5 GTC",
         {EAP_TYPE_MD5, EAP_TYPE_GTC},
         eap_request(3, EAP_TYPE_TLS),
         "0203000703"
         "0406"},
        // TLS is allowed, but without a private key it cannot start: the Nak lists the rest,
        // WSC as the expanded type.
        {"no list: every registered method",
         {},
         eap_request(3, EAP_TYPE_TLS),
         "0203000e03"
         "041a19150605112bfe",
         "Failed to initialize EAP method: vendor 0 method 13 (TLS)"},
        {
            "the requested method is skipped",
            {EAP_TYPE_MD5, EAP_TYPE_GTC},
            eap_request(3, EAP_TYPE_GTC, {'x'}),
            "",
        }, // GTC is allowed: no Nak
        {"none allowed",
         {UNREGISTERED},
         eap_request(3, EAP_TYPE_TLS),
         "0203000603"
         "00"},
        {"expanded request",
         {EAP_TYPE_MD5},
         {1, 3, 0, 12, 254, 0, 0x37, 0x2A, 0, 0, 0, 1},
         "02030014fe00000000000003"
         "fe00000000000004"},
        {"expanded, none allowed",
         {UNREGISTERED},
         {1, 3, 0, 12, 254, 0, 0x37, 0x2A, 0, 0, 0, 1},
         "02030014fe00000000000003"
         "fe00000000000000"},
    };
    for (const auto& c : cases) {
        Settings settings("user", "secret", c.allowed);
        Harness h(&settings, flags_with(0));
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        h.receive_eap(c.request);
        auto eap = h.record.eap();
        // The first packet is the Identity response and the second answers the case's request. The
        // assertion has to be fatal because eap[1] is read next.
        ASSERT_EQ(eap.size(), 2u) << c.name;
        if (*c.nak) {
            EXPECT_EQ(to_hex(eap[1]), c.nak) << c.name;
            EXPECT_TRUE(h.record.has_event(c.event)) << c.name;
        } else {
            // Byte 4 is the type, after the code, the identifier and the two length bytes.
            EXPECT_EQ(eap[1][4], EAP_TYPE_GTC) << c.name;
        }
    }
}

// The first half shows that the anonymous identity is preferred over "user". The second half
// follows one Identity request from the question to the user up to the late answer.
TEST(EapPeer, IdentityPreferenceAndRequests) {
    Settings anonymous("user", "secret", {EAP_TYPE_MD5});
    Settings::set(&anonymous.eap.anonymous_identity, &anonymous.eap.anonymous_identity_len, "anon");
    {
        // The harness works with a pointer to the settings, so this block ends it before the
        // anonymous identity is freed.
        Harness h(&anonymous, flags_with(0));
        eapolsupp_set_port_enabled(h.sm, true);
        h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        ASSERT_EQ(h.record.eap().size(), 1u);
        // Length 9 is the 5 header bytes plus the 4 of "anon".
        EXPECT_EQ(to_hex(h.record.eap()[0]), "0201000901" + to_hex(bytes_of("anon")));
        EXPECT_TRUE(h.record.has_event("CTRL-EVENT-EAP-STARTED"));
    }
    free(anonymous.eap.anonymous_identity);
    anonymous.eap.anonymous_identity = nullptr;

    // Without an identity the user is asked, and asked again when a monitor attaches; the
    // answer runs the stored request again.
    Settings settings("", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, flags_with(0));
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    // No response may leave while the identity is missing; the peer only asks and marks the
    // question as pending.
    EXPECT_TRUE(h.record.eap().empty());
    ASSERT_EQ(h.record.requests.size(), 1u);
    EXPECT_EQ(h.record.requests[0], "IDENTITY ");
    EXPECT_EQ(settings.eap.pending_req_identity, 1);
    eapolsupp_on_monitor_attach(h.sm);
    EXPECT_EQ(h.record.requests.size(), 2u);
    // The identity is filled in and the pending mark cleared before the retry, since the retry
    // reads the settings to build its answer.
    Settings::set(&settings.eap.identity, &settings.eap.identity_len, "later");
    settings.eap.pending_req_identity = 0;
    eapolsupp_retry_pending_request(h.sm);
    ASSERT_EQ(h.record.eap().size(), 1u);
    // Identifier 1 still belongs to the stored request, as no new one was received. Length 0x0a is
    // 5 header bytes plus the 5 of "later".
    EXPECT_EQ(to_hex(h.record.eap()[0]), "0201000a01" + to_hex(bytes_of("later")));
}

TEST(EapPeer, StatusTextNamesStateAndMethod) {
    Settings settings("user", "secret", {EAP_TYPE_MD5});
    Harness h(&settings, flags_with(0));
    eapolsupp_set_port_enabled(h.sm, true);
    h.receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
    h.receive_eap(md5_challenge(2, {1, 2, 3, 4}));
    const std::string status = h.status();
    // Once the challenge is answered the peer is back in IDLE, waiting for the authenticator. MD5
    // has nothing more to do, but its success stays conditional until a Success packet arrives.
    EXPECT_NE(status.find("EAP state=IDLE\nselectedMethod=4 (EAP-MD5)\n"), std::string::npos)
        << status;
    EXPECT_NE(status.find("methodState=DONE\ndecision=COND_SUCC\n"), std::string::npos) << status;
    char tiny[8];
    // None of the lines checked above fits in 8 bytes; the call is expected to return 0 rather
    // than the length of a cut line.
    EXPECT_EQ(eapolsupp_status_text(h.sm, tiny, sizeof(tiny), 1), 0);
}

} // namespace

} // namespace eap_peer_test
