// The TLS layer: TLS sessions on top of socket objects for every protocol that offers TLS
// (FTPS, HTTPS and IPP through it, ThinPrint, the mail clients), run in the cooperative
// task scheme, with the blocking-call results of net/socket/sock_io.h.
//
// Sessions present the device key "/etc/certs/cert_pkey.pem" and certificate
// "/etc/certs/cert_srv.pem"; a new key or certificate takes effect with the next connection
// (server sessions share one context that follows the files, net/tls_context.h; every
// client session has a context of its own).
// Clients verify the server's certificate chain against the CA certificates in "/etc/certs"
// and the server's name against the host they meant to reach.
#pragma once

#include "core/data_block.h"
#include "net/socket/net_socket.h"
#include "net/socket/sock_io.h"

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

struct TlsSession;

// Ticks a handshake may take before it is given up.
constexpr int32_t TLS_HANDSHAKE_TICKS = 2000;

// Library start-up, once, before any session: error strings, seeding of the random
// generator from the system, and the kernel crypto-device engine.
void tls_init();

// Makes the "devcrypto" engine the library's default for everything but random numbers;
// reports on standard error when it is missing (the library's own code is used then).
void InitHwEngineServerSSL();

// Attaches the "devcrypto" engine to one context; reports when it is missing.
void EnableHwEngineClientSSL(SSL_CTX* context);

// The server side of a handshake on an accepted connection (made non-blocking). nullptr
// when the key or certificate does not load (the error queue is printed, no handshake
// byte is sent), when the handshake fails, or when it is not done within
// TLS_HANDSHAKE_TICKS.
TlsSession* tls_server_accept(NetSocket* socket);

// The client side on a connected, non-blocking socket that the calling task owns. Kind 2
// restricts the cipher list to "DEFAULT:!3DES:!DES"; kinds 1 and 3 keep the library's. The
// server's certificate must chain to a CA certificate of the store and name host (a DNS name
// or an IP literal; also sent as the server name); without host it must name the socket's
// remote address. The handshake counts only when the library reports it complete, within
// TLS_HANDSHAKE_TICKS. nullptr on any failure.
TlsSession* ssl_connect(int kind, NetSocket* socket, const char* host = nullptr);

// As sock_read_chunk, through the session: bytes (a new heap block of what the session has
// decrypted, else up to 2048), 0 when woken by the caller's bits (or for a null session),
// -2 timeout, -3 peer closed, -4 error or memory exhausted.
int tls_read(TlsSession* session, DataBlock* out, int32_t timeout, uint32_t* event_word);

// As sock_write_all, through the session: the bytes written, -4 on an error, -3 or -2 when a
// wait ends so, or 0 when EV_CANCEL or the caller's bits end a wait. With WriteMode::NoWait
// the first attempt decides.
int tls_write(TlsSession* session, const void* data, int length, WriteMode mode,
              int32_t timeout = 0, uint32_t* event_word = nullptr);

// Decrypted bytes the session holds ready, readable without waiting.
int tls_pending(TlsSession* session);

// "cipher protocol" of the session (for example "TLS_AES_256_GCM_SHA384 TLSv1.3") into
// buffer[0..size), terminated; an empty text for nullptr. Returns the length.
int tls_session_info(TlsSession* session, char* buffer, size_t size);

// Sends a close-notify when it can (without waiting for the answer), then frees the
// session and its reference to its context; nothing for nullptr. Called before the socket is shut down.
void tls_free(TlsSession* session);

// 1 when the stored device key and certificate load and belong together, else 0 (after
// printing the error queue).
int tls_cert_check();
