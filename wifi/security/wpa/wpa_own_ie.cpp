// The station's own WPA or RSN element of wpa_ie.h.
#include "wifi/security/wpa/wpa_ie.h"

#include "wifi/security/wpa/wpa_common.h"

#include <cstring>

namespace {

// Builds the element in two stages: all checks and selector lookups come first, and only then is
// the buffer written, so a failed call leaves it unchanged. The total length is fixed by the
// protocol and by whether there is a PMKID, which lets one size check cover every later write.
// Both forms share the middle part of version, group, pairwise and AKM suites; they differ in the
// header and in what follows the AKM.
constexpr size_t RSN_IE_LENGTH = 22;
constexpr size_t RSN_IE_PMKID_LENGTH = 40;
constexpr size_t WPA_IE_LENGTH = 24;

// The AKM selector in the RSN or the WPA form; 0 when the AKM has none.
uint32_t akm_selector(WpaKeyMgmtSet akm, bool rsn) {
    // The whole set is compared, so a set of several AKMs has to be narrowed to one before the
    // call.
    switch (WpaKeyMgmt(akm.word())) {
    case WpaKeyMgmt::Ieee8021x:
        return rsn ? wpa_selector(0x00, 0x0F, 0xAC, 1) : wpa_selector(0x00, 0x50, 0xF2, 1);
    case WpaKeyMgmt::Psk:
        return rsn ? wpa_selector(0x00, 0x0F, 0xAC, 2) : wpa_selector(0x00, 0x50, 0xF2, 2);
    case WpaKeyMgmt::Cckm:
        return wpa_selector(0x00, 0x40, 0x96, 0);
    case WpaKeyMgmt::WpaNone:
        return rsn ? 0 : wpa_selector(0x00, 0x50, 0xF2, 0);
    case WpaKeyMgmt::Ieee8021xSuiteB:
        return rsn ? wpa_selector(0x00, 0x0F, 0xAC, 11) : 0;
    case WpaKeyMgmt::Ieee8021xSuiteB192:
        return rsn ? wpa_selector(0x00, 0x0F, 0xAC, 12) : 0;
    default:
        return 0;
    }
}

void write_le16(uint8_t* bytes, uint16_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

} // namespace

int wpaie_make_own(const OwnIeParams& params, uint8_t* buffer, size_t length) {
    const bool rsn = params.proto == WpaProtoSet(WpaProto::Rsn);
    const size_t needed =
        rsn ? (params.pmkid ? RSN_IE_PMKID_LENGTH : RSN_IE_LENGTH) : WPA_IE_LENGTH;
    if (length < needed) return -1;

    uint32_t group = rsn_cipher_to_selector(params.proto, params.group_cipher);
    if (group == 0) return -1;
    // The selector lookup alone is not enough: it also knows group-only entries such as
    // GtkNotUsed, and it would pick one cipher out of a mixed set.
    if (!rsn_cipher_valid_pairwise(params.pairwise_cipher) &&
        params.pairwise_cipher != WpaCipherSet(WpaCipher::None))
        return -1;
    uint32_t pairwise = rsn_cipher_to_selector(params.proto, params.pairwise_cipher);
    uint32_t akm = akm_selector(params.key_mgmt, rsn);
    if (pairwise == 0 || akm == 0) return -1;

    uint8_t* position = buffer;
    if (rsn) {
        *position++ = WLAN_EID_RSN;
        *position++ = uint8_t(needed - 2);
    } else {
        *position++ = WLAN_EID_VENDOR_SPECIFIC;
        *position++ = uint8_t(needed - 2);
        wpa_selector_put(position, WPA_OUI_TYPE);
        position += 4;
    }
    write_le16(position, 1); // version
    position += 2;
    wpa_selector_put(position, group);
    write_le16(position + 4, 1);
    wpa_selector_put(position + 6, pairwise);
    write_le16(position + 10, 1);
    wpa_selector_put(position + 12, akm);
    // Group suite 4, count 2, pairwise suite 4, count 2, AKM suite 4.
    position += 16;
    if (rsn) {
        // No pre-authentication and no management frame protection bits.
        write_le16(position, 0);
        position += 2;
        if (params.pmkid) {
            write_le16(position, 1);
            memcpy(position + 2, params.pmkid, PMKID_LENGTH);
            position += 2 + PMKID_LENGTH;
        }
    }
    return int(position - buffer);
}
