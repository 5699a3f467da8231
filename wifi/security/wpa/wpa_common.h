// The WPA/RSN vocabulary that the station's key machine, the PMKSA cache and the access
// point's authenticator share: suite selectors in both directions, the RSN, OSEN and WPA
// element parsers, the pairwise transient key and the PMKID, the EAPOL-Key MIC, cipher and
// AKM names and lengths, cipher-list texts and the cipher choice rules. Pure functions.
//
// A "cipher" argument is one bit of WpaCipher; other values read as unknown. Selectors are
// 32-bit numbers, big-endian in elements (OUI first, suite type last); every other number in
// the RSN and WPA elements is little-endian.
#pragma once

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t wpa_selector(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}
uint32_t wpa_selector_get(const uint8_t* bytes);
void wpa_selector_put(uint8_t* bytes, uint32_t selector);

constexpr uint8_t WLAN_EID_RSN = 48;
constexpr uint8_t WLAN_EID_VENDOR_SPECIFIC = 221;
constexpr uint32_t WPA_OUI_TYPE = wpa_selector(0x00, 0x50, 0xF2, 1);
constexpr uint32_t OSEN_OUI_TYPE = wpa_selector(0x50, 0x6F, 0x9A, 0x12);
constexpr size_t PMKID_LENGTH = 16;
constexpr size_t WPA_NONCE_LENGTH = 32;
constexpr size_t WPA_REPLAY_COUNTER_LENGTH = 8;
constexpr size_t WPA_GTK_MAX_LENGTH = 32;

// A parsed WPA, RSN or OSEN element. The PMKIDs point into the parsed element and are valid
// as long as its bytes are.
struct WpaIeInfo {
    WpaProtoSet proto;
    WpaCipherSet pairwise_cipher;
    WpaCipherSet group_cipher; // one bit, or 0 for a suite without a cipher bit
    WpaKeyMgmtSet key_mgmt;
    uint32_t capabilities = 0;
    uint32_t num_pmkid = 0;
    const uint8_t* pmkid = nullptr;
};

// The pairwise transient key as derived. For TKIP the TK's 32 bytes are the encryption key
// and the two Michael keys in the order of the derivation.
struct PtkKeys {
    uint8_t kck[24];
    uint8_t kek[32];
    uint8_t tk[32];
    uint32_t kck_length;
    uint32_t kek_length;
    uint32_t tk_length;
};

// An RSN element (id 48) or an OSEN vendor element to the RSN parser, anything else to the WPA
// parser. That parser's result.
int wpaie_parse_any(const uint8_t* element, size_t length, WpaIeInfo* out);

// The parsers read only inside the element (whose whole length is given). 0, or -1 too short
// or an invalid group cipher, -2 not this element or version, -3 a cut group suite, -4 a
// pairwise count of 0 or beyond the element, -5 a cut pairwise count, -6 an AKM count of 0 or
// beyond the element, -7 a cut AKM count, -9 more PMKIDs than the element holds.
int wpaie_parse_rsn(const uint8_t* element, size_t length, WpaIeInfo* out);
int wpaie_parse_wpa(const uint8_t* element, size_t length, WpaIeInfo* out);

// 0 when both are given, equally long and equal, else -1.
int wpaie_equal(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length);

// The cipher of a 4-byte selector; 0 when unknown (WPA knows NONE, TKIP and CCMP only).
WpaCipherSet rsn_selector_to_cipher(const uint8_t* selector);
WpaCipherSet wpa_selector_to_cipher(const uint8_t* selector);

// The selector of the set's strongest cipher (CCMP-256, GCMP-256, CCMP, GCMP, TKIP, NONE,
// GTK_NOT_USED, then the management ciphers); CCMP, TKIP and NONE in the WPA form unless the
// protocol is exactly RSN. 0 when none applies.
uint32_t rsn_cipher_to_selector(WpaProtoSet proto, WpaCipherSet ciphers);

// Writes the selectors of the set's members (RSN: CCMP-256, GCMP-256, CCMP, GCMP, TKIP, NONE;
// WPA: CCMP, TKIP, NONE) and returns how many (4 bytes each); the caller provides room.
int rsn_write_cipher_selectors(uint8_t* out, WpaCipherSet ciphers);
int wpa_write_cipher_selectors(uint8_t* out, WpaCipherSet ciphers);

// The cipher's key length, sequence-counter length and driver key algorithm; 0 (KeyAlg::None)
// for an unknown cipher.
size_t rsn_cipher_key_length(WpaCipherSet cipher);
size_t rsn_cipher_rsc_length(WpaCipherSet cipher);
KeyAlg rsn_cipher_to_key_alg(WpaCipherSet cipher);

// CCMP-256, GCMP-256, CCMP, GCMP and TKIP; for a group cipher GTK_NOT_USED too.
bool rsn_cipher_valid_pairwise(WpaCipherSet cipher);
bool rsn_cipher_valid_group(WpaCipherSet cipher);

// The EAPOL-Key MIC length: 24 for Suite B 192-bit, else 16.
size_t rsn_mic_length(WpaKeyMgmtSet akm);

// The MIC of a whole EAPOL frame whose MIC field is zero: descriptor version 1 HMAC-MD5,
// version 2 the first 16 bytes of HMAC-SHA1. -1, writing nothing, for any other version (the
// AKM-defined version 0 and AES-128-CMAC's version 3 are not supported).
int rsn_eapol_key_mic(const uint8_t* kck, size_t kck_length, WpaKeyMgmtSet akm, int version,
                      const uint8_t* frame, size_t length, uint8_t* mic);

// PTK = SHA1-PRF(PMK, label, min(addresses) || max(addresses) || min(nonces) || max(nonces))
// split into KCK, KEK and TK (16, 16 and the cipher's key length; 24, 32 for Suite B 192-bit).
// 0, or -1 when the PRF fails (the keys are then zero).
int rsn_derive_ptk(const uint8_t* pmk, size_t pmk_length, const char* label,
                   const uint8_t* address1, const uint8_t* address2, const uint8_t* nonce1,
                   const uint8_t* nonce2, PtkKeys* ptk, WpaKeyMgmtSet akm, WpaCipherSet cipher);

// PMKID = HMAC-SHA1(PMK, "PMK Name" || AA || SPA), first 16 bytes. 0 or -1.
int rsn_compute_pmkid(const uint8_t* pmk, size_t pmk_length, const uint8_t* authenticator,
                      const uint8_t* supplicant, uint8_t* pmkid);

// "CCMP", "TKIP", ... ("CCMP+TKIP" for the two together), "UNKNOWN" otherwise.
const char* rsn_cipher_name(WpaCipherSet cipher);
// The AKM's name; for 802.1X and PSK by the protocols (both, RSN alone, else WPA).
const char* rsn_akm_name(WpaKeyMgmtSet akm, WpaProtoSet proto);

// Blank- or tab-separated cipher names into their set; 0 for an empty text, -1 for an unknown
// name.
int rsn_parse_cipher_list(const char* text);
// The names of CCMP-256, GCMP-256, CCMP, GCMP, TKIP and NONE in the set, the separator
// between them, terminated. The characters written, or -1 when a piece does not fit before
// end.
int rsn_write_cipher_list(char* start, char* end, WpaCipherSet ciphers, const char* separator);

enum class AllowNone { No, Yes };
// The best pairwise cipher of the set (CCMP-256, GCMP-256, CCMP, GCMP, TKIP, then NONE when
// allowed) and group cipher (CCMP-256, GCMP-256, CCMP, GCMP, GTK_NOT_USED, TKIP); -1 when
// none.
int rsn_choose_pairwise_cipher(WpaCipherSet ciphers, AllowNone allow_none);
int rsn_choose_group_cipher(WpaCipherSet ciphers);
// The group cipher an access point offers for the pairwise ciphers of its protocols.
WpaCipherSet rsn_choose_ap_group_cipher(WpaProtoSet proto, WpaCipherSet wpa_pairwise,
                                        WpaCipherSet rsn_pairwise);
