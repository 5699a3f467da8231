// The 802.1X authenticator with its EAP server against the station's EAPOL supplicant and EAP
// peer on the test clock: identity and failure, retransmissions and the timeout failure, bad
// identifiers, users with nothing to run, a Nak without a common method, EAPOL-Logoff while
// authenticated, and the MIB text.
#include "wifi/ap/eapol_auth/eapol_auth.h"

#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/eapol/testing/eapol_harness.h"
#include "wifi/security/wpa/eapol_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace eapol_auth_test {

namespace {

using eapol_test::fake_now;
using Packet = std::vector<uint8_t>;

const uint8_t STA_ADDR[6] = {0x02, 0, 0, 0, 0, 0x42};

struct AuthSent {
    uint8_t type;
    Packet body;
    int64_t at; // the clock's seconds when it left
};

// The authenticator side: one session for the station, its frames carried to the supplicant
// harness and back.
class EapPair {
public:
    // users: identity -> methods of the user (nullptr for an unknown identity).
    explicit EapPair(std::vector<uint32_t> user_methods, bool known = true)
        : settings("user", "secret", {EAP_TYPE_MD5}), supp(&settings, wired()),
          methods(std::move(user_methods)), known_user(known) {
        eapsrv_identity_register(); // as the supplicant's start registers it
        EapolAuthConfig conf;
        EapolAuthCallbacks cb;
        cb.eapol_send = [](void* ctx, void*, uint8_t type, const uint8_t* data, size_t length) {
            of(ctx)->sent.push_back({type, Packet(data, data + length), fake_now.sec});
        };
        cb.finished = [](void* ctx, void*, int success, int, int) {
            of(ctx)->finished.push_back(success);
        };
        cb.get_eap_user = [](void* ctx, const uint8_t*, size_t, int, EapUser* user) {
            EapPair* pair = of(ctx);
            if (!pair->known_user) return -1;
            size_t i = 0;
            for (; i < pair->methods.size() && i + 1 < size_t(EAP_MAX_METHODS); ++i)
                user->methods[i] = {EAP_VENDOR_IETF, pair->methods[i]};
            user->methods[i] = {EAP_VENDOR_IETF, EAP_TYPE_NONE};
            return 0;
        };
        cb.sta_entry_alive = [](void*, const uint8_t*) { return 1; };
        cb.logger = [](void* ctx, const uint8_t*, EapolLogLevel, const char* text) {
            of(ctx)->logs.emplace_back(text);
        };
        cb.set_port_authorized = [](void* ctx, void*, int authorized) {
            of(ctx)->port.push_back(authorized);
            if (of(ctx)->on_port) of(ctx)->on_port(authorized);
        };
        cb.abort_auth = [](void* ctx, void*) { of(ctx)->aborts++; };
        eapol = eapolauth_create(&conf, &cb, this);
        EapolAuthSessionParams params;
        params.addr = STA_ADDR;
        params.sta = this;
        session = eapolauth_session_new(eapol, &params);
        eapolauth_set_port_enabled(session, true);
        eapolsupp_set_port_enabled(supp.sm, true);
    }
    ~EapPair() {
        eapolauth_session_free(session);
        eapolauth_free(eapol);
    }

    static EapolSuppNetFlags wired() {
        EapolSuppNetFlags flags;
        flags.accept_802_1x_keys = 1;
        return flags;
    }

    // Runs the zero timeouts and carries frames both ways until nothing moves.
    void pump() {
        for (int round = 0; round < 100; ++round) {
            bool moved = false;
            eloop_add_timeout(0, 0, stop, nullptr, nullptr);
            eloop_main();
            while (delivered < sent.size()) {
                const AuthSent& frame = sent[delivered++];
                if (!supplicant_hears) continue;
                supp.receive(frame.type, frame.body);
                moved = true;
            }
            while (taken < supp.record.sent.size()) {
                const eapol_test::Sent& frame = supp.record.sent[taken++];
                if (!authenticator_hears) continue;
                from_station(uint8_t(frame.type), frame.body);
                moved = true;
            }
            if (!moved && !eloop_has_timeout(stop, nullptr, nullptr)) return;
        }
    }

    void from_station(uint8_t type, const Packet& body) {
        eapolauth_receive(session, type, body.data(), body.size());
        eapolauth_step(session);
    }

    // Moves the clock a second at a time, carrying frames after each.
    void run_seconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            supp.run_seconds(1);
            pump();
        }
    }

    // The EAP packets the authenticator sent with the code.
    std::vector<AuthSent> eap_with_code(uint8_t code) const {
        std::vector<AuthSent> out;
        for (const AuthSent& frame : sent)
            if (frame.type == 0 && !frame.body.empty() && frame.body[0] == code)
                out.push_back(frame);
        return out;
    }
    bool logged(const std::string& part) const {
        for (const std::string& line : logs)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    eapol_test::Settings settings;
    eapol_test::Harness supp;
    std::vector<uint32_t> methods;
    bool known_user;
    bool supplicant_hears = true;
    bool authenticator_hears = true;
    EapolAuthenticator* eapol = nullptr;
    EapolAuthSession* session = nullptr;
    std::vector<AuthSent> sent;
    size_t delivered = 0;
    size_t taken = 0;
    std::vector<int> finished;
    std::vector<int> port;
    std::vector<std::string> logs;
    int aborts = 0;
    std::function<void(int)> on_port; // runs inside the port callback

private:
    static EapPair* of(void* ctx) { return static_cast<EapPair*>(ctx); }
    static void stop(void*, void*) { eloop_request_stop(); }
};

TEST(EapolAuth, UnknownIdentityGetsIdentityRequestThenFailure) {
    EapPair pair({}, false);
    pair.pump();
    auto requests = pair.eap_with_code(EAP_CODE_REQUEST);
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].body[4], EAP_TYPE_IDENTITY);
    auto failures = pair.eap_with_code(EAP_CODE_FAILURE);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].body[1], requests.back().body[1]); // the identifier it answers
    EXPECT_EQ(pair.session->auth_pae_state, AUTH_PAE_HELD);
    ASSERT_EQ(pair.finished.size(), 1u);
    EXPECT_EQ(pair.finished[0], 0);
    EXPECT_TRUE(pair.supp.record.has_event("CTRL-EVENT-EAP-STARTED 02:00:00:00:00:42"));
    EXPECT_TRUE(pair.supp.record.has_event("CTRL-EVENT-EAP-FAILURE 02:00:00:00:00:42"));
    EXPECT_EQ(pair.session->backendAuthFails, 1u);
}

TEST(EapolAuth, SilentStationGetsRetransmissionsThenTimesOut) {
    EapPair pair({EAP_TYPE_MD5});
    pair.supplicant_hears = false;
    pair.authenticator_hears = false; // not even its EAPOL-Starts
    pair.pump();
    ASSERT_EQ(pair.eap_with_code(EAP_CODE_REQUEST).size(), 1u);
    const int initial_aborts = pair.aborts; // the backend's initialisation aborts once
    pair.run_seconds(79);
    auto requests = pair.eap_with_code(EAP_CODE_REQUEST);
    // The first request and MaxRetrans (5) retransmissions, each later by 3, 6, 12, 20, 20 s.
    ASSERT_EQ(requests.size(), 6u);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < requests.size(); ++i)
        gaps.push_back(requests[i].at - requests[i - 1].at);
    EXPECT_EQ(gaps, (std::vector<int64_t>{3, 6, 12, 20, 20}));
    for (const AuthSent& request : requests)
        EXPECT_EQ(request.body, requests[0].body); // the same packet, the same identifier
    EXPECT_EQ(pair.aborts, initial_aborts);
    // 20 s after the last one the server gives up: a timeout failure, no EAP-Failure sent, and
    // the authentication is aborted (the BSS disconnects the station then).
    pair.run_seconds(3);
    EXPECT_TRUE(pair.eap_with_code(EAP_CODE_FAILURE).empty());
    EXPECT_EQ(pair.aborts, initial_aborts + 1);
}

TEST(EapolAuth, ResponseWithAnotherIdentifierIsDiscarded) {
    EapPair pair({}, false);
    pair.authenticator_hears = false;
    pair.pump();
    auto requests = pair.eap_with_code(EAP_CODE_REQUEST);
    ASSERT_EQ(requests.size(), 1u);
    const uint8_t id = requests[0].body[1];
    Packet wrong = {EAP_CODE_RESPONSE, uint8_t(id + 1), 0, 9, EAP_TYPE_IDENTITY, 'u', 's', 'e', 'r'};
    pair.from_station(0, wrong);
    pair.pump();
    EXPECT_TRUE(pair.eap_with_code(EAP_CODE_FAILURE).empty());
    EXPECT_TRUE(pair.finished.empty());
    // Four bytes are no response at all.
    pair.from_station(0, Packet{EAP_CODE_RESPONSE, id, 0, 4});
    pair.pump();
    EXPECT_TRUE(pair.eap_with_code(EAP_CODE_FAILURE).empty());
    Packet right = wrong;
    right[1] = id;
    pair.from_station(0, right);
    pair.pump();
    EXPECT_EQ(pair.eap_with_code(EAP_CODE_FAILURE).size(), 1u);
}

TEST(EapolAuth, UsersWithNothingToRunFailWithoutALoop) {
    struct Case {
        const char* name;
        std::vector<uint32_t> methods;
    } cases[] = {
        {"Identity only", {EAP_TYPE_IDENTITY}},
        {"no method", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EapPair pair(c.methods);
        pair.pump();
        pair.run_seconds(2);
        EXPECT_LE(pair.eap_with_code(EAP_CODE_REQUEST).size(), 2u);
        EXPECT_EQ(pair.eap_with_code(EAP_CODE_FAILURE).size(), 1u);
        ASSERT_EQ(pair.finished.size(), 1u);
        EXPECT_EQ(pair.finished[0], 0);
    }
}

TEST(EapolAuth, LogoffWhileAuthenticatedDisconnects) {
    EapPair pair({}, false);
    pair.supplicant_hears = false;
    pair.pump();
    // Authenticated from a cached PMKSA, as the BSS does for a station that brings one.
    EapolAuthSession* sm = pair.session;
    sm->keyRun = true;
    sm->eap_if->eapKeyAvailable = true;
    sm->auth_pae_state = AUTH_PAE_AUTHENTICATING;
    sm->be_auth_state = BE_AUTH_SUCCESS;
    sm->authSuccess = true;
    sm->authFail = false;
    eapsrv_notify_cached(sm->eap);
    eapolauth_step(sm);
    pair.pump();
    ASSERT_EQ(sm->auth_pae_state, AUTH_PAE_AUTHENTICATED);
    ASSERT_FALSE(pair.port.empty());
    EXPECT_EQ(pair.port.back(), 1);
    pair.from_station(EAPOL_LOGOFF, {});
    pair.pump();
    EXPECT_EQ(sm->authAuthEapLogoffWhileAuthenticated, 1u);
    EXPECT_EQ(sm->authPortStatus, PORT_UNAUTHORIZED);
    EXPECT_EQ(pair.port.back(), 0);
    EXPECT_NE(sm->auth_pae_state, AUTH_PAE_AUTHENTICATED);
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}

TEST(EapolAuth, LongRunsContinueInALaterLoopPass) {
    EapPair pair({}, false);
    pair.supplicant_hears = false;
    pair.authenticator_hears = false;
    pair.pump();
    // A port control that flips at every port change: forced authorisation, then back to
    // automatic, for ever.
    bool flipping = true;
    EapolAuthSession* sm = pair.session;
    pair.on_port = [&](int authorized) {
        if (flipping) sm->portControl = authorized ? PORT_AUTO : PORT_FORCE_AUTHORIZED;
    };
    sm->portControl = PORT_FORCE_AUTHORIZED;
    eapolauth_step(sm);
    const size_t before = pair.port.size();
    auto one_loop_pass = [] {
        eloop_add_timeout(0, 0, stop_loop, nullptr, nullptr);
        eloop_main();
    };
    one_loop_pass();
    const size_t first_run = pair.port.size() - before;
    EXPECT_GT(first_run, 10u);
    EXPECT_LE(first_run, 100u); // at most 100 passes, each at most one port change
    one_loop_pass();
    EXPECT_GT(pair.port.size() - before, first_run); // and on it goes, a pass later
    flipping = false;
    pair.pump();
    const size_t settled = pair.port.size();
    one_loop_pass();
    EXPECT_EQ(pair.port.size(), settled);
}

TEST(EapolAuth, MibText) {
    EapPair pair({}, false);
    pair.pump();
    char text[4096];
    int length = eapolauth_mib_text(pair.session, 3, -1, text, sizeof(text));
    ASSERT_GT(length, 0);
    std::string mib(text, size_t(length));
    EXPECT_NE(mib.find("dot1xPaePortNumber=3\n"), std::string::npos);
    EXPECT_NE(mib.find("dot1xAuthLastEapolFrameSource=02:00:00:00:00:42\n"), std::string::npos);
    EXPECT_NE(mib.find("dot1xAuthBackendAuthFails=1\n"), std::string::npos);
    // The session time counts from the session's start.
    EXPECT_NE(mib.find("dot1xAuthSessionTime=0\n"), std::string::npos);
    pair.run_seconds(5);
    length = eapolauth_mib_text(pair.session, 3, -1, text, sizeof(text));
    EXPECT_NE(std::string(text, size_t(length)).find("dot1xAuthSessionTime=5\n"), std::string::npos);
    // A block that does not fit ends the text at the one before.
    int first = eapolauth_mib_text(pair.session, 3, -1, text, 200);
    EXPECT_GT(first, 0);
    EXPECT_EQ(std::string(text, size_t(first)).find("dot1xAuthPaeState"), std::string::npos);
}

// A server method the station's peer does not have: it only asks.
constexpr uint32_t ASKING_TYPE = 250;
int asking_priv = 0;

void register_asking_method() {
    EapServerMethod* method = eapsrv_method_alloc(EAP_SERVER_METHOD_INTERFACE_VERSION,
                                                  EAP_VENDOR_IETF, ASKING_TYPE, "ASKING");
    method->init = [](EapServerSession*) -> void* { return &asking_priv; };
    method->reset = [](EapServerSession*, void*) {};
    method->buildReq = [](EapServerSession*, void*, uint8_t id) {
        return eap_packet_new(EAP_VENDOR_IETF, ASKING_TYPE, 0, EAP_CODE_REQUEST, id);
    };
    method->check = [](EapServerSession*, void*, const ByteBuffer*) { return false; };
    method->process = [](EapServerSession*, void*, const ByteBuffer*) {};
    method->isDone = [](EapServerSession*, void*) { return false; };
    method->isSuccess = [](EapServerSession*, void*) { return false; };
    ASSERT_EQ(eapsrv_method_register(method), 0);
}

TEST(EapolAuth, NakWithoutACommonMethodFails) {
    register_asking_method();
    {
        EapPair pair({ASKING_TYPE});
        pair.pump();
        auto requests = pair.eap_with_code(EAP_CODE_REQUEST);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].body[4], ASKING_TYPE);
        EXPECT_TRUE(pair.supp.record.has_event("CTRL-EVENT-EAP-PROPOSED-METHOD vendor=0 method=250"));
        EXPECT_EQ(pair.eap_with_code(EAP_CODE_FAILURE).size(), 1u);
        ASSERT_EQ(pair.finished.size(), 1u);
        EXPECT_EQ(pair.finished[0], 0);
    }
    eapsrv_methods_free_all();
    EXPECT_EQ(eapsrv_identity_register(), 0);
    EXPECT_EQ(eapsrv_wsc_register(), 0);
}

TEST(EapServerRegistry, RegistrationOnceAndDuplicates) {
    EXPECT_EQ(eapsrv_identity_register(), 0); // again: harmless
    int vendor = -1;
    EXPECT_EQ(eapsrv_method_type_by_name("Identity", &vendor), uint32_t(EAP_TYPE_IDENTITY));
    EXPECT_EQ(vendor, EAP_VENDOR_IETF);
    EXPECT_STREQ(eapsrv_method_name(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY), "Identity");
    EXPECT_STREQ(eapsrv_method_name(EAP_VENDOR_IETF, EAP_TYPE_EXPANDED), "expanded");
    EXPECT_STREQ(eapsrv_method_name(EAP_VENDOR_IETF, 99), "unknown");
    EXPECT_EQ(eapsrv_method_type_by_name("NOSUCH", &vendor), uint32_t(EAP_TYPE_NONE));
    // The same type again, or the same name: -2; a record of another interface version: -1.
    EXPECT_EQ(eapsrv_method_register(eapsrv_method_alloc(EAP_SERVER_METHOD_INTERFACE_VERSION,
                                                         EAP_VENDOR_IETF, EAP_TYPE_IDENTITY,
                                                         "Other")),
              -2);
    EXPECT_EQ(eapsrv_method_register(eapsrv_method_alloc(EAP_SERVER_METHOD_INTERFACE_VERSION,
                                                         EAP_VENDOR_IETF, 77, "Identity")),
              -2);
    EXPECT_EQ(eapsrv_method_register(eapsrv_method_alloc(2, EAP_VENDOR_IETF, 78, "New")), -1);
    EXPECT_EQ(eapsrv_method_find(EAP_VENDOR_IETF, 78), nullptr);
}

TEST(EapolAuth, DynamicWepKeyFrames) {
    EXPECT_EQ(eapolauth_next_wep_index(1, 0), 2);
    EXPECT_EQ(eapolauth_next_wep_index(3, 0), 0);
    EXPECT_EQ(eapolauth_next_wep_index(3, 13), 1);
    Packet key_data(64);
    for (size_t i = 0; i < key_data.size(); ++i)
        key_data[i] = uint8_t(i * 7);
    const Packet key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(eapolauth_wep_key_frame(2, key_data.data(), 63, 1, false, key.data(), key.size()),
              nullptr);
    ByteBuffer* frame =
        eapolauth_wep_key_frame(2, key_data.data(), key_data.size(), 2, true, key.data(), key.size());
    ASSERT_NE(frame, nullptr);
    Packet bytes(frame->data, frame->data + frame->used);
    bytebuf_free(frame);
    ASSERT_EQ(bytes.size(), 4u + 44u + key.size());
    EXPECT_EQ(Packet(bytes.begin(), bytes.begin() + 4), (Packet{2, 3, 0, uint8_t(44 + key.size())}));
    const uint8_t* body = bytes.data() + 4;
    EXPECT_EQ(body[0], 1); // RC4 descriptor
    EXPECT_EQ(body[1] << 8 | body[2], int(key.size()));
    EXPECT_EQ(body[27], 0x80 | 2); // unicast, index 2
    // The signature is HMAC-MD5 under the second half of the key data over the frame with a
    // zero signature; the key decrypts with RC4 under IV || first half.
    Packet unsigned_frame = bytes;
    std::fill(unsigned_frame.begin() + 4 + 28, unsigned_frame.begin() + 4 + 44, 0);
    uint8_t signature[16];
    ASSERT_EQ(crypt_hmac_md5(key_data.data() + 32, 32, unsigned_frame.data(), unsigned_frame.size(),
                             signature),
              0);
    EXPECT_EQ(Packet(signature, signature + 16), Packet(body + 28, body + 44));
    Packet rc4_key(body + 11, body + 27);
    rc4_key.insert(rc4_key.end(), key_data.begin(), key_data.begin() + 32);
    Packet decrypted(body + 44, body + 44 + key.size());
    ASSERT_EQ(crypt_rc4_skip(rc4_key.data(), rc4_key.size(), 0, decrypted.data(), decrypted.size()), 0);
    EXPECT_EQ(decrypted, key);
}

} // namespace

} // namespace eapol_auth_test
