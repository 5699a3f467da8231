// Fuzz target: records from a server, in pieces, into a fresh connection's handshake (and
// into decryption once established), through the layer's callbacks.
#include "wifi/crypto/tlslib.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>

namespace {

void ignore_event(void*, TlsEvent, const TlsEventData*) {}

TlsContext* context() {
    static TlsContext* made = [] {
        TlsLibSettings settings;
        settings.event_cb = ignore_event;
        return tlslib_context_new(&settings);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TlsConn* conn = tlslib_conn_new(context());
    if (!conn) return 0;
    TlsConnParams params;
    params.altsubject_match = "DNS:radius.example.com";
    params.flags = TLS_CONN_REQUEST_OCSP;
    tlslib_conn_set_params(context(), conn, &params);
    ByteBuffer* first = tlslib_conn_handshake(context(), conn, nullptr, nullptr);
    bytebuf_free(first);
    // The first byte sets the piece size, so that records arrive split at any point.
    size_t piece = size ? size_t(data[0]) * 8 + 1 : 1;
    for (size_t at = 1; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        ByteBuffer* in = bytebuf_from_bytes(data + at, n);
        ByteBuffer* plain = nullptr;
        if (tlslib_conn_established(context(), conn)) {
            plain = tlslib_conn_decrypt(context(), conn, in);
        } else {
            ByteBuffer* out = tlslib_conn_handshake(context(), conn, in, &plain);
            bytebuf_free(out);
        }
        bytebuf_free(plain);
        bytebuf_free(in);
        if (tlslib_conn_failed(context(), conn)) break;
    }
    tlslib_conn_free(conn);
    return 0;
}
