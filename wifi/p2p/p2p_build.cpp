// P2P builders: frame headers, P2P elements and one builder per attribute.
#include "wifi/p2p/p2p_build.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>
#include <vector>

namespace {

// Action code that follows the Public Action category when a vendor's OUI and type come next.
constexpr uint8_t WLAN_PA_VENDOR_SPECIFIC = 9;
constexpr size_t P2P_ATTR_BODY_PER_IE = P2P_IE_MAX_BODY - P2P_IE_VENDOR_HDR_LEN; // 251

// Attribute lengths are little-endian, unlike the OUI and the WPS-style fields inside Device Info,
// and do not count the 3 header bytes.
void put_attr_hdr(ByteBuffer* buffer, uint8_t id, uint16_t length) {
    p2p_put_u8(buffer, id);
    p2p_put_le16(buffer, length);
}

// The length is narrowed to 16 bits for the header but used in full for the copy, so a body must
// stay within 65535 bytes for the two to agree.
void put_attr(ByteBuffer* buffer, uint8_t id, const void* body, size_t length) {
    put_attr_hdr(buffer, id, uint16_t(length));
    bytebuf_put(buffer, body, length);
}

// Copies exactly 3 country bytes, whether or not one is a NUL; with class and channel that makes
// the 5 bytes the parser requires.
void put_country_channel(ByteBuffer* buffer, uint8_t id, const char* country, uint8_t reg_class,
                         uint8_t channel) {
    put_attr_hdr(buffer, id, 5);
    bytebuf_put(buffer, country, 3);
    p2p_put_u8(buffer, reg_class);
    p2p_put_u8(buffer, channel);
}

// The null check comes before the header, so a missing address leaves out the whole attribute
// instead of a header without its body. The length 10 is 4 for the value and 6 for the address.
void put_mac_attr(ByteBuffer* buffer, uint8_t id, uint32_t value, const uint8_t* mac) {
    if (!mac) return;
    put_attr_hdr(buffer, id, 10);
    p2p_put_le32(buffer, value);
    bytebuf_put(buffer, mac, 6);
}

} // namespace

// Written big-endian, the OUI and type come out as 50 6F 9A 09. The dialog token is last, and that
// is where p2pcore_parse expects its body to begin.
void p2pcore_add_public_action_hdr(ByteBuffer* buffer, uint8_t subtype, uint8_t dialog_token) {
    p2p_put_u8(buffer, WLAN_ACTION_PUBLIC);
    p2p_put_u8(buffer, WLAN_PA_VENDOR_SPECIFIC);
    p2p_put_be32(buffer, OUI_TYPE_P2P);
    p2p_put_u8(buffer, subtype);
    p2p_put_u8(buffer, dialog_token);
}

// Same tail as the public form but without an action code, since the OUI follows the category
// directly: 7 bytes instead of 8.
void p2pcore_add_action_hdr(ByteBuffer* buffer, uint8_t subtype, uint8_t dialog_token) {
    p2p_put_u8(buffer, WLAN_ACTION_VENDOR_SPECIFIC);
    p2p_put_be32(buffer, OUI_TYPE_P2P);
    p2p_put_u8(buffer, subtype);
    p2p_put_u8(buffer, dialog_token);
}

// Returns the position of the length byte, which is 0 until the matching end call fills it in.
// Whatever is appended in between counts as the body of this element, so the end call must come
// before another element is started.
size_t p2pcore_ie_start(ByteBuffer* buffer) {
    p2p_put_u8(buffer, EID_VENDOR_SPECIFIC);
    size_t length_pos = buffer->used;
    p2p_put_u8(buffer, 0);
    p2p_put_be32(buffer, OUI_TYPE_P2P);
    return length_pos;
}

// Closes an element, splitting it when it has grown too long. oui_type must equal the one already
// written at the start, because the short path keeps that header and the split path writes it
// anew. Returns -1 when the split form does not fit; the element is then removed from the buffer
// and what came before it stays.
int p2p_vendor_element_end(ByteBuffer* buffer, size_t length_pos, uint32_t oui_type) {
    // Counts the 4 bytes of OUI and type as well, so up to 251 attribute bytes fit in one element.
    size_t body = buffer->used - length_pos - 1;
    if (body <= P2P_IE_MAX_BODY) {
        buffer->data[length_pos] = uint8_t(body);
        return 0;
    }
    // One length byte cannot carry it: the stream goes on in further elements of the same
    // OUI and type, which receivers join before parsing.
    size_t first_byte = length_pos + 1 + P2P_IE_VENDOR_HDR_LEN;
    // A copy is needed because the extra headers shift the bytes to the right, and rewriting in
    // place would overwrite data not yet moved.
    std::vector<uint8_t> stream(buffer->data + first_byte, buffer->data + buffer->used);
    // Rounds up: 300 bytes give (300 + 250) / 251 = 2 elements, while exactly 502 also give 2,
    // with no empty one at the end.
    size_t elements = (stream.size() + P2P_ATTR_BODY_PER_IE - 1) / P2P_ATTR_BODY_PER_IE;
    // An absolute end position, not a size. For 300 bytes it is the element's start + 2 * 6 + 300,
    // 6 more than the single element took.
    size_t needed = length_pos - 1 + elements * (2 + P2P_IE_VENDOR_HDR_LEN) + stream.size();
    // Steps back to the element id. Doing it before the capacity check is what drops the oversized
    // element on failure.
    buffer->used = length_pos - 1;
    if (needed > buffer->capacity) return -1;
    // Each element takes 251 bytes until the rest is shorter: 300 become 251 and 49, with length
    // bytes 255 and 53.
    for (size_t pos = 0; pos < stream.size(); pos += P2P_ATTR_BODY_PER_IE) {
        size_t n = stream.size() - pos < P2P_ATTR_BODY_PER_IE ? stream.size() - pos
                                                                : P2P_ATTR_BODY_PER_IE;
        p2p_put_u8(buffer, EID_VENDOR_SPECIFIC);
        p2p_put_u8(buffer, uint8_t(P2P_IE_VENDOR_HDR_LEN + n));
        p2p_put_be32(buffer, oui_type);
        bytebuf_put(buffer, stream.data() + pos, n);
    }
    return 0;
}

// Attributes added since p2pcore_ie_start may straddle the resulting elements. The result matters:
// after -1 they are no longer in the buffer.
int p2pcore_ie_end(ByteBuffer* buffer, size_t length_pos) {
    return p2p_vendor_element_end(buffer, length_pos, OUI_TYPE_P2P);
}

void p2pcore_add_status(ByteBuffer* buffer, uint8_t status) {
    put_attr(buffer, P2P_ATTR_STATUS, &status, 1);
}

// The order is fixed: the device byte first, then the group byte that p2pcore_ie_group_capab reads
// back.
void p2pcore_add_capability(ByteBuffer* buffer, uint8_t dev_capab, uint8_t group_capab) {
    const uint8_t body[2] = {dev_capab, group_capab};
    put_attr(buffer, P2P_ATTR_CAPABILITY, body, 2);
}

void p2pcore_add_device_id(ByteBuffer* buffer, const uint8_t* dev_addr) {
    put_attr(buffer, P2P_ATTR_DEVICE_ID, dev_addr, 6);
}

void p2pcore_add_go_intent(ByteBuffer* buffer, uint8_t go_intent) {
    put_attr(buffer, P2P_ATTR_GROUP_OWNER_INTENT, &go_intent, 1);
}

// The group owner's timeout comes first, then the client's; both are written as given.
void p2pcore_add_config_timeout(ByteBuffer* buffer, uint8_t go_timeout, uint8_t client_timeout) {
    const uint8_t body[2] = {go_timeout, client_timeout};
    put_attr(buffer, P2P_ATTR_CONFIGURATION_TIMEOUT, body, 2);
}

void p2pcore_add_listen_channel(ByteBuffer* buffer, const char* country, uint8_t reg_class,
                                uint8_t channel) {
    put_country_channel(buffer, P2P_ATTR_LISTEN_CHANNEL, country, reg_class, channel);
}

void p2pcore_add_oper_channel(ByteBuffer* buffer, const char* country, uint8_t reg_class,
                              uint8_t channel) {
    put_country_channel(buffer, P2P_ATTR_OPERATING_CHANNEL, country, reg_class, channel);
}

void p2pcore_add_group_bssid(ByteBuffer* buffer, const uint8_t* bssid) {
    put_attr(buffer, P2P_ATTR_GROUP_BSSID, bssid, 6);
}

// Both values are little-endian, period first.
void p2pcore_add_ext_listen(ByteBuffer* buffer, uint16_t period, uint16_t interval) {
    put_attr_hdr(buffer, P2P_ATTR_EXT_LISTEN_TIMING, 4);
    p2p_put_le16(buffer, period);
    p2p_put_le16(buffer, interval);
}

void p2pcore_add_intended_addr(ByteBuffer* buffer, const uint8_t* iface_addr) {
    put_attr(buffer, P2P_ATTR_INTENDED_INTERFACE_ADDR, iface_addr, 6);
}

// Walks the classes twice because the length precedes the data. Both passes must count alike: two
// classes with 11 and 4 channels give 3 + 13 + 6 = 22. With no class the attribute is just the
// country, 3 bytes, which the parser still accepts.
void p2pcore_add_channel_list(ByteBuffer* buffer, const char* country, const P2pChannels* chan) {
    size_t length = 3;
    for (uint32_t i = 0; i < chan->reg_classes; i++) length += 2 + chan->reg_class[i].channels;
    put_attr_hdr(buffer, P2P_ATTR_CHANNEL_LIST, uint16_t(length));
    bytebuf_put(buffer, country, 3);
    for (uint32_t i = 0; i < chan->reg_classes; i++) {
        const P2pRegClass& reg_class = chan->reg_class[i];
        p2p_put_u8(buffer, reg_class.reg_class);
        p2p_put_u8(buffer, uint8_t(reg_class.channels));
        bytebuf_put(buffer, reg_class.channel, reg_class.channels);
    }
}

// Either descriptor may be null and is then skipped, so desc2 alone takes the first place. One
// descriptor is 1 + 3 * 4 = 13 bytes; with both the body is 28, within NOA_BUFFER_SIZE.
void p2pcore_add_noa(ByteBuffer* buffer, uint8_t noa_index, uint8_t opp_ps, uint8_t ctwindow,
                     const P2pNoaDesc* desc1, const P2pNoaDesc* desc2) {
    uint16_t length = 2 + (desc1 ? 13 : 0) + (desc2 ? 13 : 0);
    put_attr_hdr(buffer, P2P_ATTR_NOTICE_OF_ABSENCE, length);
    p2p_put_u8(buffer, noa_index);
    // Bit 7 carries the flag and the low 7 bits the window: opp_ps set with a window of 10 gives
    // 0x8a. A window above 127 loses its top bit.
    p2p_put_u8(buffer, uint8_t((opp_ps ? 0x80 : 0) | (ctwindow & 0x7f)));
    for (const P2pNoaDesc* desc : {desc1, desc2}) {
        if (!desc) continue;
        p2p_put_u8(buffer, desc->count_type);
        p2p_put_le32(buffer, desc->duration);
        p2p_put_le32(buffer, desc->interval);
        p2p_put_le32(buffer, desc->start_time);
    }
}

// The length is summed up front and must match the puts below: one secondary type and the name
// "Printer" give 6 + 2 + 8 + 1 + 8 + 4 + 7 = 36.
void p2pcore_add_device_info(ByteBuffer* buffer, const P2pEngine* engine, const P2pPeer* peer) {
    const P2pEngineConfig* cfg = engine->cfg;
    size_t name_length = cfg->dev_name ? strlen(cfg->dev_name) : 0;
    // The parser rejects a name of 33 bytes, and with it the whole message, so a longer one is cut
    // here.
    if (name_length > P2P_MAX_DEV_NAME) name_length = P2P_MAX_DEV_NAME;
    size_t length = 6 + 2 + 8 + 1 + 8 * cfg->num_sec_dev_types + 4 + name_length;
    put_attr_hdr(buffer, P2P_ATTR_DEVICE_INFO, uint16_t(length));
    bytebuf_put(buffer, cfg->dev_addr, 6);

    uint16_t methods;
    // Once a method is settled with this peer, just that method is announced; without a peer, or
    // while it is NotReady, the configured set is.
    if (peer && peer->wps_method != P2pWpsMethod::NotReady) {
        switch (peer->wps_method) {
        case P2pWpsMethod::PushButton: methods = 0x0080; break;
        case P2pWpsMethod::P2ps: methods = 0x1000; break;
        case P2pWpsMethod::Display:
        // Display and Keypad share one value that has the bits of both, so the two sides of a PIN
        // exchange announce the same.
        case P2pWpsMethod::Keypad: methods = 0x0108; break;
        default: methods = 0; break;
        }
    } else {
        // 0x1188 is the union of the values in the switch. A configuration of 0 means all of them,
        // but one that has none of these bits, such as 0x0004, yields 0.
        methods = cfg->config_methods ? uint16_t(cfg->config_methods & 0x1188) : 0x1188;
    }
    p2p_put_be16(buffer, methods);
    bytebuf_put(buffer, cfg->pri_dev_type, 8);
    p2p_put_u8(buffer, uint8_t(cfg->num_sec_dev_types));
    bytebuf_put(buffer, cfg->sec_dev_type, 8 * cfg->num_sec_dev_types);
    // The parser insists on this name type. Type and length are big-endian here, although the
    // attribute's own length is little-endian.
    p2p_put_be16(buffer, 0x1011);
    p2p_put_be16(buffer, uint16_t(name_length));
    bytebuf_put(buffer, cfg->dev_name, name_length);
}

// The SSID has no length field of its own; a reader takes what follows the address. The caller
// must keep ssid_len within 32, since the parser refuses a Group ID above 38 bytes.
void p2pcore_add_group_id(ByteBuffer* buffer, const uint8_t* dev_addr, const uint8_t* ssid,
                          size_t ssid_len) {
    put_attr_hdr(buffer, P2P_ATTR_GROUP_ID, uint16_t(6 + ssid_len));
    bytebuf_put(buffer, dev_addr, 6);
    bytebuf_put(buffer, ssid, ssid_len);
}

// Same layout as Group ID, under another id.
void p2pcore_add_persistent_group(ByteBuffer* buffer, const uint8_t* dev_addr,
                                  const uint8_t* ssid, size_t ssid_len) {
    put_attr_hdr(buffer, P2P_ATTR_PERSISTENT_GROUP, uint16_t(6 + ssid_len));
    bytebuf_put(buffer, dev_addr, 6);
    bytebuf_put(buffer, ssid, ssid_len);
}

// The 13 bytes are the device address, a count of 1 and the same address again as the single
// interface.
void p2pcore_add_p2p_interface(ByteBuffer* buffer, const P2pEngine* engine) {
    put_attr_hdr(buffer, P2P_ATTR_INTERFACE, 13);
    bytebuf_put(buffer, engine->cfg->dev_addr, 6);
    p2p_put_u8(buffer, 1);
    bytebuf_put(buffer, engine->cfg->dev_addr, 6);
}

void p2pcore_add_invitation_flags(ByteBuffer* buffer, uint8_t flags) {
    put_attr(buffer, P2P_ATTR_INVITATION_FLAGS, &flags, 1);
}

// The hashes lie back to back, 6 bytes each, so the body is the count times 6. Without an engine
// nothing is written.
void p2pcore_add_service_hash(ByteBuffer* buffer, const P2pEngine* engine) {
    if (!engine) return;
    put_attr(buffer, P2P_ATTR_SERVICE_HASH, engine->p2ps_seek_hash,
             size_t(engine->p2ps_seek_count) * P2P_SERVICE_HASH_LEN);
}

// A null text still produces an attribute, with an empty body, which the parser accepts for this
// id. No NUL is sent.
void p2pcore_add_session_info(ByteBuffer* buffer, const char* info) {
    size_t length = info ? strlen(info) : 0;
    put_attr(buffer, P2P_ATTR_SESSION_INFORMATION_DATA, info, length);
}

void p2pcore_add_conn_capab(ByteBuffer* buffer, uint8_t connection_cap) {
    put_attr(buffer, P2P_ATTR_CONNECTION_CAPABILITY, &connection_cap, 1);
}

// Left out entirely when mac is null, as is the session id below.
void p2pcore_add_adv_id(ByteBuffer* buffer, uint32_t id, const uint8_t* mac) {
    put_mac_attr(buffer, P2P_ATTR_ADVERTISEMENT_ID, id, mac);
}

void p2pcore_add_session_id(ByteBuffer* buffer, uint32_t id, const uint8_t* mac) {
    put_mac_attr(buffer, P2P_ATTR_SESSION_ID, id, mac);
}

// An empty body is skipped because the parser demands at least one byte here.
void p2pcore_add_feature_capab(ByteBuffer* buffer, const uint8_t* feature_cap, size_t length) {
    if (!feature_cap || length == 0) return;
    put_attr(buffer, P2P_ATTR_FEATURE_CAPABILITY, feature_cap, length);
}

// Writes a complete vendor element, not an attribute, so it must not be called between
// p2pcore_ie_start and p2pcore_ie_end, where its bytes would be taken for attributes.
void p2pcore_add_pref_chan_list(ByteBuffer* buffer, const int* freqs, unsigned int count) {
    if (count == 0) return;
    std::vector<uint8_t> pairs;
    for (unsigned int i = 0; i < count; i++) {
        uint8_t op_class;
        uint8_t channel;
        // Frequencies without a class and channel are dropped, so the element's length is known
        // only after the loop.
        if (p2pcore_freq_to_chan(freqs[i], &op_class, &channel) < 0) continue;
        pairs.push_back(op_class);
        pairs.push_back(channel);
    }
    p2p_put_u8(buffer, EID_VENDOR_SPECIFIC);
    // Covers the 4 vendor bytes and 2 per pair: three channels give 10. The length byte has room
    // for 125 pairs, 4 + 250 = 254.
    p2p_put_u8(buffer, uint8_t(4 + pairs.size()));
    const uint8_t oui_type[4] = {0x00, 0x13, 0x74, 0x00};
    bytebuf_put(buffer, oui_type, 4);
    bytebuf_put(buffer, pairs.data(), pairs.size());
}
