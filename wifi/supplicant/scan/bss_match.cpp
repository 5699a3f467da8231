// Whether one BSS of the last scan fits a network: the BSS's own checks (blacklist, hidden,
// disallowed), then per network the SSID, BSSID and lists, security, privacy, mode, band and
// rate rules.
#include "wifi/supplicant/scan/net_selection.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>
#include <initializer_list>

namespace {

// Decides whether a scanned BSS can serve one of a chain of network blocks and returns the first
// that fits. supp_bss_match_network drops the BSS early on its own grounds, notes once whether it
// advertises WPA, RSN or OSEN, and passes that to network_fits for each candidate. A candidate has
// to survive every check there, from the SSID and address comparisons to security_fits, rates_fit
// and p2p_fits.
constexpr int DMG_BAND_FREQ = 45000;
constexpr uint8_t BASIC_RATE = 0x80;
constexpr uint8_t SELECTOR_HT = 127;
constexpr uint8_t SELECTOR_VHT = 126;
constexpr uint32_t RSN_MFP_REQUIRED = 0x40;

bool is_wpa_akm(WpaKeyMgmtSet key_mgmt) {
    return key_mgmt.any(WPA_AKM_WPA_FAMILY);
}

bool has_wep_key(const NetworkBlock* network) {
    for (size_t length : network->wep_key_len)
        if (length) return true;
    return false;
}

// The network may take a BSS without WPA/RSN: static WEP, or 802.1X without WPA.
bool tsn_allowed(const NetworkBlock* network) {
    // WPA key management rules this fallback out. The index is range-checked before it picks a key
    // length, so one out of range counts as no key.
    if (is_wpa_akm(network->key_mgmt)) return false;
    int index = network->wep_tx_keyidx;
    bool wep = network->key_mgmt.has(WpaKeyMgmt::None) && index >= 0 && index < NUM_WEP_KEYS &&
               network->wep_key_len[index] > 0;
    return wep || network->key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa);
}

// One element's protocol, ciphers and key management against the network's.
bool suites_fit(const WpaIeInfo& info, const NetworkBlock* network) {
    return network->proto.any(info.proto) && network->pairwise_cipher.any(info.pairwise_cipher) &&
           network->group_cipher.any(info.group_cipher) && network->key_mgmt.any(info.key_mgmt);
}

// The security rules: true to accept.
bool security_fits(SuppIface* iface, NetworkBlock* network, BssEntry* bss) {
    // An answer of 0 or 1 from WPS is final; a negative one leaves the decision to the elements
    // below.
    int wps = wsc_sta_bss_match(iface, network, bss);
    if (wps >= 0) return wps == 1;
    bool proto_match = false;
    const uint8_t* rsn = wpa_bss_find_ie(bss, EID_RSN);
    if (rsn && network->proto.has(WpaProto::Rsn)) {
        proto_match = true;
        WpaIeInfo info;
        // The element's length octet does not count its own two header octets, hence the + 2.
        if (wpaie_parse_any(rsn, size_t(rsn[1]) + 2, &info) == 0) {
            if (tsn_allowed(network) &&
                info.group_cipher.any(WpaCipher::Wep40 | WpaCipher::Wep104))
                return true;
            // An access point that requires frame protection is no match for a network
            // without it; its WPA element may still be.
            if (suites_fit(info, network) &&
                !((info.capabilities & RSN_MFP_REQUIRED) && supp_network_pmf(iface, network) == 0))
                return true;
        }
    }
    const uint8_t* wpa = wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA);
    if (wpa && network->proto.has(WpaProto::Wpa)) {
        proto_match = true;
        WpaIeInfo info;
        if (wpaie_parse_any(wpa, size_t(wpa[1]) + 2, &info) == 0) {
            if (tsn_allowed(network) &&
                info.group_cipher.any(WpaCipher::Wep40 | WpaCipher::Wep104))
                return true;
            if (suites_fit(info, network)) return true;
        }
    }
    if (network->key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa) && !wpa && !rsn) return true;
    if (network->proto.any(WpaProto::Wpa | WpaProto::Rsn) && is_wpa_akm(network->key_mgmt) &&
        !proto_match)
        return false;
    if (network->key_mgmt.has(WpaKeyMgmt::Osen) && wpa_bss_find_vendor_ie(bss, OUI_TYPE_OSEN))
        return true;
    // An open or static WEP network passes here even when the BSS advertises WPA; network_fits
    // still holds it against its WEP and privacy rules. A WPA network is refused, as no element's
    // suites fitted it.
    return !is_wpa_akm(network->key_mgmt);
}

// The privacy bit the network expects of an access point.
bool privacy_expected(const NetworkBlock* network) {
    if (has_wep_key(network)) return true;
    if (network->key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa) &&
        (network->eapol_flags & (EAPOL_FLAG_REQUIRE_KEY_UNICAST | EAPOL_FLAG_REQUIRE_KEY_BROADCAST)))
        return true;
    return is_wpa_akm(network->key_mgmt) || network->key_mgmt.has(WpaKeyMgmt::Osen);
}

// Every basic rate of the BSS is one the hardware mode of its frequency can do.
bool rates_fit(SuppIface* iface, BssEntry* bss) {
    // Without mode data or a frequency nothing can be tested and the BSS passes; with mode data
    // but no mode on its channel it is refused below.
    if (!iface->hw_modes || !bss->freq) return true;
    const HwMode* mode = nullptr;
    for (uint16_t m = 0; m < iface->num_hw_modes; ++m) {
        const HwMode& candidate = iface->hw_modes[m];
        for (int c = 0; c < candidate.num_channels; ++c) {
            if (candidate.channels[c].freq != bss->freq) continue;
            // Several modes can list the same 2.4 GHz channel. An 802.11g mode is kept once found;
            // otherwise the last mode with the channel wins.
            if (!mode || mode->mode != HwModeType::Ieee80211g) mode = &candidate;
            break;
        }
    }
    if (!mode) return false;
    for (uint8_t id : {uint8_t(EID_SUPP_RATES), uint8_t(EID_EXT_SUPP_RATES)}) {
        const uint8_t* element = wpa_bss_find_ie(bss, id);
        for (size_t i = 0; element && i < element[1]; ++i) {
            uint8_t rate = element[2 + i];
            if (!(rate & BASIC_RATE)) continue;
            uint8_t value = rate & 0x7f;
            // With the basic bit set, these two values are no rates but demands for HT or VHT
            // support, so they must be handled before the rate lookup.
            if (value == SELECTOR_HT) {
                if (!hw_mode_ht_supported(mode)) return false;
                continue;
            }
            if (value == SELECTOR_VHT) {
                if (!hw_mode_vht_supported(mode)) return false;
                continue;
            }
            bool found = false;
            // The element counts in 500 kb/s and the mode in 100 kb/s: octet 0x8b is basic with
            // value 11, so 55 (5.5 Mb/s) must be in the mode's list.
            for (int r = 0; r < mode->num_rates && !found; ++r)
                found = mode->rates[r] == int(value) * 5;
            if (!found) return false;
        }
    }
    return true;
}

bool bss_has_p2p(const BssEntry* bss) {
    return wpa_bss_find_vendor_ie(bss, OUI_TYPE_P2P) ||
           wpa_bss_find_vendor_ie_beacon(bss, OUI_TYPE_P2P);
}

bool p2p_fits(const NetworkBlock* network, const BssEntry* bss) {
    if (network->p2p_group && !bss_has_p2p(bss)) return false;
    static const uint8_t ZERO[6] = {};
    if (memcmp(network->go_p2p_dev_addr, ZERO, 6) == 0) return true;
    uint8_t address[6];
    // The beacon's elements are tried only when the first set yields no device address; a
    // different address found there is not looked up again.
    bool found = supp_p2p().ies_copy_dev_addr(bss_ies(bss), bss->ie_len, address) == 0 ||
                 (bss->beacon_ie_len && supp_p2p().ies_copy_dev_addr(
                                            bss_beacon_ies(bss), bss->beacon_ie_len, address) == 0);
    return found && memcmp(address, network->go_p2p_dev_addr, 6) == 0;
}

// The per-network checks after the BSS's own.
bool network_fits(SuppIface* iface, NetworkBlock* network, BssEntry* bss, bool wpa, bool osen) {
    // A BSS with WPA or RSN is compared even for a network without an SSID. The caller has already
    // dropped empty BSS SSIDs, so the lengths differ and the BSS is refused unless an exception
    // below clears the check.
    bool check_ssid = wpa || network->ssid_len > 0;
    if (supp_network_unusable(iface, network) || network_disabled_remaining(iface, network) > 0)
        return false;
    // For a WPS network any blacklist entry is enough, whatever its count, while the caller lets
    // low counts pass.
    if (network->key_mgmt.has(WpaKeyMgmt::Wps) && blacklist_find(iface, bss->bssid)) return false;
    bool wps_network = network->key_mgmt.has(WpaKeyMgmt::Wps);
    if (wpa && network->ssid_len == 0 && wsc_sta_bss_acceptable(iface, network, bss))
        check_ssid = false;
    if (!wpa && wps_network)
        check_ssid = !(network->ssid_len == 0 && wsc_sta_bss_acceptable(iface, network, bss));
    if (network->bssid_set && network->ssid_len == 0 && memcmp(network->bssid, bss->bssid, 6) == 0)
        check_ssid = false;
    if (check_ssid && (bss->ssid_len != network->ssid_len ||
                       memcmp(bss->ssid, network->ssid, bss->ssid_len) != 0))
        return false;
    if (network->bssid_set && memcmp(network->bssid, bss->bssid, 6) != 0) return false;
    if (addr_mask_list_match(bss->bssid, network->bssid_blacklist, network->num_bssid_blacklist))
        return false;
    if (network->num_bssid_whitelist &&
        !addr_mask_list_match(bss->bssid, network->bssid_whitelist, network->num_bssid_whitelist))
        return false;
    if (!security_fits(iface, network, bss)) return false;
    if (!wpa && !osen &&
        !network->key_mgmt.any(WpaKeyMgmt::None | WpaKeyMgmt::Ieee8021xNoWpa | WpaKeyMgmt::Wps))
        return false;
    // A network with a WEP key and no WPA key management is turned away here even if security_fits
    // accepted the BSS for its WEP group cipher.
    if (wpa && !is_wpa_akm(network->key_mgmt) && has_wep_key(network)) return false;
    if (network->key_mgmt.has(WpaKeyMgmt::Osen) && !osen) return false;
    // An open network expects the privacy bit clear, which keeps it off a protected BSS;
    // mixed_cell and WPS networks skip the comparison.
    if (!network->mixed_cell && !wps_network &&
        bool(bss->caps & CAPAB_PRIVACY) != privacy_expected(network))
        return false;
    // Above 45 GHz the two low capability bits form one type: 3 is an access point, 2 a PBSS. At
    // lower frequencies they are separate flags, and an access point has ESS set and the other
    // clear.
    bool pbss = bss->freq > DMG_BAND_FREQ && (bss->caps & 0x3) == 2;
    if (network->mode != NETWORK_MODE_MESH) {
        bool infra = bss->freq > DMG_BAND_FREQ ? (bss->caps & 0x3) == 3 : (bss->caps & 0x3) == CAPAB_ESS;
        if (!infra && !pbss) return false;
    }
    // A setting of 2 takes either kind; 0 and 1 must agree with the BSS.
    if (network->pbss != 2 && bool(network->pbss) != pbss) return false;
    if (network->freq_list) {
        bool listed = false;
        for (const int* freq = network->freq_list; *freq && !listed; ++freq)
            listed = *freq == bss->freq;
        if (!listed) return false;
    }
    if (!rates_fit(iface, bss)) return false;
    return p2p_fits(network, bss);
}

} // namespace

// Bits outside an entry's mask are ignored: with mask ff:ff:ff:00:00:00, address 02:00:00:11:22:33
// matches the entry 02:00:00:00:00:00. An empty list matches nothing, so network_fits tests the
// whitelist's count before asking.
int addr_mask_list_match(const uint8_t* address, const BssidMaskEntry* list, size_t count) {
    for (size_t i = 0; list && i < count; ++i) {
        bool equal = true;
        for (int b = 0; b < 6 && equal; ++b)
            equal = ((address[b] ^ list[i].address[b]) & list[i].mask[b]) == 0;
        if (equal) return 1;
    }
    return 0;
}

NetworkBlock* supp_bss_match_network(SuppIface* iface, size_t, BssEntry* bss, NetworkBlock* first,
                                     int only_first) {
    BlacklistEntry* listed = blacklist_find(iface, bss->bssid);
    // With a single enabled network a count of 1 already rules the BSS out; otherwise it takes 2.
    int limit = supp_enabled_network_count(iface) == 1 ? 0 : 1;
    if (listed && listed->count > limit) return nullptr;
    if (bss->ssid_len == 0) return nullptr;
    if (supp_bssid_disallowed(iface, bss->bssid) ||
        supp_ssid_disallowed(iface, bss->ssid, bss->ssid_len))
        return nullptr;
    const uint8_t* rsn = wpa_bss_find_ie(bss, EID_RSN);
    bool wpa = wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA) || (rsn && rsn[1] > 0);
    bool osen = wpa_bss_find_vendor_ie(bss, OUI_TYPE_OSEN) != nullptr;
    // The order of the chain decides between several fitting networks; only_first ends the walk
    // after the first one, whether it fits or not.
    for (NetworkBlock* network = first; network; network = network->pnext) {
        if (network_fits(iface, network, bss, wpa, osen)) return network;
        if (only_first) break;
    }
    return nullptr;
}
