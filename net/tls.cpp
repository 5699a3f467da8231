#include "net/tls.h"

// Sessions come with the TLS layer's own code; until then no handshake succeeds, so no
// session exists for the other operations to act on.
TlsSession* tls_server_accept(NetSocket*) {
    return nullptr;
}

TlsSession* ssl_connect(int, NetSocket*) {
    return nullptr;
}

int tls_read(TlsSession*, DataBlock* out, int32_t, uint32_t*) {
    *out = DataBlock{};
    return IO_ERROR;
}

int tls_write(TlsSession*, const void*, int, WriteMode, int32_t, uint32_t*) {
    return IO_ERROR;
}

int tls_pending(TlsSession*) {
    return 0;
}

void tls_free(TlsSession*) {}
