// The TLS client of the TLS-based EAP methods (EAP-TLS, PEAP, TTLS, FAST): its records travel
// inside EAP packets, so each connection reads and writes through two memory buffers instead
// of a socket. A context (one per EAP phase) is made in the Wi-Fi code's OpenSSL library
// context; a connection (one per method run) is set up from the network's EAP settings
// (trusted CAs or a pinned server certificate, client certificate and key, DH parameters,
// ciphers, protocol versions, OCSP stapling), driven one handshake step at a time, checks the
// server certificate against the network's matching rules and reports what it finds as
// events, encrypts and decrypts tunnelled data and derives keys. Every connection is capped
// at TLS 1.2: the EAP keys are TLS 1.2 keys.
//
// Supplicant thread only. Results are 0 (or a count) on success and -1 on failure unless said
// otherwise; after every failing OpenSSL call the thread's error queue is drained, so no error
// outlives the call that raised it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct TlsContext;
struct TlsConn;

// Events to the context's event callback.
enum class TlsEvent : int {
    CertChainSuccess = 0,
    CertChainFailure = 1,
    PeerCertificate = 2,
    Alert = 3,
};

// Why a certificate was refused.
enum class TlsFailReason : int {
    Unspecified = 0,
    Untrusted = 1,
    Revoked = 2,
    NotYetValid = 3,
    Expired = 4,
    SubjectMismatch = 5,
    AltSubjectMismatch = 6,
    BadCertificate = 7,
    ServerChainProbe = 8,
    DomainSuffixMismatch = 9,
    DomainMismatch = 10,
};

constexpr size_t TLS_MAX_ALT_SUBJECTS = 10;

// What an event carries; only the member of the event's kind is filled. Everything points into
// the connection and lives only during the callback.
struct TlsEventData {
    struct {
        int depth;
        const char* subject;
        TlsFailReason reason;
        const char* reason_text;
        const ByteBuffer* cert; // DER, or nullptr
    } cert_fail;
    struct {
        int depth;
        const char* subject;
        const ByteBuffer* cert; // DER when asked for, else nullptr
        const uint8_t* hash;    // SHA-256 of the DER with the certificate, else nullptr
        size_t hash_length;
        const char* altsubject[TLS_MAX_ALT_SUBJECTS]; // "EMAIL:...", "DNS:...", "URI:..."
        int num_altsubject;
    } peer_cert;
    struct {
        int is_local; // 1 sent, 0 received
        const char* type;
        const char* description;
    } alert;
};

using TlsEventCallback = void (*)(void* context, TlsEvent event, const TlsEventData* data);

// What a context is made from.
struct TlsLibSettings {
    TlsEventCallback event_cb = nullptr;
    void* cb_ctx = nullptr;
    int cert_in_cb = 0;                    // peer-certificate events carry the certificate
    const char* openssl_ciphers = nullptr; // nullptr: "DEFAULT:!EXP:!LOW"
    int session_lifetime = 0;              // seconds; 0 (the EAP peer's) disables the cache
};

// TlsConnParams flags.
constexpr unsigned TLS_CONN_ALLOW_SIGN_RSA_MD5 = 0x001; // accepted, no effect
constexpr unsigned TLS_CONN_DISABLE_TIME_CHECKS = 0x002;
constexpr unsigned TLS_CONN_DISABLE_SESSION_TICKET = 0x004;
constexpr unsigned TLS_CONN_REQUEST_OCSP = 0x008;
constexpr unsigned TLS_CONN_REQUIRE_OCSP = 0x010;
constexpr unsigned TLS_CONN_DISABLE_TLSv1_1 = 0x020;
constexpr unsigned TLS_CONN_DISABLE_TLSv1_2 = 0x040;
constexpr unsigned TLS_CONN_EAP_FAST = 0x080; // no effect here
constexpr unsigned TLS_CONN_DISABLE_TLSv1_0 = 0x100;
constexpr unsigned TLS_CONN_EXT_CERT_CHECK = 0x200;
constexpr unsigned TLS_CONN_REQUIRE_OCSP_ALL = 0x400; // refused

// One connection's settings, as the EAP method fills them. Texts may be nullptr.
struct TlsConnParams {
    const char* ca_cert = nullptr;         // a file, "probe://" or "hash://server/sha256/<64 hex>"
    const uint8_t* ca_cert_blob = nullptr; // one DER certificate
    size_t ca_cert_blob_len = 0;
    const char* ca_path = nullptr; // a directory of hashed CA files
    const char* subject_match = nullptr;
    const char* altsubject_match = nullptr;
    const char* suffix_match = nullptr;
    const char* domain_match = nullptr;
    const char* client_cert = nullptr;
    const uint8_t* client_cert_blob = nullptr;
    size_t client_cert_blob_len = 0;
    const char* private_key = nullptr;
    const uint8_t* private_key_blob = nullptr;
    size_t private_key_blob_len = 0;
    const char* private_key_passwd = nullptr;
    const char* dh_file = nullptr;
    const uint8_t* dh_blob = nullptr; // not used
    size_t dh_blob_len = 0;
    int engine = 0;
    const char* engine_id = nullptr;
    const char* pin = nullptr;
    const char* key_id = nullptr;
    const char* cert_id = nullptr;
    const char* ca_cert_id = nullptr;
    const char* openssl_ciphers = nullptr;
    unsigned flags = 0;
};

// The session's randoms (32 bytes each), copied into the connection.
struct TlsRandoms {
    const uint8_t* client_random = nullptr;
    size_t client_random_len = 0;
    const uint8_t* server_random = nullptr;
    size_t server_random_len = 0;
};

// EAP-FAST's session-ticket callback: given the ticket from the server's hello (or none) and
// both randoms, writes a 48-byte master secret and returns a positive value to resume from it,
// or 0 to decline.
using TlsSessionTicketCallback = int (*)(void* context, const uint8_t* ticket, size_t length,
                                         const uint8_t* client_random, const uint8_t* server_random,
                                         uint8_t* master_secret);

// Contexts. new: nullptr on any failure (nothing left made). free: nullptr is fine.
TlsContext* tlslib_context_new(const TlsLibSettings* settings);
void tlslib_context_free(TlsContext* context);

// A connection on the context with its two memory buffers; nullptr on failure. free: nullptr is
// fine; frees everything the connection holds.
TlsConn* tlslib_conn_new(TlsContext* context);
void tlslib_conn_free(TlsConn* conn);

// Sets the connection up: 0; -1 on a failure; -3 when a certificate or key would have to come
// from an engine (none exists here).
int tlslib_conn_set_params(TlsContext* context, TlsConn* conn, const TlsConnParams* params);

// One handshake step with the received records (nullptr: none): the records to send (maybe
// empty; the caller frees them), or nullptr on an error. A hard error still returns the alert
// records to send and counts in tlslib_conn_failed. When the handshake has finished,
// appl_data is given and records came, application data that came with them is handed over
// in *appl_data.
ByteBuffer* tlslib_conn_handshake(TlsContext* context, TlsConn* conn, const ByteBuffer* in_data,
                                  ByteBuffer** appl_data);

// The records carrying the plaintext, or nullptr. The plaintext of the records (maybe empty
// when they end in a partial record), or nullptr on an error.
ByteBuffer* tlslib_conn_encrypt(TlsContext* context, TlsConn* conn, const ByteBuffer* in_data);
ByteBuffer* tlslib_conn_decrypt(TlsContext* context, TlsConn* conn, const ByteBuffer* in_data);

// 1 when the handshake has finished (established), when the session was resumed; else 0.
int tlslib_conn_established(TlsContext* context, TlsConn* conn);
int tlslib_conn_resumed(TlsContext* context, TlsConn* conn);

// A quiet shutdown, then the connection is reset for a new handshake (fast re-authentication).
int tlslib_conn_shutdown(TlsContext* context, TlsConn* conn);

// Copies both randoms into the connection and points keys at them.
int tlslib_conn_randoms(TlsContext* context, TlsConn* conn, TlsRandoms* keys);

// RFC 5705 keying material with the label and no context value.
int tlslib_conn_export_key(TlsContext* context, TlsConn* conn, const char* label, uint8_t* out,
                           size_t out_len);

// EAP-FAST: out_len bytes of the "key expansion" PRF output that follow the key block.
int tlslib_conn_fast_key(TlsContext* context, TlsConn* conn, uint8_t* out, size_t out_len);

// EAP-FAST's cipher list from codes ended by 0: 1 RC4-SHA (OpenSSL 3 has none: skipped),
// 2 AES128-SHA, 3 DHE-RSA-AES128-SHA, 4 ADH-AES128-SHA, 5 DHE-RSA-AES256-SHA, 6 AES256-SHA.
// An anonymous suite lowers the security level to 0. -1 for another code or a list the
// library refuses.
int tlslib_conn_set_ciphers(TlsContext* context, TlsConn* conn, const uint8_t* ciphers);

// The negotiated version and cipher names, bounded and terminated; -1 before a handshake.
int tlslib_conn_version(TlsContext* context, TlsConn* conn, char* buf, size_t buflen);
int tlslib_conn_cipher(TlsContext* context, TlsConn* conn, char* buf, size_t buflen);

// No empty fragments before CBC records (interoperability). 0.
int tlslib_conn_enable_workaround(TlsContext* context, TlsConn* conn);

// Type 35 (SessionTicket): the ticket to present in the ClientHello. -1 for any other type.
int tlslib_conn_hello_ext(TlsContext* context, TlsConn* conn, int ext_type, const uint8_t* data,
                          size_t data_len);

// Handshake steps that failed with a hard error.
int tlslib_conn_failed(TlsContext* context, TlsConn* conn);

// Installs (callback given) or removes the session-ticket and session-secret callbacks.
int tlslib_conn_set_ticket_cb(TlsContext* context, TlsConn* conn, TlsSessionTicketCallback cb,
                              void* cb_ctx);

// "OpenSSL build=<build version> run=<library version>"; snprintf's result.
int tlslib_version_text(char* buf, size_t buflen);
