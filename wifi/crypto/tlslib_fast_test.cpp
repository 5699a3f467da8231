// EAP-FAST's session resumption from a PAC: the client presents the PAC-Opaque as its
// session ticket and both sides take the master secret from the PAC-Key, against an
// OpenSSL server in the test that does the same (as an EAP-FAST server does): the session
// is resumed without certificates, or refused when the ticket callback declines.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/eap_prf.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <string>
#include <vector>

namespace tlslib_fast_test {

using namespace wifi_test;

namespace {

const std::vector<uint8_t> PAC_KEY =
    hex("0B97390F37517809811EFD9C6E65942B632CE953893808BA360B037CD185E414");
const std::vector<uint8_t> PAC_OPAQUE = bytes_of("pac-opaque: only the server reads this");

struct TicketSeen {
    std::vector<uint8_t> ticket;
    int calls = 0;
    bool accept = true;
};

// The client's side: what EAP-FAST's ticket callback does with a current PAC.
int client_ticket_cb(void* context, const uint8_t* ticket, size_t length,
                     const uint8_t* client_random, const uint8_t* server_random,
                     uint8_t* master_secret) {
    auto* seen = static_cast<TicketSeen*>(context);
    seen->calls++;
    seen->ticket.assign(ticket, ticket + length);
    if (!seen->accept) return 0;
    return eapfast_pac_master_secret(PAC_KEY.data(), server_random, client_random, master_secret) ==
                   0
               ? 1
               : 0;
}

// The server's side: the master secret from the PAC-Key for every ClientHello, and a suite
// the client offers (a resumed session has no key exchange: any will do).
int server_secret_cb(SSL* ssl, void* secret, int* secret_len, STACK_OF(SSL_CIPHER) * offered,
                     const SSL_CIPHER** cipher, void*) {
    for (int i = 0; offered && i < sk_SSL_CIPHER_num(offered); ++i)
        if (strcmp(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(offered, i)), "AES128-SHA") == 0)
            *cipher = sk_SSL_CIPHER_value(offered, i);
    uint8_t client_random[32], server_random[32];
    SSL_get_client_random(ssl, client_random, sizeof(client_random));
    SSL_get_server_random(ssl, server_random, sizeof(server_random));
    if (!*cipher || *secret_len < 48 ||
        eapfast_pac_master_secret(PAC_KEY.data(), server_random, client_random,
                                  static_cast<uint8_t*>(secret)) != 0)
        return 0;
    *secret_len = 48;
    return 1;
}

class FastServer {
public:
    FastServer() {
        context = SSL_CTX_new(TLS_server_method());
        ssl = SSL_new(context);
        SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
        SSL_set_session_secret_cb(ssl, server_secret_cb, nullptr);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
    }
    ~FastServer() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    FastServer(const FastServer&) = delete;
    FastServer& operator=(const FastServer&) = delete;

    // The server's answer to the client's records.
    ByteBuffer* answer(const ByteBuffer* records) {
        BIO_write(in, records->data, int(records->used));
        SSL_do_handshake(ssl);
        ERR_clear_error();
        ByteBuffer* reply = bytebuf_new(BIO_ctrl_pending(out));
        int n = BIO_read(out, bytebuf_put_space(reply, reply->capacity), int(reply->capacity));
        if (n < 0) reply->used = 0;
        return reply;
    }

    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;
    BIO* out = nullptr;
};

// The handshake between the two in memory: true when the client is established.
bool run(TlsContext* context, TlsConn* conn, FastServer& server) {
    ByteBuffer* in = nullptr;
    for (int round = 0; round < 10; ++round) {
        ByteBuffer* out = tlslib_conn_handshake(context, conn, in, nullptr);
        bytebuf_free(in);
        in = nullptr;
        if (!out || tlslib_conn_failed(context, conn)) {
            bytebuf_free(out);
            return false;
        }
        if (tlslib_conn_established(context, conn)) {
            bytebuf_free(out);
            return true;
        }
        in = server.answer(out);
        bytebuf_free(out);
    }
    bytebuf_free(in);
    return false;
}

TEST(TlsLibFast, PacResumesTheSessionFromTheMasterSecret) {
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "with the PAC" : "ticket callback declines");
        TlsContext* context = tlslib_context_new(nullptr);
        TlsConn* conn = tlslib_conn_new(context);
        TlsConnParams params;
        params.flags = TLS_CONN_EAP_FAST;
        ASSERT_EQ(tlslib_conn_set_params(context, conn, &params), 0);
        TicketSeen seen;
        seen.accept = accept;
        ASSERT_EQ(tlslib_conn_set_ticket_cb(context, conn, client_ticket_cb, &seen), 0);
        ASSERT_EQ(tlslib_conn_enable_workaround(context, conn), 0);
        ASSERT_EQ(tlslib_conn_hello_ext(context, conn, 35, PAC_OPAQUE.data(), PAC_OPAQUE.size()),
                  0);
        EXPECT_EQ(tlslib_conn_hello_ext(context, conn, 16, PAC_OPAQUE.data(), PAC_OPAQUE.size()),
                  -1);
        FastServer server;
        EXPECT_EQ(run(context, conn, server), accept);
        EXPECT_EQ(seen.calls, 1);
        if (accept) {
            EXPECT_EQ(tlslib_conn_resumed(context, conn), 1) << "no certificate exchange";
            uint8_t seed[40];
            EXPECT_EQ(tlslib_conn_fast_key(context, conn, seed, sizeof(seed)), 0);
        }
        tlslib_conn_free(conn);
        tlslib_context_free(context);
    }
}

} // namespace

} // namespace tlslib_fast_test
