// The TLS layer's records and the steps its files share (tlslib_*.cpp); callers use tlslib.h.
#pragma once

#include "wifi/crypto/tlslib.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

// One per context, kept as the library context's application data.
struct TlsCallbacks {
    TlsEventCallback event_cb = nullptr;
    void* cb_ctx = nullptr;
    int cert_in_cb = 0;
};

struct TlsContext {
    SSL_CTX* ssl_ctx = nullptr;
    int session_lifetime = 0;
};

// TlsConn::flags.
constexpr unsigned TLSCONN_VERIFY_PEER = 0x1;   // check the server against the CAs
constexpr unsigned TLSCONN_PROBE_ONLY = 0x2;    // "probe://": report and refuse
constexpr unsigned TLSCONN_PINNED_CERT = 0x4;   // "hash://": only the server's own hash counts
constexpr unsigned TLSCONN_BAD_HEARTBEAT = 0x8; // a malformed heartbeat was seen

struct TlsConn {
    TlsCallbacks* callbacks = nullptr;
    SSL_CTX* ssl_ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* ssl_in = nullptr;  // records received, read by the library
    BIO* ssl_out = nullptr; // records the library wrote, to send
    char* subject_match = nullptr;
    char* altsubject_match = nullptr;
    char* suffix_match = nullptr;
    char* domain_match = nullptr;
    int read_alerts = 0;
    int write_alerts = 0;
    int failed = 0;
    TlsSessionTicketCallback session_ticket_cb = nullptr;
    void* session_ticket_cb_ctx = nullptr;
    uint8_t* session_ticket = nullptr;
    size_t session_ticket_len = 0;
    unsigned flags = 0;
    uint8_t srv_cert_hash[32] = {};
    unsigned conn_flags = 0; // TlsConnParams flags given at set-up
    // The certificates seen at depths 0, 1 and 2 during verification (references held).
    X509* peer_cert = nullptr;
    X509* peer_issuer = nullptr;
    X509* peer_issuer_issuer = nullptr;
    uint8_t client_random[SSL3_RANDOM_SIZE] = {};
    uint8_t server_random[SSL3_RANDOM_SIZE] = {};
};

// The connection of a library connection (its application data).
TlsConn* tlslib_conn_of(const SSL* ssl);

// Sends an event through the connection's callbacks (nothing without a callback).
void tlslib_event(TlsConn* conn, TlsEvent event, const TlsEventData* data);

// The verification callback (tlslib_verify.cpp) and the OCSP status callback (tlslib_ocsp.cpp).
int tlslib_verify_cb(int preverify_ok, X509_STORE_CTX* x509_ctx);
int tlslib_ocsp_status_cb(SSL* ssl, void* arg);

// Drops the certificate references kept from verification.
void tlslib_forget_peer_certs(TlsConn* conn);

// Everything pending in the memory buffer as a new buffer (maybe empty); nullptr on a read
// error (the memory buffer is then reset) or when out of memory.
ByteBuffer* tlslib_take_pending(BIO* bio);

// A heap copy of a text, nullptr for nullptr; *ok is cleared when the copy fails.
char* tlslib_strdup(const char* text, bool* ok);
