// The TLS layer's contexts and connections: creation, the handshake step, encryption and
// decryption through the two memory buffers, the alert and message callbacks, and the small
// queries.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/tlslib_internal.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The record of the first context of the process, and the number of live contexts. The
// supplicant thread alone makes and frees contexts.
TlsCallbacks* global_callbacks = nullptr;
int context_count = 0;

constexpr int SSL3_RT_HEARTBEAT_TYPE = 24;

TlsCallbacks* callbacks_of(const SSL_CTX* ssl_ctx) {
    return static_cast<TlsCallbacks*>(SSL_CTX_get_app_data(ssl_ctx));
}

// Alerts only: fatal ones are counted; each is reported.
void info_cb(const SSL* ssl, int where, int ret) {
    // The library calls this for handshake state changes as well; those lack the alert bit.
    if (!(where & SSL_CB_ALERT)) return;
    TlsConn* conn = tlslib_conn_of(ssl);
    if (!conn) return;
    const bool sent = (where & SSL_CB_WRITE) != 0;
    // ret carries the alert level in its high byte and the description in the low one: 0x0228 is
    // level 2, fatal, with description 40, handshake failure.
    if ((ret >> 8) == SSL3_AL_FATAL) {
        if (sent)
            conn->write_alerts++;
        else
            conn->read_alerts++;
    }
    TlsEventData data{};
    data.alert.is_local = sent ? 1 : 0;
    data.alert.type = SSL_alert_type_string_long(ret);
    data.alert.description = SSL_alert_desc_string_long(ret);
    tlslib_event(conn, TlsEvent::Alert, &data);
}

// A heartbeat request whose declared payload runs past its record marks the connection.
void msg_cb(int, int, int content_type, const void* buf, size_t len, SSL*, void* arg) {
    auto* conn = static_cast<TlsConn*>(arg);
    if (!conn || content_type != SSL3_RT_HEARTBEAT_TYPE || len < 3) return;
    const auto* bytes = static_cast<const uint8_t*>(buf);
    // The length is big-endian. With bytes 01 40 00 and len 3 the payload is 16384, and 16384 + 3
    // exceeds 3, so the flag is set. tlslib_conn_handshake and tlslib_conn_decrypt then return
    // nullptr.
    size_t payload = size_t(bytes[1]) << 8 | bytes[2];
    if (bytes[0] == 1 && payload + 3 > len) conn->flags |= TLSCONN_BAD_HEARTBEAT;
}

// The first context's record outlives that context: it is left alone here and goes with the last
// live context in tlslib_context_free. Records of later contexts, or of one that failed to be
// made, are deleted at once.
void free_context(TlsContext* context, TlsCallbacks* callbacks) {
    if (callbacks != global_callbacks) delete callbacks;
    if (context) SSL_CTX_free(context->ssl_ctx);
    delete context;
}

// A new buffer with room for n bytes; nullptr when n is out of range or memory runs out.
ByteBuffer* room_for(size_t n) {
    // The limit is INT_MAX because the BIO and SSL calls that fill these buffers take int lengths.
    return n > INT_MAX ? nullptr : bytebuf_new(n);
}

// Reads plaintext into the buffer until it is full or no complete record is left: the bytes
// read, or -1 on a library error.
int read_plaintext(SSL* ssl, ByteBuffer* out) {
    // One SSL_read returns data of at most one record, so several records take several rounds.
    while (out->used < out->capacity) {
        size_t room = out->capacity - out->used;
        int n = SSL_read(ssl, out->data + out->used, room > INT_MAX ? INT_MAX : int(room));
        if (n > 0) {
            out->used += size_t(n);
            continue;
        }
        // SSL_get_error looks at the thread's error queue, so it has to run before the drain.
        int error = SSL_get_error(ssl, n);
        crypt_lib_drain_errors();
        // Waiting for more input and the peer's close notify both end the loop normally, with
        // whatever was read so far.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
            error == SSL_ERROR_ZERO_RETURN)
            break;
        return -1;
    }
    // Fits an int as long as the buffer came from room_for.
    return int(out->used);
}

// No data counts as success, so a step without input can go on. A short write is a failure, since
// the record stream would have a gap.
bool feed(BIO* bio, const ByteBuffer* data) {
    if (!data || data->used == 0) return true;
    if (data->used > INT_MAX) return false;
    if (BIO_write(bio, data->data, int(data->used)) == int(data->used)) return true;
    crypt_lib_drain_errors();
    return false;
}

} // namespace

TlsConn* tlslib_conn_of(const SSL* ssl) {
    return ssl ? static_cast<TlsConn*>(SSL_get_app_data(ssl)) : nullptr;
}

// A connection without a record or a callback drops the event silently.
void tlslib_event(TlsConn* conn, TlsEvent event, const TlsEventData* data) {
    if (conn && conn->callbacks && conn->callbacks->event_cb)
        conn->callbacks->event_cb(conn->callbacks->cb_ctx, event, data);
}

// Empties the BIO into a new buffer that the caller frees. Nothing pending gives an empty buffer,
// not nullptr, so callers can tell "nothing to send" from a failure. On failure the BIO is reset,
// so stale records do not go out with a later step.
ByteBuffer* tlslib_take_pending(BIO* bio) {
    size_t pending = BIO_ctrl_pending(bio);
    ByteBuffer* out = room_for(pending);
    if (!out) {
        (void)BIO_reset(bio);
        return nullptr;
    }
    if (pending == 0) return out;
    int n = BIO_read(bio, bytebuf_put_space(out, pending), int(pending));
    if (n < 0 || size_t(n) != pending) {
        crypt_lib_drain_errors();
        (void)BIO_reset(bio);
        bytebuf_free(out);
        return nullptr;
    }
    return out;
}

// ok is only ever cleared, so a caller can copy several texts and check one flag at the end. A
// null text gives nullptr and leaves ok as it was.
char* tlslib_strdup(const char* text, bool* ok) {
    if (!text) return nullptr;
    char* copy = strdup(text);
    if (!copy) *ok = false;
    return copy;
}

// The pointers are cleared after the release, so calling this again, as shutdown followed by free
// does, releases nothing twice.
void tlslib_forget_peer_certs(TlsConn* conn) {
    X509_free(conn->peer_cert);
    X509_free(conn->peer_issuer);
    X509_free(conn->peer_issuer_issuer);
    conn->peer_cert = conn->peer_issuer = conn->peer_issuer_issuer = nullptr;
}

TlsContext* tlslib_context_new(const TlsLibSettings* settings) {
    // A failed start is tolerated as long as a library context exists to make the SSL_CTX in.
    if (crypt_lib_start() < 0 && !crypt_lib_context()) return nullptr;
    auto* callbacks = new (std::nothrow) TlsCallbacks;
    auto* context = new (std::nothrow) TlsContext;
    if (!callbacks || !context) {
        delete callbacks;
        delete context;
        return nullptr;
    }
    if (settings) {
        callbacks->event_cb = settings->event_cb;
        callbacks->cb_ctx = settings->cb_ctx;
        callbacks->cert_in_cb = settings->cert_in_cb;
        context->session_lifetime = settings->session_lifetime;
    }
    SSL_CTX* ssl_ctx = SSL_CTX_new_ex(crypt_lib_context(), nullptr, TLS_method());
    context->ssl_ctx = ssl_ctx;
    if (!ssl_ctx) {
        crypt_lib_drain_errors();
        free_context(context, callbacks);
        return nullptr;
    }
    SSL_CTX_set_options(ssl_ctx, SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3);
    SSL_CTX_set_info_callback(ssl_ctx, info_cb);
    const char* ciphers =
        settings && settings->openssl_ciphers ? settings->openssl_ciphers : "DEFAULT:!EXP:!LOW";
    // Ties the record to the SSL_CTX, where callbacks_of finds it for new connections and for the
    // release of the context.
    bool ok = SSL_CTX_set_app_data(ssl_ctx, callbacks) == 1;
    if (ok && context->session_lifetime > 0) {
        static const uint8_t id_context[] = "eapserver";
        SSL_CTX_set_session_cache_mode(ssl_ctx, SSL_SESS_CACHE_SERVER);
        // The id context is the 9 letters without the terminating zero.
        ok = SSL_CTX_set_session_id_context(ssl_ctx, id_context, sizeof(id_context) - 1) == 1;
        SSL_CTX_set_timeout(ssl_ctx, context->session_lifetime);
    } else {
        SSL_CTX_set_session_cache_mode(ssl_ctx, SSL_SESS_CACHE_OFF);
    }
    if (!ok || SSL_CTX_set_cipher_list(ssl_ctx, ciphers) != 1) {
        crypt_lib_drain_errors();
        free_context(context, callbacks);
        return nullptr;
    }
    // Only a finished context is recorded and counted. The failure paths above can therefore
    // delete their record, which is never the global one.
    if (!global_callbacks) global_callbacks = callbacks;
    context_count++;
    // The library records the algorithms it could not fetch while it succeeds: they are no
    // error of any later call.
    crypt_lib_drain_errors();
    return context;
}

void tlslib_context_free(TlsContext* context) {
    if (!context) return;
    free_context(context, callbacks_of(context->ssl_ctx));
    // With contexts A and then B, freeing A leaves its record in place and the count at 1; freeing
    // B brings the count to 0 and deletes A's record. The next context made becomes the first
    // again.
    if (--context_count <= 0) {
        context_count = 0;
        delete global_callbacks;
        global_callbacks = nullptr;
    }
}

TlsConn* tlslib_conn_new(TlsContext* context) {
    if (!context || !context->ssl_ctx) return nullptr;
    auto* conn = new (std::nothrow) TlsConn;
    if (!conn) return nullptr;
    conn->ssl_ctx = context->ssl_ctx;
    // The record is borrowed from the context, so the context has to outlive its connections:
    // tlslib_event reads it for each event.
    conn->callbacks = callbacks_of(context->ssl_ctx);
    // The new SSL takes over the context's options, ciphers and info callback.
    conn->ssl = SSL_new(context->ssl_ctx);
    conn->ssl_in = BIO_new(BIO_s_mem());
    conn->ssl_out = BIO_new(BIO_s_mem());
    if (!conn->ssl || !conn->ssl_in || !conn->ssl_out || !SSL_set_app_data(conn->ssl, conn) ||
        // The keys of the EAP methods are TLS 1.2 keys: a TLS 1.3 session would agree on keys
        // the server does not have, and EAP-FAST would have no master secret.
        !SSL_set_max_proto_version(conn->ssl, TLS1_2_VERSION)) {
        // SSL_set_bio has not run yet, so the two BIOs belong to nobody else and are freed one by
        // one. Each of the three frees accepts nullptr, whichever creation failed.
        crypt_lib_drain_errors();
        BIO_free(conn->ssl_in);
        BIO_free(conn->ssl_out);
        SSL_free(conn->ssl);
        delete conn;
        return nullptr;
    }
    SSL_set_msg_callback(conn->ssl, msg_cb);
    // msg_cb gets the connection through this argument, whereas info_cb looks it up from the SSL.
    SSL_set_msg_callback_arg(conn->ssl, conn);
    SSL_set_options(conn->ssl, SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION);
    // The connection owns both buffers from here on.
    SSL_set_bio(conn->ssl, conn->ssl_in, conn->ssl_out);
    // Makes this side the client, so the first handshake step writes a ClientHello.
    SSL_set_connect_state(conn->ssl);
    crypt_lib_drain_errors();
    return conn;
}

void tlslib_conn_free(TlsConn* conn) {
    if (!conn) return;
    // This releases ssl_in and ssl_out as well; freeing them here too would be a double free.
    SSL_free(conn->ssl);
    tlslib_forget_peer_certs(conn);
    free(conn->subject_match);
    free(conn->altsubject_match);
    free(conn->suffix_match);
    free(conn->domain_match);
    // The ticket and the randoms are session secrets or close to them, so their memory is wiped
    // before it is released.
    os_free_wiped(conn->session_ticket, conn->session_ticket_len);
    os_wipe(conn->client_random, sizeof(conn->client_random));
    os_wipe(conn->server_random, sizeof(conn->server_random));
    delete conn;
}

// Feeds the received records, advances the handshake as far as they allow, and collects what the
// library wrote. Records that end early just make the step wait for the next call.
ByteBuffer* tlslib_conn_handshake(TlsContext*, TlsConn* conn, const ByteBuffer* in_data,
                                  ByteBuffer** appl_data) {
    if (appl_data) *appl_data = nullptr;
    if (!conn || !feed(conn->ssl_in, in_data)) return nullptr;
    int result = SSL_do_handshake(conn->ssl);
    if (result != 1) {
        // Wanting more data is the normal result between flights; other errors count as hard
        // failures. The function still goes on, because the alert for the peer is waiting in
        // ssl_out.
        int error = SSL_get_error(conn->ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) conn->failed++;
    }
    // A step leaves nothing in the queue, failed or not: algorithms fetched on the way may
    // have recorded errors although the step went on.
    crypt_lib_drain_errors();
    ByteBuffer* out = tlslib_take_pending(conn->ssl_out);
    if (!out) return nullptr;
    // Checked after the output was taken, so that ssl_out is empty even when the step is refused.
    if (conn->flags & TLSCONN_BAD_HEARTBEAT) {
        bytebuf_free(out);
        return nullptr;
    }
    // The peer may send application data right behind its last handshake message. For 1000 bytes
    // of input the buffer has 1100, since decryption does not make the data longer.
    if (SSL_is_init_finished(conn->ssl) && appl_data && in_data) {
        ByteBuffer* plain = room_for(in_data->used + 100);
        if (plain && read_plaintext(conn->ssl, plain) > 0) {
            *appl_data = plain;
        } else {
            // A read that waits for more data is no error: no data this time.
            bytebuf_free(plain);
        }
    }
    return out;
}

ByteBuffer* tlslib_conn_encrypt(TlsContext*, TlsConn* conn, const ByteBuffer* in_data) {
    // Both buffers are emptied first: the result must hold the records of this plaintext and
    // nothing left from an earlier step. Input not yet read is dropped too.
    if (!conn || !in_data || in_data->used > INT_MAX) return nullptr;
    (void)BIO_reset(conn->ssl_in);
    (void)BIO_reset(conn->ssl_out);
    int n = SSL_write(conn->ssl, in_data->data, int(in_data->used));
    crypt_lib_drain_errors();
    // A partial write counts as a failure, because the caller could not tell which part was
    // encrypted.
    if (n < 0 || size_t(n) != in_data->used) return nullptr;
    return tlslib_take_pending(conn->ssl_out);
}

ByteBuffer* tlslib_conn_decrypt(TlsContext*, TlsConn* conn, const ByteBuffer* in_data) {
    // The bound keeps the size computed below within an int: the largest input is 715827382 bytes,
    // and (715827382 + 500) * 3 is 2147483646, one less than INT_MAX.
    if (!conn || !in_data || in_data->used > INT_MAX / 3 - 500 || !feed(conn->ssl_in, in_data))
        return nullptr;
    (void)BIO_reset(conn->ssl_out);
    // Leaves room for data that grows when decompressed and for plaintext of records still held
    // from earlier calls: 100 bytes of input give a buffer of 1800.
    ByteBuffer* out = room_for((in_data->used + 500) * 3);
    if (!out) return nullptr;
    if (read_plaintext(conn->ssl, out) < 0 || (conn->flags & TLSCONN_BAD_HEARTBEAT)) {
        // Part of the plaintext may have been read before the error, so the buffer is wiped as
        // well as freed.
        bytebuf_free_wiped(out);
        return nullptr;
    }
    return out;
}

int tlslib_conn_established(TlsContext*, TlsConn* conn) {
    return conn && SSL_is_init_finished(conn->ssl) ? 1 : 0;
}

int tlslib_conn_resumed(TlsContext*, TlsConn* conn) {
    return conn && SSL_session_reused(conn->ssl) ? 1 : 0;
}

int tlslib_conn_shutdown(TlsContext*, TlsConn* conn) {
    if (!conn) return -1;
    // Quiet means that no close notify is written. The session still counts as properly closed, so
    // SSL_clear keeps it for resumption in the next handshake.
    SSL_set_quiet_shutdown(conn->ssl, 1);
    SSL_shutdown(conn->ssl);
    // The next handshake may bring other certificates, so those of the last one must not remain.
    tlslib_forget_peer_certs(conn);
    if (SSL_clear(conn->ssl) != 1) {
        crypt_lib_drain_errors();
        return -1;
    }
    crypt_lib_drain_errors();
    return 0;
}

int tlslib_conn_version(TlsContext*, TlsConn* conn, char* buf, size_t buflen) {
    // The session is tested first because SSL_get_version would name a version even before one has
    // been negotiated.
    if (!conn || !buf || buflen == 0 || !SSL_get_session(conn->ssl)) return -1;
    os_strcpy_bounded(buf, SSL_get_version(conn->ssl), buflen);
    return 0;
}

int tlslib_conn_cipher(TlsContext*, TlsConn* conn, char* buf, size_t buflen) {
    // There is no current cipher until one has been negotiated, which gives the -1 below.
    const SSL_CIPHER* cipher = conn ? SSL_get_current_cipher(conn->ssl) : nullptr;
    if (!cipher || !buf || buflen == 0) return -1;
    os_strcpy_bounded(buf, SSL_CIPHER_get_name(cipher), buflen);
    return 0;
}

int tlslib_conn_enable_workaround(TlsContext*, TlsConn* conn) {
    if (conn) SSL_set_options(conn->ssl, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
    return 0;
}

int tlslib_conn_failed(TlsContext*, TlsConn* conn) {
    return conn ? conn->failed : -1;
}

// The first text comes from the headers this was compiled with, the second from the library loaded
// now; they differ when the shared library was updated on its own.
int tlslib_version_text(char* buf, size_t buflen) {
    return snprintf(buf, buflen, "OpenSSL build=%s run=%s", OPENSSL_VERSION_TEXT,
                    OpenSSL_version(OPENSSL_VERSION));
}
