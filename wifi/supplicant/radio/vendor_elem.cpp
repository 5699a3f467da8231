// Vendor elements: the owner of each kind, and the removal of an element run.
#include "wifi/supplicant/radio/vendor_elem.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {
// Picks the interface that owns a kind's buffer and cuts one run of bytes out of it.
// vendor_elem_delete looks just at the interface it is given, so the caller resolves the owner
// first.
constexpr int LAST_P2P_KIND = 12;
}

SuppIface* vendor_elem_owner(SuppIface* iface, int kind) {
    if (kind >= 0 && kind <= LAST_P2P_KIND && iface->p2pdev) return iface->p2pdev;
    return iface;
}

void vendor_elem_push(SuppIface*) {
    // The engine holds the table itself (p2pcore_set_vendor_elems at its start).
}

int vendor_elem_delete(SuppIface* iface, int kind, const uint8_t* bytes, size_t length) {
    if (kind < 0 || kind >= NUM_VENDOR_ELEM_FRAMES || length == 0) return -1;
    ByteBuffer* buffer = iface->vendor_elem[kind];
    if (!buffer) return -1;
    size_t position = 0;
    // Two bytes must remain to read at[1], and length bytes for the memcmp.
    while (buffer->used - position >= 2 && buffer->used - position >= length) {
        uint8_t* at = buffer->data + position;
        if (memcmp(at, bytes, length) == 0) {
            if (length == buffer->used) {
                bytebuf_free(buffer);
                iface->vendor_elem[kind] = nullptr;
            } else {
                memmove(at, at + length, buffer->used - position - length);
                buffer->used -= length;
            }
            vendor_elem_push(iface);
            return 0;
        }
        // Steps over id, length byte and payload: dd 02 11 22 advances by 4, so a match cannot
        // start inside a payload.
        position += 2 + size_t(at[1]);
        if (position > buffer->used) break;
    }
    return -1;
}
