/*
 * Narrows what an access point offers and what a network allows down to one protocol, cipher pair
 * and key management, and keeps the interface, the key machine and the driver in step with that
 * choice. supp_set_suites or supp_set_non_wpa_policy writes the result to both the interface and
 * the key machine. supp_set_wpa_none_key later reads the group cipher from the interface, so the
 * suites must be chosen first. Installs from this code go through supp_drv_set_key, which updates
 * the keys_cleared bits that supp_clear_keys consults to skip needless deletions.
 */
#include "wifi/supplicant/conn/supp_keys.h"

#include "wifi/crypto/crypto.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>
#include <initializer_list>

namespace {

// In keys_cleared a set bit means that the key with that index is known to be absent, so all ones
// means nothing is installed.
constexpr unsigned ALL_KEYS_CLEARED = ~0u;
// The highest key index tracked by a bit of its own in keys_cleared.
constexpr int MAX_KEY_INDEX = 6;
constexpr unsigned PSK_ITERATIONS = 4096;
// 16 bytes of temporal key and two Michael keys of 8 bytes each.
constexpr size_t WPA_NONE_KEY_LEN = 32;
constexpr size_t WPA_NONE_AES_KEY_LEN = 16;

// An element with its header, and its whole length (0 without one).
struct Element {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// The byte after the id counts the body alone, so a length byte of 20 gives 22 bytes in all. The
// length is taken from the element itself, so the pointer must lead to a complete one; the result
// points into the BSS entry and does not own it.
Element element_at(const uint8_t* id_byte) {
    return id_byte ? Element{id_byte, size_t(2) + id_byte[1]} : Element{};
}

// The parsed element when it parses and its suites each share a bit with the network's.
bool usable(const Element& element, const NetworkBlock* network, WpaIeInfo* info) {
    // An absent element is never parsed. The info may have been written even when the answer is
    // false, so a caller must not use it then.
    return element.bytes && wpaie_parse_any(element.bytes, element.length, info) == 0 &&
           info->group_cipher.any(network->group_cipher) &&
           info->pairwise_cipher.any(network->pairwise_cipher) &&
           info->key_mgmt.any(network->key_mgmt);
}

// The suites of the network itself, under the protocol it allows best.
WpaIeInfo network_suites(const NetworkBlock* network) {
    WpaIeInfo info;
    // The order of the tests is the preference; WPA is also the answer when neither of the other
    // two bits is set.
    info.proto = network->proto.has(WpaProto::Osen)  ? WpaProto::Osen
                 : network->proto.has(WpaProto::Rsn) ? WpaProto::Rsn
                                                     : WpaProto::Wpa;
    info.group_cipher = network->group_cipher;
    info.pairwise_cipher = network->pairwise_cipher;
    info.key_mgmt = network->key_mgmt;
    return info;
}

// The suites the driver's own association element names: 0, or -1 when it uses one the
// network does not allow (the event says so).
int suites_of_driver_assoc(SuppIface* iface, const NetworkBlock* network, WpaIeInfo* info) {
    // Both parse failures, -2 and any other nonzero result, end in the network's own suites below;
    // -2 is merely reported first.
    int parsed = wpa_keysm_parse_own_ie(iface->wpa, info);
    if (parsed == -2) {
        event_msg(iface, MSG_INFO, "WPA: Failed to parse WPA IE from association info");
    } else if (parsed == 0) {
        struct {
            const char* what;
            uint32_t used;
            uint32_t allowed;
        } checks[] = {
            {"group cipher", info->group_cipher.word(), network->group_cipher.word()},
            {"pairwise cipher", info->pairwise_cipher.word(), network->pairwise_cipher.word()},
            {"key management", info->key_mgmt.word(), network->key_mgmt.word()},
        };
        for (const auto& check : checks) {
            // One common bit is enough: used 0x10 against allowed 0x18 passes, while used 0x8
            // against allowed 0x10 gives 0 and rejects the association.
            if (check.used & check.allowed) continue;
            event_msg(iface, MSG_INFO, "WPA: Driver used disabled %s 0x%x (mask 0x%x) - reject",
                      check.what, check.used, check.allowed);
            return -1;
        }
        return 0;
    }
    *info = network_suites(network);
    return 0;
}

// The first key management of the set that a station can run: 802.1X, PSK, WPA-None.
WpaKeyMgmtSet choose_key_mgmt(WpaKeyMgmtSet set) {
    // The list order is the priority, so a set with both 802.1X and PSK yields 802.1X. A set with
    // none of the three yields the empty set, which the caller treats as a failure.
    for (WpaKeyMgmt each : {WpaKeyMgmt::Ieee8021x, WpaKeyMgmt::Psk, WpaKeyMgmt::WpaNone})
        if (set.has(each)) return each;
    return {};
}

// Hands the network's PSK to the key machine (derived from the BSS's SSID for a network
// known by its BSSID alone): true when one was given.
bool hand_over_psk(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    bool handed = false;
    if (network->psk_set) {
        wpa_keysm_set_pmk(iface->wpa, network->psk, PMK_LEN, nullptr, nullptr);
        handed = true;
    }
    // A passphrase turns into a PSK only together with an SSID, and this network has none of its
    // own, so the derivation has to wait for the BSS. It comes after the stored PSK and so is the
    // last key handed over when both exist.
    if (bss && network->bssid_set && network->ssid_len == 0 && network->passphrase) {
        uint8_t psk[PMK_LEN];
        if (crypt_pbkdf2_sha1(network->passphrase, bss->ssid, bss->ssid_len, PSK_ITERATIONS, psk,
                              sizeof psk) == 0) {
            wpa_keysm_set_pmk(iface->wpa, psk, sizeof psk, nullptr, nullptr);
            handed = true;
        }
        // Wiped whether or not the derivation succeeded, so that no key material stays on the
        // stack.
        os_wipe(psk, sizeof psk);
    }
    return handed;
}

} // namespace

int supp_set_suites(SuppIface* iface, BssEntry* bss, NetworkBlock* network, uint8_t* element,
                    size_t* length) {
    WpaIeInfo info;
    Element rsn, wpa;
    if (bss) {
        rsn = element_at(wpa_bss_find_ie(bss, EID_RSN));
        wpa = element_at(wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA));
        // RSN is tried before WPA. If the access point's RSN element offers only TKIP as pairwise
        // cipher and the network allows only CCMP, the WPA element gets its turn and is parsed
        // over what the first try left in info.
        if (network->proto.has(WpaProto::Rsn) && usable(rsn, network, &info)) {
            info.proto = WpaProto::Rsn;
        } else if (network->proto.has(WpaProto::Wpa) && usable(wpa, network, &info)) {
            info.proto = WpaProto::Wpa;
        } else {
            event_msg(iface, MSG_WARNING, "WPA: Failed to select WPA/RSN");
            return -1;
        }
    } else if (suites_of_driver_assoc(iface, network, &info) < 0) {
        return -1;
    }

    iface->wpa_proto = info.proto;
    wpa_keysm_set_param(iface->wpa, WpaParam::Proto, info.proto.word());
    wpa_keysm_set_param(iface->wpa, WpaParam::RsnEnabled,
                        network->proto.any(WpaProto::Rsn | WpaProto::Osen) ? 1 : 0);
    // Without a BSS both elements are empty, and setting them would erase those that the
    // association information has already supplied. Otherwise both are replaced, an absent one by
    // null and 0.
    if (bss || !iface->ap_ies_from_associnfo) {
        if (wpa_keysm_set_ap_wpa_ie(iface->wpa, wpa.bytes, wpa.length) < 0 ||
            wpa_keysm_set_ap_rsn_ie(iface->wpa, rsn.bytes, rsn.length) < 0)
            return -1;
    }

    // From here each choice is made from the suites both sides share. The interface's ciphers and
    // key management stay untouched until all three choices have succeeded, though the protocol
    // and the access point's elements are already set by then.
    int group = rsn_choose_group_cipher(info.group_cipher & network->group_cipher);
    if (group < 0) {
        event_msg(iface, MSG_WARNING, "WPA: Failed to select group cipher");
        return -1;
    }
    int pairwise =
        rsn_choose_pairwise_cipher(info.pairwise_cipher & network->pairwise_cipher, AllowNone::Yes);
    if (pairwise < 0) {
        event_msg(iface, MSG_WARNING, "WPA: Failed to select pairwise cipher");
        return -1;
    }
    // This can still come out empty after usable() accepted the element, since the shared bit may
    // belong to a key management that choose_key_mgmt does not list.
    WpaKeyMgmtSet key_mgmt = choose_key_mgmt(info.key_mgmt & network->key_mgmt);
    if (key_mgmt.empty()) {
        event_msg(iface, MSG_WARNING, "WPA: Failed to select authenticated key management type");
        return -1;
    }
    iface->group_cipher = WpaCipherSet::from_word(uint32_t(group));
    iface->pairwise_cipher = WpaCipherSet::from_word(uint32_t(pairwise));
    iface->key_mgmt = key_mgmt;
    wpa_keysm_set_param(iface->wpa, WpaParam::KeyMgmt, key_mgmt.word());
    wpa_keysm_set_param(iface->wpa, WpaParam::Pairwise, unsigned(pairwise));
    wpa_keysm_set_param(iface->wpa, WpaParam::Group, unsigned(group));
    // The own element follows the parameters above, so that it is made with the suites just
    // chosen.
    if (wpa_keysm_make_own_ie(iface->wpa, element, length) < 0) {
        event_msg(iface, MSG_WARNING, "WPA: Failed to generate WPA IE");
        return -1;
    }

    // Without a PSK the master key comes from an earlier authentication or a new one, so a cache
    // miss is no error here.
    if (!key_mgmt.any(WPA_AKM_PSK_FAMILY)) {
        wpa_keysm_pmk_from_cache(iface->wpa);
        return 0;
    }
    if (!hand_over_psk(iface, bss, network)) {
        event_msg(iface, MSG_INFO, "No PSK available for association");
        return -1;
    }
    return 0;
}

void supp_set_non_wpa_policy(SuppIface* iface, NetworkBlock* network) {
    WpaKeyMgmtSet key_mgmt = network->key_mgmt.has(WpaKeyMgmt::Wps) ? WpaKeyMgmt::Wps
                             : network->key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa)
                                 ? WpaKeyMgmt::Ieee8021xNoWpa
                                 : WpaKeyMgmt::None;
    wpa_keysm_set_ap_wpa_ie(iface->wpa, nullptr, 0);
    wpa_keysm_set_ap_rsn_ie(iface->wpa, nullptr, 0);
    wpa_keysm_set_own_ie(iface->wpa, nullptr, 0);
    WpaCipherSet cipher = WpaCipher::None;
    // The first slot with a key decides for all: a length of 5 gives WEP40, 13 gives WEP104, and
    // empty slots before it are skipped.
    for (size_t length : network->wep_key_len) {
        if (!length) continue;
        cipher = length > WEP40_KEY_LEN ? WpaCipher::Wep104 : WpaCipher::Wep40;
        break;
    }
    iface->pairwise_cipher = iface->group_cipher = cipher;
    iface->mgmt_group_cipher = {};
    iface->key_mgmt = key_mgmt;
    wpa_keysm_set_param(iface->wpa, WpaParam::RsnEnabled, 0);
    wpa_keysm_set_param(iface->wpa, WpaParam::KeyMgmt, key_mgmt.word());
    wpa_keysm_set_param(iface->wpa, WpaParam::Pairwise, cipher.word());
    wpa_keysm_set_param(iface->wpa, WpaParam::Group, cipher.word());
    // A master key left from an earlier WPA network must not carry over to this one.
    wpa_keysm_drop_current_pmk(iface->wpa);
}

int supp_set_wep_keys(SuppIface* iface, NetworkBlock* network) {
    int set = 0;
    for (int i = 0; i < NUM_WEP_KEYS; ++i) {
        if (!network->wep_key_len[i]) continue;
        // The slot number is the key index, and the slot equal to wep_tx_keyidx is marked for
        // transmission; if that slot is empty, no key is marked. The driver's result does not
        // affect the return value.
        supp_drv_set_key(iface, KeyAlg::Wep, nullptr, i, i == network->wep_tx_keyidx, nullptr, 0,
                         network->wep_key[i], network->wep_key_len[i]);
        set = 1;
    }
    return set;
}

int supp_set_wpa_none_key(SuppIface* iface, NetworkBlock* network) {
    if (network->mode != NETWORK_MODE_IBSS) {
        event_msg(iface, MSG_INFO, "WPA: Invalid mode %d (not IBSS/ad-hoc) for WPA-None",
                  network->mode);
        return -1;
    }
    if (!network->psk_set) {
        event_msg(iface, MSG_INFO, "WPA: No PSK configured for WPA-None");
        return -1;
    }
    uint8_t key[WPA_NONE_KEY_LEN];
    size_t key_length;
    KeyAlg alg;
    // The comparison is with the whole set, so the group cipher must already be narrowed to
    // exactly one.
    if (iface->group_cipher == WpaCipherSet(WpaCipher::Ccmp) ||
        iface->group_cipher == WpaCipherSet(WpaCipher::Gcmp)) {
        memcpy(key, network->psk, WPA_NONE_AES_KEY_LEN);
        key_length = WPA_NONE_AES_KEY_LEN;
        alg = iface->group_cipher.has(WpaCipher::Ccmp) ? KeyAlg::Ccmp : KeyAlg::Gcmp;
    } else if (iface->group_cipher == WpaCipherSet(WpaCipher::Tkip)) {
        // The same Michael key for both directions.
        memcpy(key, network->psk, 16 + 8);
        // PSK bytes 0-15 are the temporal key and 16-23 the Michael key, which the copy above
        // placed at key bytes 16-23; repeating it at 24-31 fills the 32 bytes.
        memcpy(key + 16 + 8, network->psk + 16, 8);
        key_length = WPA_NONE_KEY_LEN;
        alg = KeyAlg::Tkip;
    } else {
        event_msg(iface, MSG_INFO, "WPA: Invalid group cipher %d for WPA-None",
                  int(iface->group_cipher.word()));
        return -1;
    }
    const uint8_t seq[6] = {};
    // Every member shares this key, so it goes in without a peer address, at index 0, for
    // transmission and with a zero sequence counter.
    int result = supp_drv_set_key(iface, alg, nullptr, 0, 1, seq, sizeof seq, key, key_length);
    os_wipe(key, sizeof key);
    return result;
}

int supp_drv_set_key(SuppIface* iface, KeyAlg alg, const uint8_t* address, int key_index,
                     int set_tx, const uint8_t* seq, size_t seq_length, const uint8_t* key,
                     size_t key_length) {
    // The record changes before the driver is called and whatever it answers, so a key that may be
    // present is never taken for absent. Installing index 2 clears bit 2; an index outside 0-6 has
    // no bit and voids the whole record. A deletion leaves the bits alone, which at worst costs a
    // repeated deletion later.
    if (alg != KeyAlg::None) {
        if (key_index >= 0 && key_index <= MAX_KEY_INDEX)
            iface->keys_cleared &= ~(1u << key_index);
        else
            iface->keys_cleared = 0;
    }
    if (!iface->driver->install_key) return -1;
    return iface->driver->install_key(iface->ifname, iface->drv_priv, alg, address, key_index,
                                      set_tx, seq, seq_length, key, key_length);
}

void supp_clear_keys(SuppIface* iface, const uint8_t* address) {
    static const uint8_t ZERO[6] = {};
    const DriverOps* driver = iface->driver;
    // The pairwise key is installed at index 0 and shares bit 0 with the group key of that index,
    // so either one makes both deletions run.
    bool pairwise_present = !(iface->keys_cleared & 1u);
    for (int i = 0; i < NUM_WEP_KEYS && driver->install_key; ++i)
        if (!(iface->keys_cleared & (1u << i)))
            driver->install_key(iface->ifname, iface->drv_priv, KeyAlg::None, nullptr, i, 0,
                                nullptr, 0, nullptr, 0);
    // An all-zero address stands for no peer, so there is no pairwise key to delete and no
    // protection to lift.
    if (pairwise_present && address && memcmp(address, ZERO, 6) != 0) {
        if (driver->install_key)
            driver->install_key(iface->ifname, iface->drv_priv, KeyAlg::None, address, 0, 0,
                                nullptr, 0, nullptr, 0);
        if (driver->mlme_protection_set)
            driver->mlme_protection_set(iface->drv_priv, address, MLME_PROTECT_NONE,
                                        MLME_KEY_PAIRWISE);
    }
    // Set last, because the tests above still need the old bits.
    iface->keys_cleared = ALL_KEYS_CLEARED;
}
