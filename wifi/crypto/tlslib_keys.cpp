// Keys of the TLS layer: the session's randoms, the RFC 5705 exporter, EAP-FAST's key
// derivation from the key expansion, and EAP-FAST's session-ticket callbacks with which a PAC
// stands in for a TLS session.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/tlslib_internal.h"
#include "wifi/helpers/os_services.h"

#include <openssl/objects.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Takes key material from a connection and lets a caller's callback supply the master secret. For
// a PAC, tlslib_conn_hello_ext puts the ticket into the ClientHello and tlslib_conn_set_ticket_cb
// hooks two library callbacks: ticket_ext_cb stores the server's ticket in the connection, and
// session_secret_cb hands it on with both randoms, then drops it. Both must be set up before the
// handshake starts. Once a session exists, tlslib_conn_fast_key recomputes the key expansion from
// its master secret, while tlslib_conn_export_key needs a finished handshake.
constexpr int TLSEXT_TYPE_SESSION_TICKET = 35;
constexpr size_t MASTER_SECRET_LENGTH = SSL3_MASTER_SECRET_SIZE;

// Keeps the ticket of the server's hello, replacing an earlier one.
int ticket_ext_cb(SSL*, const unsigned char* data, int length, void* arg) {
    auto* conn = static_cast<TlsConn*>(arg);
    // Without a ticket callback nothing would use the ticket, so it is ignored and the handshake
    // goes on; returning 0 would abort it.
    if (!conn || !conn->session_ticket_cb) return 1;
    os_free_wiped(conn->session_ticket, conn->session_ticket_len);
    conn->session_ticket = nullptr;
    conn->session_ticket_len = 0;
    // An empty ticket leaves nullptr and length 0, and the ticket callback must cope with that
    // pair.
    if (data && length > 0) {
        conn->session_ticket = static_cast<uint8_t*>(malloc(size_t(length)));
        if (!conn->session_ticket) return 0;
        memcpy(conn->session_ticket, data, size_t(length));
        conn->session_ticket_len = size_t(length);
    }
    return 1;
}

// Asks the ticket callback for the master secret of the session the PAC stands for.
int session_secret_cb(SSL* ssl, void* secret, int* secret_len, STACK_OF(SSL_CIPHER) *,
                      const SSL_CIPHER**, void* arg) {
    auto* conn = static_cast<TlsConn*>(arg);
    // The ticket callback is not told the size of the buffer it fills, so room for the full 48
    // bytes is checked here.
    if (!conn || !conn->session_ticket_cb || !secret_len || *secret_len < int(MASTER_SECRET_LENGTH))
        return 0;
    SSL_get_client_random(ssl, conn->client_random, sizeof(conn->client_random));
    SSL_get_server_random(ssl, conn->server_random, sizeof(conn->server_random));
    int result = conn->session_ticket_cb(conn->session_ticket_cb_ctx, conn->session_ticket,
                                         conn->session_ticket_len, conn->client_random,
                                         conn->server_random, static_cast<uint8_t*>(secret));
    // The ticket is wiped whatever the result, so the callback must copy what it wants to keep.
    os_free_wiped(conn->session_ticket, conn->session_ticket_len);
    conn->session_ticket = nullptr;
    conn->session_ticket_len = 0;
    if (result <= 0) return 0;
    *secret_len = int(MASTER_SECRET_LENGTH);
    return 1;
}

// The key-block size of the negotiated cipher: 2 x (key + MAC + IV length); 0 when unknown.
size_t key_block_size(const SSL_CIPHER* cipher) {
    int cipher_nid = SSL_CIPHER_get_cipher_nid(cipher);
    int digest_nid = SSL_CIPHER_get_digest_nid(cipher);
    EVP_CIPHER* evp_cipher =
        cipher_nid == NID_undef
            ? nullptr
            : EVP_CIPHER_fetch(crypt_lib_context(), OBJ_nid2sn(cipher_nid), nullptr);
    EVP_MD* evp_md = digest_nid == NID_undef
                         ? nullptr
                         : EVP_MD_fetch(crypt_lib_context(), OBJ_nid2sn(digest_nid), nullptr);
    size_t size = 0;
    if (evp_cipher) {
        // An AEAD suite's key block holds only the implicit part of its nonce (RFC 5288).
        const int mode = EVP_CIPHER_get_mode(evp_cipher);
        const size_t iv = mode == EVP_CIPH_GCM_MODE || mode == EVP_CIPH_CCM_MODE
                              ? 4
                              : size_t(EVP_CIPHER_get_iv_length(evp_cipher));
        // AES128-SHA gives 16 key + 20 MAC + 16 IV = 52 bytes, doubled for the two directions to
        // 104. AES128 with GCM has no separate digest: 16 + 4 = 20, doubled to 40.
        size = size_t(EVP_CIPHER_get_key_length(evp_cipher)) + iv;
        if (evp_md) size += size_t(EVP_MD_get_size(evp_md));
        size *= 2;
    }
    EVP_CIPHER_free(evp_cipher);
    EVP_MD_free(evp_md);
    // A failed fetch leaves entries in the library's error queue, which a later call could take
    // for its own.
    if (!size) crypt_lib_drain_errors();
    return size;
}

// Derives the key block again, but longer, and returns only what follows the record keys. For
// AES128-SHA and 40 bytes asked, 104 + 40 = 144 bytes are derived and bytes 104 to 143 copied out.
// Asking the PRF for more output does not change the earlier bytes, so the skipped part matches
// the session's own keys.
int fast_key(TlsConn* conn, uint8_t* out, size_t out_len) {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(conn->ssl);
    SSL_SESSION* session = SSL_get_session(conn->ssl);
    if (!cipher || !session) return -1;
    size_t skip = key_block_size(cipher);
    if (!skip) return -1;
    uint8_t master[MASTER_SECRET_LENGTH];
    size_t master_len = SSL_SESSION_get_master_key(session, master, sizeof(master));
    uint8_t seed[2 * SSL3_RANDOM_SIZE];
    // Key expansion takes the server's random first, the reverse of the master secret's
    // derivation; swapped, the keys would differ from the peer's.
    SSL_get_server_random(conn->ssl, seed, SSL3_RANDOM_SIZE);
    SSL_get_client_random(conn->ssl, seed + SSL3_RANDOM_SIZE, SSL3_RANDOM_SIZE);
    size_t total = skip + out_len;
    auto* block = static_cast<uint8_t*>(malloc(total));
    int result = -1;
    if (block && master_len > 0) {
        const bool tls12 = strcmp(SSL_get_version(conn->ssl), "TLSv1.2") == 0;
        result = tls12 ? crypt_tls12_prf_sha256(master, master_len, "key expansion", seed,
                                                sizeof(seed), block, total)
                       : crypt_tls_prf_md5_sha1(master, master_len, "key expansion", seed,
                                                sizeof(seed), block, total);
        if (result == 0) memcpy(out, block + skip, out_len);
    }
    // The skipped front of the block equals the session's record keys, so the whole block is wiped
    // and not just the part returned.
    os_free_wiped(block, block ? total : 0);
    os_wipe(master, sizeof(master));
    os_wipe(seed, sizeof(seed));
    return result;
}

} // namespace

int tlslib_conn_randoms(TlsContext*, TlsConn* conn, TlsRandoms* keys) {
    if (!conn || !conn->ssl || !keys) return -1;
    *keys = TlsRandoms{};
    SSL_get_client_random(conn->ssl, conn->client_random, sizeof(conn->client_random));
    SSL_get_server_random(conn->ssl, conn->server_random, sizeof(conn->server_random));
    // The result points into the connection: it lives no longer than conn, and a later call
    // refreshes the same arrays.
    keys->client_random = conn->client_random;
    keys->client_random_len = sizeof(conn->client_random);
    keys->server_random = conn->server_random;
    keys->server_random_len = sizeof(conn->server_random);
    return 0;
}

int tlslib_conn_export_key(TlsContext*, TlsConn* conn, const char* label, uint8_t* out,
                           size_t out_len) {
    if (!conn || !label || !out || !SSL_is_init_finished(conn->ssl)) return -1;
    // The last three arguments say that no context is used, which RFC 5705 keeps distinct from an
    // empty context in TLS 1.2.
    if (SSL_export_keying_material(conn->ssl, out, out_len, label, strlen(label), nullptr, 0, 0) !=
        1) {
        crypt_lib_drain_errors();
        return -1;
    }
    return 0;
}

int tlslib_conn_fast_key(TlsContext*, TlsConn* conn, uint8_t* out, size_t out_len) {
    // The upper bound also keeps the sum of key-block size and out_len in fast_key far from
    // overflow.
    if (!conn || !out || out_len == 0 || out_len > 1024) return -1;
    return crypt_lib_result(fast_key(conn, out, out_len));
}

int tlslib_conn_hello_ext(TlsContext*, TlsConn* conn, int ext_type, const uint8_t* data,
                          size_t data_len) {
    if (!conn || ext_type != TLSEXT_TYPE_SESSION_TICKET || data_len > INT_MAX) return -1;
    // The cast only satisfies the library's signature: it copies the bytes, so data need not
    // outlive the call.
    if (SSL_set_session_ticket_ext(conn->ssl, const_cast<uint8_t*>(data), int(data_len)) != 1) {
        crypt_lib_drain_errors();
        return -1;
    }
    return 0;
}

int tlslib_conn_set_ticket_cb(TlsContext*, TlsConn* conn, TlsSessionTicketCallback cb,
                              void* cb_ctx) {
    if (!conn) return -1;
    conn->session_ticket_cb = cb;
    conn->session_ticket_cb_ctx = cb_ctx;
    if (cb) {
        // The library keeps conn as the callbacks' argument, so conn must stay valid at this
        // address while they are installed.
        if (SSL_set_session_secret_cb(conn->ssl, session_secret_cb, conn) != 1) {
            crypt_lib_drain_errors();
            return -1;
        }
        SSL_set_session_ticket_ext_cb(conn->ssl, ticket_ext_cb, conn);
    } else {
        SSL_set_session_secret_cb(conn->ssl, nullptr, nullptr);
        SSL_set_session_ticket_ext_cb(conn->ssl, nullptr, nullptr);
    }
    return 0;
}
