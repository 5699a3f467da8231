// WPS vendor elements and the queries of wsc_ie.h.
#include "wifi/security/wps/attr/wsc_ie.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/attr/wsc_build.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint8_t WPS_OUI_TYPE[4] = {0x00, 0x50, 0xF2, 0x04};
constexpr uint8_t EID_VENDOR = 221;

// Wraps a built attribute list, or gives nullptr when building it failed.
ByteBuffer* wrap(WscBuffer attrs, bool built) {
    // Takes the list over by value, so it is released on both paths; the elements hold their own
    // copy of the bytes.
    if (!built) return nullptr;
    return wsc_ie_encapsulate(attrs.get());
}

bool selected_registrar(const WscAttrs& attrs) {
    return attrs.selected_registrar && *attrs.selected_registrar;
}

} // namespace

ByteBuffer* wsc_ie_encapsulate(const ByteBuffer* attrs) {
    const size_t length = attrs ? attrs->used : 0;
    // Rounds up: 251 bytes give 1 piece, 252 give 502 / 251 = 2, and an empty or null list gives 0
    // and so an empty buffer, not nullptr.
    const size_t pieces = (length + WSC_IE_MAX_PIECE - 1) / WSC_IE_MAX_PIECE;
    // Each piece costs 6 bytes of header: id, length, and the 4 OUI and type bytes. The size is
    // exact, so the loop below fills the buffer completely: 252 attribute bytes take 264.
    ByteBuffer* ie = bytebuf_new(length + 6 * pieces);
    if (!ie) return nullptr;
    for (size_t offset = 0; offset < length; offset += WSC_IE_MAX_PIECE) {
        // Full pieces first, the remainder last.
        const size_t piece =
            length - offset < WSC_IE_MAX_PIECE ? length - offset : WSC_IE_MAX_PIECE;
        uint8_t* out = bytebuf_put_space(ie, 6 + piece);
        out[0] = EID_VENDOR;
        // At most 4 + 251 = 255, the largest value the length byte can hold. Raising
        // WSC_IE_MAX_PIECE would wrap it.
        out[1] = uint8_t(4 + piece);
        memcpy(out + 2, WPS_OUI_TYPE, 4);
        memcpy(out + 6, attrs->data + offset, piece);
    }
    return ie;
}

ByteBuffer* wsc_build_assoc_request_ie(uint8_t request_type) {
    WscBuffer attrs(bytebuf_new(100));
    // The chain stops at the first attribute that fails, and the null test in front keeps a failed
    // allocation from being used. The order of the calls is the order of the attributes in the
    // element.
    const bool built = attrs && wsc_put_version(attrs.get()) == 0 &&
                       wsc_put_request_type(attrs.get(), request_type) == 0 &&
                       wsc_put_wfa_extension(attrs.get(), false, nullptr, 0) == 0;
    return wrap(std::move(attrs), built);
}

ByteBuffer* wsc_build_assoc_response_ie() {
    WscBuffer attrs(bytebuf_new(100));
    const bool built = attrs && wsc_put_version(attrs.get()) == 0 &&
                       wsc_put_response_type(attrs.get(), WSC_RESP_AP) == 0 &&
                       wsc_put_wfa_extension(attrs.get(), false, nullptr, 0) == 0;
    return wrap(std::move(attrs), built);
}

ByteBuffer* wsc_build_probe_request_ie(uint16_t dev_password_id, const WscDeviceData* dev,
                                       const uint8_t uuid[16], uint8_t request_type,
                                       size_t num_req_dev_types, const uint8_t* req_dev_types) {
    // This limits the attributes, not the frame: 300 bytes of them are still sent, as elements of
    // 251 and 49 attribute bytes.
    WscBuffer attrs(bytebuf_new(500));
    ByteBuffer* msg = attrs.get();
    // dev is read directly for its Config Methods, so it must not be null. Only an enrollee's
    // request type sets the Request to Enroll flag.
    const bool built =
        msg && wsc_put_version(msg) == 0 && wsc_put_request_type(msg, request_type) == 0 &&
        wsc_put_config_methods(msg, dev->config_methods) == 0 && wsc_put_uuid_e(msg, uuid) == 0 &&
        wsc_put_primary_dev_type(msg, dev) == 0 && wsc_put_rf_bands(msg, dev, 0) == 0 &&
        wsc_put_assoc_state(msg) == 0 && wsc_put_config_error(msg, WSC_CFG_NO_ERROR) == 0 &&
        wsc_put_dev_password_id(msg, dev_password_id) == 0 && wsc_put_manufacturer(msg, dev) == 0 &&
        wsc_put_model_name(msg, dev) == 0 && wsc_put_model_number(msg, dev) == 0 &&
        wsc_put_dev_name(msg, dev) == 0 &&
        wsc_put_wfa_extension(msg, request_type == WSC_REQ_ENROLLEE, nullptr, 0) == 0 &&
        wsc_put_requested_dev_types(msg, req_dev_types, num_req_dev_types) == 0 &&
        wsc_put_secondary_dev_type_list(msg, dev) == 0;
    return wrap(std::move(attrs), built);
}

int wsc_msg_selects_pushbutton(const ByteBuffer* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0 || !selected_registrar(attrs)) return 0;
    // A missing Device Password ID is not a push button; wsc_msg_selects_pin counts that case as
    // its own, so the two never both answer 1 for the same payload.
    return attrs.dev_password_id && wsc_get_be16(attrs.dev_password_id) == DEV_PW_PUSHBUTTON;
}

int wsc_msg_selects_pin(const ByteBuffer* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0 || !selected_registrar(attrs)) return 0;
    return !attrs.dev_password_id || wsc_get_be16(attrs.dev_password_id) != DEV_PW_PUSHBUTTON;
}

int wsc_check_authorized_mac(const ByteBuffer* msg, const uint8_t addr[6], int ver1_compat) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0) return 0;
    // The fallback can only answer 0 or 1, never the 2 of an exact address match. Without
    // ver1_compat, a payload lacking Version2 goes on to the list below.
    if (!attrs.version2 && ver1_compat) return wsc_msg_selects_pin(msg);
    // Visits whole 6-byte entries only: a length of 14 gives offsets 0 and 6, and the last 2 bytes
    // are ignored.
    for (size_t offset = 0; offset + 6 <= attrs.authorized_macs_len; offset += 6) {
        const uint8_t* entry = attrs.authorized_macs + offset;
        if (memcmp(entry, addr, 6) == 0) return 2;
        // Tested entry by entry together with the exact match, so a broadcast entry ahead of the
        // address answers 1 even if the address follows.
        if (memcmp(entry, BROADCAST, 6) == 0) return 1;
    }
    return 0;
}

int wsc_compare_ap_priority(const ByteBuffer* a, const ByteBuffer* b) {
    WscAttrs first, second;
    if (wsc_attrs_parse(a, &first) < 0) return 1;
    if (wsc_attrs_parse(b, &second) < 0) return -1;
    // Selected Registrar alone decides the order; when both or neither set it the result is 0, and
    // the caller has to break the tie.
    const bool first_selected = selected_registrar(first);
    const bool second_selected = selected_registrar(second);
    if (first_selected && !second_selected) return -1;
    if (second_selected && !first_selected) return 1;
    return 0;
}

const uint8_t* wsc_msg_uuid_e(const ByteBuffer* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0) return nullptr;
    // Points into the message's data, so it must not be used after msg is freed or changed. It is
    // also null when the payload parses but has no UUID-E.
    return attrs.uuid_e;
}

int wsc_msg_is_v2(const ByteBuffer* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0) return 0;
    // Only the presence of the subelement counts, not the version number in it.
    return attrs.version2 != nullptr;
}
