// The engine's debug output through the debug callback, and the vendor-element lookup.
#include "wifi/p2p/p2p_engine_record.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats the engine's messages for the debug callback and finds vendor elements by frame type.
// The three public loggers differ only in the level they pass to this helper, which returns before
// formatting when engine, configuration or callback is absent.
void emit(const P2pEngine* engine, int level, const char* format, va_list args) {
    if (!engine || !engine->cfg || !engine->cfg->debug_print) return;
    char text[P2P_DEBUG_TEXT_SIZE];
    // Cuts long messages to 499 characters plus the terminating zero.
    vsnprintf(text, sizeof text, format, args);
    engine->cfg->debug_print(engine->cfg->cb_ctx, level, text);
}

} // namespace

void p2pcore_debug(const P2pEngine* engine, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(engine, 2, format, args);
    va_end(args);
}

void p2pcore_info(const P2pEngine* engine, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(engine, 3, format, args);
    va_end(args);
}

void p2pcore_error(const P2pEngine* engine, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(engine, 5, format, args);
    va_end(args);
}

const ByteBuffer* p2pcore_vendor_elem(const P2pEngine* engine, int frame) {
    if (!engine->vendor_elem || frame < 0 || frame >= int(P2P_VENDOR_ELEM_SLOTS)) return nullptr;
    const ByteBuffer* elements = engine->vendor_elem[frame];
    // An empty buffer counts as no elements, so a non-null result has content.
    return elements && elements->used ? elements : nullptr;
}
