// The authenticator's elements: the OSEN, RSN and WPA elements the BSS announces (and repeats
// in message 3/4), the check of the element a station associates with, which fixes its
// protocol, cipher, AKM and PMKSA entry, and the key data parser and KDE writer.
#include "wifi/ap/wpa_auth/ap_pmksa.h"
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// The same number means different things in different lists: 00-0F-AC:2 is PSK among the AKMs but
// TKIP among the ciphers, and 00-0F-AC:4 is CCMP as a cipher but the PMKID as a KDE. A selector
// must be compared only with those of its own field.
constexpr uint32_t RSN_AKM_8021X = wpa_selector(0x00, 0x0F, 0xAC, 1);
constexpr uint32_t RSN_AKM_PSK = wpa_selector(0x00, 0x0F, 0xAC, 2);
constexpr uint32_t RSN_AKM_SUITE_B = wpa_selector(0x00, 0x0F, 0xAC, 11);
constexpr uint32_t RSN_AKM_SUITE_B_192 = wpa_selector(0x00, 0x0F, 0xAC, 12);
constexpr uint32_t WPA_AKM_8021X = wpa_selector(0x00, 0x50, 0xF2, 1);
constexpr uint32_t WPA_AKM_PSK = wpa_selector(0x00, 0x50, 0xF2, 2);
constexpr uint32_t RSN_CIPHER_CCMP = wpa_selector(0x00, 0x0F, 0xAC, 4);
constexpr uint32_t RSN_CIPHER_TKIP = wpa_selector(0x00, 0x0F, 0xAC, 2);
constexpr uint32_t WPA_CIPHER_TKIP = wpa_selector(0x00, 0x50, 0xF2, 2);
constexpr uint32_t RSN_CIPHER_NO_GROUP_ADDRESSED = wpa_selector(0x00, 0x0F, 0xAC, 7);
constexpr uint32_t OSEN_AKM = wpa_selector(0x50, 0x6F, 0x9A, 1);
constexpr uint32_t RSN_KDE_GROUPKEY = wpa_selector(0x00, 0x0F, 0xAC, 1);
constexpr uint32_t RSN_KDE_MAC_ADDR = wpa_selector(0x00, 0x0F, 0xAC, 3);
constexpr uint32_t RSN_KDE_PMKID = wpa_selector(0x00, 0x0F, 0xAC, 4);
constexpr uint32_t WFA_KDE_IP_ADDR_REQ = wpa_selector(0x50, 0x6F, 0x9A, 4);
constexpr uint32_t WFA_KDE_IP_ADDR_ALLOC = wpa_selector(0x50, 0x6F, 0x9A, 5);

constexpr uint16_t RSN_CAP_PREAUTH = 0x0001;
// A two-bit field with both bits set, which stands for 16 replay counters.
constexpr uint16_t RSN_CAP_16_REPLAY_COUNTERS = 0x000c;
constexpr uint16_t RSN_CAP_PEERKEY = 0x0200;

// Counts, versions and capabilities go out low byte first, so 0x0200 is written as 00 02.
// Selectors are written separately by wpa_selector_put.
void put_le16(uint8_t* pos, uint16_t value) {
    pos[0] = uint8_t(value);
    pos[1] = uint8_t(value >> 8);
}

// A bounded writer into the 128-byte element buffer.
struct IeWriter {
    uint8_t* pos;
    uint8_t* end;
    // The only bounds check of the writer: selector and le16 advance without one. Each element
    // writer therefore asks once for its largest possible size before its first byte.
    bool fits(size_t n) const { return size_t(end - pos) >= n; }
    void selector(uint32_t value) {
        wpa_selector_put(pos, value);
        pos += 4;
    }
    void le16(uint16_t value) {
        put_le16(pos, value);
        pos += 2;
    }
};

int write_osen(const WpaAuthConfig& conf, IeWriter& out) {
    // The size is fixed: a header of 2 and a body of 4 + 4 + 2 + 4 + 2 + 4 + 2 = 22 bytes, with
    // one pairwise cipher and one AKM.
    if (!out.fits(24)) return -1;
    *out.pos++ = WLAN_EID_VENDOR_SPECIFIC;
    *out.pos++ = 22;
    out.selector(OSEN_OUI_TYPE);
    out.selector(RSN_CIPHER_NO_GROUP_ADDRESSED);
    out.le16(1);
    out.selector(RSN_CIPHER_CCMP);
    out.le16(1);
    out.selector(OSEN_AKM);
    out.le16(conf.wmm_enabled ? RSN_CAP_16_REPLAY_COUNTERS : 0);
    return 0;
}

// Version 1, the group suite and the pairwise count and suites of an RSN or WPA element: 0,
// or -1 when the group cipher has no suite or no pairwise cipher is set.
int write_version_and_ciphers(IeWriter& out, WpaProto proto, WpaCipherSet group,
                              WpaCipherSet pairwise) {
    out.le16(1);
    const uint32_t group_suite = rsn_cipher_to_selector(WpaProtoSet(proto), group);
    // A failure leaves the position after the bytes already written, so the caller has to give up
    // the whole buffer.
    if (!group_suite) return -1;
    out.selector(group_suite);
    // The suites are written two bytes ahead, because their count is known only afterwards; le16
    // then fills the gap. Two ciphers move the position by 2 + 8 = 10 bytes.
    const int count = proto == WpaProto::Rsn ? rsn_write_cipher_selectors(out.pos + 2, pairwise)
                                             : wpa_write_cipher_selectors(out.pos + 2, pairwise);
    if (count <= 0) return -1;
    out.le16(uint16_t(count));
    out.pos += 4 * count;
    return 0;
}

int write_rsn(const WpaAuthConfig& conf, IeWriter& out) {
    // Header, version, group suite, two counts, every pairwise and AKM suite, capabilities.
    if (!out.fits(2 + 2 + 4 + 2 + 6 * 4 + 2 + 4 * 4 + 2)) return -1;
    uint8_t* start = out.pos;
    *out.pos++ = WLAN_EID_RSN;
    out.pos++; // the length, below
    if (write_version_and_ciphers(out, WpaProto::Rsn, conf.wpa_group, conf.rsn_pairwise) < 0)
        return -1;
    // Keeps the place of the AKM count, which is filled in once the suites are written.
    uint8_t* akm_count = out.pos;
    out.pos += 2;
    uint16_t akms = 0;
    const struct {
        WpaKeyMgmt akm;
        uint32_t selector;
    } order[] = {{WpaKeyMgmt::Ieee8021x, RSN_AKM_8021X},
                 {WpaKeyMgmt::Psk, RSN_AKM_PSK},
                 {WpaKeyMgmt::Ieee8021xSuiteB, RSN_AKM_SUITE_B},
                 {WpaKeyMgmt::Ieee8021xSuiteB192, RSN_AKM_SUITE_B_192}};
    for (const auto& entry : order) {
        if (!conf.wpa_key_mgmt.has(entry.akm)) continue;
        out.selector(entry.selector);
        akms++;
    }
    // An element without an AKM would offer nothing to associate with, so it fails the whole
    // build.
    if (akms == 0) return -1;
    put_le16(akm_count, akms);
    uint16_t capabilities = 0;
    if (conf.rsn_preauth) capabilities |= RSN_CAP_PREAUTH;
    if (conf.wmm_enabled) capabilities |= RSN_CAP_16_REPLAY_COUNTERS;
    if (conf.peerkey) capabilities |= RSN_CAP_PEERKEY;
    out.le16(capabilities);
    // The length leaves out the identifier and the length byte itself: with one pairwise cipher
    // and one AKM, 22 bytes are written and 20 is stored.
    start[1] = uint8_t(out.pos - start - 2);
    return 0;
}

int write_wpa(const WpaAuthConfig& conf, IeWriter& out) {
    if (!out.fits(2 + 4 + 2 + 4 + 2 + 3 * 4 + 2 + 2 * 4)) return -1;
    uint8_t* start = out.pos;
    *out.pos++ = WLAN_EID_VENDOR_SPECIFIC;
    out.pos++;
    out.selector(WPA_OUI_TYPE);
    if (write_version_and_ciphers(out, WpaProto::Wpa, conf.wpa_group, conf.wpa_pairwise) < 0)
        return -1;
    uint8_t* akm_count = out.pos;
    out.pos += 2;
    uint16_t akms = 0;
    if (conf.wpa_key_mgmt.has(WpaKeyMgmt::Ieee8021x)) {
        out.selector(WPA_AKM_8021X);
        akms++;
    }
    if (conf.wpa_key_mgmt.has(WpaKeyMgmt::Psk)) {
        out.selector(WPA_AKM_PSK);
        akms++;
    }
    if (akms == 0) return -1;
    put_le16(akm_count, akms);
    start[1] = uint8_t(out.pos - start - 2);
    return 0;
}

// Records the suites of the latest association attempt in the authenticator's MIB variables. They
// come from what the station sent, not from what both sides share, and the choice of a usable AKM
// is made separately in wpa_auth_validate_sta_ie.
void select_statistics(WpaAuthenticator* auth, bool rsn, const WpaIeInfo& data) {
    const WpaKeyMgmtSet akm = data.key_mgmt;
    if (rsn) {
        uint32_t selector = RSN_AKM_8021X;
        if (akm.has(WpaKeyMgmt::Ieee8021xSuiteB192))
            selector = RSN_AKM_SUITE_B_192;
        else if (akm.has(WpaKeyMgmt::Ieee8021xSuiteB))
            selector = RSN_AKM_SUITE_B;
        else if (akm.has(WpaKeyMgmt::Psk) && !akm.has(WpaKeyMgmt::Ieee8021x))
            selector = RSN_AKM_PSK;
        auth->dot11RSNAAuthenticationSuiteSelected = selector;
        const WpaProtoSet proto(WpaProto::Rsn);
        selector = rsn_cipher_to_selector(proto, data.pairwise_cipher);
        // A cipher set without a single selector is recorded as CCMP.
        auth->dot11RSNAPairwiseCipherSelected = selector ? selector : RSN_CIPHER_CCMP;
        selector = rsn_cipher_to_selector(proto, data.group_cipher);
        auth->dot11RSNAGroupCipherSelected = selector ? selector : RSN_CIPHER_CCMP;
    } else {
        auth->dot11RSNAAuthenticationSuiteSelected =
            akm.has(WpaKeyMgmt::Psk) && !akm.has(WpaKeyMgmt::Ieee8021x) ? WPA_AKM_PSK
                                                                        : WPA_AKM_8021X;
        const WpaProtoSet proto(WpaProto::Wpa);
        uint32_t selector = rsn_cipher_to_selector(proto, data.pairwise_cipher);
        auth->dot11RSNAPairwiseCipherSelected = selector ? selector : RSN_CIPHER_TKIP;
        selector = rsn_cipher_to_selector(proto, data.group_cipher);
        auth->dot11RSNAGroupCipherSelected = selector ? selector : WPA_CIPHER_TKIP;
    }
}

struct OkcSearch {
    const uint8_t* aa;
    const uint8_t* spa;
    const uint8_t* pmkid;
    ApPmksaEntry* found;
};

int find_okc_entry(WpaAuthenticator* other, void* ctx) {
    auto* search = static_cast<OkcSearch*>(ctx);
    // found is overwritten for each authenticator, so the walk has to stop at the first match to
    // keep it.
    search->found = ap_pmksa_find_okc(other->pmksa, search->aa, search->spa, search->pmkid);
    return search->found ? 1 : 0;
}

// Tries every PMKID of the station in the BSS's own cache first, and only then, with okc set, in
// the caches of the other BSSs. The first match wins; without one the station is left with no
// entry, which is not an error.
void pick_pmksa(WpaAuthenticator* auth, WpaAuthStation* sm, const WpaIeInfo& data) {
    sm->pmksa = nullptr;
    for (uint32_t i = 0; i < data.num_pmkid && !sm->pmksa; ++i)
        sm->pmksa = ap_pmksa_find(auth->pmksa, sm->addr, data.pmkid + i * PMKID_LENGTH);
    for (uint32_t i = 0; i < data.num_pmkid && !sm->pmksa && auth->conf.okc; ++i) {
        // The station may have cached the PMK at another BSS of this access point.
        const uint8_t* pmkid = data.pmkid + i * PMKID_LENGTH;
        // The search uses this BSS's address, not that of the BSS that owns the entry, because the
        // PMKID the station sends here is bound to the address it associates with.
        OkcSearch search{auth->addr, sm->addr, pmkid, nullptr};
        if (!auth->cb.for_each_auth ||
            auth->cb.for_each_auth(auth->cb.ctx, find_okc_entry, &search) <= 0 || !search.found)
            continue;
        wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "OKC match for PMKID");
        // The station gets an entry of its own BSS's cache rather than the one found.
        // pmksa_entry_freed walks only the stations of the authenticator whose cache frees the
        // entry, so a pointer into another cache could be left dangling.
        sm->pmksa = ap_pmksa_add_okc(auth->pmksa, search.found, auth->addr, pmkid);
    }
    if (!sm->pmksa) return;
    const VlanDescription* vlan = sm->pmksa->vlan_desc;
    wpa_auth_vlogger(auth, sm->addr, WPA_LOG_DEBUG, "PMKID found from PMKSA cache eap_type=%d vlan=%d%s",
                     sm->pmksa->eap_type_authsrv, vlan ? vlan->untagged : 0,
                     vlan && vlan->tagged_count > 0 ? "+" : "");
    memcpy(auth->dot11RSNAPMKIDUsed, sm->pmksa->pmkid, PMKID_LENGTH);
}

} // namespace

// Builds the elements in a stack buffer and replaces the old ones only when everything, the
// allocation included, has succeeded. On -1 the authenticator keeps what it had.
int wpa_auth_make_own_ie(WpaAuthenticator* auth) {
    uint8_t buffer[WPA_OWN_IE_MAX];
    IeWriter out{buffer, buffer + sizeof(buffer)};
    const WpaAuthConfig& conf = auth->conf;
    // The test is for equality: OSEN is announced only when it is the sole protocol, while RSN and
    // WPA may stand together, RSN first.
    if (conf.wpa == WpaProtoSet(WpaProto::Osen) && write_osen(conf, out) < 0) return -1;
    if (conf.wpa.has(WpaProto::Rsn) && write_rsn(conf, out) < 0) return -1;
    if (conf.wpa.has(WpaProto::Wpa) && write_wpa(conf, out) < 0) return -1;
    const size_t length = size_t(out.pos - buffer);
    // malloc(0) may return nullptr, which would look like a lack of memory, so an empty result
    // still asks for one byte.
    auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (!copy) return -1;
    memcpy(copy, buffer, length);
    free(auth->wpa_ie);
    auth->wpa_ie = copy;
    auth->wpa_ie_len = length;
    return 0;
}

// The order of the checks decides which code a station with several faults gets. The station's
// fields are written as the checks pass, so only WPA_IE_OK tells that all of them belong to this
// element.
int wpa_auth_validate_sta_ie(WpaAuthenticator* auth, WpaAuthStation* sm, const uint8_t* element,
                             size_t length) {
    if (!auth || !sm) return WPA_NOT_ENABLED;
    if (!element || length < 1) return WPA_INVALID_IE;
    // Whatever is not an RSN element is handled as a WPA one and left to that parser to judge.
    const bool rsn = element[0] == WLAN_EID_RSN;
    if (!auth->conf.wpa.has(rsn ? WpaProto::Rsn : WpaProto::Wpa)) return WPA_INVALID_PROTO;
    WpaIeInfo data;
    const int parsed = rsn ? wpaie_parse_rsn(element, length, &data)
                           : wpaie_parse_wpa(element, length, &data);
    // Done before the parse result is looked at, so refused associations are recorded as well.
    select_statistics(auth, rsn, data);
    if (parsed != 0) return WPA_INVALID_IE;
    // The group cipher must be equal, not merely shared, since one group key serves all stations
    // of the group.
    if (data.group_cipher != auth->conf.wpa_group) return WPA_INVALID_GROUP;
    const WpaKeyMgmtSet akm = data.key_mgmt & auth->conf.wpa_key_mgmt;
    if (akm.empty()) return WPA_INVALID_AKMP;
    // Of the AKMs both sides share exactly one is kept, the strongest Suite B first and PSK last.
    // A station that offers 802.1X and PSK to a BSS with both gets 802.1X.
    if (akm.has(WpaKeyMgmt::Ieee8021xSuiteB192))
        sm->wpa_key_mgmt = WpaKeyMgmt::Ieee8021xSuiteB192;
    else if (akm.has(WpaKeyMgmt::Ieee8021xSuiteB))
        sm->wpa_key_mgmt = WpaKeyMgmt::Ieee8021xSuiteB;
    else if (akm.has(WpaKeyMgmt::Ieee8021x))
        sm->wpa_key_mgmt = WpaKeyMgmt::Ieee8021x;
    else
        sm->wpa_key_mgmt = WpaKeyMgmt::Psk;
    const WpaCipherSet ciphers =
        data.pairwise_cipher & (rsn ? auth->conf.rsn_pairwise : auth->conf.wpa_pairwise);
    if (ciphers.empty()) return WPA_INVALID_PAIRWISE;
    const int chosen = rsn_choose_pairwise_cipher(ciphers, AllowNone::No);
    if (chosen < 0) return WPA_INVALID_PAIRWISE;
    sm->pairwise = WpaCipherSet::from_word(uint32_t(chosen));
    sm->wpa = rsn ? WPA_VERSION_WPA2 : WPA_VERSION_WPA;
    // Needs the checks above behind it, so that a refused station causes no cache lookup or
    // opportunistic copy.
    pick_pmksa(auth, sm, data);
    // The buffer is kept between associations and only grows: with room for 26 bytes, an element
    // of 22 reuses it. The new block is obtained before the old one is freed, so a failure leaves
    // the old element whole.
    if (sm->wpa_ie_room < length) {
        auto* grown = static_cast<uint8_t*>(malloc(length));
        if (!grown) return WPA_ALLOC_FAIL;
        free(sm->wpa_ie);
        sm->wpa_ie = grown;
        sm->wpa_ie_room = length;
    }
    memcpy(sm->wpa_ie, element, length);
    sm->wpa_ie_len = length;
    return WPA_IE_OK;
}

// Joins two pieces of data without a temporary buffer. The caller provides the room and keeps the
// total data within 251 bytes, as the length byte also counts the selector: a 16-byte PMKID stores
// 20 and takes 22 bytes. A null pointer with a length leaves that many bytes unwritten.
uint8_t* wpa_auth_add_kde(uint8_t* pos, uint32_t selector, const uint8_t* data, size_t length,
                          const uint8_t* data2, size_t length2) {
    *pos++ = WLAN_EID_VENDOR_SPECIFIC;
    *pos++ = uint8_t(4 + length + length2);
    wpa_selector_put(pos, selector);
    pos += 4;
    if (data) memcpy(pos, data, length);
    pos += length;
    if (data2) memcpy(pos, data2, length2);
    pos += length2;
    return pos;
}

// Walks the elements and keeps pointers into data, which must outlive out. Unknown elements are
// skipped, a repeated one replaces the earlier, and after -1 the parts found so far remain in out.
int wpa_auth_kde_parse(const uint8_t* data, size_t length, WpaAuthKde* out) {
    *out = WpaAuthKde{};
    if (!data) return length ? -1 : 0;
    const uint8_t* pos = data;
    const uint8_t* end = data + length;
    // An element needs two header bytes, so a single byte left over ends the walk without an
    // error; padding of one byte looks like that.
    while (end - pos > 1) {
        const size_t element_len = pos[1];
        if (pos[0] == WLAN_EID_VENDOR_SPECIFIC && element_len == 0) break; // padding
        // Checked before any content is read, so the branches below only compare element_len.
        if (size_t(end - pos) < 2 + element_len) return -1;
        if (pos[0] == WLAN_EID_RSN) {
            out->rsn_ie = pos;
            out->rsn_ie_length = 2 + element_len;
        } else if (pos[0] == WLAN_EID_VENDOR_SPECIFIC) {
            const uint32_t selector = element_len >= 4 ? wpa_selector_get(pos + 2) : 0;
            // The payload must start with version 1, low byte first, to count as a WPA element.
            if (element_len >= 6 && selector == WPA_OUI_TYPE && pos[6] == 1 && pos[7] == 0) {
                out->wpa_ie = pos;
                out->wpa_ie_length = 2 + element_len;
            } else if (element_len >= 4 && selector == OSEN_OUI_TYPE) {
                out->osen = pos;
                out->osen_length = 2 + element_len;
            } else if (end - pos >= 6) {
                if (element_len >= 4 + PMKID_LENGTH && selector == RSN_KDE_PMKID) {
                    out->pmkid = pos + 6;
                } else if (element_len > 6 && selector == RSN_KDE_GROUPKEY) {
                    out->gtk = pos + 6;
                    out->gtk_length = element_len - 4;
                } else if (element_len > 6 && selector == RSN_KDE_MAC_ADDR) {
                    out->mac_addr = pos + 6;
                    out->mac_addr_length = element_len - 4;
                } else if (element_len >= 5 && selector == WFA_KDE_IP_ADDR_REQ) {
                    out->ip_addr_req = pos + 6;
                } else if (element_len >= 16 && selector == WFA_KDE_IP_ADDR_ALLOC) {
                    out->ip_addr_alloc = pos + 6;
                }
            }
        }
        pos += 2 + element_len;
    }
    return 0;
}
