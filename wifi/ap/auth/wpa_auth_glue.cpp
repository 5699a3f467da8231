// The WPA authenticator joined to its BSS: the configuration taken from the BSS, the callbacks
// through which the authenticator reaches the BSS's stations, 802.1X sessions and driver, and
// the authenticator's creation and teardown with the BSS.
#include "wifi/ap/auth/wpa_auth.h"

#include "wifi/ap/ap_records.h"
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eapol_auth/eapol_auth.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"

#include <cstring>

namespace {

ApBss* wpa_glue_bss(void* ctx) {
    return static_cast<ApBss*>(ctx);
}

void logger(void* ctx, const uint8_t* addr, WpaAuthLogLevel level, const char* text) {
    int ap_level = level == WPA_LOG_WARNING ? AP_LEVEL_WARNING
                   : level == WPA_LOG_INFO  ? AP_LEVEL_INFO
                                            : AP_LEVEL_DEBUG;
    ap_event_log(wpa_glue_bss(ctx), addr, AP_LOG_WPA, ap_level, "%s", text);
}

void disconnect(void* ctx, const uint8_t* addr, uint16_t reason) {
    ApBss* bss = wpa_glue_bss(ctx);
    // The address may be the station machine's own, which the disconnection releases.
    uint8_t station[6];
    memcpy(station, addr, sizeof(station));
    apsta_disconnect(bss, apsta_find(bss, station), station, reason);
}

int mic_failure_report(void* ctx, const uint8_t* addr) {
    ApBss* bss = wpa_glue_bss(ctx);
    // Countermeasures deauthenticate every station: the reporter, and the address it lends
    // us, may be gone after the call.
    uint8_t station[6];
    memcpy(station, addr, sizeof(station));
    aptkip_mic_failure(bss, station, 0);
    // Tells the authenticator whether the reporting station is gone: 1 when it can no longer be
    // found, so its machine must not be used further, and 0 when it is still there.
    return apsta_find(bss, station) ? 0 : 1;
}

void psk_failure_report(void* ctx, const uint8_t* addr) {
    ApBss* bss = wpa_glue_bss(ctx);
    event_msg(bss->msg_ctx, MSG_INFO, "AP-STA-POSSIBLE-PSK-MISMATCH %02x:%02x:%02x:%02x:%02x:%02x",
              addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
}

void set_eapol(void* ctx, const uint8_t* addr, WpaEapolVariable variable, int value) {
    ApBss* bss = wpa_glue_bss(ctx);
    ApStation* sta = apsta_find(bss, addr);
    if (!sta) return;
    // Authorization is handled ahead of the session test, because a PSK station has no session and
    // its port must open all the same.
    if (variable == WPA_EAPOL_authorized) {
        // The driver's port follows, as after 802.1X: a driver that keeps an unauthorized
        // station's data out would otherwise never let a station of a PSK through.
        if (!(sta->flags & STA_AUTHORIZED) != !value) ap8021x_set_port_authorized(bss, sta, value);
        return;
    }
    EapolAuthSession* session = sta->eapol_sm;
    if (!session) return;
    switch (variable) {
    case WPA_EAPOL_portEnabled:
        eapolauth_set_port_enabled(session, value != 0);
        break;
    case WPA_EAPOL_portValid:
        eapolauth_set_port_valid(session, value != 0);
        break;
    case WPA_EAPOL_portControl_Auto:
        session->portControl = PORT_AUTO;
        break;
    case WPA_EAPOL_keyRun:
        session->keyRun = value != 0;
        break;
    case WPA_EAPOL_keyAvailable:
        if (session->eap_if) session->eap_if->eapKeyAvailable = value != 0;
        break;
    case WPA_EAPOL_keyDone:
        session->keyDone = value != 0;
        break;
    case WPA_EAPOL_inc_EapolFramesTx:
        session->dot1xAuthEapolFramesTx++;
        break;
    case WPA_EAPOL_authorized:
        break;
    }
}

int get_eapol(void* ctx, const uint8_t* addr, WpaEapolVariable variable) {
    ApStation* sta = apsta_find(wpa_glue_bss(ctx), addr);
    // -1 means that there is no answer, as opposed to a variable that is 0. Variables other than
    // the two below also give -1.
    if (!sta || !sta->eapol_sm) return -1;
    EapolAuthSession* session = sta->eapol_sm;
    switch (variable) {
    case WPA_EAPOL_keyRun:
        return session->keyRun;
    case WPA_EAPOL_keyAvailable:
        return session->eap_if && session->eap_if->eapKeyAvailable;
    default:
        return -1;
    }
}

// The station's own PSK after prev (nullptr: its first); nullptr when prev is its last or not
// one of its own.
const uint8_t* station_psk_after(const ApStation* sta, const uint8_t* prev) {
    const ApPskEntry* entry = sta->psk;
    if (prev) {
        // Entries are matched by pointer and not by content, so prev has to be a pointer handed
        // out by an earlier call. Two entries with equal keys remain distinct.
        while (entry && entry->psk != prev)
            entry = entry->next;
        if (!entry) return nullptr;
        entry = entry->next;
    }
    return entry ? entry->psk : nullptr;
}

bool is_station_psk(const ApStation* sta, const uint8_t* psk) {
    for (const ApPskEntry* entry = sta->psk; entry; entry = entry->next)
        if (entry->psk == psk) return true;
    return false;
}

// Hands out one candidate key per call, the configured ones first and then the station's own. With
// configured C1, C2 and own S1, S2, successive calls give C1, C2, S1, S2 and then null.
const uint8_t* get_psk(void* ctx, const uint8_t* addr, const uint8_t* p2p_dev_addr,
                       const uint8_t* prev_psk) {
    ApBss* bss = wpa_glue_bss(ctx);
    ApStation* sta = apsta_find(bss, addr);
    // A key of the station's own is continued in its own list. If it went to the configuration and
    // that had nothing to return, the last line would start again at S1 and the walk would not
    // end.
    if (sta && prev_psk && is_station_psk(sta, prev_psk)) return station_psk_after(sta, prev_psk);
    const uint8_t* psk = apconf_psk_get(bss->conf, addr, p2p_dev_addr, prev_psk);
    if (psk) return psk;
    return sta ? station_psk_after(sta, nullptr) : nullptr;
}

int get_msk(void* ctx, const uint8_t* addr, uint8_t* msk, size_t* length) {
    ApStation* sta = apsta_find(wpa_glue_bss(ctx), addr);
    if (!sta || !sta->eapol_sm) return -1;
    size_t key_length = 0;
    const uint8_t* key = eapolauth_get_key(sta->eapol_sm, &key_length);
    if (!key) return -1;
    // The length is the buffer's capacity on entry and the bytes written on return. A 64-byte key
    // with a capacity of 32 gives its first 32 bytes and a length of 32.
    if (key_length > *length) key_length = *length;
    memcpy(msk, key, key_length);
    *length = key_length;
    return 0;
}

int set_key(void* ctx, int vlan_id, KeyAlg alg, const uint8_t* addr, int index, const uint8_t* key,
            size_t key_length) {
    // Dynamic VLAN interfaces do not exist in this system.
    if (vlan_id > 0) return -1;
    return apdrv_set_key(wpa_glue_bss(ctx), alg, addr, index, 1, nullptr, 0, key, key_length);
}

int get_seqnum(void* ctx, const uint8_t* addr, int index, uint8_t* seq) {
    return apdrv_get_seqnum(wpa_glue_bss(ctx), addr, index, seq);
}

int send_eapol(void* ctx, const uint8_t* addr, const uint8_t* frame, size_t length, int encrypt) {
    ApBss* bss = wpa_glue_bss(ctx);
    ApStation* sta = apsta_find(bss, addr);
    // An address without a station still gets its frame, with no station flags for the driver.
    uint32_t flags = sta ? apdrv_sta_flags_to_driver(sta->flags) : 0;
    return apdrv_send_eapol(bss, addr, frame, length, encrypt, flags);
}

// Packs a callback and its context into the single pointer the station walk carries. It lives on
// the caller's stack, which suffices because it is used only during the walk.
struct StaWalk {
    int (*cb)(WpaAuthStation* sm, void* ctx);
    void* ctx;
};

int walk_station(ApBss*, ApStation* sta, void* ctx) {
    auto* walk = static_cast<StaWalk*>(ctx);
    // Stations without a WPA machine are passed over. A nonzero answer from the callback becomes
    // 1, which asks the walk to stop.
    return sta->wpa_sm && walk->cb(sta->wpa_sm, walk->ctx) ? 1 : 0;
}

int for_each_sta(void* ctx, int (*cb)(WpaAuthStation* sm, void* cb_ctx), void* cb_ctx) {
    StaWalk walk{cb, cb_ctx};
    return apsta_for_each(wpa_glue_bss(ctx), walk_station, &walk);
}

struct AuthWalk {
    int (*cb)(WpaAuthenticator* auth, void* ctx);
    void* ctx;
};

int walk_interface(ApInterface* iface, void* ctx) {
    auto* walk = static_cast<AuthWalk*>(ctx);
    for (size_t i = 0; i < iface->num_bss; ++i) {
        // A BSS slot may be empty, and a BSS may have no WPA authenticator; both are skipped.
        WpaAuthenticator* auth = iface->bss[i] ? iface->bss[i]->wpa_auth : nullptr;
        if (auth && walk->cb(auth, walk->ctx)) return 1;
    }
    return 0;
}

int for_each_auth(void* ctx, int (*cb)(WpaAuthenticator* auth, void* cb_ctx), void* cb_ctx) {
    ApBss* bss = wpa_glue_bss(ctx);
    AuthWalk walk{cb, cb_ctx};
    ApInterfaceSet* set = bss->iface ? bss->iface->interfaces : nullptr;
    // Without a set of interfaces, or a way to walk it, the search narrows to this interface.
    // Without an interface there is nothing to walk, and the result is -1.
    if (!set || !set->for_each_interface) {
        // A radio of its own: its own BSSes only.
        return bss->iface ? walk_interface(bss->iface, &walk) : -1;
    }
    return set->for_each_interface(set, walk_interface, &walk);
}

int send_ether(void*, const uint8_t*, uint16_t, const uint8_t*, size_t) {
    // Neither the drivers nor a packet socket of the BSS carry other Ethernet frames here.
    return -1;
}

void fill_config(const ApBss* bss, WpaAuthConfig* out) {
    const ApBssConfig* conf = bss->conf;
    // With OSEN on, the configured protocols are replaced and not added to.
    out->wpa = conf->osen ? WpaProtoSet(WpaProto::Osen) : conf->wpa;
    out->wpa_key_mgmt = conf->wpa_key_mgmt;
    out->wpa_pairwise = conf->wpa_pairwise;
    out->wpa_group = conf->wpa_group;
    // Negative periods become 0 before the conversion; -1 would otherwise turn into 4294967295.
    out->wpa_group_rekey = uint32_t(conf->wpa_group_rekey > 0 ? conf->wpa_group_rekey : 0);
    out->wpa_gmk_rekey = uint32_t(conf->wpa_gmk_rekey > 0 ? conf->wpa_gmk_rekey : 0);
    out->rsn_pairwise = conf->rsn_pairwise;
    out->rsn_preauth = uint32_t(conf->rsn_preauth);
    out->eapol_version = uint32_t(conf->eapol_version);
    out->wmm_enabled = conf->wmm_enabled > 0;
    out->wmm_uapsd = uint32_t(conf->wmm_uapsd);
    // Both driver abilities read as 0 when the BSS has no interface.
    out->tx_status = bss->iface && bss->iface->drv_flags.has(DriverFlag::EapolTxStatus) ? 1 : 0;
    out->ap_mlme = bss->iface && bss->iface->drv_flags.has(DriverFlag::ApMlme) ? 1 : 0;
    memcpy(out->ip_addr_go, conf->ip_addr_go, 4);
    memcpy(out->ip_addr_mask, conf->ip_addr_mask, 4);
    memcpy(out->ip_addr_start, conf->ip_addr_start, 4);
    memcpy(out->ip_addr_end, conf->ip_addr_end, 4);
}

} // namespace

int wpa_auth_setup(ApBss* bss) {
    // Zeroed first, so a field that fill_config does not set has a defined value.
    WpaAuthConfig conf{};
    fill_config(bss, &conf);
    WpaAuthCallbacks cb;
    cb.ctx = bss;
    cb.logger = logger;
    cb.disconnect = disconnect;
    cb.mic_failure_report = mic_failure_report;
    cb.psk_failure_report = psk_failure_report;
    cb.set_eapol = set_eapol;
    cb.get_eapol = get_eapol;
    cb.get_psk = get_psk;
    cb.get_msk = get_msk;
    cb.set_key = set_key;
    cb.get_seqnum = get_seqnum;
    cb.send_eapol = send_eapol;
    cb.for_each_sta = for_each_sta;
    cb.for_each_auth = for_each_auth;
    cb.send_ether = send_ether;
    bss->wpa_auth = wpa_auth_create(bss->own_addr, &conf, &cb);
    if (!bss->wpa_auth) {
        ap_event_log(bss, nullptr, AP_LOG_WPA, AP_LEVEL_WARNING, "WPA initialization failed");
        return -1;
    }
    // From here on a failure returns -1 with bss->wpa_auth set, and wpa_auth_teardown releases it.
    // The element comes from the authenticator, so it can go to the driver only after the
    // creation.
    if (apdrv_set_privacy(bss, 1) < 0) return -1;
    size_t length = 0;
    const uint8_t* ie = wpa_auth_get_own_ie(bss->wpa_auth, &length);
    if (apdrv_set_generic_elem(bss, ie, length) < 0) return -1;
    return 0;
}

void wpa_auth_teardown(ApBss* bss) {
    // A cancelled timer means that countermeasures were still running. They are ended at once,
    // while the authenticator exists, since the timer will no longer do it.
    if (eloop_remove_timeouts(aptkip_countermeasures_stop, bss, nullptr) > 0 ||
        bss->tkip_countermeasures)
        aptkip_countermeasures_stop(bss, nullptr);
    if (bss->wpa_auth) {
        wpa_auth_destroy(bss->wpa_auth);
        bss->wpa_auth = nullptr;
        if (bss->drv_priv) {
            apdrv_set_privacy(bss, 0);
            apdrv_set_generic_elem(bss, reinterpret_cast<const uint8_t*>(""), 0);
        }
    }
    // Outside the test above, so the 802.1X authenticator is released even if the WPA one was
    // never created.
    ap8021x_deinit(bss);
}
