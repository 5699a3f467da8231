// The P2P attribute parser: element lists and Action bodies into a P2pMessage, the Group
// Info descriptors, the device-name filter and the one-value extractors.
#include "wifi/p2p/p2p_attrs.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_ie_dev_addr.h"
#include "wifi/p2p/p2p_scan.h"

#include <cstring>

namespace {

// Compared with a big-endian value, as WPS attributes are, while the P2P attribute lengths around
// them are little-endian.
constexpr uint16_t WPS_DEV_NAME_TYPE = 0x1011;

// The Device Info body: address, config methods, primary type, secondary types, then the
// name as a WPS attribute.
int parse_device_info(const uint8_t* body, size_t length, P2pMessage* msg) {
    // The fixed part is 6 address, 2 method, 8 primary type and 1 count bytes, 17 in all. The
    // variable parts are checked below as they are reached. A failure can leave some fields
    // already set, so the message must be discarded.
    if (length < 17) return -1;
    const uint8_t* pos = body;
    const uint8_t* end = body + length;
    msg->p2p_device_info = body;
    msg->p2p_device_info_len = length;
    msg->p2p_device_addr = pos;
    pos += 6;
    msg->config_methods = p2p_get_be16(pos);
    pos += 2;
    msg->pri_dev_type = pos;
    pos += 8;
    msg->num_sec_dev_types = *pos++;
    // The count comes from the sender, so the room is checked before the cursor moves: a count of
    // 2 needs 16 more bytes.
    if (size_t(end - pos) < size_t(msg->num_sec_dev_types) * 8) return -1;
    pos += size_t(msg->num_sec_dev_types) * 8;
    // The name attribute has a 4-byte header, two bytes of type and two of length.
    if (end - pos < 4) return -1;
    if (p2p_get_be16(pos) != WPS_DEV_NAME_TYPE) return -1;
    size_t name_length = p2p_get_be16(pos + 2);
    pos += 4;
    if (name_length > P2P_MAX_DEV_NAME || name_length > size_t(end - pos)) return -1;
    p2pcore_copy_devname(msg->device_name, sizeof msg->device_name, pos, name_length);
    return 0;
}

// Listen Channel and Operating Channel: 5 bytes, or an empty body that is ignored.
int parse_channel_attr(const uint8_t* body, size_t length, const uint8_t** out) {
    // An empty body leaves the pointer as it was, so callers see no channel unless an earlier
    // attribute set one.
    if (length == 0) return 0;
    if (length < 5) return -1;
    *out = body;
    return 0;
}

// Mostly stores pointers into the body, so the message is valid only while that buffer lives. A
// repeated attribute overwrites the earlier one.
int parse_attribute(uint8_t id, const uint8_t* body, size_t length, P2pMessage* msg) {
    // Smallest body of the fixed attributes; a shorter one fails the parse.
    auto need = [length](size_t min) { return length >= min; };
    switch (id) {
    case P2P_ATTR_STATUS:
        if (!need(1)) return -1;
        msg->status = body;
        break;
    case P2P_ATTR_MINOR_REASON_CODE:
        if (!need(1)) return -1;
        msg->minor_reason_code = body;
        break;
    case P2P_ATTR_CAPABILITY:
        if (!need(2)) return -1;
        msg->capability = body;
        break;
    case P2P_ATTR_DEVICE_ID:
        if (!need(6)) return -1;
        msg->device_id = body;
        break;
    case P2P_ATTR_GROUP_OWNER_INTENT:
        if (!need(1)) return -1;
        msg->go_intent = body;
        break;
    case P2P_ATTR_CONFIGURATION_TIMEOUT:
        if (!need(2)) return -1;
        msg->config_timeout = body;
        break;
    case P2P_ATTR_LISTEN_CHANNEL:
        return parse_channel_attr(body, length, &msg->listen_channel);
    case P2P_ATTR_GROUP_BSSID:
        if (!need(6)) return -1;
        msg->group_bssid = body;
        break;
    case P2P_ATTR_EXT_LISTEN_TIMING:
        if (!need(4)) return -1;
        msg->ext_listen_timing = body;
        break;
    case P2P_ATTR_INTENDED_INTERFACE_ADDR:
        if (!need(6)) return -1;
        msg->intended_addr = body;
        break;
    case P2P_ATTR_MANAGEABILITY:
        if (!need(1)) return -1;
        msg->manageability = body;
        break;
    case P2P_ATTR_CHANNEL_LIST:
        if (!need(3)) return -1;
        msg->channel_list = body;
        // The cast loses nothing, since the length was read from a 16-bit field.
        msg->channel_list_len = uint16_t(length);
        break;
    case P2P_ATTR_NOTICE_OF_ABSENCE:
        if (!need(2)) return -1;
        msg->noa = body;
        msg->noa_len = length;
        break;
    case P2P_ATTR_DEVICE_INFO:
        return parse_device_info(body, length, msg);
    // Kept raw at any length. The descriptors are checked only when p2pcore_group_info_parse reads
    // them.
    case P2P_ATTR_GROUP_INFO:
        msg->group_info = body;
        msg->group_info_len = length;
        break;
    case P2P_ATTR_GROUP_ID:
        if (length < P2P_GROUP_ID_MIN || length > P2P_GROUP_ID_MAX) return -1;
        msg->group_id = body;
        msg->group_id_len = length;
        break;
    case P2P_ATTR_OPERATING_CHANNEL:
        return parse_channel_attr(body, length, &msg->operating_channel);
    case P2P_ATTR_INVITATION_FLAGS:
        if (!need(1)) return -1;
        msg->invitation_flags = body;
        break;
    case P2P_ATTR_OOB_GO_NEG_CHANNEL:
        if (!need(6)) return -1;
        msg->oob_go_neg_channel = body;
        break;
    case P2P_ATTR_SERVICE_HASH:
        if (!need(P2P_SERVICE_HASH_LEN)) return -1;
        msg->service_hash = body;
        // The division rounds down, so a partial hash at the end is not counted.
        msg->service_hash_count = uint16_t(length / P2P_SERVICE_HASH_LEN);
        break;
    case P2P_ATTR_SESSION_INFORMATION_DATA:
        msg->session_info = body;
        msg->session_info_len = length;
        break;
    case P2P_ATTR_CONNECTION_CAPABILITY:
        if (!need(1)) return -1;
        msg->conn_cap = body;
        break;
    case P2P_ATTR_ADVERTISEMENT_ID:
        // A 4-byte id followed by a 6-byte address; the Session ID attribute has the same layout.
        if (!need(10)) return -1;
        msg->adv_id = body;
        msg->adv_mac = body + 4;
        break;
    case P2P_ATTR_ADVERTISED_SERVICE:
        if (!need(8)) return -1;
        msg->adv_service_instance = body;
        msg->adv_service_instance_len = length;
        break;
    case P2P_ATTR_SESSION_ID:
        if (!need(10)) return -1;
        msg->session_id = body;
        msg->session_mac = body + 4;
        break;
    case P2P_ATTR_FEATURE_CAPABILITY:
        if (!need(1)) return -1;
        msg->feature_cap = body;
        msg->feature_cap_len = length;
        break;
    case P2P_ATTR_PERSISTENT_GROUP:
        // The layout is that of a Group ID, a device address and then the SSID. The subtraction of
        // 6 below depends on this lower limit being at least 6.
        if (length < P2P_GROUP_ID_MIN || length > P2P_GROUP_ID_MAX) return -1;
        msg->persistent_dev = body;
        msg->persistent_ssid = body + 6;
        msg->persistent_ssid_len = length - 6;
        break;
    default: // P2P Interface, unknown and vendor attributes
        break;
    }
    return 0;
}

} // namespace

// Walks the attributes: one id byte, a little-endian 16-bit length that does not count the header,
// then the body. One bad attribute fails the whole parse, but fields set before it remain. The
// message is not cleared here, so callers start with an empty one.
int p2pcore_parse_p2p_ie(const ByteBuffer* attributes, P2pMessage* msg) {
    const uint8_t* pos = attributes->data;
    const uint8_t* end = pos + attributes->used;
    while (pos < end) {
        if (end - pos < int(P2P_ATTR_HDR_LEN)) return -1;
        uint8_t id = pos[0];
        size_t length = p2p_get_le16(pos + 1);
        pos += P2P_ATTR_HDR_LEN;
        // Checked before the body is handed on, so parse_attribute can trust the length as the
        // real room.
        if (length > size_t(end - pos)) return -1;
        if (parse_attribute(id, pos, length, msg) < 0) return -1;
        pos += length;
    }
    return 0;
}

// Adds the WPS values to the message. The pointers address the given buffer, which must outlive
// their use.
int p2pcore_parse_wps_ie(const ByteBuffer* attributes, P2pMessage* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(attributes, &attrs) < 0) return -1;
    // Fills the name only while it is empty. The P2P attributes are parsed after this in
    // p2pcore_parse_ies, and a name in their Device Info replaces this one. A name that is too
    // long is ignored and does not fail the parse.
    if (attrs.dev_name && attrs.dev_name_len <= P2P_MAX_DEV_NAME && msg->device_name[0] == 0) {
        memcpy(msg->device_name, attrs.dev_name, attrs.dev_name_len);
        msg->device_name[attrs.dev_name_len] = 0;
    }
    if (attrs.config_methods) msg->wps_config_methods = p2p_get_be16(attrs.config_methods);
    // The id needs its own presence flag because its value alone does not tell an absent attribute
    // from one that was sent.
    if (attrs.dev_password_id) {
        msg->dev_password_id = p2p_get_be16(attrs.dev_password_id);
        msg->dev_password_id_present = 1;
    }
    if (attrs.primary_dev_type) msg->wps_pri_dev_type = attrs.primary_dev_type;
    if (attrs.sec_dev_type_list) {
        msg->wps_sec_dev_type_list = attrs.sec_dev_type_list;
        msg->wps_sec_dev_type_list_len = attrs.sec_dev_type_list_len;
    }
    for (size_t i = 0; i < attrs.num_vendor_ext && i < WSC_MAX_VENDOR_EXT; i++) {
        msg->wps_vendor_ext[i] = attrs.vendor_ext[i];
        msg->wps_vendor_ext_len[i] = attrs.vendor_ext_len[i];
    }
    // From here on the fields are copied even when the attribute is absent, so they end up null in
    // that case.
    msg->manufacturer = attrs.manufacturer;
    msg->manufacturer_len = attrs.manufacturer_len;
    msg->model_name = attrs.model_name;
    msg->model_name_len = attrs.model_name_len;
    msg->model_number = attrs.model_number;
    msg->model_number_len = attrs.model_number_len;
    msg->serial_number = attrs.serial_number;
    msg->serial_number_len = attrs.serial_number_len;
    msg->oob_dev_password = attrs.oob_dev_password;
    msg->oob_dev_password_len = attrs.oob_dev_password_len;
    return 0;
}

// Frees only the two joined buffers. Fields that point into them are not cleared and must not be
// read afterwards. Resetting the two owners makes a second call harmless to them.
void p2pcore_parse_free(P2pMessage* msg) {
    bytebuf_free(msg->p2p_attributes);
    bytebuf_free(msg->wps_attributes);
    msg->p2p_attributes = nullptr;
    msg->wps_attributes = nullptr;
}

// On success the message owns the joined buffers and the caller ends them with p2pcore_parse_free;
// on failure they are already freed. The two owner pointers are overwritten without a free, so
// they must be null on entry. Elements of neither kind are no error.
int p2pcore_parse_ies(const uint8_t* elements, size_t length, P2pMessage* msg) {
    ParsedElements parsed;
    // A malformed tail leaves what was read before it; the joins below walk with bounds.
    ieee80211_elements_parse(elements, length, &parsed);
    if (parsed.ds_params) msg->ds_params = parsed.ds_params;
    // Steps back over the id and length bytes, so readers of msg->ssid find the length at [1] and
    // the name from [2].
    if (parsed.ssid) msg->ssid = parsed.ssid - 2;

    msg->wps_attributes = ieee80211_vendor_ie_gather(elements, length, OUI_TYPE_WPS);
    if (msg->wps_attributes && p2pcore_parse_wps_ie(msg->wps_attributes, msg) < 0) {
        p2pcore_parse_free(msg);
        return -1;
    }
    // Vendor elements of the same type are joined first, because an attribute may continue from
    // one element into the next.
    msg->p2p_attributes = ieee80211_vendor_ie_gather(elements, length, OUI_TYPE_P2P);
    if (msg->p2p_attributes && p2pcore_parse_p2p_ie(msg->p2p_attributes, msg) < 0) {
        p2pcore_parse_free(msg);
        return -1;
    }
    if (parsed.pref_freq_list) {
        // Like the SSID and DS parameters, this points into the caller's elements and not into a
        // joined buffer, so the frame must outlive the message.
        msg->pref_freq_list = parsed.pref_freq_list;
        msg->pref_freq_list_len = parsed.pref_freq_list_len;
    }
    return 0;
}

// Takes the body from the dialog token on. The message is reset first without freeing, so one that
// is reused must go through p2pcore_parse_free before.
int p2pcore_parse(const uint8_t* body, size_t length, P2pMessage* msg) {
    *msg = P2pMessage{};
    if (length == 0) return -1;
    msg->dialog_token = body[0];
    return p2pcore_parse_ies(body + 1, length - 1, msg);
}

// Fills the info with pointers into the body. A null body means no clients and is a success. On an
// error the entries read before it stay counted, so the return value has to be checked.
int p2pcore_group_info_parse(const uint8_t* body, size_t length, P2pGroupInfo* info) {
    *info = P2pGroupInfo{};
    if (!body) return 0;
    const uint8_t* pos = body;
    const uint8_t* end = body + length;
    while (pos < end) {
        // The length byte does not count itself.
        size_t descriptor_length = *pos++;
        // The fixed part is 24 bytes: two addresses (12), the capability (1), the methods (2), the
        // primary type (8) and the count of secondary types (1).
        if (descriptor_length < 24 || descriptor_length > size_t(end - pos)) return -1;
        // A GO holds at most 50 clients; a 51st descriptor is not from a sound GO.
        if (info->num_clients == P2P_MAX_GROUP_ENTRIES) return -1;
        const uint8_t* descriptor_end = pos + descriptor_length;
        P2pGroupInfoEntry& entry = info->client[info->num_clients];
        entry.p2p_device_addr = pos;
        entry.p2p_interface_addr = pos + 6;
        entry.dev_capab = pos[12];
        entry.config_methods = p2p_get_be16(pos + 13);
        entry.pri_dev_type = pos + 15;
        entry.num_sec_dev_types = pos[23];
        const uint8_t* cursor = pos + 24;
        entry.sec_dev_types = cursor;
        // Bounded by this descriptor's end and not by the body's, so a large count cannot read
        // into the next client.
        if (size_t(descriptor_end - cursor) < size_t(entry.num_sec_dev_types) * 8) return -1;
        cursor += size_t(entry.num_sec_dev_types) * 8;
        if (descriptor_end - cursor < 4) return -1;
        size_t name_length = p2p_get_be16(cursor + 2);
        if (p2p_get_be16(cursor) != WPS_DEV_NAME_TYPE ||
            name_length > size_t(descriptor_end - cursor - 4))
            return -1;
        entry.dev_name = cursor + 4;
        // A longer name is cut here, while parse_device_info refuses it. Either way the whole name
        // must lie inside the descriptor.
        entry.dev_name_len = name_length > P2P_MAX_DEV_NAME ? P2P_MAX_DEV_NAME : name_length;
        // Counted only now, so an entry that failed halfway is not among the clients.
        info->num_clients++;
        // Jumps to the announced end, which skips extra bytes after the name.
        pos = descriptor_end;
    }
    return 0;
}

// The size includes the terminator: with size 5 and length 8, four bytes are copied. Control
// characters 1 to 31 become '_', so "a\nb" turns into "a_b".
void p2pcore_copy_devname(char* destination, size_t size, const uint8_t* source, size_t length) {
    if (size == 0) return;
    size_t n = length < size - 1 ? length : size - 1;
    // A zero length may come with a null source, which memcpy must not be given.
    if (n) memcpy(destination, source, n);
    destination[n] = 0;
    // The test above 0 leaves bytes from 0x80 alone where char is signed, which keeps UTF-8 names
    // whole.
    for (size_t i = 0; i < n && destination[i]; i++)
        if (destination[i] > 0 && destination[i] < 32) destination[i] = '_';
}

// Parses joined attributes into a scratch message; the result's pointers address them.
static int parse_attributes_only(const ByteBuffer* attributes, P2pMessage* msg) {
    *msg = P2pMessage{};
    if (!attributes) return -1;
    return p2pcore_parse_p2p_ie(attributes, msg);
}

// Prefers the address of the Device Info and falls back to the Device ID. Null when neither is
// there or the parse fails. The result points into the attributes and outlives the scratch
// message, but not the buffer.
const uint8_t* p2pcore_ie_dev_addr(const ByteBuffer* attributes) {
    P2pMessage msg;
    if (parse_attributes_only(attributes, &msg) < 0) return nullptr;
    if (msg.p2p_device_addr) return msg.p2p_device_addr;
    return msg.device_id;
}

int p2pcore_ie_copy_dev_addr(const ByteBuffer* attributes, uint8_t* dev_addr) {
    const uint8_t* address = p2pcore_ie_dev_addr(attributes);
    if (!address) return -1;
    memcpy(dev_addr, address, 6);
    return 0;
}

// Copies the address instead of returning a pointer, since the joined buffer is freed on return.
int p2pcore_ies_copy_dev_addr(const uint8_t* ies, size_t length, uint8_t* address) {
    ByteBufferPtr joined(ieee80211_vendor_ie_gather(ies, length, OUI_TYPE_P2P));
    if (!joined) return -1;
    return p2pcore_ie_copy_dev_addr(joined.get(), address);
}

// 0 stands for an absent attribute and a failed parse as well as for an empty bitmap, so callers
// cannot tell these apart.
uint8_t p2pcore_ie_group_capab(const ByteBuffer* attributes) {
    P2pMessage msg;
    if (parse_attributes_only(attributes, &msg) < 0 || !msg.capability) return 0;
    return msg.capability[1];
}

// Returns 1 only when a Manageability attribute is present with the permission bit clear. Without
// the attribute, or with malformed data, nothing is disallowed.
int p2pcore_ie_cross_connect_disallowed(const ByteBuffer* attributes) {
    P2pMessage msg;
    if (parse_attributes_only(attributes, &msg) < 0 || !msg.manageability) return 0;
    return (msg.manageability[0] & P2P_MAN_CROSS_CONNECTION_PERMITTED) ? 0 : 1;
}
