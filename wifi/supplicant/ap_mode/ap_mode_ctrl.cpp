// The control commands an interface's access point answers, its Beacon refresh, MAC filter
// and channel switch.
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"

#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/iface/ap_iface.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers control requests about an interface's access point by finding its first BSS and passing
// the request on. Without a BSS these calls return -1, while the two PMKSA commands walk the
// radio's whole BSS list and treat a missing radio as nothing to do. The status text, the Beacon
// refresh and the MAC filter work directly on the configuration of the first BSS.
int apmode_status_text(SuppIface* iface, char* buffer, size_t size, int) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return -1;
    const ApBssConfig* conf = bss->conf;
    if (conf->wpa.empty()) return 0;
    int length = snprintf(buffer, size, "pairwise_cipher=%s\ngroup_cipher=%s\nkey_mgmt=%s\n",
                          rsn_cipher_name(conf->rsn_pairwise), rsn_cipher_name(conf->wpa_group),
                          rsn_akm_name(conf->wpa_key_mgmt, conf->wpa));
    // snprintf returns the length it wanted, so a result equal to size already means a cut text.
    // The buffer is emptied then, so no half line is reported.
    if (length < 0 || size_t(length) >= size) {
        if (size) buffer[0] = '\0';
        return 0;
    }
    return length;
}

int apmode_ctrl_pmksa_list(SuppIface* iface, char* buffer, size_t size) {
    ApInterface* ap = iface->ap_iface;
    if (!ap) return 0;
    static constexpr char HEADER[] = "---- AP ----\n";
    // The header needs 14 bytes with its terminator. Writing continues at offset 13, over that
    // terminator, so a 100-byte buffer leaves 87 for the first BSS.
    if (size < sizeof HEADER) return 0;
    memcpy(buffer, HEADER, sizeof HEADER);
    size_t used = sizeof HEADER - 1;
    for (size_t i = 0; i < ap->num_bss; ++i) {
        int length = apctrl_pmksa_list(ap->bss[i], buffer + used, size - used);
        // A listing that does not fit is not counted, and the next BSS writes at the same offset.
        if (length > 0 && size_t(length) < size - used) used += size_t(length);
    }
    return int(used);
}

void apmode_ctrl_pmksa_flush(SuppIface* iface) {
    ApInterface* ap = iface->ap_iface;
    for (size_t i = 0; ap && i < ap->num_bss; ++i)
        apctrl_pmksa_flush(ap->bss[i]);
}

int apmode_ctrl_sta_first(SuppIface* iface, char* buffer, size_t size) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apctrl_sta_first(bss, buffer, size) : -1;
}

int apmode_ctrl_sta(SuppIface* iface, const char* text, char* buffer, size_t size) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apctrl_sta(bss, text, buffer, size) : -1;
}

int apmode_ctrl_sta_next(SuppIface* iface, const char* text, char* buffer, size_t size) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apctrl_sta_next(bss, text, buffer, size) : -1;
}

int apmode_ctrl_deauthenticate(SuppIface* iface, const char* text) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apctrl_deauthenticate(bss, text) : -1;
}

int apmode_ctrl_disassociate(SuppIface* iface, const char* text) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apctrl_disassociate(bss, text) : -1;
}

int apmode_switch_channel(SuppIface* iface, CsaSettings* settings) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apbss_switch_channel(bss, settings) : -1;
}

int apmode_ctrl_chan_switch(SuppIface* iface, const char* text) {
    CsaSettings settings;
    int result = apctrl_csa_parse(text, &settings);
    // A parse error goes back unchanged, before the access point is looked up.
    if (result) return result;
    return apmode_switch_channel(iface, &settings);
}

int apmode_ctrl_stop_ap(SuppIface* iface) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? apctrl_stop_ap(bss) : -1;
}

int apmode_update_beacon(SuppIface* iface) {
    NetworkBlock* network = iface->current_ssid;
    ApBss* bss = apmode_first_bss(iface);
    if (!network || !bss) return -1;
    if (network->mode == NETWORK_MODE_INFRA || network->mode == NETWORK_MODE_IBSS) return -1;
    // The flags are assigned, not added, so moving from group formation to plain GO drops the
    // formation bit. Plain AP mode leaves them as they are.
    if (network->mode == NETWORK_MODE_P2P_GO)
        bss->conf->p2p = AP_P2P_ENABLED | AP_P2P_GROUP_OWNER;
    else if (network->mode == NETWORK_MODE_P2P_GROUP_FORMATION)
        bss->conf->p2p = AP_P2P_ENABLED | AP_P2P_GROUP_OWNER | AP_P2P_GROUP_FORMATION;
    // The flags above are already stored when this returns -1.
    if (!bss->drv_priv) return -1;
    apbeacon_update_all(iface->ap_iface);
    apdrv_push_extra_ies(bss);
    return 0;
}

int apmode_set_mac_filter(SuppIface* iface, const uint8_t* addr) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return -1;
    ApBssConfig* conf = bss->conf;
    // Both lists go first, whichever policy follows, so each call replaces the old filter
    // entirely.
    free(conf->accept_mac);
    free(conf->deny_mac);
    conf->accept_mac = conf->deny_mac = nullptr;
    conf->num_accept_mac = conf->num_deny_mac = 0;
    // With both lists empty this policy admits every station.
    if (!addr) {
        conf->macaddr_acl = ACCEPT_UNLESS_DENIED;
        return 0;
    }
    conf->macaddr_acl = DENY_UNLESS_ACCEPTED;
    conf->accept_mac = static_cast<ApMacAclEntry*>(os_alloc_zeroed(sizeof(ApMacAclEntry)));
    // On this failure the policy is already deny-unless-accepted with an empty list.
    if (!conf->accept_mac) return -1;
    memcpy(conf->accept_mac[0].addr, addr, 6);
    conf->num_accept_mac = 1;
    return 0;
}
