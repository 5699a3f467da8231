// The configuration records: defaults, release, the security policy and the consistency
// check.
#include "wifi/ap/config/ap_config.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr WmmAcParam DEFAULT_WMM[4] = {
    {4, 10, 3, 0, 0},  // best effort
    {4, 10, 7, 0, 0},  // background
    {3, 4, 2, 94, 0},  // video
    {2, 3, 2, 47, 0},  // voice
};

constexpr ApTxQueueParams DEFAULT_TX_QUEUES[4] = {
    {1, 3, 7, 15},
    {1, 7, 15, 30},
    {3, 15, 63, 0},
    {7, 15, 1023, 0},
};

// The next pointer is read before the entry is freed. The password is wiped over its stored
// length, so password_len must match the allocation.
void free_eap_users(ApEapUser* user) {
    while (user) {
        ApEapUser* next = user->next;
        free(user->identity);
        os_free_wiped(user->password, user->password_len);
        free(user);
        user = next;
    }
}

void free_vlans(ApVlan* vlan) {
    while (vlan) {
        ApVlan* next = vlan->next;
        free(vlan);
        vlan = next;
    }
}

// The WEP cipher of a key length: 13 bytes or more WEP-104, else WEP-40.
WpaCipherSet wep_cipher_of(size_t length) {
    // Any length below 13 counts as WEP-40, even 0, so the callers first test that a key is
    // configured.
    return length >= 13 ? WpaCipher::Wep104 : WpaCipher::Wep40;
}

bool tx_queue_bad(const ApTxQueueParams& queue) {
    return queue.cwmax < queue.cwmin;
}

} // namespace

// Writes only some of the fields, hence the need for a zeroed record. Since wpa stays empty, the
// defaults describe an open network; the key management and ciphers set here matter once a
// protocol bit is set.
void apbssconf_defaults(ApBssConfig* bss) {
    bss->logger_syslog_level = 2;
    bss->logger_stdout_level = 2;
    bss->logger_syslog = 0xFFFFFFFFu;
    bss->logger_stdout = 0xFFFFFFFFu;
    bss->auth_algs = AP_AUTH_ALG_OPEN | AP_AUTH_ALG_SHARED;
    bss->wep_rekeying_period = 300;
    bss->broadcast_key_idx_min = 1;
    bss->broadcast_key_idx_max = 2;
    bss->eap_reauth_period = 3600;
    bss->wpa_group_rekey = 600;
    bss->wpa_gmk_rekey = 86400;
    bss->wpa_key_mgmt = WpaKeyMgmt::Psk;
    bss->wpa_pairwise = WpaCipher::Tkip;
    bss->wpa_group = WpaCipher::Tkip;
    // Empty means "not set": apbssconf_security_derive then copies wpa_pairwise when RSN is on.
    bss->rsn_pairwise = {};
    bss->max_num_sta = AP_MAX_NUM_STA;
    bss->dtim_period = 2;
    bss->radius_server_auth_port = 1812;
    bss->ap_max_inactivity = 300;
    bss->eapol_version = 2;
    bss->max_listen_interval = 65535;
    bss->pwd_group = 19;
    // Negative means undecided; apconf_wmm_on then follows the 802.11n setting.
    bss->wmm_enabled = -1;
    bss->radius_das_time_window = 300;
    bss->sae_anti_clogging_threshold = 5;
}

ApConfig* apconf_new_defaults() {
    auto* conf = static_cast<ApConfig*>(os_alloc_zeroed(sizeof(ApConfig)));
    auto* bss = static_cast<ApBssConfig*>(os_alloc_zeroed(sizeof(ApBssConfig)));
    auto* array = static_cast<ApBssConfig**>(os_alloc_zeroed(sizeof(ApBssConfig*)));
    // The three results are tested together because free accepts null, so one exit serves every
    // combination. The BSS record owns nothing yet, so a plain free is enough.
    if (!conf || !bss || !array) {
        free(conf);
        free(bss);
        free(array);
        return nullptr;
    }
    apbssconf_defaults(bss);
    array[0] = bss;
    conf->bss = array;
    conf->num_bss = 1;

    conf->beacon_int = 100;
    conf->rts_threshold = -1;
    conf->fragm_threshold = -1;
    conf->send_probe_response = 1;
    // -1 stands for "no constraint", which leaves 0 as a real value; apconf_check compares against
    // it.
    conf->local_pwr_constraint = -1;
    conf->hw_mode = HwModeType::Ieee80211b;
    conf->ht_capab = 0x000c; // SM power save disabled
    conf->ap_table_max_size = 255;
    conf->ap_table_expiration_time = 60;
    conf->track_sta_max_age = 180;
    memcpy(conf->wmm_ac_params, DEFAULT_WMM, sizeof DEFAULT_WMM);
    memcpy(conf->tx_queue, DEFAULT_TX_QUEUES, sizeof DEFAULT_TX_QUEUES);
    return conf;
}

// Takes the address of the head so that the owner's pointer is cleared too and a second call finds
// an empty list. Each entry holds a key, so it is wiped as a whole, after its next pointer has
// been read.
void apconf_psk_list_clear(ApPskEntry** head) {
    ApPskEntry* entry = *head;
    while (entry) {
        ApPskEntry* next = entry->next;
        os_free_wiped(entry, sizeof *entry);
        entry = next;
    }
    *head = nullptr;
}

// Whatever is stored in these fields must be heap memory owned by this record alone; a literal or
// a pointer shared with another BSS would break the frees.
void apbssconf_free(ApBssConfig* conf) {
    if (!conf) return;
    os_free_string_wiped(conf->wpa_passphrase);
    apconf_psk_list_clear(&conf->wpa_psk);
    free(conf->wpa_psk_file);
    free_eap_users(conf->eap_user);
    free(conf->eap_req_id_text);
    free(conf->server_id);
    free(conf->accept_mac);
    free(conf->deny_mac);
    free(conf->device_name);
    free(conf->manufacturer);
    free(conf->model_name);
    free(conf->model_number);
    free(conf->serial_number);
    free(conf->friendly_name);
    free(conf->config_methods);
    os_free_string_wiped(conf->ap_pin);
    free(conf->time_zone);
    bytebuf_free(conf->vendor_elements);
    bytebuf_free(conf->assocresp_elements);
    free_vlans(conf->vlan);
    os_free_wiped(conf, sizeof *conf); // the static WEP keys
}

// Each BSS record is its own allocation, so they are freed one by one before the array that holds
// their pointers.
void apconf_free(ApConfig* conf) {
    if (!conf) return;
    for (size_t i = 0; i < conf->num_bss; ++i)
        apbssconf_free(conf->bss[i]);
    free(conf->bss);
    free(conf->supported_rates);
    free(conf->basic_rates);
    free(conf->chanlist);
    bytebuf_free(conf->lci);
    bytebuf_free(conf->civic);
    free(conf);
}

// The first matching branch wins: WPA, then 802.1X, static WEP, OSEN, and finally plaintext. The
// cipher fields are both input and output, so a record once derived as plaintext or WEP needs its
// pairwise ciphers set again before it is derived for WPA.
void apbssconf_security_derive(ApBssConfig* bss, int full) {
    if (!bss->individual_wep_key_len) bss->broadcast_key_idx_min = 0;
    // Must come before the group cipher is chosen, which reads both pairwise sets. With RSN on,
    // wpa_pairwise CCMP and no RSN set, the RSN set becomes CCMP, and so does the group cipher.
    if (bss->wpa.has(WpaProto::Rsn) && bss->rsn_pairwise.empty())
        bss->rsn_pairwise = bss->wpa_pairwise;
    bss->wpa_group = rsn_choose_ap_group_cipher(bss->wpa, bss->wpa_pairwise, bss->rsn_pairwise);

    if (apconf_wpa_on(bss) && bss->ieee802_1x) {
        bss->security_policy = SECURITY_WPA;
    } else if (apconf_wpa_on(bss)) {
        bss->security_policy = SECURITY_WPA_PSK;
    } else if (bss->ieee802_1x) {
        bss->security_policy = SECURITY_IEEE_802_1X;
        bss->wep_default_len = bss->default_wep_key_len;
        // Stays None unless the full configuration is applied. A default key length of 13 gives
        // WEP-104; a length of 0 falls back to the static key in slot 0, if keys are set.
        WpaCipherSet cipher = WpaCipher::None;
        if (full) {
            if (bss->default_wep_key_len >= 1)
                cipher = wep_cipher_of(bss->default_wep_key_len);
            else if (bss->wep_keys_set)
                cipher = wep_cipher_of(bss->wep_key_len[0]);
        }
        bss->wpa_group = cipher;
        bss->wpa_pairwise = cipher;
        bss->rsn_pairwise = cipher;
        if (full) bss->wpa_key_mgmt = WpaKeyMgmt::Ieee8021xNoWpa;
    } else if (bss->wep_keys_set) {
        bss->security_policy = SECURITY_STATIC_WEP;
        // Slot 0 alone decides the cipher, whatever the lengths of the other keys.
        WpaCipherSet cipher = wep_cipher_of(bss->wep_key_len[0]);
        bss->wpa_group = cipher;
        bss->wpa_pairwise = cipher;
        bss->rsn_pairwise = cipher;
        if (full) bss->wpa_key_mgmt = WpaKeyMgmt::None;
    } else if (bss->osen) {
        bss->security_policy = SECURITY_OSEN;
        bss->wpa_group = WpaCipher::Ccmp;
        bss->wpa_pairwise = {};
        bss->rsn_pairwise = WpaCipher::Ccmp;
    } else {
        bss->security_policy = SECURITY_PLAINTEXT;
        // Without full, the ciphers keep the values worked out at the top.
        if (full) {
            bss->wpa_group = WpaCipher::None;
            bss->wpa_pairwise = WpaCipher::None;
            bss->rsn_pairwise = WpaCipher::None;
            bss->wpa_key_mgmt = WpaKeyMgmt::None;
        }
    }
}

namespace {

// Mixing WPA with WEP keys is refused at any time. The tests under full concern settings that may
// still be incomplete before that, such as WPA without a passphrase.
bool bss_config_bad(const ApConfig* conf, const ApBssConfig* bss, int full) {
    if (full && bss->ieee802_1x && !bss->eap_server) return true; // no RADIUS server exists
    if (apconf_wpa_on(bss) &&
        (bss->default_wep_key_len || bss->individual_wep_key_len || bss->wep_keys_set))
        return true;
    if (full && apconf_wpa_on(bss)) {
        if (bss->wpa_psk_radius != PSK_RADIUS_IGNORED &&
            bss->macaddr_acl != USE_EXTERNAL_RADIUS_AUTH)
            return true;
        // RADIUS counts as the source of the key only when it is required, not when it is merely
        // accepted; otherwise a passphrase, a PSK list or a PSK file must be present.
        bool radius_psk =
            bss->wpa_psk_radius == PSK_RADIUS_REQUIRED && bss->macaddr_acl == USE_EXTERNAL_RADIUS_AUTH;
        if (bss->wpa_key_mgmt.any(WPA_AKM_PSK_FAMILY) && !bss->wpa_passphrase && !bss->wpa_psk &&
            !bss->wpa_psk_file && !radius_psk)
            return true;
    }
    if (full) {
        static constexpr uint8_t NONE[6] = {};
        for (size_t i = 0; i < conf->num_bss; ++i) {
            const ApBssConfig* other = conf->bss[i];
            // An all-zero BSSID counts as not assigned, so several BSSes may have one without
            // clashing.
            if (other == bss || memcmp(bss->bssid, NONE, 6) == 0) continue;
            if (memcmp(other->bssid, bss->bssid, 6) == 0) return true;
        }
    }
    return false;
}

// WPS cannot run with a hidden SSID, static WEP without WPA, or WPA without RSN-CCMP/GCMP.
void wps_fit(ApBssConfig* bss) {
    // Reads rsn_pairwise as it stands: an RSN BSS whose set is still empty loses WPS, so the
    // ciphers must be filled in before the full check.
    if (!bss->wps_state) return;
    if (bss->ignore_broadcast_ssid) bss->wps_state = 0;
    if (bss->wep_keys_set && !apconf_wpa_on(bss)) bss->wps_state = 0;
    if (apconf_wpa_on(bss) &&
        (!bss->wpa.has(WpaProto::Rsn) || !bss->rsn_pairwise.any(WpaCipher::Ccmp | WpaCipher::Gcmp)))
        bss->wps_state = 0;
}

} // namespace

// The WPS adjustment runs only after every BSS has passed, so a failed check leaves the
// configuration unchanged.
int apconf_check(ApConfig* conf, int full) {
    if (full) {
        if (conf->ieee80211d && (!conf->country[0] || !conf->country[1])) return -1;
        if (conf->ieee80211h && !conf->ieee80211d) return -1;
        // The rules build on each other: spectrum management needs a power constraint, and a
        // constraint needs 802.11d, which needs a country.
        if (conf->local_pwr_constraint != -1 && !conf->ieee80211d) return -1;
        if (conf->spectrum_mgmt_required && conf->local_pwr_constraint == -1) return -1;
    }
    for (int i = 0; i < 4; ++i) {
        if (tx_queue_bad(conf->tx_queue[i])) return -1;
        // Equal limits pass, here and in tx_queue_bad; only a maximum below the minimum is
        // refused.
        if (conf->wmm_ac_params[i].cwmax < conf->wmm_ac_params[i].cwmin) return -1;
    }
    for (size_t i = 0; i < conf->num_bss; ++i)
        if (bss_config_bad(conf, conf->bss[i], full)) return -1;
    if (full)
        for (size_t i = 0; i < conf->num_bss; ++i)
            wps_fit(conf->bss[i]);
    return 0;
}

int apconf_wmm_on(const ApBss* bss) {
    int enabled = bss->conf->wmm_enabled;
    if (enabled < 0) enabled = bss->iconf->ieee80211n;
    return enabled ? 1 : 0;
}
