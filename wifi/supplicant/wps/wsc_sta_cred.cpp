// WPS on the station: the credential callback, which turns each credential a run delivers
// into a normal network (or turns the WPS network into it), merges or removes duplicates,
// and saves the credential for the print server before announcing it.
#include "wifi/supplicant/wps/wsc_sta_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool personal(uint16_t auth) {
    return auth == WSC_AUTH_WPA_PSK || auth == WSC_AUTH_WPA2_PSK;
}

// The key checks of a Personal credential: 8..63 characters, or 64 hex digits.
bool key_acceptable(const WscCredential& cred) {
    if (cred.key_len < 8 || cred.key_len > WSC_KEY_MAX) return false;
    if (cred.key_len < WSC_KEY_MAX) return true;
    uint8_t psk[32];
    const bool hex = hex_parse_bytes(reinterpret_cast<const char*>(cred.key), psk, 32) == 0;
    os_wipe(psk, sizeof psk);
    return hex;
}

void announce(SuppIface* iface, const WscCredential& cred) {
    const int processing = iface->conf->wps_cred_processing;
    if ((processing == 1 || processing == 2) && cred.cred_attr) {
        std::string text(size_t(cred.cred_attr_len) * 2 + 1, '\0');
        hex_to_text(text.data(), text.size(), cred.cred_attr, cred.cred_attr_len);
        event_msg_ctrl(iface, MSG_INFO, "WPS-CRED-RECEIVED %s", text.c_str());
        os_wipe(text.data(), text.size());
    } else {
        event_msg_ctrl(iface, MSG_INFO, "WPS-CRED-RECEIVED ");
    }
}

// The WPS network turned into the credential's, or a new network; nullptr when none can be
// added.
NetworkBlock* network_for_credential(SuppIface* iface) {
    NetworkBlock* current = iface->current_ssid;
    if (current && wsc_network_is_wps(current)) {
        EapPeerSettings& eap = current->eap;
        free(eap.identity);
        eap.identity = nullptr;
        eap.identity_len = 0;
        free(eap.phase1);
        eap.phase1 = nullptr;
        free(eap.eap_methods);
        eap.eap_methods = nullptr;
        if (!current->p2p_group) {
            current->temporary = 0;
            current->bssid_set = 0;
        }
        current->disabled_until = OsTime{};
        current->auth_failures = 0;
        return current;
    }
    NetworkBlock* network = supp_network_add(iface);
    if (!network) return nullptr;
    network->disabled = NETWORK_ENABLED;
    if (current) {
        network->p2p_group = current->p2p_group;
        network->temporary = current->temporary;
    }
    return network;
}

int set_key(NetworkBlock* network, const WscCredential& cred) {
    if (cred.key_len == WSC_KEY_MAX) {
        if (hex_parse_bytes(reinterpret_cast<const char*>(cred.key), network->psk, 32) < 0)
            return -1;
        network->psk_set = 1;
    } else {
        free(network->passphrase);
        network->passphrase = strndup(reinterpret_cast<const char*>(cred.key), cred.key_len);
        if (!network->passphrase) return -1;
        supp_config_derive_psk(network);
    }
    network->export_keys = 1;
    return 0;
}

// Adds CCMP and RSN when the access point offers them and the driver can use them.
void upgrade_security(SuppIface* iface, NetworkBlock* network, const WscCredential& cred) {
    if (!iface->driver || !iface->driver->query_capabilities) return;
    DriverCapa capa{};
    if (iface->driver->query_capabilities(iface->drv_priv, &capa) < 0) return;
    const BssEntry* bss = wpa_bss_find(iface, cred.mac_addr, cred.ssid, cred.ssid_len);
    if (!bss) return;
    bool wpa2_seen = false, ccmp_seen = false;
    WpaIeInfo info;
    const uint8_t* rsn = wpa_bss_find_ie(bss, WLAN_EID_RSN);
    const uint8_t* wpa = wpa_bss_find_vendor_ie(bss, WPA_OUI_TYPE);
    if (rsn && wpaie_parse_rsn(rsn, size_t(rsn[1]) + 2, &info) == 0) {
        wpa2_seen = true;
        ccmp_seen = info.pairwise_cipher.has(WpaCipher::Ccmp);
    } else if (wpa && wpaie_parse_wpa(wpa, size_t(wpa[1]) + 2, &info) == 0) {
        ccmp_seen = info.pairwise_cipher.has(WpaCipher::Ccmp);
    }
    const bool ap_scan_1 = iface->conf->ap_scan == 1;
    if (ccmp_seen && network->pairwise_cipher.has(WpaCipher::Tkip) &&
        !network->pairwise_cipher.has(WpaCipher::Ccmp) &&
        capa.key_mgmt.has(DriverKeyMgmt::Wpa2Psk)) {
        if (ap_scan_1)
            network->pairwise_cipher |= WpaCipher::Ccmp;
        else
            network->pairwise_cipher = WpaCipher::Ccmp;
    }
    if (wpa2_seen && network->proto == WpaProtoSet(WpaProto::Wpa) &&
        capa.enc.has(DriverEnc::Ccmp)) {
        if (ap_scan_1)
            network->proto |= WpaProto::Rsn;
        else
            network->proto = WpaProto::Rsn;
    }
}

bool same_groups(const NetworkBlock* a, const NetworkBlock* b) {
    return a->group_cipher == b->group_cipher || (a->group_cipher.has(WpaCipher::Ccmp) &&
                                                  b->group_cipher.has(WpaCipher::Ccmp));
}

bool is_duplicate(const NetworkBlock* network, const NetworkBlock* other) {
    if (other == network || other->bssid_set != network->bssid_set) return false;
    if (other->bssid_set && memcmp(other->bssid, network->bssid, 6) != 0) return false;
    return network->ssid_len > 0 && other->ssid_len == network->ssid_len &&
           memcmp(other->ssid, network->ssid, network->ssid_len) == 0 &&
           other->auth_alg == network->auth_alg && other->key_mgmt == network->key_mgmt &&
           same_groups(network, other);
}

// The old network may go: merged into the new one (one run, one PSK), or equal in protocol
// and pairwise ciphers.
bool absorb(NetworkBlock* network, const NetworkBlock* old) {
    const bool psk = network->key_mgmt.any(WpaKeyMgmt::Psk | WpaKeyMgmt::FtPsk |
                                           WpaKeyMgmt::PskSha256);
    if (network->wps_run && network->wps_run == old->wps_run && psk) {
        const bool passphrases_agree = !network->passphrase || !old->passphrase ||
                                       strcmp(network->passphrase, old->passphrase) == 0;
        const bool psks_agree =
            !network->psk_set || (old->psk_set && memcmp(network->psk, old->psk, 32) == 0);
        const bool both_or_neither = !network->passphrase == !old->passphrase;
        if (!passphrases_agree || !psks_agree || !both_or_neither) return false;
        network->proto |= old->proto;
        network->pairwise_cipher |= old->pairwise_cipher;
        return true;
    }
    return network->proto == old->proto && network->pairwise_cipher == old->pairwise_cipher;
}

// Removes the networks the new one makes redundant; the network that stays. The current
// network stays in place of the new one, taking its merged ciphers: the exchange that
// delivers the credentials runs on it, and removing it would end that exchange (and free
// its state) in the middle of the credential message.
NetworkBlock* remove_duplicates(SuppIface* iface, NetworkBlock* network) {
    NetworkBlock* other = iface->conf->ssid;
    while (other) {
        NetworkBlock* next = other->next;
        if (is_duplicate(network, other) && absorb(network, other)) {
            if (iface->current_ssid == other) {
                other->proto = network->proto;
                other->pairwise_cipher = network->pairwise_cipher;
                supp_network_remove(iface, network->id);
                network = other;
                next = other->next;
            } else {
                supp_network_remove(iface, other->id);
            }
        }
        other = next;
    }
    return network;
}

} // namespace

int wsc_sta_credential(void* context, const WscCredential* credential) {
    auto* iface = static_cast<SuppIface*>(context);
    const WscCredential& cred = *credential;
    if (iface->conf->wps_cred_processing == 1) {
        wsc_cred_save(cred);
        announce(iface, cred);
        return 0;
    }
    uint16_t auth = cred.auth_type;
    if (auth == (WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK)) auth = WSC_AUTH_WPA2_PSK;
    // A credential this station cannot use is neither saved nor announced: the print server
    // would store it and restart onto a network the supplicant refused.
    if (auth != WSC_AUTH_OPEN && !personal(auth)) return 0;
    if (personal(auth) && !key_acceptable(cred)) return -1;
    // A Wi-Fi Direct group's credential belongs to the group, which this station joins with
    // it: announced, but not handed over, or the print server would store the group as its
    // own network and restart out of it.
    const NetworkBlock* current = iface->current_ssid;
    if (!current || !current->p2p_group) wsc_cred_save(cred);
    announce(iface, cred);

    NetworkBlock* network = network_for_credential(iface);
    if (!network) return -1;
    supp_config_network_defaults(network);
    network->wps_run = iface->wps_run_counter;
    free(network->ssid);
    network->ssid = static_cast<uint8_t*>(malloc(cred.ssid_len ? cred.ssid_len : 1));
    if (!network->ssid) return -1;
    memcpy(network->ssid, cred.ssid, cred.ssid_len);
    network->ssid_len = cred.ssid_len;
    if (cred.encr_type == WSC_ENCR_TKIP) {
        network->pairwise_cipher = WpaCipher::Tkip;
    } else if (cred.encr_type == WSC_ENCR_AES) {
        network->pairwise_cipher = WpaCipher::Ccmp;
        if (iface->drv_capa_known && iface->drv_enc.has(DriverEnc::Gcmp)) {
            network->pairwise_cipher |= WpaCipher::Gcmp;
            network->group_cipher |= WpaCipher::Gcmp;
        }
    }
    network->auth_alg = AuthAlg::Open;
    if (auth == WSC_AUTH_OPEN) {
        network->key_mgmt = WpaKeyMgmt::None;
        network->proto = WpaProtoSet{};
    } else {
        network->key_mgmt = WpaKeyMgmt::Psk;
        network->proto = auth == WSC_AUTH_WPA_PSK ? WpaProto::Wpa : WpaProto::Rsn;
        if (set_key(network, cred) < 0) return -1;
    }
    network->priority = iface->conf->wps_priority;
    upgrade_security(iface, network, cred);
    network = remove_duplicates(iface, network);
    if (network->priority) supp_config_priority_rebuild(iface->conf);
    iface->after_wps = WSC_POST_WPS_SCANS;
    iface->wps_freq = iface->assoc_freq;
    return 0;
}
