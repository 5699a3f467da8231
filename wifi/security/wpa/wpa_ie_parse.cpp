// The RSN, OSEN and WPA element parsers of wpa_common.h.
#include "wifi/security/wpa/wpa_common.h"

#include <cstring>

namespace {

// Decodes RSN, OSEN and WPA elements into a WpaIeInfo. Each parser fills in defaults, checks the
// header, reads the group suite and hands the rest to one shared routine for the pairwise suites,
// AKM suites and capabilities. The selector lookups are passed in as functions, because the two
// kinds number their suites under different OUIs. An element may end after any complete section,
// and what it leaves out keeps its default. The negative code tells which section was malformed.
uint16_t get_le16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// A walk over the element's remaining bytes.
struct Reader {
    const uint8_t* position;
    size_t left;

    // The caller must have checked that two bytes remain: left is unsigned and would wrap below
    // zero.
    uint16_t le16() {
        uint16_t value = get_le16(position);
        position += 2;
        left -= 2;
        return value;
    }
    const uint8_t* take(size_t n) {
        const uint8_t* start = position;
        position += n;
        left -= n;
        return start;
    }
};

WpaKeyMgmtSet rsn_akm_of(const uint8_t* selector) {
    switch (wpa_selector_get(selector)) {
    case wpa_selector(0x00, 0x0F, 0xAC, 1):
        return WpaKeyMgmt::Ieee8021x;
    case wpa_selector(0x00, 0x0F, 0xAC, 2):
        return WpaKeyMgmt::Psk;
    case wpa_selector(0x00, 0x0F, 0xAC, 11):
        return WpaKeyMgmt::Ieee8021xSuiteB;
    case wpa_selector(0x00, 0x0F, 0xAC, 12):
        return WpaKeyMgmt::Ieee8021xSuiteB192;
    case wpa_selector(0x50, 0x6F, 0x9A, 1):
        return WpaKeyMgmt::Osen;
    default:
        return {};
    }
}

WpaKeyMgmtSet wpa_akm_of(const uint8_t* selector) {
    switch (wpa_selector_get(selector)) {
    case wpa_selector(0x00, 0x50, 0xF2, 1):
        return WpaKeyMgmt::Ieee8021x;
    case wpa_selector(0x00, 0x50, 0xF2, 2):
        return WpaKeyMgmt::Psk;
    case wpa_selector(0x00, 0x50, 0xF2, 0):
        return WpaKeyMgmt::WpaNone;
    default:
        return {};
    }
}

using CipherOf = WpaCipherSet (*)(const uint8_t*);
using AkmOf = WpaKeyMgmtSet (*)(const uint8_t*);

// The pairwise suites, the AKM suites and the capabilities after the group suite, common to
// both element kinds: 0, or the parsers' negative code.
int parse_suite_lists(Reader& reader, WpaIeInfo* out, CipherOf cipher_of, AkmOf akm_of) {
    if (reader.left == 0) return 0;
    if (reader.left == 1) return -5;
    size_t count = reader.le16();
    // Dividing the remaining bytes keeps the loop inside the element: with 10 bytes left a count
    // of 2 passes and a count of 3 gives -4.
    if (count == 0 || count > reader.left / 4) return -4;
    // The default is dropped only once a list is present. Unknown selectors add nothing, so a list
    // of unknown suites alone leaves the set empty.
    out->pairwise_cipher = {};
    for (size_t i = 0; i < count; ++i)
        out->pairwise_cipher |= cipher_of(reader.take(4));

    if (reader.left == 0) return 0;
    if (reader.left == 1) return -7;
    count = reader.le16();
    if (count == 0 || count > reader.left / 4) return -6;
    out->key_mgmt = {};
    for (size_t i = 0; i < count; ++i)
        out->key_mgmt |= akm_of(reader.take(4));

    // A single leftover byte is ignored here, while before either suite count it is an error.
    if (reader.left < 2) return 0;
    out->capabilities = reader.le16();
    return 0;
}

} // namespace

int wpaie_parse_rsn(const uint8_t* element, size_t length, WpaIeInfo* out) {
    *out = WpaIeInfo{};
    // These values stand when the element ends early: 30 02 01 00 holds only the version and
    // yields CCMP, CCMP and 802.1X with result 0.
    out->proto = WpaProto::Rsn;
    out->pairwise_cipher = WpaCipher::Ccmp;
    out->group_cipher = WpaCipher::Ccmp;
    out->key_mgmt = WpaKeyMgmt::Ieee8021x;
    if (length < 4) return -1;
    Reader reader{element, length};
    if (length > 5 && element[1] > 3 && length == size_t(element[1]) + 2 &&
        wpa_selector_get(element + 2) == OSEN_OUI_TYPE) {
        out->proto = WpaProto::Osen;
        // Id, length and selector only: the group suite follows at once, whereas the RSN branch
        // skips id, length and a two-byte version.
        reader.take(6);
    } else {
        if (element[0] != WLAN_EID_RSN || length != size_t(element[1]) + 2 ||
            get_le16(element + 2) != 1)
            return -2;
        reader.take(4);
    }

    if (reader.left == 0) return 0;
    if (reader.left < 4) return -3;
    out->group_cipher = rsn_selector_to_cipher(reader.take(4));
    if (!rsn_cipher_valid_group(out->group_cipher)) return -1;

    int result = parse_suite_lists(reader, out, rsn_selector_to_cipher, rsn_akm_of);
    if (result < 0 || reader.left < 2) return result;
    // The PMKID count is checked against the bytes that follow it.
    size_t count = reader.le16();
    // With 20 bytes left a count of 1 passes and a count of 2 gives -9. Bytes after the PMKIDs are
    // not looked at.
    if (count > reader.left / PMKID_LENGTH) return -9;
    out->num_pmkid = uint32_t(count);
    // Points into the caller's element, so it is valid only as long as that buffer is.
    out->pmkid = count ? reader.position : nullptr;
    return 0;
}

int wpaie_parse_wpa(const uint8_t* element, size_t length, WpaIeInfo* out) {
    *out = WpaIeInfo{};
    out->proto = WpaProto::Wpa;
    out->pairwise_cipher = WpaCipher::Tkip;
    out->group_cipher = WpaCipher::Tkip;
    out->key_mgmt = WpaKeyMgmt::Ieee8021x;
    if (length < 8) return -1;
    if (element[0] != WLAN_EID_VENDOR_SPECIFIC || length != size_t(element[1]) + 2 ||
        wpa_selector_get(element + 2) != WPA_OUI_TYPE || get_le16(element + 6) != 1)
        return -2;
    Reader reader{element + 8, length - 8};
    if (reader.left == 0) return 0;
    if (reader.left < 4) return -3;
    out->group_cipher = wpa_selector_to_cipher(reader.take(4));
    return parse_suite_lists(reader, out, wpa_selector_to_cipher, wpa_akm_of);
}

int wpaie_parse_any(const uint8_t* element, size_t length, WpaIeInfo* out) {
    if (length >= 1 && element[0] == WLAN_EID_RSN) return wpaie_parse_rsn(element, length, out);
    // The length test comes first because the selector occupies bytes 2 to 5.
    if (length > 5 && element[0] == WLAN_EID_VENDOR_SPECIFIC && element[1] > 3 &&
        wpa_selector_get(element + 2) == OSEN_OUI_TYPE)
        return wpaie_parse_rsn(element, length, out);
    return wpaie_parse_wpa(element, length, out);
}

// Two absent elements do not count as equal: a null pointer on either side gives -1.
int wpaie_equal(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length) {
    if (!a || !b || a_length != b_length) return -1;
    return memcmp(a, b, a_length) == 0 ? 0 : -1;
}
