// The TLS client of the TLS-based EAP methods, as far as the EAP peer needs it before the
// TLS layer itself lands: the contexts the peer makes for its two phases and the events they
// report. Until then a context is a placeholder that carries its settings and makes no
// connection (tls_placeholder.cpp).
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

// Contexts. new: nullptr on any failure (nothing left made). free: nullptr is fine.
TlsContext* tlslib_context_new(const TlsLibSettings* settings);
void tlslib_context_free(TlsContext* context);
