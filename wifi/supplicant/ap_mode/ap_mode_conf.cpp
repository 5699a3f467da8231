// The access point's configuration from a network block and the interface's settings:
// channel and rates, SSID, security policy and ciphers, credentials, WPS, and the limits.
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"

#include "wifi/ap/config/ap_config.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// Rates in units of 100 kbit/s, so 60 is 6 Mbit/s. The -1 ends the list and is counted by sizeof,
// so it is copied along with the rates.
constexpr int GO_BASIC_RATES[] = {60, 120, 240, -1};
constexpr int GO_SUPPORTED_RATES[] = {60, 90, 120, 180, 240, 360, 480, 540, -1};
constexpr int DEFAULT_EAP_FRAGMENT_SIZE = 1398;
constexpr int MIN_GROUP_REKEY_AES = 86400;

// Key managements that rest on a shared secret; only with one of these does apmode_fill_config
// take over the network's WPA protocols.
constexpr WpaKeyMgmtSet PSK_BASED =
    WpaKeyMgmt::Psk | WpaKeyMgmt::FtPsk | WpaKeyMgmt::PskSha256 | WpaKeyMgmt::Sae | WpaKeyMgmt::FtSae;

int* copy_list(const int* list, size_t count) {
    auto* copy = static_cast<int*>(malloc(count * sizeof(int)));
    if (copy) memcpy(copy, list, count * sizeof(int));
    return copy;
}

// The heap copy gives the BSS its own string, separate from the supplicant's settings; an unset
// text stays null.
char* copy_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

WpaCipherSet wep_cipher(size_t length) {
    // A 5-byte key counts as WEP-40 and a 13-byte key as WEP-104.
    return length <= 12 ? WpaCipher::Wep40 : WpaCipher::Wep104;
}

// The security policy of the BSS and the cipher sets it implies.
void security_policy(ApBssConfig* bss) {
    // With WPA on, the cipher sets already chosen from the network must stay, hence the early
    // return; the other policies overwrite all three sets below.
    if (apconf_wpa_on(bss)) {
        bss->security_policy = bss->ieee802_1x ? SECURITY_WPA : SECURITY_WPA_PSK;
        return;
    }
    // None remains for an open BSS, and for 802.1X without a default WEP key length. This replaces
    // pairwise ciphers that were copied from the network but mean nothing without WPA.
    WpaCipherSet cipher = WpaCipher::None;
    if (bss->ieee802_1x) {
        bss->security_policy = SECURITY_IEEE_802_1X;
        if (bss->default_wep_key_len) cipher = wep_cipher(bss->default_wep_key_len);
    } else if (bss->wep_keys_set) {
        bss->security_policy = SECURITY_STATIC_WEP;
        cipher = wep_cipher(bss->wep_key_len[0]);
    } else {
        bss->security_policy = SECURITY_PLAINTEXT;
    }
    bss->wpa_group = cipher;
    bss->wpa_pairwise = cipher;
    bss->rsn_pairwise = cipher;
}

// WPS runs on an open BSS and on a WPA2-PSK one with CCMP or GCMP. A hidden SSID has none:
// the configuration check of every later enable turns it off there too.
void wps_settings(SuppIface* iface, NetworkBlock* network, ApBssConfig* bss) {
    // Reads the policy and the RSN ciphers, so it gives the right answer only after
    // security_policy and the RSN fallback have run.
    bool fits = bss->security_policy == SECURITY_PLAINTEXT ||
                (bss->security_policy == SECURITY_WPA_PSK && bss->wpa.has(WpaProto::Rsn) &&
                 bss->rsn_pairwise.any(WpaCipher::Ccmp | WpaCipher::Gcmp));
    if (!fits || network->wps_disabled || network->ignore_broadcast_ssid) return;
    const SuppConfig* conf = iface->conf;
    bss->eap_server = 1;
    bss->wps_state = 2;
    bss->ap_setup_locked = 2;
    bss->config_methods = copy_text(conf->config_methods);
    memcpy(bss->device_type, conf->device_type, sizeof bss->device_type);
    bss->device_name = copy_text(conf->device_name);
    bss->friendly_name = copy_text(conf->device_name);
    bss->manufacturer = copy_text(conf->manufacturer);
    bss->model_name = copy_text(conf->model_name);
    bss->model_number = copy_text(conf->model_number);
    bss->serial_number = copy_text(conf->serial_number);
    memcpy(bss->os_version, conf->os_version, sizeof bss->os_version);
    bss->pbc_in_m1 = conf->pbc_in_m1;
    // A configured UUID wins; all zeros counts as not configured, and then the interface's WPS
    // context supplies its own. With neither, the BSS field stays as it was.
    if (!uuid_is_zero(conf->uuid))
        memcpy(bss->uuid, conf->uuid, sizeof bss->uuid);
    else if (iface->wps)
        memcpy(bss->uuid, iface->wps->uuid, sizeof bss->uuid);
    // A value equal to the network block's default is treated as not chosen, so the BSS keeps its
    // own fragment size.
    if (network->eap.fragment_size != DEFAULT_EAP_FRAGMENT_SIZE)
        bss->fragment_size = network->eap.fragment_size;
}

int credentials(NetworkBlock* network, ApBssConfig* bss) {
    // The first kind of credential found wins: a ready PSK, then a passphrase, then WEP keys. A
    // network with none of them succeeds and leaves the BSS without keys.
    if (network->psk_set) {
        auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
        if (!entry) return -1;
        memcpy(entry->psk, network->psk, AP_PMK_LEN);
        entry->group = 1;
        bss->wpa_psk = entry;
        return 0;
    }
    if (network->passphrase) {
        bss->wpa_passphrase = strdup(network->passphrase);
        return bss->wpa_passphrase ? 0 : -1;
    }
    bool any_key = false;
    for (int i = 0; i < NUM_WEP_KEYS; ++i)
        any_key = any_key || network->wep_key_len[i];
    // Returning here keeps wep_keys_set clear, which is what lets security_policy tell an open
    // network from a WEP one.
    if (!any_key) return 0;
    for (int i = 0; i < NUM_WEP_KEYS; ++i) {
        size_t length = network->wep_key_len[i];
        // The length is cut before both the copy and the store, so the recorded length matches the
        // bytes copied.
        if (length > AP_WEP_KEY_MAX_LEN) length = AP_WEP_KEY_MAX_LEN;
        memcpy(bss->wep_key[i], network->wep_key[i], length);
        bss->wep_key_len[i] = length;
    }
    bss->wep_default_key = network->wep_tx_keyidx;
    bss->wep_keys_set = 1;
    return 0;
}

} // namespace

int apmode_conf_channel(SuppIface*, NetworkBlock* network, ApConfig* conf) {
    // The lookup writes into a local, so an unknown frequency leaves conf unchanged. As an
    // example, 2437 MHz is channel 6.
    uint8_t channel = 0;
    HwModeType mode = ieee80211_channel_of_freq(network->frequency, &channel);
    if (mode == HwModeType::NotSupported) return -1;
    conf->channel = channel;
    conf->hw_mode = mode;
    return 0;
}

// Fills conf in an order that matters: channel and mode first, then credentials, ciphers, policy
// and finally WPS, each reading what the earlier ones stored. Optional settings are mostly copied
// only when non-zero, so the defaults already in conf survive. On -1 conf is left partly filled
// and may already hold heap copies, which are not released here.
int apmode_fill_config(SuppIface* iface, NetworkBlock* network, ApConfig* conf, int uapsd) {
    ApBssConfig* bss = conf->bss[0];
    const SuppConfig* supp = iface->conf;
    bool go = network->mode == NETWORK_MODE_P2P_GO ||
              network->mode == NETWORK_MODE_P2P_GROUP_FORMATION;

    if (network->max_oper_chwidth) conf->vht_oper_chwidth = network->max_oper_chwidth;
    if (network->vht_center_freq2) {
        uint8_t segment = 0;
        ieee80211_channel_of_freq(network->vht_center_freq2, &segment);
        conf->vht_oper_centr_freq_seg1_idx = segment;
    }
    memcpy(conf->wmm_ac_params, supp->wmm_ac_params, sizeof conf->wmm_ac_params);
    // Only a positive value acts; zero or a negative one leaves the WMM settings as they were.
    if (uapsd > 0) {
        bss->wmm_enabled = 1;
        bss->wmm_uapsd = 1;
    }
    os_strcpy_bounded(bss->iface, iface->ifname, sizeof bss->iface);
    conf->driver = iface->driver;
    if (apmode_conf_channel(iface, network, conf) < 0) return -1;
    if (network->pbss > 1) return -1;
    bss->pbss = network->pbss;

    // Radar channels turn on 802.11h together with 802.11d, which announces the country, so both
    // letters must be set; otherwise neither is switched on.
    if (ieee80211_freq_is_radar(network->frequency) && supp->country[0] && supp->country[1]) {
        conf->ieee80211d = 1;
        conf->ieee80211h = 1;
        conf->country[0] = supp->country[0];
        conf->country[1] = supp->country[1];
        conf->country[2] = ' '; // any environment
    }
    // Depends on hw_mode, which apmode_conf_channel has set above.
    if (conf->hw_mode == HwModeType::Ieee80211g && go) {
        // A group owner never offers the 802.11b rates.
        conf->basic_rates = copy_list(GO_BASIC_RATES, sizeof GO_BASIC_RATES / sizeof(int));
        conf->supported_rates =
            copy_list(GO_SUPPORTED_RATES, sizeof GO_SUPPORTED_RATES / sizeof(int));
    }
    // The senses are opposite: allowing traffic between stations means not isolating them. This
    // applies to a plain access point as well as to a group owner.
    bss->isolate = !supp->p2p_intra_bss;
    bss->force_per_enrollee_psk = iface->global ? iface->global->p2p_per_sta_psk : 0;
    if (network->p2p_group) {
        // The group's address range comes from the P2P device interface's settings when there is
        // one with a configuration, otherwise from this interface's own.
        const SuppConfig* p2p = iface->p2pdev && iface->p2pdev->conf ? iface->p2pdev->conf : supp;
        memcpy(bss->ip_addr_go, p2p->ip_addr_go, 4);
        memcpy(bss->ip_addr_mask, p2p->ip_addr_mask, 4);
        memcpy(bss->ip_addr_start, p2p->ip_addr_start, 4);
        memcpy(bss->ip_addr_end, p2p->ip_addr_end, 4);
    }

    memcpy(bss->ssid, network->ssid, network->ssid_len);
    bss->ssid_len = network->ssid_len;
    bss->ssid_set = 1;
    bss->ignore_broadcast_ssid = network->ignore_broadcast_ssid;
    if (!network->auth_alg.empty()) bss->auth_algs = network->auth_alg.word();

    // For other key managements bss->wpa keeps its earlier value even if the network names
    // protocols, so an open or WEP network is not turned into a WPA one.
    if (network->key_mgmt.any(PSK_BASED)) bss->wpa = network->proto;
    bss->wpa_key_mgmt = network->key_mgmt;
    // A network allowing both 802.1X and PSK is narrowed to PSK. The assignment replaces the whole
    // set, so other methods named beside them go too.
    if (bss->wpa_key_mgmt.has(WpaKeyMgmt::Ieee8021x) && bss->wpa_key_mgmt.has(WpaKeyMgmt::Psk))
        bss->wpa_key_mgmt = WpaKeyMgmt::Psk;
    bss->wpa_pairwise = network->pairwise_cipher;
    // Has to come before security_policy, which reads the wep_keys_set flag and the key length
    // stored here.
    if (credentials(network, bss) < 0) return -1;

    if (network->ap_max_inactivity) bss->ap_max_inactivity = network->ap_max_inactivity;
    // The network's own value comes first, then the supplicant-wide one; when both are zero the
    // default in conf stays. With 0 in the network and 3 in the settings, the period is 3. The
    // beacon interval below follows the same rule.
    int dtim = network->dtim_period ? network->dtim_period : supp->dtim_period;
    if (dtim) bss->dtim_period = dtim;
    int beacon_int = network->beacon_int ? network->beacon_int : supp->beacon_int;
    if (beacon_int) conf->beacon_int = uint16_t(beacon_int);
    // Compared with the beacon interval just settled, since the window must fit within it: against
    // an interval of 100, a window of 120 becomes 0 and one of 50 is kept.
    if (go) conf->p2p_go_ctwindow = supp->p2p_go_ctwindow > conf->beacon_int ? 0 : supp->p2p_go_ctwindow;

    // RSN takes the general pairwise ciphers when it has none of its own. This must precede the
    // group cipher choice, which takes both sets into account.
    if (bss->wpa.has(WpaProto::Rsn) && bss->rsn_pairwise.empty()) bss->rsn_pairwise = bss->wpa_pairwise;
    bss->wpa_group = rsn_choose_ap_group_cipher(bss->wpa, bss->wpa_pairwise, bss->rsn_pairwise);
    security_policy(bss);
    // With a CCMP or GCMP group cipher, a rekey interval below 86400 seconds, one day, is raised
    // to it: 600 becomes 86400, while 100000 stays. Other group ciphers keep their interval.
    if (bss->wpa.has(WpaProto::Rsn) &&
        bss->wpa_group.any(WpaCipher::Ccmp | WpaCipher::Gcmp | WpaCipher::Ccmp256 |
                           WpaCipher::Gcmp256) &&
        bss->wpa_group_rekey < MIN_GROUP_REKEY_AES)
        bss->wpa_group_rekey = MIN_GROUP_REKEY_AES;
    wps_settings(iface, network, bss);

    int limit = supp->max_num_sta;
    // The smaller limit wins, and zero in max_stations means the interface sets none: 128
    // configured with 32 on the interface gives 32.
    if (iface->max_stations && int(iface->max_stations) < limit) limit = int(iface->max_stations);
    bss->max_num_sta = limit;
    bss->disassoc_low_ack = supp->disassoc_low_ack;
    bss->ftm_responder = supp->ftm_responder;
    bss->ftm_initiator = supp->ftm_initiator;
    if (supp->ap_vendor_elements) {
        // The BSS gets its own copy of the elements; a failed copy fails the whole set-up rather
        // than starting without them.
        bss->vendor_elements = bytebuf_clone(supp->ap_vendor_elements);
        if (!bss->vendor_elements) return -1;
    }
    // A forming group carries the owner flags plus the formation flag; a plain access point leaves
    // bss->p2p untouched.
    if (network->mode == NETWORK_MODE_P2P_GO)
        bss->p2p = AP_P2P_ENABLED | AP_P2P_GROUP_OWNER;
    else if (network->mode == NETWORK_MODE_P2P_GROUP_FORMATION)
        bss->p2p = AP_P2P_ENABLED | AP_P2P_GROUP_OWNER | AP_P2P_GROUP_FORMATION;
    return 0;
}
