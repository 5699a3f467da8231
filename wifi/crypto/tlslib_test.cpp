// The TLS layer against openssl s_server: each certificate rule passes and fails with its
// reason, the pinned and probed server certificate, OCSP stapling, and a server that speaks
// only TLS 1.3. The records go between the server's socket and the memory buffers.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/testing/tls_test_peer.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tlslib_test {

using namespace wifi_test;

namespace {

// Checks what the layer accepts and refuses during a handshake, and what it tells its owner about
// it. The callback turns events into Recorded copies in a vector owned by the Client, in the order
// they happen. A test sets parameters, runs one handshake against a server started for it, then
// looks up the newest event of a kind. Parameters come before the handshake, since they decide how
// the server's certificate is judged. Refusals are checked through their events as well as the
// failed handshake, because a server that could not be reached would also return false.
struct Recorded {
    TlsEvent event;
    int depth = -1;
    TlsFailReason reason = TlsFailReason::Unspecified;
    std::string subject;
    std::string text;
    bool with_cert = false;
    bool with_hash = false;
    std::vector<std::string> altsubject;
    int is_local = -1;
};

// Strings are copied, so a test can read them after the callback has returned. Only the part of
// the data that belongs to the event is read; other events, such as a chain success, are stored
// with the default fields.
void record(void* context, TlsEvent event, const TlsEventData* data) {
    auto* events = static_cast<std::vector<Recorded>*>(context);
    Recorded r;
    r.event = event;
    if (event == TlsEvent::CertChainFailure) {
        r.depth = data->cert_fail.depth;
        r.reason = data->cert_fail.reason;
        r.subject = data->cert_fail.subject;
        r.text = data->cert_fail.reason_text;
        // Just the presence of the certificate is noted; the pointer itself is not kept.
        r.with_cert = data->cert_fail.cert != nullptr;
    } else if (event == TlsEvent::PeerCertificate) {
        r.depth = data->peer_cert.depth;
        r.subject = data->peer_cert.subject;
        r.with_cert = data->peer_cert.cert != nullptr;
        // A hash counts only at 32 bytes, the size of SHA-256.
        r.with_hash = data->peer_cert.hash != nullptr && data->peer_cert.hash_length == 32;
        for (int i = 0; i < data->peer_cert.num_altsubject; ++i)
            r.altsubject.push_back(data->peer_cert.altsubject[i]);
    } else if (event == TlsEvent::Alert) {
        r.is_local = data->alert.is_local;
        r.text = data->alert.description;
    }
    // Appending keeps the order of events, which the probe test relies on.
    events->push_back(r);
}

// One context and connection with their events.
class Client {
public:
    Client() {
        TlsLibSettings settings;
        settings.event_cb = record;
        // The callback gets the address of this object's own vector, so a Client must stay where
        // it was built.
        settings.cb_ctx = &events;
        context = tlslib_context_new(&settings);
        conn = tlslib_conn_new(context);
    }
    // The vector is destroyed after this body has run, so an event raised while the connection is
    // freed would still have a place to go.
    ~Client() {
        tlslib_conn_free(conn);
        tlslib_context_free(context);
    }
    // A copy would free the handles twice, and its context would still report into the first
    // object's vector.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The handshake with a server run with the options: true when established.
    bool handshake_with(const std::vector<std::string>& server_options) {
        // The server lasts for this call alone. Afterwards the connection can be asked for its
        // state and events, but has no peer to exchange data with.
        TlsTestServer server(server_options);
        int fd = server.connect();
        return fd >= 0 && tls_pump_handshake(context, conn, fd);
    }

    // Searches from the newest event back and returns null if there is none. The pointer leads
    // into the vector, so another recorded event may make it invalid.
    const Recorded* last(TlsEvent event) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->event == event) return &*it;
        return nullptr;
    }

    std::vector<Recorded> events;
    TlsContext* context = nullptr;
    TlsConn* conn = nullptr;
};

// One name selects both the certificate and its key, which keeps the two a matching pair.
std::vector<std::string> serving(const std::string& name, std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"-cert", tls_pki_path(name + ".pem"), "-key",
                                        tls_pki_path(name + ".key"), "-quiet"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The SHA-256 of the certificate file's DER, as 64 hex digits.
std::string cert_sha256(const std::string& path) {
    FILE* file = fopen(path.c_str(), "r");
    X509* cert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) fclose(file);
    // A null pointer makes OpenSSL allocate the DER buffer itself, which is why it is released
    // with OPENSSL_free below.
    unsigned char* der = nullptr;
    int length = cert ? i2d_X509(cert, &der) : -1;
    unsigned char hash[32];
    unsigned int hash_length = 0;
    std::string text;
    // A file that is missing or cannot be parsed leaves the length at -1 and the text empty.
    if (length > 0 && EVP_Digest(der, size_t(length), hash, &hash_length, EVP_sha256(), nullptr))
        text = to_hex(hash, hash_length);
    OPENSSL_free(der);
    X509_free(cert);
    return text;
}

TEST(TlsLib, CertificateRulesPassAndFailWithTheirReasons) {
    const std::string ca = tls_pki_path("ca.pem");
    const std::string other_ca = tls_pki_path("other-ca.pem");
    // The pin is built from the test certificate at run time, so making new certificates does not
    // break it.
    const std::string pin = "hash://server/sha256/" + cert_sha256(tls_pki_path("server.pem"));
    // Rows fill the fields in order, and those left out mean no such rule. A suffix must begin at
    // a dot or be the whole name: ple.com ends radius.example.com but is refused with reason 9. A
    // domain must be the whole name, so example.com is refused with reason 10. With no CA even the
    // expired certificate is accepted.
    struct Case {
        const char* name;
        const char* server;
        std::string ca_cert;
        const char* subject = nullptr;
        const char* altsubject = nullptr;
        const char* suffix = nullptr;
        const char* domain = nullptr;
        unsigned flags = 0;
        // Compared with the numeric value of TlsFailReason, so renumbering that type breaks these
        // rows.
        int reason = -1; // -1: established
        // Null leaves the wording unchecked. An untrusted CA and a wrong pin share reason 1, and
        // the pin's row is told apart by its text.
        const char* text = nullptr;
    } cases[] = {
        {"trusted CA", "server", ca},
        {"subject", "server", ca, "CN=radius.example.com"},
        {"other subject", "server", ca, "CN=evil.example.com", nullptr, nullptr, nullptr, 0, 5,
         "Subject mismatch"},
        {"altsubject, second entry", "server", ca, nullptr,
         "DNS:nothere.example.com;DNS:auth.example.org"},
        {"altsubject, URI after EMAIL", "server", ca, nullptr,
         "EMAIL:root@example.com;URI:urn:printsrv:radius"},
        {"other altsubject", "server", ca, nullptr, "EMAIL:root@example.com;DNS:example.org",
         nullptr, nullptr, 0, 6, "AltSubject mismatch"},
        {"suffix in other case", "server", ca, nullptr, nullptr, "EXAMPLE.org"},
        {"whole name as suffix", "server", ca, nullptr, nullptr, "radius.example.com"},
        {"suffix without a dot before it", "server", ca, nullptr, nullptr, "ple.com", nullptr, 0, 9,
         "Domain suffix mismatch"},
        {"domain", "server", ca, nullptr, nullptr, nullptr, "auth.example.org"},
        {"suffix as domain", "server", ca, nullptr, nullptr, nullptr, "example.com", 0, 10,
         "Domain mismatch"},
        {"untrusted CA", "server", other_ca, nullptr, nullptr, nullptr, nullptr, 0, 1},
        {"expired", "expired", ca, nullptr, nullptr, nullptr, nullptr, 0, 4},
        {"expired without time checks", "expired", ca, nullptr, nullptr, nullptr, nullptr,
         TLS_CONN_DISABLE_TIME_CHECKS},
        {"no CA at all", "expired", "", nullptr, nullptr, "example.com"},
        {"pinned server", "server", pin},
        {"pinned other server", "expired", pin, nullptr, nullptr, nullptr, nullptr, 0, 1,
         "Server certificate mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        TlsConnParams params;
        // An empty string in the table stands for no CA, which the layer is given as null.
        params.ca_cert = c.ca_cert.empty() ? nullptr : c.ca_cert.c_str();
        params.subject_match = c.subject;
        params.altsubject_match = c.altsubject;
        params.suffix_match = c.suffix;
        params.domain_match = c.domain;
        params.flags = c.flags;
        // Every row has valid parameters; the refusals here must come from the certificate during
        // the handshake.
        ASSERT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), 0);
        bool established = client.handshake_with(serving(c.server));
        const Recorded* failure = client.last(TlsEvent::CertChainFailure);
        if (c.reason < 0) {
            EXPECT_TRUE(established);
            // An accepted chain must report success and no failure, even one that was later
            // overruled.
            EXPECT_EQ(failure, nullptr);
            ASSERT_NE(client.last(TlsEvent::CertChainSuccess), nullptr);
            continue;
        }
        EXPECT_FALSE(established);
        EXPECT_EQ(tlslib_conn_established(client.context, client.conn), 0);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(int(failure->reason), c.reason);
        // Depth 0 is the server's own certificate, the one these rules are about.
        EXPECT_EQ(failure->depth, 0);
        EXPECT_TRUE(failure->with_cert);
        if (c.text) {
            EXPECT_EQ(failure->text, c.text);
        }
        // A refused chain must not have been reported as good at an earlier point either.
        EXPECT_EQ(client.last(TlsEvent::CertChainSuccess), nullptr);
        const Recorded* alert = client.last(TlsEvent::Alert);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->is_local, 1) << "the refusal is told to the server";
    }
}

TEST(TlsLib, PeerCertificateEventListsTheAlternativeNames) {
    Client client;
    TlsConnParams params;
    const std::string ca = tls_pki_path("ca.pem");
    params.ca_cert = ca.c_str();
    ASSERT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), 0);
    ASSERT_TRUE(client.handshake_with(serving("server")));
    // The newest such event is the one for the server's own certificate, as the depth check
    // confirms.
    const Recorded* peer = client.last(TlsEvent::PeerCertificate);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->depth, 0);
    // Searched for within the text, so other parts of the subject do not matter.
    EXPECT_NE(peer->subject.find("CN=radius.example.com"), std::string::npos);
    EXPECT_FALSE(peer->with_cert) << "the certificate only when asked for";
    // Both order and type prefix are compared; the match rules use the same prefixes.
    EXPECT_EQ(peer->altsubject,
              (std::vector<std::string>{"DNS:radius.example.com", "DNS:auth.example.org",
                                        "EMAIL:admin@example.com", "URI:urn:printsrv:radius"}));
}

TEST(TlsLib, ProbeReportsTheCertificateThenRefuses) {
    Client client;
    TlsConnParams params;
    // This value takes the place of a CA file and is accepted as a parameter; the refusal comes
    // once the certificate has been seen.
    params.ca_cert = "probe://";
    ASSERT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), 0);
    EXPECT_FALSE(client.handshake_with(serving("server")));
    ASSERT_GE(client.events.size(), 2u);
    const Recorded* peer = client.last(TlsEvent::PeerCertificate);
    const Recorded* failure = client.last(TlsEvent::CertChainFailure);
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(failure, nullptr);
    // Both pointers lead into the same vector, so the lower address is the earlier event.
    EXPECT_LT(peer, failure) << "the certificate is reported first";
    // The certificate and its hash come without any flag being set, unlike in an ordinary
    // handshake.
    EXPECT_TRUE(peer->with_cert);
    EXPECT_TRUE(peer->with_hash);
    EXPECT_EQ(failure->depth, 0);
    EXPECT_EQ(failure->reason, TlsFailReason::ServerChainProbe);
    EXPECT_EQ(failure->text, "Server certificate chain probe");
}

TEST(TlsLib, PinnedHashNeedsSixtyFourDigits) {
    const std::string hash = cert_sha256(tls_pki_path("server.pem"));
    // Each pin breaks one rule: 63 digits, 65 digits, another hash name before 64 digits, and 64
    // characters whose last is not a hex digit.
    const std::string pins[] = {
        "hash://server/sha256/" + hash.substr(1),
        "hash://server/sha256/" + hash + "0",
        "hash://server/sha1/" + hash,
        "hash://server/sha256/" + hash.substr(1) + "g",
    };
    for (const std::string& pin : pins) {
        Client client;
        TlsConnParams params;
        params.ca_cert = pin.c_str();
        // The form of the pin is checked when it is set, so no server is needed.
        EXPECT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), -1) << pin;
    }
}

TEST(TlsLib, StapledOcspResponses) {
    const std::string ca = tls_pki_path("ca.pem");
    // Each response is tried in both modes, making eight handshakes. A revoked answer is refused
    // in both. A missing answer, or one for another certificate, is tolerated when stapling is
    // merely requested and refused when it is required.
    struct Case {
        const char* response; // nullptr: the server staples nothing
        bool requested_ok;    // ocsp=1
        bool required_ok;     // ocsp=2
    } cases[] = {
        {"ocsp-good.der", true, true},
        {"ocsp-revoked.der", false, false},
        {nullptr, true, false},
        {"ocsp-other.der", true, false}, // covers another certificate
    };
    for (const Case& c : cases) {
        for (bool required : {false, true}) {
            SCOPED_TRACE(std::string(c.response ? c.response : "none") +
                         (required ? " ocsp=2" : " ocsp=1"));
            Client client;
            TlsConnParams params;
            params.ca_cert = ca.c_str();
            // Requiring adds to the request flag and does not replace it, because a server staples
            // only when the client asks.
            params.flags = TLS_CONN_REQUEST_OCSP | (required ? TLS_CONN_REQUIRE_OCSP : 0);
            ASSERT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), 0);
            std::vector<std::string> options;
            // Without this option the server has no response to staple.
            if (c.response) options = {"-status_file", tls_pki_path(c.response)};
            EXPECT_EQ(client.handshake_with(serving("server", options)),
                      required ? c.required_ok : c.requested_ok);
        }
    }
    Client client;
    TlsConnParams params;
    // Requiring responses for the whole chain is refused as a parameter, before any handshake.
    params.flags = TLS_CONN_REQUEST_OCSP | TLS_CONN_REQUIRE_OCSP | TLS_CONN_REQUIRE_OCSP_ALL;
    EXPECT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), -1);
}

TEST(TlsLib, ServerOfTls13OnlyIsRefusedNeverKeyed) {
    Client client;
    TlsConnParams params;
    const std::string ca = tls_pki_path("ca.pem");
    params.ca_cert = ca.c_str();
    ASSERT_EQ(tlslib_conn_set_params(client.context, client.conn, &params), 0);
    // The option limits the server to TLS 1.3, which leaves the two sides no version in common.
    EXPECT_FALSE(client.handshake_with(serving("server", {"-tls1_3"})));
    EXPECT_EQ(tlslib_conn_established(client.context, client.conn), 0);
    // This separates a handshake that failed in the layer from a server that was never reached.
    EXPECT_GT(tlslib_conn_failed(client.context, client.conn), 0);
    uint8_t key[64];
    // Both key calls must report an error on a connection that was never established, so a caller
    // cannot take the buffer's contents for keys.
    EXPECT_EQ(tlslib_conn_export_key(client.context, client.conn, "client EAP encryption", key,
                                     sizeof(key)),
              -1);
    EXPECT_EQ(tlslib_conn_fast_key(client.context, client.conn, key, 40), -1);
}

} // namespace

} // namespace tlslib_test
