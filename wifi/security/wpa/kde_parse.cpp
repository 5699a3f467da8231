// The key data parser of wpa_ie.h.
#include "wifi/security/wpa/wpa_ie.h"

#include "wifi/security/wpa/wpa_common.h"

namespace {

// Splits EAPOL-Key key data into its elements and records where each known one lies. kde_parse
// clears the result, walks the id/length/bytes records in order, checks that a record fits, and
// hands it to take_vendor for id 221 or to take_element otherwise. Those two copy no bytes except
// the QoS and AID values: they store pointers into the caller's buffer, so the result is usable
// only while that buffer lives. A repeated element replaces the earlier one, and one too short for
// its minimum length is passed over, leaving the earlier value in place.
enum ElementId : uint8_t {
    EID_SUPP_RATES = 1,
    EID_SUPP_CHANNELS = 36,
    EID_HT_CAP = 45,
    EID_QOS = 46,
    EID_EXT_SUPP_RATES = 50,
    EID_MOBILITY_DOMAIN = 54,
    EID_FAST_BSS_TRANSITION = 55,
    EID_TIMEOUT_INTERVAL = 56,
    EID_SUPP_OPER_CLASSES = 59,
    EID_LINK_ID = 101,
    EID_EXT_CAPAB = 127,
    EID_AID = 197,
    EID_VHT_CAP = 191,
};

// All 32 bits are compared because type numbers repeat across OUIs: type 4 is the PMKID under
// 00-0F-AC (0x000FAC04) but the address request under 50-6F-9A.
constexpr uint32_t KDE_GTK = wpa_selector(0x00, 0x0F, 0xAC, 1);
constexpr uint32_t KDE_MAC_ADDR = wpa_selector(0x00, 0x0F, 0xAC, 3);
constexpr uint32_t KDE_PMKID = wpa_selector(0x00, 0x0F, 0xAC, 4);
constexpr uint32_t KDE_IP_ADDR_REQ = wpa_selector(0x50, 0x6F, 0x9A, 4);
constexpr uint32_t KDE_IP_ADDR_ALLOC = wpa_selector(0x50, 0x6F, 0x9A, 5);
constexpr uint32_t WMM_OUI_TYPE = wpa_selector(0x00, 0x50, 0xF2, 2);

// A standard element (the id, its length byte and the bytes after them).
void take_element(const uint8_t* element, KeyDataElements* out) {
    const uint8_t id = element[0], length = element[1];
    const uint8_t* payload = element + 2;
    // Up to 257, so it does not fit the length byte's type.
    const size_t whole = size_t(length) + 2;
    switch (id) {
    case EID_SUPP_RATES:
        out->supp_rates = element;
        out->supp_rates_length = whole;
        break;
    case EID_EXT_SUPP_RATES:
        out->ext_supp_rates = element;
        out->ext_supp_rates_length = whole;
        break;
    case EID_EXT_CAPAB:
        out->ext_capab = element;
        out->ext_capab_length = whole;
        break;
    case WLAN_EID_RSN:
        out->rsn_ie = element;
        out->rsn_ie_length = whole;
        break;
    case EID_SUPP_CHANNELS:
        out->supp_channels = payload;
        out->supp_channels_length = length;
        break;
    case EID_HT_CAP:
        if (length >= 26) out->ht_capabilities = payload;
        break;
    case EID_VHT_CAP:
        if (length >= 12) out->vht_capabilities = payload;
        break;
    case EID_QOS:
        if (length >= 1) out->qosinfo = payload[0];
        break;
    case EID_AID:
        // Little-endian, with the top two bits masked off: bytes 01 C0 read as 0xC001 and give AID
        // 1.
        if (length >= 2) out->aid = uint16_t((payload[0] | payload[1] << 8) & 0x3FFF);
        break;
    case EID_MOBILITY_DOMAIN:
        if (length >= 3) {
            out->mdie = element;
            out->mdie_length = whole;
        }
        break;
    case EID_FAST_BSS_TRANSITION:
        // 82 bytes are the fixed part: MIC control 2, MIC 16 and two nonces of 32.
        if (length >= 82) {
            out->ftie = element;
            out->ftie_length = whole;
        }
        break;
    case EID_TIMEOUT_INTERVAL:
        // The first payload byte is the interval type and four value bytes follow, hence the
        // minimum of 5.
        if (length >= 5 && payload[0] == 1) out->reassoc_deadline = element;
        if (length >= 5 && payload[0] == 2) out->key_lifetime = element;
        break;
    case EID_SUPP_OPER_CLASSES:
        if (length >= 2 && length <= 253) {
            out->supp_oper_classes = payload;
            out->supp_oper_classes_length = length;
        }
        break;
    case EID_LINK_ID:
        if (length >= 18) {
            out->lnkid = element;
            out->lnkid_length = whole;
        }
        break;
    default:
        break;
    }
}

enum class Walk { Continue, Stop };

// A vendor element or key data encapsulation; `left` counts the key data bytes from the
// element on.
Walk take_vendor(const uint8_t* element, size_t left, KeyDataElements* out) {
    const uint8_t length = element[1];
    const uint8_t* payload = element + 2;
    const size_t whole = size_t(length) + 2;
    if (length >= 6 && wpa_selector_get(payload) == WPA_OUI_TYPE && payload[4] == 1 &&
        payload[5] == 0) {
        out->wpa_ie = element;
        out->wpa_ie_length = whole;
    } else if (left >= 6 && length >= 4 + PMKID_LENGTH && wpa_selector_get(payload) == KDE_PMKID) {
        out->pmkid = payload + 4;
    }
    if (length > 6 && wpa_selector_get(payload) == KDE_GTK) {
        // Skips the 4 selector bytes: a length byte of 22 gives gtk_length 18, which is the key ID
        // byte, a reserved byte and a 16-byte key.
        out->gtk = payload + 4;
        out->gtk_length = length - 4;
    }
    if (length > 6 && wpa_selector_get(payload) == KDE_MAC_ADDR) {
        out->mac_addr = payload + 4;
        out->mac_addr_length = length - 4;
    }
    if (length >= 5 && wpa_selector_get(payload) == KDE_IP_ADDR_REQ) out->ip_addr_req = payload + 4;
    if (length >= 16 && wpa_selector_get(payload) == KDE_IP_ADDR_ALLOC)
        out->ip_addr_alloc = payload + 4;
    // Too short for a selector. The tests above check the length before they read the payload, so
    // nothing was read from it; the walk ends here and kde_parse still returns 0.
    if (length < 4) return Walk::Stop;
    if (length > 4 && wpa_selector_get(payload) == WMM_OUI_TYPE && payload[4] <= 1) {
        out->wmm = payload;
        out->wmm_length = length;
    }
    return Walk::Continue;
}

} // namespace

int kde_parse(const uint8_t* data, size_t length, KeyDataElements* out) {
    *out = KeyDataElements{};
    size_t offset = 0;
    // offset never passes length, so the subtraction cannot wrap. A single leftover byte is
    // ignored.
    while (length - offset >= 2) {
        const uint8_t* element = data + offset;
        const size_t left = length - offset;
        if (element[0] == WLAN_EID_VENDOR_SPECIFIC && element[1] == 0) break; // padding
        // With 10 bytes left, a length byte of 8 just fits and 9 fails. Elements found before the
        // failure stay in out.
        if (size_t(element[1]) + 2 > left) return -1;
        if (element[0] == WLAN_EID_VENDOR_SPECIFIC) {
            if (take_vendor(element, left, out) == Walk::Stop) break;
        } else {
            take_element(element, out);
        }
        offset += size_t(element[1]) + 2;
    }
    return 0;
}
