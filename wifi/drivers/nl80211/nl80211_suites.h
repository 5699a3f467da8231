// The IEEE 802.11 suite selectors the nl80211 back-end sends for ciphers, key algorithms and
// key managements, and the authentication type of a CONNECT.
#pragma once

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

// A suite selector as nl80211 takes it: the OUI in the upper three bytes, the type below.
constexpr uint32_t nl80211_suite(uint32_t oui, uint8_t type) {
    return (oui << 8) | type;
}

// The suite of one pairwise or group cipher; 0 for one that has none.
uint32_t nl80211_cipher_suite(WpaCipher cipher);

// The suite of a key algorithm of install_key (WEP by its key length); 0 for one that has
// none (PMK and unknown codes).
uint32_t nl80211_key_alg_suite(KeyAlg alg, size_t key_len);

// The suite of a WEP key of that length: WEP-40 for 5 bytes, else WEP-104.
uint32_t nl80211_wep_suite(size_t key_len);

// The AKM suite of one key management; 0 for one outside the list (nothing is sent).
uint32_t nl80211_akm_suite(WpaKeyMgmt key_mgmt);

// The authentication type of a CONNECT for requested algorithms (AUTH_ALG_* bits): the
// type, NL80211_AUTHTYPE_AUTOMATIC when the kernel is to choose (two or more of open, shared
// key and LEAP), or NL80211_AUTH_TYPE_ERROR when none is requested.
constexpr int NL80211_AUTH_TYPE_ERROR = -1;
int nl80211_connect_auth_type(uint32_t algorithms);
