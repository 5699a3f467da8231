/*
 * Reads untrusted 802.11 bytes and hands out pointers into the caller's buffer, so that buffer
 * must outlive the results; only the vendor gather copies, into a new buffer. The full parser
 * fills one record in a single pass and reports malformed or unknown content. The lookups and the
 * gather share a more lenient walk, which just stops at the first element that does not fit. The
 * remaining functions locate the BSSID in a frame header, store WMM settings and classify the
 * rates the parser recorded.
 */
#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds the value byte by byte, so alignment and host byte order do not matter. The caller must
// have checked that four bytes are there.
uint32_t read_be32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

constexpr uint32_t OUI_MICROSOFT = 0x0050F2;
constexpr uint32_t OUI_BROADCOM = 0x00904C;
constexpr uint32_t OUI_QCA = 0x001374;
constexpr uint32_t OUI_WFA = 0x506F9A;

constexpr uint8_t WMM_SUBTYPE_INFORMATION = 0;
constexpr uint8_t WMM_SUBTYPE_PARAMETER = 1;
constexpr uint8_t WMM_SUBTYPE_TSPEC = 2;

// Unknown makes the parser count the element; it does not stop the parse.
enum class Handled { Known, Unknown };

// Sorts one vendor element by OUI, type and subtype.
Handled parse_vendor(const uint8_t* body, uint8_t length, ParsedElements* elements) {
    // Three OUI bytes and the type byte must be present before they are read.
    if (length < 4) return Handled::Unknown;
    // The shift drops the type byte: 00 50 F2 04 reads as 0x0050F204 and leaves OUI 0x0050F2, with
    // type 4 taken from body[3].
    uint32_t oui = read_be32(body) >> 8;
    uint8_t type = body[3];
    switch (oui) {
    case OUI_MICROSOFT:
        switch (type) {
        case 1:
            elements->wpa_ie = body;
            elements->wpa_ie_len = length;
            return Handled::Known;
        case 2:
            // This type is split further by a subtype in the fifth byte, so four bytes are not
            // enough here.
            if (length < 5) return Handled::Unknown;
            if (body[4] == WMM_SUBTYPE_INFORMATION || body[4] == WMM_SUBTYPE_PARAMETER) {
                elements->wmm = body;
                elements->wmm_len = length;
                return Handled::Known;
            }
            if (body[4] == WMM_SUBTYPE_TSPEC) {
                elements->wmm_tspec = body;
                elements->wmm_tspec_len = length;
                return Handled::Known;
            }
            return Handled::Unknown;
        case 4:
            elements->wps_ie = body;
            elements->wps_ie_len = length;
            return Handled::Known;
        default:
            return Handled::Unknown;
        }
    case OUI_BROADCOM:
        if (type == 0x33) {
            elements->vendor_ht_cap = body;
            elements->vendor_ht_cap_len = length;
            return Handled::Known;
        }
        // The length test precedes the read of body[4], as the check at the top only guarantees
        // four bytes.
        if (type == 4 && length > 4 && (body[4] == 8 || body[4] == 0)) {
            elements->vendor_vht = body;
            elements->vendor_vht_len = length;
            return Handled::Known;
        }
        return Handled::Unknown;
    case OUI_QCA:
        if (type != 0) return Handled::Unknown;
        elements->pref_freq_list = body;
        elements->pref_freq_list_len = length;
        return Handled::Known;
    case OUI_WFA:
        switch (type) {
        case 9:
            elements->p2p = body;
            elements->p2p_len = length;
            return Handled::Known;
        case 10:
            elements->wfd = body;
            elements->wfd_len = length;
            return Handled::Known;
        case 16:
            elements->hs20 = body;
            elements->hs20_len = length;
            return Handled::Known;
        case 18:
            elements->osen = body;
            elements->osen_len = length;
            return Handled::Known;
        case 22:
            elements->mbo = body;
            elements->mbo_len = length;
            return Handled::Known;
        default:
            return Handled::Unknown;
        }
    default:
        return Handled::Unknown;
    }
}

// Stores a body and its length.
void keep(const uint8_t*& pointer, uint8_t& stored_length, const uint8_t* body, uint8_t length) {
    pointer = body;
    stored_length = length;
}

// Stores a body without a length field when the size check holds; skips it silently
// otherwise.
void keep_checked(const uint8_t*& pointer, const uint8_t* body, bool size_ok) {
    if (size_ok) pointer = body;
}

// Walks the list: calls visit(id, body, length) for every element that fits.
template <typename Visit> void walk(const uint8_t* list, size_t length, Visit visit) {
    if (!list) return;
    const uint8_t* position = list;
    size_t left = length;
    // An element needs at least its id and length bytes. A single byte left over ends the walk
    // quietly, whereas ieee80211_elements_parse reports it as a failure.
    while (left >= 2) {
        uint8_t id = position[0];
        uint8_t body_length = position[1];
        // An element running past the end stops the walk, but what was visited before it still
        // counts.
        if (size_t(body_length) + 2 > left) return;
        // The visitor returns true to go on and false to stop.
        if (!visit(position, id, position + 2, body_length)) return;
        position += 2 + body_length;
        left -= 2 + size_t(body_length);
    }
}

} // namespace

int ieee80211_elements_parse(const uint8_t* list, size_t length, ParsedElements* elements) {
    // Zeroing makes every absent element a null pointer with length 0, and starts mb_ies_count at
    // 0.
    memset(elements, 0, sizeof *elements);
    int unknown = 0;
    const uint8_t* position = list;
    size_t left = length;
    while (left >= 2) {
        uint8_t id = position[0];
        uint8_t body_length = position[1];
        const uint8_t* body = position + 2;
        left -= 2;
        // The two header bytes are already taken off, so this compares the body alone: a length
        // byte of 5 with 4 bytes left fails. Elements stored before the failure stay in the
        // record.
        if (body_length > left) return PARSE_FAILED;
        ParsedElements& e = *elements;
        switch (id) {
        case EID_SSID:
            // An SSID over 32 bytes is skipped without counting as unknown, and an earlier valid
            // one stays in place. Readers can rely on ssid_len being at most 32.
            if (body_length <= 32) keep(e.ssid, e.ssid_len, body, body_length);
            break;
        case EID_SUPP_RATES:
            keep(e.supp_rates, e.supp_rates_len, body, body_length);
            break;
        case EID_DS_PARAMS:
            // The record has no length for this element, so the size check is the reader's only
            // guarantee of how many bytes may be read. The same holds for the other keep_checked
            // cases.
            keep_checked(e.ds_params, body, body_length >= 1);
            break;
        // These ids are recognised but have no field; listing them keeps them out of the unknown
        // count.
        case EID_CF_PARAMS:
        case EID_TIM:
        case EID_PWR_CAPABILITY:
            break;
        case EID_CHALLENGE:
            keep(e.challenge, e.challenge_len, body, body_length);
            break;
        case EID_ERP_INFO:
            keep_checked(e.erp_info, body, body_length >= 1);
            break;
        case EID_EXT_SUPP_RATES:
            keep(e.ext_supp_rates, e.ext_supp_rates_len, body, body_length);
            break;
        case EID_VENDOR_SPECIFIC:
            if (parse_vendor(body, body_length, elements) == Handled::Unknown) ++unknown;
            break;
        case EID_RSN:
            keep(e.rsn_ie, e.rsn_ie_len, body, body_length);
            break;
        case EID_PEER_MGMT:
            keep(e.peer_mgmt, e.peer_mgmt_len, body, body_length);
            break;
        case EID_MOBILITY_DOMAIN:
            if (body_length >= 3) keep(e.mdie, e.mdie_len, body, body_length);
            break;
        case EID_FAST_BSS_TRANSITION:
            // Shorter bodies are dropped, so a non-null ftie has at least 82 readable bytes.
            if (body_length >= 82) keep(e.ftie, e.ftie_len, body, body_length);
            break;
        case EID_TIMEOUT_INTERVAL:
            // An exact match, unlike the minimum sizes elsewhere: a longer body is skipped too.
            keep_checked(e.timeout_int, body, body_length == 5);
            break;
        case EID_HT_CAP:
            keep_checked(e.ht_capabilities, body, body_length >= 26);
            break;
        case EID_HT_OPERATION:
            keep_checked(e.ht_operation, body, body_length >= 22);
            break;
        case EID_MESH_CONFIG:
            keep(e.mesh_config, e.mesh_config_len, body, body_length);
            break;
        case EID_MESH_ID:
            keep(e.mesh_id, e.mesh_id_len, body, body_length);
            break;
        case EID_VHT_CAP:
            keep_checked(e.vht_capabilities, body, body_length >= 12);
            break;
        case EID_VHT_OPERATION:
            keep_checked(e.vht_operation, body, body_length >= 5);
            break;
        case EID_VHT_OPERATING_MODE_NOTIFICATION:
            keep_checked(e.vht_opmode_notif, body, body_length == 1);
            break;
        case EID_LINK_ID:
            keep_checked(e.link_id, body, body_length >= 18);
            break;
        case EID_INTERWORKING:
            keep(e.interworking, e.interworking_len, body, body_length);
            break;
        case EID_QOS_MAP_SET:
            if (body_length >= 16) keep(e.qos_map_set, e.qos_map_set_len, body, body_length);
            break;
        case EID_EXT_CAPAB:
            keep(e.ext_capab, e.ext_capab_len, body, body_length);
            break;
        case EID_BSS_MAX_IDLE_PERIOD:
            keep_checked(e.bss_max_idle_period, body, body_length >= 3);
            break;
        case EID_SSID_LIST:
            keep(e.ssid_list, e.ssid_list_len, body, body_length);
            break;
        case EID_AMPE:
            keep(e.ampe, e.ampe_len, body, body_length);
            break;
        case EID_MIC:
            // Parsing ends here with success even when bytes remain, so the leftover check after
            // the loop does not apply.
            keep(e.mic, e.mic_len, body, body_length);
            // What follows the MIC element is protected data, not elements.
            return unknown ? PARSE_UNKNOWN : PARSE_OK;
        case EID_MULTI_BAND:
            // Unlike the other fields, repeated elements are collected in order. Those beyond
            // MAX_MULTI_BAND_IES are dropped without counting as unknown.
            if (e.mb_ies_count < MAX_MULTI_BAND_IES) {
                e.mb_ies[e.mb_ies_count].ie = body;
                e.mb_ies[e.mb_ies_count].ie_len = body_length;
                e.mb_ies_count++;
            }
            break;
        case EID_SUPPORTED_CHANNELS:
            keep(e.supp_channels, e.supp_channels_len, body, body_length);
            break;
        case EID_SUPPORTED_OPERATING_CLASSES:
            keep(e.supp_op_classes, e.supp_op_classes_len, body, body_length);
            break;
        case EID_RRM_ENABLED_CAPABILITIES:
            keep(e.rrm_enabled, e.rrm_enabled_len, body, body_length);
            break;
        default:
            ++unknown;
            break;
        }
        // left and position move together, so left always equals the bytes from position to the
        // end of the list.
        left -= body_length;
        position = body + body_length;
    }
    // The loop ends with 0 or 1 bytes left; one byte is an id without its length. This failure
    // takes precedence over unknown elements.
    if (left) return PARSE_FAILED;
    return unknown ? PARSE_UNKNOWN : PARSE_OK;
}

const uint8_t* ieee80211_find_element(const uint8_t* list, size_t length, uint8_t id) {
    const uint8_t* found = nullptr;
    walk(list, length, [&](const uint8_t* element, uint8_t element_id, const uint8_t*, uint8_t) {
        if (element_id != id) return true;
        found = element;
        return false;
    });
    return found;
}

const uint8_t* ieee80211_find_vendor_element(const uint8_t* list, size_t length,
                                             uint32_t oui_type) {
    const uint8_t* found = nullptr;
    walk(list, length, [&](const uint8_t* element, uint8_t id, const uint8_t* body, uint8_t size) {
        // The size test must stand before read_be32, which reads four bytes unconditionally.
        if (id != EID_VENDOR_SPECIFIC || size < 4 || read_be32(body) != oui_type) return true;
        found = element;
        return false;
    });
    return found;
}

ByteBuffer* ieee80211_vendor_ie_gather(const uint8_t* list, size_t length, uint32_t oui_type) {
    ByteBuffer* gathered = nullptr;
    bool failed = false;
    walk(list, length, [&](const uint8_t*, uint8_t id, const uint8_t* body, uint8_t size) {
        if (id != EID_VENDOR_SPECIFIC || size < 4 || read_be32(body) != oui_type) return true;
        // Allocated at the first match, so a list without one yields nullptr. The list length is
        // always enough capacity, since each match adds six bytes fewer than it occupies in the
        // list.
        if (!gathered) gathered = bytebuf_new(length);
        if (!gathered) {
            failed = true;
            return false;
        }
        // Skips the OUI and type, joining data split over several elements: bodies of 10 and 7
        // bytes add 6 and 3, giving 9. A body of exactly 4 adds nothing but still yields a buffer.
        bytebuf_put(gathered, body + 4, size - 4u);
        return true;
    });
    if (failed) return nullptr;
    return gathered;
}

const uint8_t* ieee80211_frame_bssid(const uint8_t* header, size_t length) {
    constexpr size_t SHORT_HEADER = 16;
    constexpr size_t FULL_HEADER = 24;
    constexpr uint16_t TYPE_MANAGEMENT = 0;
    constexpr uint16_t TYPE_CONTROL = 1;
    constexpr uint16_t TYPE_DATA = 2;
    constexpr uint16_t SUBTYPE_PS_POLL = 10;
    constexpr uint16_t TO_DS = 0x0100;
    constexpr uint16_t FROM_DS = 0x0200;
    // Sixteen bytes cover the frame control, the duration and two addresses, which is all a
    // PS-Poll frame needs. Longer types check again below.
    if (!header || length < SHORT_HEADER) return nullptr;
    // Frame control is little-endian. Bytes A4 00 give 0x00A4: type (0xA4 >> 2) & 3 = 1 and
    // subtype 0xA4 >> 4 = 10, a PS-Poll frame.
    uint16_t control = uint16_t(header[0] | header[1] << 8);
    uint16_t type = (control >> 2) & 0x3;
    uint16_t subtype = (control >> 4) & 0xf;
    switch (type) {
    case TYPE_MANAGEMENT:
        // The third address occupies bytes 16 to 21, beyond the short header, hence the stricter
        // length.
        return length >= FULL_HEADER ? header + 16 : nullptr;
    case TYPE_CONTROL:
        return subtype == SUBTYPE_PS_POLL ? header + 4 : nullptr;
    case TYPE_DATA: {
        if (length < FULL_HEADER) return nullptr;
        // To the DS, also a four-address frame with both bits: the first address.
        if (control & TO_DS) return header + 4;
        // Reached only with the to-DS bit clear, so the order of these two tests is what sends
        // four-address frames to the first address.
        if (control & FROM_DS) return header + 10;
        return nullptr;
    }
    default:
        return nullptr;
    }
}

int wmm_ac_param_parse(WmmAcParam ac[4], const char* name, const char* value) {
    static constexpr const char* CATEGORIES[] = {"be_", "bk_", "vi_", "vo_"};
    // Guarantees that name + 7 is at worst the terminator, where no category matches.
    if (strlen(name) < 7) return -1;
    const char* position = name + 7;
    int index = -1;
    // The position in CATEGORIES is also the index into ac, so the two orders must stay the same.
    for (int i = 0; i < 4; ++i)
        if (strncmp(position, CATEGORIES[i], 3) == 0) index = i;
    if (index < 0) return -1;
    position += 3;
    long number = strtol(value, nullptr, 10);
    struct Field {
        const char* name;
        // A pointer to member lets one loop check and store any of the five settings.
        int WmmAcParam::*member;
        long minimum;
        long maximum;
    };
    static constexpr Field FIELDS[] = {
        {"aifs", &WmmAcParam::aifs, 1, 255},  {"cwmin", &WmmAcParam::cwmin, 0, 15},
        {"cwmax", &WmmAcParam::cwmax, 0, 15}, {"txop_limit", &WmmAcParam::txop_limit, 0, 65535},
        {"acm", &WmmAcParam::acm, 0, 1},
    };
    for (const Field& field : FIELDS) {
        // The rest of the name must match in full. For "wmm_ac_vi_cwmin" with "3", "vi_" gives
        // index 2 and "cwmin" remains, so ac[2].cwmin becomes 3.
        if (strcmp(position, field.name) != 0) continue;
        // The range is tested while the number is still a long, so the narrowing to int below
        // cannot change it. An aifs of 0 is refused, while the other fields accept 0.
        if (number < field.minimum || number > field.maximum) return -1;
        ac[index].*field.member = int(number);
        return 0;
    }
    return -1;
}

// Works on a record already filled by ieee80211_elements_parse, whose list must still be alive, as
// the rates are read through its pointers.
int ieee80211_is_11b_only(const ParsedElements* elements) {
    bool any_11b = false;
    bool other = false;
    auto check = [&](const uint8_t* rates, uint8_t count) {
        // A null pointer means the element was absent, and the loop then does nothing.
        for (uint8_t i = 0; rates && i < count; ++i) {
            // The top bit marks a basic rate; the rate is the other seven bits.
            uint8_t rate = rates[i] & 0x7f;
            // Rates count in units of 500 kb/s, so 2, 4, 11 and 22 are 1, 2, 5.5 and 11 Mb/s. A
            // byte of 0x82 masks to 2 and qualifies, while 0x0C is 12, or 6 Mb/s, and rules the
            // station out.
            if (rate == 2 || rate == 4 || rate == 11 || rate == 22)
                any_11b = true;
            else
                other = true;
        }
    };
    check(elements->supp_rates, elements->supp_rates_len);
    check(elements->ext_supp_rates, elements->ext_supp_rates_len);
    // With no rates at all any_11b stays false and the answer is 0.
    return any_11b && !other ? 1 : 0;
}
