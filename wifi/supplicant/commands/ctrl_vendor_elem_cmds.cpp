// VENDOR_ELEM_ADD, VENDOR_ELEM_GET and VENDOR_ELEM_REMOVE: the user's vendor elements of
// each frame kind.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/radio/vendor_elem.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// The kind before the blank (below 15); the text after it in *rest. -1 when malformed.
int kind_of(char* args, char** rest) {
    char* end = nullptr;
    long kind = strtol(args, &end, 10);
    // The end == args test catches text without digits, and a number too large for long saturates
    // in strtol and fails the range check. "3 dd01" gives kind 3 with *rest at "dd01"; a bare "3"
    // is refused for want of the blank.
    if (end == args || kind < 0 || kind >= NUM_VENDOR_ELEM_FRAMES || *end != ' ') return -1;
    *rest = end + 1;
    return int(kind);
}

// The hex text as a well-formed element list; nullptr when it is not one.
ByteBuffer* elements_of(const char* hex) {
    size_t digits = strlen(hex);
    if (digits % 2) return nullptr;
    ByteBuffer* bytes = bytebuf_new(digits / 2);
    if (!bytes) return nullptr;
    ParsedElements parsed;
    // Reserving the space also sets bytes->used, which the element parse then reads; || keeps that
    // parse from running on bytes that failed to convert.
    if (hex_parse_bytes(hex, bytebuf_put_space(bytes, digits / 2), digits / 2) != 0 ||
        ieee80211_elements_parse(bytes->data, bytes->used, &parsed) == PARSE_FAILED) {
        bytebuf_free(bytes);
        return nullptr;
    }
    return bytes;
}

} // namespace

void ctrl_cmd_vendor_elem_add(SuppIface* iface, char* args, CtrlReply* reply) {
    char* hex = nullptr;
    int kind = kind_of(args, &hex);
    if (kind < 0) return ctrl_reply_fail(reply);
    // Nothing to add counts as success: the reply and the stored list stay as they are.
    if (*hex == '\0') return;
    ByteBuffer* bytes = elements_of(hex);
    if (!bytes) return ctrl_reply_fail(reply);
    SuppIface* owner = vendor_elem_owner(iface, kind);
    // A reference to the owner's pointer, so a first list or a buffer replaced by growing lands in
    // the owner itself.
    ByteBuffer*& slot = owner->vendor_elem[kind];
    if (!slot) {
        // The slot takes over the buffer, so only the append path below frees it.
        slot = bytes;
    } else {
        if (bytebuf_grow(&slot, bytes->used) != 0) {
            bytebuf_free(bytes);
            return ctrl_reply_fail(reply);
        }
        bytebuf_put(slot, bytes->data, bytes->used);
        bytebuf_free(bytes);
    }
    vendor_elem_push(iface);
}

void ctrl_cmd_vendor_elem_get(SuppIface* iface, char* args, CtrlReply* reply) {
    char* end = nullptr;
    long kind = strtol(args, &end, 10);
    if (end == args || kind < 0 || kind >= NUM_VENDOR_ELEM_FRAMES) return ctrl_reply_fail(reply);
    const ByteBuffer* buffer = vendor_elem_owner(iface, int(kind))->vendor_elem[kind];
    if (!buffer) {
        // A kind with no stored elements answers an empty text, not a failure.
        reply->length = 0;
        return;
    }
    // Two digits per byte and the terminator: 100 bytes need a reply size of 201.
    if (buffer->used * 2 + 1 > reply->size) return ctrl_reply_fail(reply);
    reply->length = int(hex_to_text(reply->text, reply->size, buffer->data, buffer->used));
}

void ctrl_cmd_vendor_elem_remove(SuppIface* iface, char* args, CtrlReply* reply) {
    char* hex = nullptr;
    int kind = kind_of(args, &hex);
    if (kind < 0) return ctrl_reply_fail(reply);
    SuppIface* owner = vendor_elem_owner(iface, kind);
    // Tested before the empty-slot check, so clearing a kind that holds nothing still succeeds.
    if (*hex == '*') {
        bytebuf_free(owner->vendor_elem[kind]);
        owner->vendor_elem[kind] = nullptr;
        vendor_elem_push(iface);
        return;
    }
    if (!owner->vendor_elem[kind]) return ctrl_reply_fail(reply);
    if (*hex == '\0') return;
    ByteBuffer* bytes = elements_of(hex);
    if (!bytes) return ctrl_reply_fail(reply);
    int result = vendor_elem_delete(owner, kind, bytes->data, bytes->used);
    bytebuf_free(bytes);
    if (result != 0) ctrl_reply_fail(reply);
}
