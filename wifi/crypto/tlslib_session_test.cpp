// The TLS layer's sessions against openssl s_server: keys checked against the master secret
// the server logs, tunnelled data both ways, EAP-FAST's cipher codes with an anonymous
// server, the client certificate and its keys, DH parameters, and the contexts' life cycle.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/testing/tls_test_peer.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tlslib_session_test {

using namespace wifi_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the client side of the layer against a live server process and checks its results with
// values worked out apart from it. A Session pairs one context with one connection; a test sets
// parameters on it, pumps the handshake over a socket, then asks for version, cipher, randoms and
// keys. Expected keys come from the master secret in the server's key log, put through OpenSSL's
// own PRF, so the layer's key code is not compared with itself. Rows that must be refused stop at
// the setup call and start no server. Many checks also require an empty OpenSSL error queue.
struct Session {
    Session() {
        context = tlslib_context_new(&settings);
        conn = tlslib_conn_new(context);
    }
    // The connection goes first, because it was made from the context and must not outlive it.
    ~Session() {
        tlslib_conn_free(conn);
        tlslib_context_free(context);
    }
    // A copy would hold the same two handles, and both destructors would free them.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Left at its defaults, and a member so that it lives as long as the context made from it.
    TlsLibSettings settings;
    TlsContext* context = nullptr;
    TlsConn* conn = nullptr;
};

// The caller's options follow the certificate and key. The anonymous server needs neither, so its
// test writes out its own list.
std::vector<std::string> serving(std::vector<std::string> more) {
    std::vector<std::string> options = {"-cert", tls_pki_path("server.pem"), "-key",
                                        tls_pki_path("server.key"), "-quiet"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The TLS PRF of the version, by OpenSSL's own KDF: label and seed as one seed.
Bytes tls_prf(const char* digest, const Bytes& secret, const std::string& label, const Bytes& seed,
              size_t length) {
    // A failed fetch leaves both pointers null; the derivation is then skipped, and the two free
    // calls accept null.
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    Bytes joined(label.begin(), label.end());
    joined.insert(joined.end(), seed.begin(), seed.end());
    // The parameters point into the secret and the joined seed without copying them, so both must
    // stay alive until the derivation has run.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET,
                                          const_cast<uint8_t*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, joined.data(), joined.size()),
        OSSL_PARAM_construct_end()};
    Bytes out(length);
    // Failure gives an empty result, which cannot equal a real key and fails the size check where
    // one is made.
    if (!context || EVP_KDF_derive(context, out.data(), out.size(), params) <= 0) out.clear();
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    return out;
}

// The master secret the server logged for the client random (NSS key log format).
Bytes logged_master_secret(const std::string& path, const Bytes& client_random) {
    std::ifstream log(path);
    std::string line;
    // The trailing space ends the random, so what follows the matched prefix is just the secret in
    // hex: 96 digits for 48 bytes. A missing file or an unknown random gives an empty result,
    // which the caller's size check catches.
    const std::string key = "CLIENT_RANDOM " + to_hex(client_random) + " ";
    while (std::getline(log, line))
        if (line.rfind(key, 0) == 0) return hex(line.substr(key.size()));
    return {};
}

TEST(TlsLibSession, KeysAndTunnelledDataMatchTheServer) {
    Session session;
    const std::string ca = tls_pki_path("ca.pem");
    // The process id in the name keeps test processes that run side by side from reading each
    // other's log.
    const std::string keylog = tls_pki_path("keylog-" + std::to_string(getpid()));
    TlsConnParams params;
    params.ca_cert = ca.c_str();
    ASSERT_EQ(tlslib_conn_set_params(session.context, session.conn, &params), 0);
    // A CBC suite: its key block is 2 x (16 key + 20 MAC + 16 IV) = 104 bytes.
    TlsTestServer server(
        serving({"-rev", "-keylogfile", keylog, "-cipher", "ECDHE-ECDSA-AES128-SHA"}));
    int fd = server.connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(tls_pump_handshake(session.context, session.conn, fd));
    // OpenSSL's error queue belongs to the thread, so an entry left here could be taken for the
    // failure of a later, unrelated call.
    EXPECT_EQ(ERR_peek_error(), 0u);

    char text[64];
    ASSERT_EQ(tlslib_conn_version(session.context, session.conn, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "TLSv1.2");
    ASSERT_EQ(tlslib_conn_cipher(session.context, session.conn, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "ECDHE-ECDSA-AES128-SHA");
    // A new context has no earlier session to resume, so this must be a full handshake.
    EXPECT_EQ(tlslib_conn_resumed(session.context, session.conn), 0);

    TlsRandoms randoms;
    ASSERT_EQ(tlslib_conn_randoms(session.context, session.conn, &randoms), 0);
    ASSERT_EQ(randoms.client_random_len, 32u);
    ASSERT_EQ(randoms.server_random_len, 32u);
    const Bytes client_random(randoms.client_random, randoms.client_random + 32);
    const Bytes server_random(randoms.server_random, randoms.server_random + 32);

    // Data both ways: the server answers each line reversed.
    ByteBuffer* line = bytebuf_from_bytes("hello printsrv\n", 15);
    ByteBuffer* records = tlslib_conn_encrypt(session.context, session.conn, line);
    bytebuf_free(line);
    ASSERT_NE(records, nullptr);
    EXPECT_GT(records->used, 15u);
    ASSERT_TRUE(tls_send(fd, records));
    bytebuf_free(records);
    std::string answer;
    // The answer may arrive in several pieces, and one read may decrypt to no text at all. Only a
    // null result is an error; the loop collects text until the newline that ends the reversed
    // line.
    while (answer.find('\n') == std::string::npos) {
        ByteBuffer* in = tls_receive(fd);
        ASSERT_NE(in, nullptr);
        ByteBuffer* plain = tlslib_conn_decrypt(session.context, session.conn, in);
        bytebuf_free(in);
        ASSERT_NE(plain, nullptr);
        answer.append(reinterpret_cast<const char*>(plain->data), plain->used);
        bytebuf_free(plain);
    }
    EXPECT_EQ(answer, "vrstnirp olleh\n");

    const Bytes master = logged_master_secret(keylog, client_random);
    ASSERT_EQ(master.size(), 48u);
    // The two derivations seed the PRF in opposite orders: exported keys take the client random
    // first, key expansion takes the server random first. Swapping them gives keys of the right
    // length but the wrong value.
    Bytes client_then_server = client_random;
    client_then_server.insert(client_then_server.end(), server_random.begin(), server_random.end());
    Bytes server_then_client = server_random;
    server_then_client.insert(server_then_client.end(), client_random.begin(), client_random.end());

    // The suite's SHA names its record MAC. TLS 1.2 still uses SHA-256 for the PRF of this suite,
    // hence the digest in the comparison.
    uint8_t exported[128];
    ASSERT_EQ(tlslib_conn_export_key(session.context, session.conn, "client EAP encryption",
                                     exported, sizeof(exported)),
              0);
    EXPECT_EQ(to_hex(exported, sizeof(exported)),
              to_hex(tls_prf("SHA256", master, "client EAP encryption", client_then_server, 128)));

    // These bytes are the ones that follow the connection's own key block in the same expansion.
    // With a block of 104 bytes, 104 + 40 = 144 bytes are expanded and the last 40 compared.
    uint8_t fast[40];
    ASSERT_EQ(tlslib_conn_fast_key(session.context, session.conn, fast, sizeof(fast)), 0);
    const Bytes expansion = tls_prf("SHA256", master, "key expansion", server_then_client, 144);
    ASSERT_EQ(expansion.size(), 144u);
    EXPECT_EQ(to_hex(fast, sizeof(fast)), to_hex(expansion.data() + 104, 40));
}

TEST(TlsLibSession, FastCipherCodes) {
    // Order and mix are free as long as the codes are accepted: {1, 2} passes though {1} alone is
    // refused, and one unknown code spoils a list, as in {2, 9}.
    struct Case {
        std::vector<uint8_t> codes; // 0 is appended
        int result;
    } cases[] = {
        {{4, 2}, 0}, {{2, 3, 5, 6}, 0}, {{1, 2}, 0}, {{1}, -1}, {{7}, -1}, {{2, 9}, -1}, {{}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_hex(c.codes));
        Session session;
        std::vector<uint8_t> codes = c.codes;
        // The list has no length argument, so the zero ends it. The empty row becomes a lone zero,
        // which must be refused.
        codes.push_back(0);
        EXPECT_EQ(tlslib_conn_set_ciphers(session.context, session.conn, codes.data()), c.result);
        EXPECT_EQ(ERR_peek_error(), 0u) << "no error is left behind";
    }

    // An anonymous suite first in the list still gets the security level it needs: the
    // handshake with an anonymous server succeeds.
    Session session;
    // The defaults name no CA, which suits a server that has no certificate to show.
    TlsConnParams params;
    ASSERT_EQ(tlslib_conn_set_params(session.context, session.conn, &params), 0);
    const uint8_t codes[] = {4, 2, 0};
    ASSERT_EQ(tlslib_conn_set_ciphers(session.context, session.conn, codes), 0);
    // OpenSSL rules out anonymous suites above security level 0, so the server has to lower its
    // own level as well.
    TlsTestServer server({"-nocert", "-quiet", "-cipher", "ADH-AES128-SHA:@SECLEVEL=0"});
    int fd = server.connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(tls_pump_handshake(session.context, session.conn, fd));
    char cipher[64];
    ASSERT_EQ(tlslib_conn_cipher(session.context, session.conn, cipher, sizeof(cipher)), 0);
    EXPECT_STREQ(cipher, "ADH-AES128-SHA");
    // Only success is checked, since this server writes no key log to compare with.
    uint8_t key[72];
    EXPECT_EQ(tlslib_conn_fast_key(session.context, session.conn, key, sizeof(key)), 0);
}

TEST(TlsLibSession, ClientCertificateAndItsKeys) {
    const std::string ca = tls_pki_path("ca.pem");
    const std::string cert = tls_pki_path("client.pem");
    // Read in binary and kept in a string for the whole test, because the parameters point
    // straight into its bytes.
    std::ifstream der_file(tls_pki_path("client.der"), std::ios::binary);
    std::stringstream der_text;
    der_text << der_file.rdbuf();
    const std::string der = der_text.str();
    const std::string plain_key = tls_pki_path("client.key");
    const std::string encrypted_key = tls_pki_path("client-enc.pem");
    // The key comes from a path or, with key_blob set, from the DER bytes with the path null. The
    // wrong password differs from the right one by a single added letter.
    struct Case {
        const char* name;
        const char* key_path;
        bool key_blob;
        const char* password;
        int result;
    } cases[] = {
        {"PEM key", plain_key.c_str(), false, nullptr, 0},
        {"encrypted PEM key", encrypted_key.c_str(), false, "client secret", 0},
        {"DER key from data", nullptr, true, nullptr, 0},
        {"wrong password", encrypted_key.c_str(), false, "client secrets", -1},
        {"missing key file", "/nonexistent/client.key", false, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        TlsConnParams params;
        params.ca_cert = ca.c_str();
        params.client_cert = cert.c_str();
        params.private_key = c.key_path;
        if (c.key_blob) {
            params.private_key_blob = reinterpret_cast<const uint8_t*>(der.data());
            params.private_key_blob_len = der.size();
        }
        params.private_key_passwd = c.password;
        // A key that cannot be loaded is refused here, before any server is started.
        ASSERT_EQ(tlslib_conn_set_params(session.context, session.conn, &params), c.result);
        EXPECT_EQ(ERR_peek_error(), 0u);
        if (c.result < 0) continue;
        // The server insists on a certificate from the CA.
        TlsTestServer server(serving({"-Verify", "1", "-verify_return_error", "-CAfile", ca}));
        int fd = server.connect();
        ASSERT_GE(fd, 0);
        // The server ends the handshake without a valid client certificate, so success shows that
        // the certificate and its key were both used.
        EXPECT_TRUE(tls_pump_handshake(session.context, session.conn, fd));
    }
}

TEST(TlsLibSession, EngineSourcesAndDhParameters) {
    const std::string dh = tls_pki_path("dh.pem");
    // A readable PEM file of the wrong kind, so that the refusal is about its content and not
    // about opening it.
    const std::string not_dh = tls_pki_path("ca.pem");
    // The results tell two refusals apart: -3 for a key or CA that lives in an engine or PKCS#11
    // token, -1 for a bad file or cipher text. A key id with no engine is accepted. Fields a row
    // leaves out keep their defaults.
    struct Case {
        const char* name;
        TlsConnParams params;
        int result;
    } cases[] = {
        {"PKCS#11 CA", {.ca_cert = "pkcs11:object=ca"}, -3},
        {"PKCS#11 key", {.private_key = "pkcs11:object=key"}, -3},
        {"engine key id", {.engine = 1, .engine_id = "tpm", .key_id = "1"}, -3},
        {"key id without engine", {.key_id = "1"}, 0},
        {"DH parameters", {.dh_file = dh.c_str()}, 0},
        {"not DH parameters", {.dh_file = not_dh.c_str()}, -1},
        {"missing DH file", {.dh_file = "/nonexistent/dh.pem"}, -1},
        {"cipher text", {.openssl_ciphers = "HIGH:!aNULL"}, 0},
        {"bad cipher text", {.openssl_ciphers = "NO-SUCH-CIPHER"}, -1},
        {"missing CA file", {.ca_cert = "/nonexistent/ca.pem"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        EXPECT_EQ(tlslib_conn_set_params(session.context, session.conn, &c.params), c.result);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(TlsLibSession, ContextsAndVersionText) {
    TlsLibSettings bad;
    bad.openssl_ciphers = "NO-SUCH-CIPHER";
    // A bad cipher list yields no context at all, so there is nothing to free.
    EXPECT_EQ(tlslib_context_new(&bad), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Contexts come and go in any order; each connection belongs to one.
    TlsContext* first = tlslib_context_new(nullptr);
    TlsContext* second = tlslib_context_new(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    TlsConn* conn = tlslib_conn_new(second);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u) << "nothing left for the thread's next OpenSSL caller";
    // Freeing one context must leave the other and its connection usable, which the next call
    // checks.
    tlslib_context_free(first);
    EXPECT_EQ(tlslib_conn_established(second, conn), 0);
    tlslib_conn_free(conn);
    tlslib_context_free(second);
    // Both free functions accept null, so clean-up after a failed creation needs no test.
    tlslib_context_free(nullptr);
    tlslib_conn_free(nullptr);

    char text[256];
    int length = tlslib_version_text(text, sizeof(text));
    ASSERT_GT(length, 0);
    // A search result of 0 means the text starts with the build version; the version in use at run
    // time may stand anywhere after it.
    EXPECT_EQ(std::string(text).rfind("OpenSSL build=OpenSSL 3.", 0), 0u) << text;
    EXPECT_NE(std::string(text).find(" run=OpenSSL 3."), std::string::npos) << text;
}

} // namespace

} // namespace tlslib_session_test
