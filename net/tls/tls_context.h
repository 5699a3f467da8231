// The TLS layer's library contexts: the device key and certificate that every context
// presents, and the server context that all server sessions share.
//
// The server context is made again as soon as the key or certificate file has changed (a
// new file, size or time), so a new key or certificate takes effect with the next
// connection, as when every session had a context of its own, and a connection costs no
// parse of the files. No session can be resumed on another connection.
#pragma once

#include <openssl/ssl.h>

// Loads "/etc/certs/cert_pkey.pem" and "/etc/certs/cert_srv.pem" into a context. False
// when either does not load (the error queue then says why).
bool tls_load_device_identity(SSL_CTX* context);

// The server context for a new session, with a reference the caller gives back with
// SSL_CTX_free; nullptr when the key or certificate does not load or does not match (the
// error queue then says why).
SSL_CTX* tls_server_context();
