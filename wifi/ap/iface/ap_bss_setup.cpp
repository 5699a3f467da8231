// One BSS: its creation, its set-up in fifteen steps (address, stations, keys, SSID, PSKs,
// WPS and the authenticators, BSS load, Beacon, link), its stop and release.
#include "wifi/ap/iface/ap_iface.h"

#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdlib>
#include <cstring>

namespace {

// One byte more than the longest SSID of 32; a longer length reported by the driver is cut back in
// apbss_setup.
constexpr int SSID_READ_MAX = 33;

bool bytes_all_zero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

bool equals_configured_bssid(const ApInterface* iface, const uint8_t* addr) {
    for (size_t i = 0; i < iface->num_bss; ++i)
        if (memcmp(iface->bss[i]->conf->bssid, addr, 6) == 0) return true;
    return false;
}

void clear_key_slots(ApBss* bss) {
    for (int i = 0; i < AP_NUM_WEP_KEYS; ++i)
        apdrv_set_key(bss, KeyAlg::None, nullptr, i, 0, nullptr, 0, nullptr, 0);
}

// The address of a further BSS, and the virtual interface it runs on: 0, or -1.
int further_bss_address(ApBss* bss, int first) {
    ApInterface* iface = bss->iface;
    ApBssConfig* conf = bss->conf;
    // The address has three sources, tried in this order: the configured one, the driver's choice,
    // or counting up from the address already in own_addr.
    bool driver_chooses = false;
    if (!bytes_all_zero(conf->bssid, 6)) {
        memcpy(bss->own_addr, conf->bssid, 6);
        // A configured address equal to the first BSS's is refused before an interface is created
        // for it.
        if (memcmp(bss->own_addr, iface->bss[0]->own_addr, 6) == 0) return -1;
    } else if (iface->conf->use_driver_iface_addr) {
        driver_chooses = true;
    } else {
        // own_addr enters as a copy of the previous BSS's address, so it must be incremented at
        // least once. If the previous one ends in 10 and another BSS has 11 configured, the result
        // ends in 12.
        do {
            bytes_increment_be(bss->own_addr, 6);
        } while (equals_configured_bssid(iface, bss->own_addr));
    }
    // Tells apbss_release that there is an interface to remove; it is taken back when the driver
    // could not create one.
    bss->interface_added = 1;
    uint8_t if_addr[6] = {};
    char force_ifname[AP_IFNAME_MAX + 8] = "";
    // A null address asks the driver to choose, and the choice comes back in if_addr.
    if (apdrv_if_add(bss, IfaceKind::ApBss, conf->iface, driver_chooses ? nullptr : bss->own_addr,
                     bss, &bss->drv_priv, force_ifname, if_addr,
                     conf->bridge[0] ? conf->bridge : nullptr, first == -1 ? 1 : 0) < 0) {
        bss->interface_added = 0;
        return -1;
    }
    if (driver_chooses) memcpy(bss->own_addr, if_addr, 6);
    return 0;
}

int setup_encryption(ApBss* bss) {
    ApBssConfig* conf = bss->conf;
    int index = conf->wep_default_key;
    if (conf->wep_default_len) {
        // Keeps an index outside the slots from reaching wep_key.
        if (index >= 0 && index < AP_NUM_WEP_KEYS)
            apdrv_set_key(bss, KeyAlg::Wep, nullptr, index, 1, nullptr, 0, conf->wep_key[index],
                          conf->wep_default_len);
        apdrv_set_privacy(bss, 1);
        return 0;
    }
    apdrv_set_authmode(bss, conf->auth_algs);
    // Empty slots are skipped, and privacy goes on when the default slot holds a key. With keys in
    // 0 and 2 and default 2, both are loaded but 2 alone is marked as default.
    for (int i = 0; i < AP_NUM_WEP_KEYS; ++i) {
        if (!conf->wep_key_len[i]) continue;
        if (apdrv_set_key(bss, KeyAlg::Wep, nullptr, i, i == index ? 1 : 0, nullptr, 0,
                          conf->wep_key[i], conf->wep_key_len[i]) < 0)
            return -1;
        if (i == index) apdrv_set_privacy(bss, 1);
    }
    return 0;
}

} // namespace

ApBss* apbss_new(ApInterface* iface, ApConfig* conf, ApBssConfig* bss_conf) {
    auto* bss = static_cast<ApBss*>(os_alloc_zeroed(sizeof(ApBss)));
    if (!bss) return nullptr;
    bss->iface = iface;
    bss->iconf = conf;
    bss->conf = bss_conf;
    // Zero is a valid descriptor, so the zeroed record needs -1 to say that no socket is open.
    bss->ctrl_sock = -1;
    bss->driver = conf->driver;
    bss->new_assoc_sta_cb = apsta_new_assoc;
    return bss;
}

int apbss_flush_old_stations(ApBss* bss, uint16_t reason) {
    // Without a driver this returns before our own stations are freed, which is why apbss_stop
    // frees them itself first.
    if (apdrv_is_none(bss) || !bss->drv_priv) return 0;
    int result = 0;
    if (!(bss->iface->flags & AP_IFACE_DRIVER_TEARDOWN) && apdrv_flush(bss) < 0) {
        event_msg(bss->msg_ctx, MSG_WARNING, "Could not connect to kernel driver");
        // The failure is remembered, yet the deauthentication and the freeing of our stations
        // still take place.
        result = -1;
    }
    static constexpr uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    apdrv_sta_deauth(bss, BROADCAST, reason);
    apsta_free_all(bss);
    return result;
}

// A failure leaves AP_BSS_STARTED set, so apbss_release still tears down what was built; the
// caller has to run apbss_stop and apbss_release. A second call without a release returns -1.
int apbss_setup(ApBss* bss, int first) {
    ApBssConfig* conf = bss->conf;
    if (bss->flags & AP_BSS_STARTED) return -1;
    bss->flags |= AP_BSS_STARTED;

    if (first != 1 && further_bss_address(bss, first) < 0) return -1;
    // A negative value means not configured: WMM then follows the 802.11n setting.
    if (conf->wmm_enabled < 0) conf->wmm_enabled = bss->iconf->ieee80211n;
    // Stations, privacy and keys from an earlier run are cleared before setup_encryption loads new
    // ones; clearing afterwards would erase them.
    apbss_flush_old_stations(bss, AP_REASON_PREV_AUTH_NOT_VALID);
    apdrv_set_privacy(bss, 0);
    clear_key_slots(bss);
    if (setup_encryption(bss) < 0) return -1;

    uint8_t ssid[SSID_READ_MAX] = {};
    int ssid_len = apdrv_get_ssid(bss, ssid, SSID_READ_MAX);
    if (ssid_len < 0) return -1;
    if (ssid_len > int(AP_SSID_MAX_LEN)) ssid_len = int(AP_SSID_MAX_LEN);
    bool ssid_differs = false;
    if (conf->ssid_set) {
        // Lengths are compared first, so memcmp runs on SSIDs of equal length.
        ssid_differs = size_t(ssid_len) != conf->ssid_len ||
                       memcmp(ssid, conf->ssid, conf->ssid_len) != 0;
    } else {
        // With no SSID configured, the one the driver already uses is adopted, and there is
        // nothing to set later.
        memcpy(conf->ssid, ssid, size_t(ssid_len));
        conf->ssid_len = size_t(ssid_len);
        conf->ssid_set = 1;
    }
    // A passphrase is turned into a PSK with the SSID as salt, so the SSID must be settled before
    // this step.
    if (apconf_psk_setup(conf) < 0) return -1;
    if (ssid_differs && apdrv_set_ssid(bss, conf->ssid, int(conf->ssid_len)) < 0) return -1;

    // RADIUS message dumps have no receiver here: there is no RADIUS client.
    if (wsc_ap_setup(bss, conf) < 0) return -1;
    if (apauthsrv_init(bss) < 0) return -1;
    if (ap8021x_init(bss) < 0) return -1;
    if ((apconf_wpa_on(conf) || conf->osen) && wpa_auth_setup(bss) < 0) return -1;
    if (conf->ieee802_11f) return -1; // there is no IAPP in this system
    if (conf->bss_load_update_period && apload_init(bss) < 0) return -1;
    if (!conf->start_disabled && apbeacon_update(bss) < 0) return -1;
    if (bss->wpa_auth && wpa_auth_init_keys(bss->wpa_auth) < 0) return -1;
    // The link is reported up last, once no step can fail any more.
    apdrv_set_operstate(bss, 1);
    return 0;
}

void apbss_stop(ApBss* bss) {
    apsta_free_all(bss);
    apbss_flush_old_stations(bss, AP_REASON_DEAUTH_LEAVING_AP);
    if (bss->drv_priv && !(bss->iface->flags & AP_IFACE_DRIVER_TEARDOWN)) {
        apdrv_set_privacy(bss, 0);
        clear_key_slots(bss);
    }
}

// The first part runs even for a BSS that was never started; clearing pointers and the flag makes
// a repeated call harmless to them.
void apbss_release(ApBss* bss) {
    free(bss->probereq_cb);
    bss->probereq_cb = nullptr;
    bss->num_probereq_cb = 0;
    bytebuf_free(bss->p2p_beacon_ie);
    bytebuf_free(bss->p2p_probe_resp_ie);
    bss->p2p_beacon_ie = bss->p2p_probe_resp_ie = nullptr;
    if (!(bss->flags & AP_BSS_STARTED)) return;
    bss->flags &= ~AP_BSS_STARTED;
    wpa_auth_teardown(bss);
    bss->acl_queries = nullptr;
    wsc_ap_shutdown(bss);
    apauthsrv_deinit(bss);
    // The driver handle is dropped only after a successful removal. A BSS that added no interface
    // keeps its handle.
    if (bss->interface_added && apdrv_if_remove(bss, IfaceKind::ApBss, bss->conf->iface) == 0) {
        bss->interface_added = 0;
        bss->drv_priv = nullptr;
    }
    bytebuf_free(bss->time_adv);
    bss->time_adv = nullptr;
    apload_deinit(bss);
    aprrm_clean(bss);
}
