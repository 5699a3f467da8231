/*
 * Translates the program's cipher, key algorithm and key management codes into the 32-bit suite
 * selectors of nl80211, and a set of authentication algorithms into a single CONNECT type. The
 * functions are pure lookups without shared state, so they can be called in any order. A code
 * without a selector yields 0, which callers must treat as nothing to send.
 */
#include "wifi/drivers/nl80211/nl80211_suites.h"

#include "wifi/drivers/driver_assoc_params.h"

#include <linux/nl80211.h>

namespace {

// The organisation parts of the selectors; nl80211_suite shifts them up by a byte, so IEEE with
// type 4 gives 0x000FAC04.
constexpr uint32_t IEEE = 0x000FAC;
constexpr uint32_t CISCO = 0x004096;
constexpr uint32_t WFA = 0x506F9A;
constexpr uint32_t WAPI = 0x001472;

} // namespace

uint32_t nl80211_cipher_suite(WpaCipher cipher) {
    switch (cipher) {
    case WpaCipher::Wep40: return nl80211_suite(IEEE, 1);
    case WpaCipher::Wep104: return nl80211_suite(IEEE, 5);
    case WpaCipher::Tkip: return nl80211_suite(IEEE, 2);
    case WpaCipher::Ccmp: return nl80211_suite(IEEE, 4);
    case WpaCipher::Gcmp: return nl80211_suite(IEEE, 8);
    case WpaCipher::Gcmp256: return nl80211_suite(IEEE, 9);
    case WpaCipher::Ccmp256: return nl80211_suite(IEEE, 10);
    case WpaCipher::GtkNotUsed: return nl80211_suite(IEEE, 7);
    default: return 0;
    }
}

uint32_t nl80211_wep_suite(size_t key_len) {
    // Lengths other than 5, even 0, are taken for WEP-104: 13 bytes give 0x000FAC05.
    return key_len == 5 ? nl80211_suite(IEEE, 1) : nl80211_suite(IEEE, 5);
}

uint32_t nl80211_key_alg_suite(KeyAlg alg, size_t key_len) {
    switch (alg) {
    case KeyAlg::Wep: return nl80211_wep_suite(key_len);
    case KeyAlg::Tkip: return nl80211_suite(IEEE, 2);
    case KeyAlg::Ccmp: return nl80211_suite(IEEE, 4);
    case KeyAlg::Bip: return nl80211_suite(IEEE, 6);
    case KeyAlg::Gcmp: return nl80211_suite(IEEE, 8);
    case KeyAlg::Sms4: return nl80211_suite(WAPI, 1);
    case KeyAlg::Krk: return nl80211_suite(CISCO, 255);
    case KeyAlg::Gcmp256: return nl80211_suite(IEEE, 9);
    case KeyAlg::Ccmp256: return nl80211_suite(IEEE, 10);
    case KeyAlg::BipGmac128: return nl80211_suite(IEEE, 11);
    case KeyAlg::BipGmac256: return nl80211_suite(IEEE, 12);
    case KeyAlg::BipCmac256: return nl80211_suite(IEEE, 13);
    default: return 0;
    }
}

uint32_t nl80211_akm_suite(WpaKeyMgmt key_mgmt) {
    switch (key_mgmt) {
    case WpaKeyMgmt::Ieee8021x: return nl80211_suite(IEEE, 1);
    case WpaKeyMgmt::Psk: return nl80211_suite(IEEE, 2);
    case WpaKeyMgmt::FtIeee8021x: return nl80211_suite(IEEE, 3);
    case WpaKeyMgmt::FtPsk: return nl80211_suite(IEEE, 4);
    case WpaKeyMgmt::Ieee8021xSha256: return nl80211_suite(IEEE, 5);
    case WpaKeyMgmt::PskSha256: return nl80211_suite(IEEE, 6);
    // Type 0 is a real suite here: the selector is 0x00409600, distinct from the 0 that means
    // none.
    case WpaKeyMgmt::Cckm: return nl80211_suite(CISCO, 0);
    case WpaKeyMgmt::Osen: return nl80211_suite(WFA, 1);
    case WpaKeyMgmt::Ieee8021xSuiteB: return nl80211_suite(IEEE, 11);
    case WpaKeyMgmt::Ieee8021xSuiteB192: return nl80211_suite(IEEE, 12);
    default: return 0;
    }
}

int nl80211_connect_auth_type(uint32_t algorithms) {
    const uint32_t basic = algorithms & (AUTH_ALG_OPEN | AUTH_ALG_SHARED | AUTH_ALG_LEAP);
    // Subtracting one and masking clears the lowest set bit, so a remainder means at least two
    // bits: 3 & 2 is 2, but 2 & 1 is 0. FT is left out of basic, hence open together with FT gives
    // open system, and FT is returned only when none of the other three is requested.
    if (basic & (basic - 1)) return NL80211_AUTHTYPE_AUTOMATIC; // two or more: the kernel chooses
    if (algorithms & AUTH_ALG_OPEN) return NL80211_AUTHTYPE_OPEN_SYSTEM;
    if (algorithms & AUTH_ALG_SHARED) return NL80211_AUTHTYPE_SHARED_KEY;
    if (algorithms & AUTH_ALG_LEAP) return NL80211_AUTHTYPE_NETWORK_EAP;
    if (algorithms & AUTH_ALG_FT) return NL80211_AUTHTYPE_FT;
    return NL80211_AUTH_TYPE_ERROR;
}
