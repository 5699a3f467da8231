// The key machine's status and MIB texts for the control interface.
#include "wifi/security/keysm/wpa_keysm_internal.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/pmksa/pmksa_cache.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Renders the state of a WPA key machine as name=value lines and answers whether management frame
// protection is on. Each text function wraps the caller's buffer in a TextOut, adds one piece it
// cannot do without and then a further one, and returns the length reached. If the first piece
// does not fit, the result is 0; if the later one does not fit, it is dropped and the text before
// it stands. The level worked out from the AP's RSN element serves both the status text and the
// yes-or-no query.
constexpr uint32_t RSN_CAPABILITY_MFPR = 0x40;
constexpr uint32_t RSN_CAPABILITY_MFPC = 0x80;

// Appends whole pieces to a caller's buffer; a piece that does not fit is left out.
class TextOut {
public:
    TextOut(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {}

    // The format attribute counts the hidden this as argument 1, so the format is 2 and the
    // variable arguments start at 3. After each success m_length is still below m_size, which
    // keeps the subtraction from wrapping; a size of 0 is refused at once.
    bool add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (m_length >= m_size) return false;
        va_list arguments;
        va_start(arguments, format);
        int written = vsnprintf(m_buffer + m_length, m_size - m_length, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length it wanted, without the terminator, so a result equal to the
        // room left is already a cut. With 10 bytes left, 9 characters fit and 10 do not. The
        // terminator put back at m_length removes the partial piece.
        if (written < 0 || size_t(written) >= m_size - m_length) {
            m_buffer[m_length] = '\0';
            return false;
        }
        m_length += size_t(written);
        return true;
    }
    int length() const { return int(m_length); }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

// The RSN capabilities of the AP's element when management frame protection is configured:
// 2 when the AP requires it, 1 when it is capable, 0 otherwise.
int pmf_level(WpaKeyMachine* sm) {
    if (!sm->mfp || !sm->ap_rsn_ie) return 0;
    WpaIeInfo info;
    // An element that cannot be parsed counts as an AP without protection.
    if (wpaie_parse_rsn(sm->ap_rsn_ie, sm->ap_rsn_ie_length, &info) < 0) return 0;
    // Required is tested before capable because both bits can be set: 0xC0 gives 2, 0x80 alone
    // gives 1.
    if (info.capabilities & RSN_CAPABILITY_MFPR) return 2;
    return (info.capabilities & RSN_CAPABILITY_MFPC) ? 1 : 0;
}

uint32_t akm_suite(WpaKeyMachine* sm) {
    // Compares the whole set, so RSN together with another protocol does not count as RSN here.
    const bool rsn = sm->proto == WpaProtoSet(WpaProto::Rsn);
    // The whole word is matched, so a value equal to none of the cases ends in the default, which
    // SUITE_FMT prints as 00-00-00-0.
    switch (WpaKeyMgmt(sm->key_mgmt.word())) {
    case WpaKeyMgmt::Ieee8021x:
        return rsn || sm->proto == WpaProtoSet(WpaProto::Osen) ? wpa_selector(0x00, 0x0F, 0xAC, 1)
                                                               : wpa_selector(0x00, 0x50, 0xF2, 1);
    case WpaKeyMgmt::Psk:
        return rsn ? wpa_selector(0x00, 0x0F, 0xAC, 2) : wpa_selector(0x00, 0x50, 0xF2, 2);
    case WpaKeyMgmt::WpaNone:
        return wpa_selector(0x00, 0x50, 0xF2, 0);
    case WpaKeyMgmt::Cckm:
        return wpa_selector(0x00, 0x40, 0x96, 0);
    case WpaKeyMgmt::Ieee8021xSuiteB:
        return wpa_selector(0x00, 0x0F, 0xAC, 11);
    case WpaKeyMgmt::Ieee8021xSuiteB192:
        return wpa_selector(0x00, 0x0F, 0xAC, 12);
    default:
        return 0;
    }
}

#define SUITE_FMT "%02x-%02x-%02x-%d"
// Splits a selector from its top byte down, so 0x000fac02 prints as 00-0f-ac-2. The argument is
// evaluated four times, so pass a plain variable.
#define SUITE_ARGS(s)                                                                              \
    unsigned((s) >> 24), unsigned(((s) >> 16) & 0xff), unsigned(((s) >> 8) & 0xff), int((s)&0xff)

} // namespace

int wpa_keysm_status_text(WpaKeyMachine* sm, char* buffer, size_t size, int) {
    if (!sm) return 0;
    TextOut out(buffer, size);
    if (!out.add("pairwise_cipher=%s\ngroup_cipher=%s\nkey_mgmt=%s\n",
                 rsn_cipher_name(sm->pairwise_cipher), rsn_cipher_name(sm->group_cipher),
                 rsn_akm_name(sm->key_mgmt, sm->proto)))
        return 0;
    // Level 0 writes no pmf line at all, so a reader has to take a missing line as unprotected.
    if (int pmf = pmf_level(sm)) out.add("pmf=%d\n", pmf);
    return out.length();
}

int wpa_keysm_mgmt_protection_on(WpaKeyMachine* sm) {
    return sm && pmf_level(sm) ? 1 : 0;
}

int wpa_keysm_mib_text(WpaKeyMachine* sm, char* buffer, size_t size) {
    if (!sm) return 0;
    const bool rsna =
        sm->key_mgmt.any(WPA_AKM_WPA_FAMILY) && sm->proto == WpaProtoSet(WpaProto::Rsn);
    TextOut out(buffer, size);
    if (!out.add("dot11RSNAOptionImplemented=TRUE\n"
                 "dot11RSNAEnabled=%s\n"
                 "dot11RSNAPreauthenticationEnabled=%s\n"
                 "dot11RSNAConfigVersion=1\n"
                 "dot11RSNAConfigPairwiseKeysSupported=5\n"
                 "dot11RSNAConfigGroupCipherSize=%d\n"
                 "dot11RSNAConfigPMKLifetime=%u\n"
                 "dot11RSNAConfigPMKReauthThreshold=%u\n"
                 "dot11RSNAConfigSATimeout=%u\n"
                 "dot11RSNAConfigNumberOfPTKSAReplayCounters=1\n",
                 rsna ? "TRUE" : "FALSE", rsna ? "TRUE" : "FALSE",
                 int(rsn_cipher_key_length(sm->group_cipher) * 8), sm->dot11RSNAConfigPMKLifetime,
                 sm->dot11RSNAConfigPMKReauthThreshold, sm->dot11RSNAConfigSATimeout))
        return 0;
    // Two hex digits for each byte and the terminator. It is initialised because the text below
    // prints it even when there is no current entry.
    char pmkid[2 * PMKID_LENGTH + 1] = "";
    if (sm->cur_pmksa) hex_to_text(pmkid, sizeof(pmkid), sm->cur_pmksa->pmkid, PMKID_LENGTH);
    const uint32_t akm = akm_suite(sm);
    const uint32_t pairwise = rsn_cipher_to_selector(sm->proto, sm->pairwise_cipher);
    const uint32_t group = rsn_cipher_to_selector(sm->proto, sm->group_cipher);
    // The Requested lines repeat the three selectors of the Selected lines. If this piece does not
    // fit, the length of the first piece is still returned.
    out.add("dot11RSNAAuthenticationSuiteSelected=" SUITE_FMT "\n"
            "dot11RSNAPairwiseCipherSelected=" SUITE_FMT "\n"
            "dot11RSNAGroupCipherSelected=" SUITE_FMT "\n"
            "dot11RSNAPMKIDUsed=%s\n"
            "dot11RSNAAuthenticationSuiteRequested=" SUITE_FMT "\n"
            "dot11RSNAPairwiseCipherRequested=" SUITE_FMT "\n"
            "dot11RSNAGroupCipherRequested=" SUITE_FMT "\n"
            "dot11RSNAConfigNumberOfGTKSAReplayCounters=0\n"
            "dot11RSNA4WayHandshakeFailures=%u\n",
            SUITE_ARGS(akm), SUITE_ARGS(pairwise), SUITE_ARGS(group), pmkid, SUITE_ARGS(akm),
            SUITE_ARGS(pairwise), SUITE_ARGS(group), sm->dot11RSNA4WayHandshakeFailures);
    return out.length();
}
