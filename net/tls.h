// The TLS layer: TLS sessions on top of socket objects, with the blocking-call results of
// net/sock_io.h.
#pragma once

#include "core/data_block.h"
#include "net/net_socket.h"
#include "net/sock_io.h"

struct TlsSession;

// The server side of a handshake on an accepted connection; nullptr when it fails.
TlsSession* tls_server_accept(NetSocket* socket);

// The client side on a connected socket; kind 2 restricts the cipher list. nullptr on
// failure.
TlsSession* ssl_connect(int kind, NetSocket* socket);

// As sock_read_chunk, through the session.
int tls_read(TlsSession* session, DataBlock* out, int32_t timeout, uint32_t* event_word);

// As sock_write_all, through the session.
int tls_write(TlsSession* session, const void* data, int length, WriteMode mode,
              int32_t timeout = 0, uint32_t* event_word = nullptr);

// Decrypted bytes the session holds ready, readable without waiting.
int tls_pending(TlsSession* session);

// Ends and frees the session; nothing for nullptr.
void tls_free(TlsSession* session);
