// The cipher table of wpa_common.h: selectors, lengths, driver algorithms, names, cipher-list
// texts and cipher choice.
#include "wifi/security/wpa/wpa_common.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Keeps what is known about each cipher in one table and answers lookups from it: selectors in
// both directions, key and sequence counter lengths, driver algorithm and name. Single-cipher
// lookups need an exact match, so a set of several ciphers finds no row. Functions that take a set
// walk a preference order instead and use the table for the cipher they settle on. A second table
// holds the spellings for reading and writing cipher-list texts. Nothing here changes at run time.
constexpr uint32_t RSN_SUITE = wpa_selector(0x00, 0x0F, 0xAC, 0);
constexpr uint32_t WPA_SUITE = wpa_selector(0x00, 0x50, 0xF2, 0);

struct CipherEntry {
    WpaCipher cipher;
    uint32_t rsn_selector; // 0: none
    bool rsn_parses;       // BIP's selector is written but not recognised
    uint32_t wpa_selector;
    // Rows without a WPA selector hold 0 in the field above. The flag keeps a selector of four
    // zero bytes from matching them.
    bool has_wpa_selector;
    // In bytes. TKIP has 32 because its 16-byte cipher key is followed by two 8-byte Michael keys.
    size_t key_length;
    size_t rsc_length;
    KeyAlg alg;
    const char* name;
};

constexpr CipherEntry CIPHERS[] = {
    {WpaCipher::None, RSN_SUITE | 0, true, WPA_SUITE | 0, true, 0, 0, KeyAlg::None, "NONE"},
    {WpaCipher::Wep40, 0, false, 0, false, 0, 0, KeyAlg::None, "WEP-40"},
    {WpaCipher::Wep104, 0, false, 0, false, 0, 0, KeyAlg::None, "WEP-104"},
    {WpaCipher::Tkip, RSN_SUITE | 2, true, WPA_SUITE | 2, true, 32, 6, KeyAlg::Tkip, "TKIP"},
    {WpaCipher::Ccmp, RSN_SUITE | 4, true, WPA_SUITE | 4, true, 16, 6, KeyAlg::Ccmp, "CCMP"},
    {WpaCipher::AesCmac128, RSN_SUITE | 6, false, 0, false, 16, 0, KeyAlg::Bip, "UNKNOWN"},
    {WpaCipher::Gcmp, RSN_SUITE | 8, true, 0, false, 16, 6, KeyAlg::Gcmp, "GCMP"},
    {WpaCipher::Gcmp256, RSN_SUITE | 9, true, 0, false, 32, 6, KeyAlg::Gcmp256, "GCMP-256"},
    {WpaCipher::Ccmp256, RSN_SUITE | 10, true, 0, false, 32, 6, KeyAlg::Ccmp256, "CCMP-256"},
    {WpaCipher::BipGmac128, RSN_SUITE | 11, true, 0, false, 16, 0, KeyAlg::BipGmac128, "UNKNOWN"},
    {WpaCipher::BipGmac256, RSN_SUITE | 12, true, 0, false, 32, 0, KeyAlg::BipGmac256, "UNKNOWN"},
    {WpaCipher::BipCmac256, RSN_SUITE | 13, true, 0, false, 32, 0, KeyAlg::BipCmac256, "UNKNOWN"},
    {WpaCipher::GtkNotUsed, RSN_SUITE | 7, true, 0, false, 0, 0, KeyAlg::None, "GTK_NOT_USED"},
};

// Returns nullptr for an empty set, a set of several ciphers or a cipher without a row, and the
// callers that take any set turn that into 0, None or UNKNOWN.
const CipherEntry* entry_of(WpaCipherSet cipher) {
    for (const CipherEntry& entry : CIPHERS)
        if (WpaCipherSet(entry.cipher) == cipher) return &entry;
    return nullptr;
}

// The order of preference of the selector writers and of cipher choice.
constexpr WpaCipher STRONGEST_FIRST[] = {
    WpaCipher::Ccmp256,    WpaCipher::Gcmp256,    WpaCipher::Ccmp,       WpaCipher::Gcmp,
    WpaCipher::Tkip,       WpaCipher::None,       WpaCipher::GtkNotUsed, WpaCipher::AesCmac128,
    WpaCipher::BipGmac128, WpaCipher::BipGmac256, WpaCipher::BipCmac256,
};

// The names the cipher-list texts use.
struct ListName {
    WpaCipher cipher;
    const char* name;
    // False for names that are accepted when a list is read but left out when one is written.
    bool written;
};
// The order here is also the order of the written text. The WEP spellings have no hyphen, unlike
// those in the cipher table.
constexpr ListName LIST_NAMES[] = {
    {WpaCipher::Ccmp256, "CCMP-256", true},
    {WpaCipher::Gcmp256, "GCMP-256", true},
    {WpaCipher::Ccmp, "CCMP", true},
    {WpaCipher::Gcmp, "GCMP", true},
    {WpaCipher::Tkip, "TKIP", true},
    {WpaCipher::Wep104, "WEP104", false},
    {WpaCipher::Wep40, "WEP40", false},
    {WpaCipher::None, "NONE", true},
    {WpaCipher::GtkNotUsed, "GTK_NOT_USED", false},
};

// The result is the cipher's own value, not its place in the order; -1 means that none of them is
// in the set.
int first_of(WpaCipherSet ciphers, std::initializer_list<WpaCipher> order) {
    for (WpaCipher cipher : order)
        if (ciphers.has(cipher)) return int(cipher);
    return -1;
}

} // namespace

uint32_t wpa_selector_get(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void wpa_selector_put(uint8_t* bytes, uint32_t selector) {
    bytes[0] = uint8_t(selector >> 24);
    bytes[1] = uint8_t(selector >> 16);
    bytes[2] = uint8_t(selector >> 8);
    bytes[3] = uint8_t(selector);
}

// An unknown selector gives the empty set, which callers can OR into a result without effect.
WpaCipherSet rsn_selector_to_cipher(const uint8_t* selector) {
    uint32_t value = wpa_selector_get(selector);
    for (const CipherEntry& entry : CIPHERS)
        if (entry.rsn_parses && entry.rsn_selector == value) return entry.cipher;
    return {};
}

WpaCipherSet wpa_selector_to_cipher(const uint8_t* selector) {
    uint32_t value = wpa_selector_get(selector);
    for (const CipherEntry& entry : CIPHERS)
        if (entry.has_wpa_selector && entry.wpa_selector == value) return entry.cipher;
    return {};
}

// Yields one selector, for the first cipher of the preference order that is in the set: CCMP and
// TKIP together give the CCMP selector. WEP is not in that order, so a set of WEP alone gives 0.
uint32_t rsn_cipher_to_selector(WpaProtoSet proto, WpaCipherSet ciphers) {
    bool rsn_form = proto == WpaProtoSet(WpaProto::Rsn);
    for (WpaCipher cipher : STRONGEST_FIRST) {
        if (!ciphers.has(cipher)) continue;
        // Not null, because every cipher in the preference order has a row in the table.
        const CipherEntry* entry = entry_of(cipher);
        // A cipher without a WPA selector falls through to its RSN selector even in the WPA form.
        if (!rsn_form && entry->has_wpa_selector) return entry->wpa_selector;
        return entry->rsn_selector;
    }
    return 0;
}

// The caller provides 4 bytes for each cipher that can be written, at most 24 here. The selectors
// lie back to back, strongest first, and the result is their number, not a byte count.
int rsn_write_cipher_selectors(uint8_t* out, WpaCipherSet ciphers) {
    int count = 0;
    for (WpaCipher cipher : {WpaCipher::Ccmp256, WpaCipher::Gcmp256, WpaCipher::Ccmp,
                             WpaCipher::Gcmp, WpaCipher::Tkip, WpaCipher::None})
        if (ciphers.has(cipher))
            wpa_selector_put(out + 4 * count++, entry_of(cipher)->rsn_selector);
    return count;
}

// Considers only the three ciphers that have a WPA selector, so at most 12 bytes are written and
// others in the set are left out of the count.
int wpa_write_cipher_selectors(uint8_t* out, WpaCipherSet ciphers) {
    int count = 0;
    for (WpaCipher cipher : {WpaCipher::Ccmp, WpaCipher::Tkip, WpaCipher::None})
        if (ciphers.has(cipher))
            wpa_selector_put(out + 4 * count++, entry_of(cipher)->wpa_selector);
    return count;
}

// A result of 0 can mean a cipher without a key here, such as NONE or WEP, as well as a set that
// is not one known cipher.
size_t rsn_cipher_key_length(WpaCipherSet cipher) {
    const CipherEntry* entry = entry_of(cipher);
    return entry ? entry->key_length : 0;
}

size_t rsn_cipher_rsc_length(WpaCipherSet cipher) {
    const CipherEntry* entry = entry_of(cipher);
    return entry ? entry->rsc_length : 0;
}

KeyAlg rsn_cipher_to_key_alg(WpaCipherSet cipher) {
    const CipherEntry* entry = entry_of(cipher);
    return entry ? entry->alg : KeyAlg::None;
}

// Accepts exactly one cipher: a mixed set such as CCMP with TKIP is not valid, and neither is
// NONE, which callers must allow separately.
bool rsn_cipher_valid_pairwise(WpaCipherSet cipher) {
    for (WpaCipher valid : {WpaCipher::Ccmp256, WpaCipher::Gcmp256, WpaCipher::Ccmp,
                            WpaCipher::Gcmp, WpaCipher::Tkip})
        if (cipher == WpaCipherSet(valid)) return true;
    return false;
}

// GtkNotUsed is the one value accepted for the group and not for the pairwise cipher.
bool rsn_cipher_valid_group(WpaCipherSet cipher) {
    return rsn_cipher_valid_pairwise(cipher) || cipher == WpaCipherSet(WpaCipher::GtkNotUsed);
}

size_t rsn_mic_length(WpaKeyMgmtSet akm) {
    return akm == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xSuiteB192) ? 24 : 16;
}

const char* rsn_cipher_name(WpaCipherSet cipher) {
    // This pair needs its own test because the exact lookup below finds no row for two ciphers.
    if (cipher == (WpaCipher::Ccmp | WpaCipher::Tkip)) return "CCMP+TKIP";
    const CipherEntry* entry = entry_of(cipher);
    return entry ? entry->name : "UNKNOWN";
}

// The protocol matters only for 802.1X and PSK. There, anything other than RSN alone or exactly
// RSN with WPA gets the WPA name.
const char* rsn_akm_name(WpaKeyMgmtSet akm, WpaProtoSet proto) {
    const bool both = proto == (WpaProto::Rsn | WpaProto::Wpa);
    const bool rsn = proto == WpaProtoSet(WpaProto::Rsn);
    switch (WpaKeyMgmt(akm.word())) {
    case WpaKeyMgmt::Ieee8021x:
        return both  ? "WPA2+WPA/IEEE 802.1X/EAP"
               : rsn ? "WPA2/IEEE 802.1X/EAP"
                     : "WPA/IEEE 802.1X/EAP";
    case WpaKeyMgmt::Psk:
        return both ? "WPA2-PSK+WPA-PSK" : rsn ? "WPA2-PSK" : "WPA-PSK";
    case WpaKeyMgmt::None:
        return "NONE";
    case WpaKeyMgmt::Ieee8021xNoWpa:
        return "IEEE 802.1X (no WPA)";
    case WpaKeyMgmt::WpaNone:
        return "WPA-NONE";
    case WpaKeyMgmt::Wps:
        return "WPS";
    case WpaKeyMgmt::Sae:
        return "SAE";
    case WpaKeyMgmt::FtSae:
        return "FT-SAE";
    case WpaKeyMgmt::Osen:
        return "OSEN";
    case WpaKeyMgmt::Ieee8021xSuiteB:
        return "WPA2-EAP-SUITE-B";
    case WpaKeyMgmt::Ieee8021xSuiteB192:
        return "WPA2-EAP-SUITE-B-192";
    default:
        return "UNKNOWN";
    }
}

// Combines the named ciphers into one bit set. Repeated names do no harm, empty or blank text
// gives 0, and a single unknown word rejects the whole list with -1. The comparison is
// case-sensitive.
int rsn_parse_cipher_list(const char* text) {
    int ciphers = 0;
    const char* position = text;
    while (*position) {
        if (*position == ' ' || *position == '\t') {
            ++position;
            continue;
        }
        size_t length = strcspn(position, " \t");
        const ListName* found = nullptr;
        for (const ListName& name : LIST_NAMES)
            if (strlen(name.name) == length && strncmp(name.name, position, length) == 0)
                found = &name;
        if (!found) return -1;
        ciphers |= int(found->cipher);
        position += length;
    }
    return ciphers;
}

// Returns the text length without the terminating zero. A set with nothing to write gives an empty
// string and 0; on -1 the buffer may hold part of the list.
int rsn_write_cipher_list(char* start, char* end, WpaCipherSet ciphers, const char* separator) {
    if (start >= end) return -1;
    char* position = start;
    *position = '\0';
    for (const ListName& name : LIST_NAMES) {
        if (!name.written || !ciphers.has(name.cipher)) continue;
        int written = snprintf(position, size_t(end - position), "%s%s",
                               position == start ? "" : separator, name.name);
        // snprintf returns the length it needed, so a value equal to the room means that the
        // terminating zero did not fit. "CCMP TKIP" needs 10 bytes: with 9, the second name needs
        // 5 characters where 5 bytes remain, and the call fails.
        if (written < 0 || written >= end - position) return -1;
        position += written;
    }
    return int(position - start);
}

// NONE is a last resort, taken only when no real cipher is in the set and the caller allows it;
// otherwise the result is -1.
int rsn_choose_pairwise_cipher(WpaCipherSet ciphers, AllowNone allow_none) {
    int chosen = first_of(ciphers, {WpaCipher::Ccmp256, WpaCipher::Gcmp256, WpaCipher::Ccmp,
                                    WpaCipher::Gcmp, WpaCipher::Tkip});
    if (chosen < 0 && allow_none == AllowNone::Yes && ciphers.has(WpaCipher::None))
        chosen = int(WpaCipher::None);
    return chosen;
}

// GtkNotUsed ranks above TKIP, so a set of those two gives GtkNotUsed.
int rsn_choose_group_cipher(WpaCipherSet ciphers) {
    return first_of(ciphers, {WpaCipher::Ccmp256, WpaCipher::Gcmp256, WpaCipher::Ccmp,
                              WpaCipher::Gcmp, WpaCipher::GtkNotUsed, WpaCipher::Tkip});
}

// Picks the group cipher from all pairwise ciphers on offer, leaning to the weaker one because
// every station has to read group traffic. CCMP with TKIP gives TKIP, CCMP with GCMP gives CCMP,
// and GCMP-256 with CCMP-256 gives GCMP-256.
WpaCipherSet rsn_choose_ap_group_cipher(WpaProtoSet proto, WpaCipherSet wpa_pairwise,
                                        WpaCipherSet rsn_pairwise) {
    WpaCipherSet all;
    // The ciphers of a protocol that is not enabled must not influence the choice.
    if (proto.has(WpaProto::Wpa)) all |= wpa_pairwise;
    if (proto.has(WpaProto::Rsn)) all |= rsn_pairwise;
    // Either 128-bit cipher rules out both 256-bit results below.
    const bool ccmp_or_gcmp = all.any(WpaCipher::Ccmp | WpaCipher::Gcmp);
    if (all.has(WpaCipher::Tkip)) return WpaCipher::Tkip;
    if (all.has(WpaCipher::Gcmp) && !all.has(WpaCipher::Ccmp)) return WpaCipher::Gcmp;
    if (all.has(WpaCipher::Gcmp256) && !ccmp_or_gcmp) return WpaCipher::Gcmp256;
    if (all.has(WpaCipher::Ccmp256) && !ccmp_or_gcmp) return WpaCipher::Ccmp256;
    // Also the answer when no cipher was collected at all.
    return WpaCipher::Ccmp;
}
