// The EAP peer's TLS contexts until the TLS layer lands: a context remembers its settings and
// nothing else, so that the peer can be made; no TLS-based method is registered to use it.
#include "wifi/crypto/tlslib.h"

#include <new>

struct TlsContext {
    TlsLibSettings settings;
};

TlsContext* tlslib_context_new(const TlsLibSettings* settings) {
    if (!settings) return nullptr;
    return new (std::nothrow) TlsContext{*settings};
}

void tlslib_context_free(TlsContext* context) {
    delete context;
}
