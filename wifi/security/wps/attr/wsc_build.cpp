// The attribute builders of wsc_build.h.
#include "wifi/security/wps/attr/wsc_build.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Appends WPS attributes to a caller's ByteBuffer and copies a peer's parsed attributes into a
// WscDeviceData record. An attribute is a big-endian 16-bit type, a big-endian 16-bit length and
// the value. Most builders only choose a type and value and end in wsc_put_attr, which gets its
// room from wsc_reserve; the vendor extension reserves and fills its own. Attributes land in call
// order, so callers decide the order in the message. The readers run on a WscAttrs that has
// already been parsed, and texts they store belong to the record until wsc_device_data_free.
void store_be16(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

// A device text as its attribute: the characters, or one blank for none.
int put_text(ByteBuffer* msg, uint16_t type, const char* text) {
    // The pointer test must come first, since a text that was never set is nullptr. A stored empty
    // string takes the same path, so the attribute never has length 0.
    if (!text || !*text) return wsc_put_attr(msg, type, " ", 1);
    return wsc_put_attr(msg, type, text, strlen(text));
}

// A new NUL-terminated text of n received bytes.
char* text_copy(const uint8_t* bytes, size_t n) {
    // The extra byte is for the terminator, because received texts carry only a length. A length
    // of 0 still gives a valid empty string.
    auto* text = static_cast<char*>(malloc(n + 1));
    if (!text) return nullptr;
    memcpy(text, bytes, n);
    text[n] = '\0';
    return text;
}

// Takes over the place's old text: it must be nullptr or come from malloc, as it is freed here. A
// nullptr for the bytes means the attribute was absent.
int replace_text(char** place, const uint8_t* bytes, uint16_t n) {
    if (!bytes) return -1;
    char* text = text_copy(bytes, n);
    if (!text) return -1;
    // Freed only once the copy exists, so running out of memory leaves the old text in place.
    free(*place);
    *place = text;
    return 0;
}

} // namespace

void wsc_device_data_free(WscDeviceData* dev) {
    // Holds the addresses of the fields rather than their values, so the loop can clear them. With
    // the pointers cleared, a second call does nothing and the record can be filled again.
    char** texts[] = {&dev->device_name, &dev->manufacturer, &dev->model_name, &dev->model_number,
                      &dev->serial_number};
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
}

uint8_t* wsc_reserve(ByteBuffer* msg, size_t n) {
    // Compares with the room left instead of adding n to the used length, a sum that could wrap
    // for a huge n. This relies on used never passing capacity. A null message counts as one
    // without room.
    if (!msg || n > msg->capacity - msg->used) return nullptr;
    return bytebuf_put_space(msg, n);
}

int wsc_put_attr(ByteBuffer* msg, uint16_t type, const void* value, size_t length) {
    // The length field has 16 bits: 65536 would be stored as 0 and the reader would lose its place
    // in the list.
    if (length > 0xFFFF) return -1;
    // The used length grows here, so every check that can fail has to come before this call. The 4
    // is the header: two bytes of type and two of length.
    uint8_t* room = wsc_reserve(msg, 4 + length);
    if (!room) return -1;
    store_be16(room, type);
    store_be16(room + 2, uint16_t(length));
    // An empty value may come with a null pointer, which memcpy must not be given.
    if (length) memcpy(room + 4, value, length);
    return 0;
}

int wsc_put_u8(ByteBuffer* msg, uint16_t type, uint8_t value) {
    return wsc_put_attr(msg, type, &value, 1);
}

int wsc_put_u16(ByteBuffer* msg, uint16_t type, uint16_t value) {
    uint8_t bytes[2];
    // Stored byte by byte, so the result does not depend on the byte order of the host: 0x2388
    // becomes 23 88.
    store_be16(bytes, value);
    return wsc_put_attr(msg, type, bytes, 2);
}

int wsc_put_version(ByteBuffer* msg) {
    return wsc_put_u8(msg, ATTR_VERSION, WSC_VERSION);
}

int wsc_put_msg_type(ByteBuffer* msg, uint8_t type) {
    return wsc_put_u8(msg, ATTR_MSG_TYPE, type);
}

int wsc_put_uuid_e(ByteBuffer* msg, const uint8_t uuid[16]) {
    return wsc_put_attr(msg, ATTR_UUID_E, uuid, 16);
}

int wsc_put_uuid_r(ByteBuffer* msg, const uint8_t uuid[16]) {
    return wsc_put_attr(msg, ATTR_UUID_R, uuid, 16);
}

int wsc_put_mac_addr(ByteBuffer* msg, const uint8_t addr[6]) {
    return wsc_put_attr(msg, ATTR_MAC_ADDR, addr, 6);
}

int wsc_put_enrollee_nonce(ByteBuffer* msg, const uint8_t nonce[WSC_NONCE_LEN]) {
    return wsc_put_attr(msg, ATTR_ENROLLEE_NONCE, nonce, WSC_NONCE_LEN);
}

int wsc_put_registrar_nonce(ByteBuffer* msg, const uint8_t nonce[WSC_NONCE_LEN]) {
    return wsc_put_attr(msg, ATTR_REGISTRAR_NONCE, nonce, WSC_NONCE_LEN);
}

int wsc_put_auth_type_flags(ByteBuffer* msg) {
    // One bit per type: 0x0001 for Open, 0x0002 for WPA-Personal and 0x0020 for WPA2-Personal.
    return wsc_put_u16(msg, ATTR_AUTH_TYPE_FLAGS, 0x0023);
}

int wsc_put_encr_type_flags(ByteBuffer* msg) {
    // One bit per type: 0x0001 for None, 0x0004 for TKIP and 0x0008 for AES.
    return wsc_put_u16(msg, ATTR_ENCR_TYPE_FLAGS, 0x000D);
}

int wsc_put_conn_type_flags(ByteBuffer* msg) {
    return wsc_put_u8(msg, ATTR_CONN_TYPE_FLAGS, 1);
}

int wsc_put_config_methods(ByteBuffer* msg, uint16_t methods) {
    return wsc_put_u16(msg, ATTR_CONFIG_METHODS, methods);
}

int wsc_put_sel_reg_config_methods(ByteBuffer* msg, uint16_t methods) {
    return wsc_put_u16(msg, ATTR_SELECTED_REGISTRAR_CONFIG_METHODS, methods);
}

int wsc_put_assoc_state(ByteBuffer* msg) {
    return wsc_put_u16(msg, ATTR_ASSOC_STATE, 0);
}

int wsc_put_config_error(ByteBuffer* msg, uint16_t error) {
    return wsc_put_u16(msg, ATTR_CONFIG_ERROR, error);
}

int wsc_put_dev_password_id(ByteBuffer* msg, uint16_t id) {
    return wsc_put_u16(msg, ATTR_DEV_PASSWORD_ID, id);
}

int wsc_put_request_type(ByteBuffer* msg, uint8_t type) {
    return wsc_put_u8(msg, ATTR_REQUEST_TYPE, type);
}

int wsc_put_response_type(ByteBuffer* msg, uint8_t type) {
    return wsc_put_u8(msg, ATTR_RESPONSE_TYPE, type);
}

int wsc_put_rf_bands(ByteBuffer* msg, const WscDeviceData* dev, uint8_t bands) {
    // The record is read only when bands is 0, so that is the case in which dev must be valid.
    return wsc_put_u8(msg, ATTR_RF_BANDS, bands ? bands : dev->rf_bands);
}

int wsc_put_wps_state(ByteBuffer* msg, uint8_t state) {
    return wsc_put_u8(msg, ATTR_WPS_STATE, state);
}

int wsc_put_ap_setup_locked(ByteBuffer* msg) {
    return wsc_put_u8(msg, ATTR_AP_SETUP_LOCKED, 1);
}

int wsc_put_selected_registrar(ByteBuffer* msg) {
    return wsc_put_u8(msg, ATTR_SELECTED_REGISTRAR, 1);
}

int wsc_put_wfa_extension(ByteBuffer* msg, bool request_to_enroll, const uint8_t* auth_macs,
                          size_t count) {
    const bool with_macs = auth_macs && count;
    // The subelement's length is a single byte, so 42 addresses (252 bytes) are the limit; 43
    // would need 258. Tested before the room is reserved, so a refusal leaves the message
    // unchanged.
    if (with_macs && count > (255 / 6)) return -1;
    // Vendor id, Version2, then the optional parts. With the enroll flag and two addresses this is
    // 3 + 3 + 3 + 2 + 12 = 23. It must match exactly what is written below, or the reserved room
    // is overrun or left partly unset.
    const size_t length = 3 + 3 + (request_to_enroll ? 3 : 0) + (with_macs ? 2 + 6 * count : 0);
    uint8_t* room = wsc_reserve(msg, 4 + length);
    if (!room) return -1;
    store_be16(room, ATTR_VENDOR_EXT);
    store_be16(room + 2, uint16_t(length));
    uint8_t* out = room + 4;
    *out++ = uint8_t(WSC_VENDOR_ID_WFA >> 16);
    *out++ = uint8_t(WSC_VENDOR_ID_WFA >> 8);
    *out++ = uint8_t(WSC_VENDOR_ID_WFA);
    *out++ = WFA_ELEM_VERSION2;
    *out++ = 1;
    *out++ = WSC_VERSION2;
    if (request_to_enroll) {
        *out++ = WFA_ELEM_REQUEST_TO_ENROLL;
        *out++ = 1;
        *out++ = 1;
    }
    if (with_macs) {
        *out++ = WFA_ELEM_AUTHORIZEDMACS;
        *out++ = uint8_t(6 * count);
        memcpy(out, auth_macs, 6 * count);
    }
    return 0;
}

int wsc_put_manufacturer(ByteBuffer* msg, const WscDeviceData* dev) {
    return put_text(msg, ATTR_MANUFACTURER, dev->manufacturer);
}

int wsc_put_model_name(ByteBuffer* msg, const WscDeviceData* dev) {
    return put_text(msg, ATTR_MODEL_NAME, dev->model_name);
}

int wsc_put_model_number(ByteBuffer* msg, const WscDeviceData* dev) {
    return put_text(msg, ATTR_MODEL_NUMBER, dev->model_number);
}

int wsc_put_serial_number(ByteBuffer* msg, const WscDeviceData* dev) {
    return put_text(msg, ATTR_SERIAL_NUMBER, dev->serial_number);
}

int wsc_put_dev_name(ByteBuffer* msg, const WscDeviceData* dev) {
    return put_text(msg, ATTR_DEV_NAME, dev->device_name);
}

int wsc_put_primary_dev_type(ByteBuffer* msg, const WscDeviceData* dev) {
    return wsc_put_attr(msg, ATTR_PRIMARY_DEV_TYPE, dev->pri_dev_type, WSC_DEV_TYPE_BYTES);
}

int wsc_put_secondary_dev_type_list(ByteBuffer* msg, const WscDeviceData* dev) {
    if (!dev->num_sec_dev_types) return 0;
    // The count is capped at the rows the array has, so a larger number in the record cannot read
    // past it.
    const size_t count = dev->num_sec_dev_types < WSC_MAX_SEC_DEV_TYPES ? dev->num_sec_dev_types
                                                                        : WSC_MAX_SEC_DEV_TYPES;
    // The rows lie one after another in the array, so one copy takes them all: two types give a
    // value of 16 bytes.
    return wsc_put_attr(msg, ATTR_SECONDARY_DEV_TYPE_LIST, dev->sec_dev_type,
                        WSC_DEV_TYPE_BYTES * count);
}

int wsc_put_requested_dev_types(ByteBuffer* msg, const uint8_t* types, size_t count) {
    // A null list writes nothing and succeeds, whatever the count. When the room runs out midway,
    // the types already written stay in the message.
    for (size_t i = 0; types && i < count; ++i)
        if (wsc_put_attr(msg, ATTR_REQUESTED_DEV_TYPE, types + WSC_DEV_TYPE_BYTES * i,
                         WSC_DEV_TYPE_BYTES) < 0)
            return -1;
    return 0;
}

int wsc_put_os_version(ByteBuffer* msg, const WscDeviceData* dev) {
    // Only the sent value gets the bit; the record keeps its own. 0x01020304 goes out as
    // 0x81020304.
    const uint32_t version = dev->os_version | 0x80000000u;
    const uint8_t bytes[4] = {uint8_t(version >> 24), uint8_t(version >> 16), uint8_t(version >> 8),
                              uint8_t(version)};
    return wsc_put_attr(msg, ATTR_OS_VERSION, bytes, 4);
}

int wsc_put_vendor_ext_m1(ByteBuffer* msg, const WscDeviceData* dev) {
    const ByteBuffer* ext = dev->vendor_ext_m1;
    if (!ext) return 0;
    return wsc_put_attr(msg, ATTR_VENDOR_EXT, ext->data, ext->used);
}

int wsc_put_vendor_exts(ByteBuffer* msg, const WscDeviceData* dev) {
    // Empty slots are skipped rather than ending the loop, so the array may have gaps.
    for (const ByteBuffer* ext : dev->vendor_ext)
        if (ext && wsc_put_attr(msg, ATTR_VENDOR_EXT, ext->data, ext->used) < 0) return -1;
    return 0;
}

int wsc_put_device_attrs(ByteBuffer* msg, const WscDeviceData* dev) {
    // Stops at the first attribute that does not fit, with those before it already in the message.
    if (wsc_put_manufacturer(msg, dev) < 0 || wsc_put_model_name(msg, dev) < 0 ||
        wsc_put_model_number(msg, dev) < 0 || wsc_put_serial_number(msg, dev) < 0 ||
        wsc_put_primary_dev_type(msg, dev) < 0 || wsc_put_dev_name(msg, dev) < 0)
        return -1;
    return 0;
}

// The record must be zeroed or filled before the call, because replace_text frees the text each
// field points to.
int wsc_read_device_attrs(const WscAttrs* attrs, WscDeviceData* dev) {
    if (replace_text(&dev->manufacturer, attrs->manufacturer, attrs->manufacturer_len) < 0 ||
        replace_text(&dev->model_name, attrs->model_name, attrs->model_name_len) < 0 ||
        replace_text(&dev->model_number, attrs->model_number, attrs->model_number_len) < 0 ||
        replace_text(&dev->serial_number, attrs->serial_number, attrs->serial_number_len) < 0)
        return -1;
    if (!attrs->primary_dev_type) return -1;
    // Copies a fixed 8 bytes without looking at a length, so the parser must have accepted only
    // values of that size.
    memcpy(dev->pri_dev_type, attrs->primary_dev_type, WSC_DEV_TYPE_BYTES);
    return replace_text(&dev->device_name, attrs->dev_name, attrs->dev_name_len);
}

int wsc_read_os_version(const WscAttrs* attrs, uint32_t* version) {
    // On failure the caller's version keeps its value, so the result has to be checked before it
    // is used.
    if (!attrs->os_version) return -1;
    *version = wsc_get_be32(attrs->os_version);
    return 0;
}

int wsc_read_rf_bands(const WscAttrs* attrs, uint8_t* bands) {
    if (!attrs->rf_bands) return -1;
    *bands = *attrs->rf_bands;
    return 0;
}
