// P2P element sets: the Advertised Service Info across elements, the WPS element of P2P
// frames, and the elements of Probe Requests, (Re)Association Requests and Probe Responses.
#include "wifi/p2p/p2p_build.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/security/wps/attr/wsc_build.h"

#include <cstring>

namespace {

// Counts the entries alone; the attribute's id and length field and the element headers in between
// come on top.
constexpr size_t SERVICE_INFO_MAX_TOTAL = 600;
constexpr size_t SERVICE_INFO_FIXED = 7; // id (4), config methods (2), name length (1)
// An element's body also holds the OUI and type, so of its 255 bytes a continuation element has
// 251 for attribute data.
constexpr size_t ATTR_BODY_PER_IE = P2P_IE_MAX_BODY - P2P_IE_VENDOR_HDR_LEN;

// Opens a further P2P element for the entry's next bytes.
void continue_in_new_ie(ByteBuffer* buffer, P2pServiceInfoCursor* cursor) {
    // The full element gets its length byte while the cursor still points at it; the next line
    // moves the cursor on.
    p2pcore_ie_end(buffer, cursor->ie_len_pos);
    cursor->ie_len_pos = p2pcore_ie_start(buffer);
}

// Writes n bytes into the open element, with `room` bytes left in it, going on in new
// elements as they fill. The room left afterwards.
size_t put_split(ByteBuffer* buffer, P2pServiceInfoCursor* cursor, const uint8_t* bytes, size_t n,
                 size_t room) {
    // A piece that fits exactly skips the loop and leaves room 0, so no empty element follows it.
    // Further bytes then put nothing into the full element and start the next one.
    while (n > room) {
        bytebuf_put(buffer, bytes, room);
        bytes += room;
        n -= room;
        continue_in_new_ie(buffer, cursor);
        room = ATTR_BODY_PER_IE;
    }
    bytebuf_put(buffer, bytes, n);
    return room - n;
}

} // namespace

// The limits are checked before the first byte is written, so a refused entry leaves buffer and
// cursor as they were. The caller provides the buffer's room and has already written the attribute
// id and its two length bytes.
int p2pcore_add_service_info(ByteBuffer* buffer, const P2pEngine* engine, uint32_t adv_id,
                             uint16_t config_methods, const char* svc_name,
                             P2pServiceInfoCursor* cursor) {
    size_t name_length = strlen(svc_name);
    size_t info_length = SERVICE_INFO_FIXED + name_length;
    p2pcore_debug(engine, "Add service info for %s (adv_id=%u)", svc_name, adv_id);
    // With 414 bytes in place, a 200-byte name adds 207 and the 621 are refused; exactly 600 still
    // passes.
    if (cursor->total + info_length > SERVICE_INFO_MAX_TOTAL) {
        p2pcore_debug(engine, "Unsufficient buffer, failed to add advertised service info");
        return -1;
    }
    // The name's length goes out in one byte, so 256 would be sent as 0 and misplace what follows.
    if (name_length > 255) {
        p2pcore_debug(engine,
                      "Invalid service name length (%u bytes), failed to add advertised service info",
                      unsigned(name_length));
        return -1;
    }
    size_t room;
    if (cursor->ie_open) {
        // The body starts behind the length byte, hence the 1. If used were not past that
        // position, the unsigned result would wrap to a huge value and be refused below.
        size_t body = buffer->used - cursor->ie_len_pos - 1;
        if (body > P2P_IE_MAX_BODY) {
            p2pcore_debug(engine, "Invalid IE length, failed to add advertised service info");
            return -1;
        }
        // An element holding OUI, type and an empty attribute has a body of 7 bytes, which leaves
        // 248 for entries.
        room = P2P_IE_MAX_BODY - body;
    } else {
        cursor->ie_len_pos = p2pcore_ie_start(buffer);
        cursor->ie_open = true;
        room = ATTR_BODY_PER_IE;
    }
    uint8_t fixed[SERVICE_INFO_FIXED];
    for (int i = 0; i < 4; i++) fixed[i] = uint8_t(adv_id >> (8 * i));
    fixed[4] = uint8_t(config_methods >> 8);
    fixed[5] = uint8_t(config_methods);
    fixed[6] = uint8_t(name_length);
    room = put_split(buffer, cursor, fixed, sizeof fixed, room);
    put_split(buffer, cursor, reinterpret_cast<const uint8_t*>(svc_name), name_length, room);

    // Closing after each entry keeps the length byte right even if no entry follows. A later entry
    // can still append here, and the element is then closed again.
    p2pcore_ie_end(buffer, cursor->ie_len_pos);
    if (buffer->data[cursor->ie_len_pos] == P2P_IE_MAX_BODY) cursor->ie_open = false;
    cursor->total += info_length;
    // The length field is little endian and stays in the first element, even when the entries have
    // run into later ones.
    buffer->data[cursor->attr_len_pos] = uint8_t(cursor->total);
    buffer->data[cursor->attr_len_pos + 1] = uint8_t(cursor->total >> 8);
    return 0;
}

// Builds in a scratch buffer, so the caller's buffer gets the complete elements or nothing. Each
// queried hash is 6 bytes long.
void p2pcore_add_service_instances(ByteBuffer* buffer, const P2pEngine* engine, size_t hash_count,
                                   const uint8_t* hashes, const P2psAdvertisement* adv_list) {
    if (!hashes || !adv_list || hash_count == 0) return;
    ByteBufferPtr scratch(bytebuf_new(881));
    if (!scratch) return;
    P2pServiceInfoCursor cursor{};
    cursor.ie_len_pos = p2pcore_ie_start(scratch.get());
    cursor.ie_open = true;
    p2p_put_u8(scratch.get(), P2P_ATTR_ADVERTISED_SERVICE);
    cursor.attr_len_pos = scratch->used;
    p2p_put_le16(scratch.get(), 0);
    p2pcore_ie_end(scratch.get(), cursor.ie_len_pos);

    bool wildcard_asked = false;
    for (size_t i = 0; i < hash_count && !wildcard_asked; i++)
        wildcard_asked = memcmp(hashes + 6 * i, engine->wild_card_hash, 6) == 0;
    if (wildcard_asked) {
        // The wildcard is answered by one entry with id 0 and no config methods, provided some
        // local service name begins with the 14 bytes of "org.wi-fi.wfds". It stands ahead of the
        // exact matches.
        for (const P2psAdvertisement* adv = adv_list; adv; adv = adv->next)
            if (strncmp(adv->svc_name, "org.wi-fi.wfds", 14) == 0) {
                p2pcore_add_service_info(scratch.get(), engine, 0, 0, "org.wi-fi.wfds", &cursor);
                break;
            }
    }
    for (const P2psAdvertisement* adv = adv_list; adv && cursor.total <= SERVICE_INFO_MAX_TOTAL;
         adv = adv->next)
        for (size_t i = 0; i < hash_count; i++) {
            if (memcmp(hashes + 6 * i, adv->hash, 6) != 0) continue;
            // A refused entry ends the search for this service alone; a later one with a shorter
            // name may still fit.
            if (p2pcore_add_service_info(scratch.get(), engine, adv->id, adv->config_methods,
                                         adv->svc_name, &cursor) < 0)
                break;
        }
    // The attribute header was written up front, so a total of 0 means an empty attribute, which
    // is dropped.
    if (cursor.total > 0 && p2p_buffer_room(buffer) >= scratch->used)
        bytebuf_put(buffer, scratch->data, scratch->used);
}

int p2pcore_add_wps_string(ByteBuffer* buffer, uint16_t attr, const char* text) {
    size_t length = text ? strlen(text) : 0;
    if (length == 0) return wsc_put_attr(buffer, attr, " ", 1);
    return wsc_put_attr(buffer, attr, text, length);
}

int p2pcore_build_wps_ie(const P2pEngine* engine, ByteBuffer* buffer, int pw_id, int all) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (p2p_buffer_room(buffer) < 6) return -1;
    p2p_put_u8(buffer, EID_VENDOR_SPECIFIC);
    size_t length_pos = buffer->used;
    p2p_put_u8(buffer, 0);
    p2p_put_be32(buffer, OUI_TYPE_WPS);
    if (wsc_put_version(buffer) < 0) return -1;
    if (all && wsc_put_wps_state(buffer, WSC_STATE_NOT_CONFIGURED) < 0) return -1;
    // A negative pw_id leaves the attribute out; 0 is an id and is written.
    if (pw_id >= 0 && wsc_put_dev_password_id(buffer, uint16_t(pw_id)) < 0) return -1;
    if (all) {
        if (wsc_put_response_type(buffer, WSC_REQ_ENROLLEE_INFO) < 0 ||
            wsc_put_uuid_e(buffer, cfg->uuid) < 0 ||
            p2pcore_add_wps_string(buffer, ATTR_MANUFACTURER, cfg->manufacturer) < 0 ||
            p2pcore_add_wps_string(buffer, ATTR_MODEL_NAME, cfg->model_name) < 0 ||
            p2pcore_add_wps_string(buffer, ATTR_MODEL_NUMBER, cfg->model_number) < 0 ||
            p2pcore_add_wps_string(buffer, ATTR_SERIAL_NUMBER, cfg->serial_number) < 0 ||
            wsc_put_attr(buffer, ATTR_PRIMARY_DEV_TYPE, cfg->pri_dev_type, 8) < 0 ||
            p2pcore_add_wps_string(buffer, ATTR_DEV_NAME, cfg->dev_name) < 0 ||
            wsc_put_config_methods(buffer, cfg->config_methods) < 0)
            return -1;
    }
    if (wsc_put_wfa_extension(buffer, false, nullptr, 0) < 0) return -1;
    if (all && cfg->num_sec_dev_types &&
        wsc_put_attr(buffer, ATTR_SECONDARY_DEV_TYPE_LIST, cfg->sec_dev_type,
                     8 * cfg->num_sec_dev_types) < 0)
        return -1;
    // The first empty slot ends the list, so an extension stored behind a gap would not be sent.
    for (const ByteBuffer* ext : engine->wps_vendor_ext) {
        if (!ext) break;
        // One that does not fit is left out; the element stays whole.
        wsc_put_attr(buffer, ATTR_VENDOR_EXT, ext->data, ext->used);
    }
    // Long device texts or vendor extensions go on in a further WPS element.
    return p2p_vendor_element_end(buffer, length_pos, OUI_TYPE_WPS);
}

void p2pcore_probe_req_ie(const P2pEngine* engine, ByteBuffer* buffer, const uint8_t* dev_id,
                          unsigned int bands) {
    const P2pEngineConfig* cfg = engine->cfg;
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_PROBE_REQ_P2P);
    if (vendor) bytebuf_put(buffer, vendor->data, vendor->used);
    size_t length_pos = p2pcore_ie_start(buffer);
    bool seeking = engine->p2ps_seek && engine->p2ps_seek_count > 0;
    // Client discoverability is masked out here. Service discovery is set under the same condition
    // that adds the hashes, so hashes never go out without it.
    uint8_t dev_capab = engine->dev_capab & uint8_t(~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY);
    if (seeking) dev_capab |= P2P_DEV_CAPAB_SERVICE_DISCOVERY;
    p2pcore_add_capability(buffer, dev_capab, 0);
    if (dev_id) p2pcore_add_device_id(buffer, dev_id);
    if (cfg->reg_class && cfg->channel)
        p2pcore_add_listen_channel(buffer, cfg->country, cfg->reg_class, cfg->channel);
    if (engine->ext_listen_interval)
        p2pcore_add_ext_listen(buffer, uint16_t(engine->ext_listen_period),
                               uint16_t(engine->ext_listen_interval));
    if (bands & WSC_RF_60GHZ) p2pcore_add_device_info(buffer, engine, nullptr);
    if (seeking) p2pcore_add_service_hash(buffer, engine);
    p2pcore_ie_end(buffer, length_pos);
}

// Keep this in step with p2pcore_probe_req_ie: an attribute added there needs room here, as that
// builder returns nothing that could report a short buffer.
size_t p2pcore_scan_ie_size(P2pEngine* engine) {
    if (!engine) return 0;
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_PROBE_REQ_P2P);
    return 100 + (vendor ? vendor->used : 0);
}

// Both branches build in a buffer of their own and copy it at the end, so out stays untouched when
// the result is 0 or -1.
int p2pcore_assoc_req_ie(P2pEngine* engine, const uint8_t* bssid, uint8_t* out, size_t size,
                         int p2p_group, const ByteBuffer* bss_p2p_attributes) {
    ByteBufferPtr buffer;
    if (p2p_group) {
        const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_ASSOC_REQ);
        buffer.reset(bytebuf_new(200 + (vendor ? vendor->used : 0)));
        if (!buffer) return -1;
        if (vendor) bytebuf_put(buffer.get(), vendor->data, vendor->used);
        size_t length_pos = p2pcore_ie_start(buffer.get());
        p2pcore_add_capability(buffer.get(), engine->dev_capab, 0);
        if (engine->ext_listen_interval)
            p2pcore_add_ext_listen(buffer.get(), uint16_t(engine->ext_listen_period),
                                   uint16_t(engine->ext_listen_interval));
        // A known peer narrows the device info to the config method chosen for it; without one the
        // device's own methods are listed.
        const P2pPeer* peer = bssid ? p2pcore_peer_find(engine, bssid) : nullptr;
        p2pcore_add_device_info(buffer.get(), engine, peer);
        if (p2pcore_ie_end(buffer.get(), length_pos) < 0) return -1;
    } else {
        P2pMessage msg{};
        // Missing or unparsable attributes count as an AP without Manageability: a length of 0,
        // not an error.
        if (!bss_p2p_attributes || p2pcore_parse_p2p_ie(bss_p2p_attributes, &msg) < 0) return 0;
        p2pcore_debug(engine, "BSS P2P manageability %s", msg.manageability ? "enabled" : "disabled");
        if (!msg.manageability) return 0;
        buffer.reset(bytebuf_new(100));
        if (!buffer) return -1;
        size_t length_pos = p2pcore_ie_start(buffer.get());
        constexpr uint8_t concurrent_managed =
            P2P_DEV_CAPAB_CONCURRENT_OPER | P2P_DEV_CAPAB_INFRA_MANAGED;
        bool both = (engine->dev_capab & concurrent_managed) == concurrent_managed;
        uint8_t group_capab = 0;
        // The group bits describe groups this device runs itself; cross connection additionally
        // needs both the concurrent and the managed bit.
        if (engine->num_groups) {
            group_capab = P2P_GROUP_CAPAB_GROUP_OWNER;
            if (both && engine->cross_connect) group_capab |= P2P_GROUP_CAPAB_CROSS_CONN;
        }
        p2pcore_add_capability(buffer.get(), engine->dev_capab, group_capab);
        if (both) p2pcore_add_p2p_interface(buffer.get(), engine);
        p2pcore_ie_end(buffer.get(), length_pos);
    }
    if (buffer->used > size) return -1;
    memcpy(out, buffer->data, buffer->used);
    return int(buffer->used);
}

// The order is WPS, vendor elements, P2P, then the services. The caller owns the returned buffer
// and frees it with bytebuf_free; on failure ByteBufferPtr has already released it.
ByteBuffer* p2pcore_probe_resp_ies(P2pEngine* engine, const uint8_t* query_hashes,
                                   uint8_t query_count) {
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_PROBE_RESP_P2P);
    size_t size = (query_hashes ? 1619 : 1000) + (vendor ? vendor->used : 0);
    ByteBufferPtr buffer(bytebuf_new(size));
    if (!buffer) return nullptr;
    // Stays -1, which keeps the Device Password ID out, unless a GO negotiation peer is set; its
    // WPS method then decides the id.
    int pw_id = -1;
    if (engine->go_neg_peer) pw_id = p2pcore_wps_method_pw_id(int(engine->go_neg_peer->wps_method));
    if (p2pcore_build_wps_ie(engine, buffer.get(), pw_id, 1) < 0) {
        p2pcore_debug(engine, "Failed to build WPS IE for Probe Response");
        return nullptr;
    }
    if (vendor) bytebuf_put(buffer.get(), vendor->data, vendor->used);
    size_t length_pos = p2pcore_ie_start(buffer.get());
    p2pcore_add_capability(buffer.get(),
                           engine->dev_capab & uint8_t(~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY), 0);
    if (engine->ext_listen_interval)
        p2pcore_add_ext_listen(buffer.get(), uint16_t(engine->ext_listen_period),
                               uint16_t(engine->ext_listen_interval));
    p2pcore_add_device_info(buffer.get(), engine, nullptr);
    if (p2pcore_ie_end(buffer.get(), length_pos) < 0) return nullptr;
    // Follows the closed P2P element because the services bring elements of their own. With no
    // match the response simply goes out without them.
    if (query_hashes)
        p2pcore_add_service_instances(buffer.get(), engine, query_count, query_hashes,
                                      engine->p2ps_adv_list);
    return buffer.release();
}
