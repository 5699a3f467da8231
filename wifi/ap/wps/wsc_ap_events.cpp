// WPS of an access-point BSS, what its context reports: the events with the status record and
// their control-interface texts, the AP-PIN lock-out with its re-enable timer, and new AP
// settings from an external registrar, applied to the BSS configuration in memory and taken
// into use through the interface set's reload. Also the walk over the BSSes of every radio.
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/ap/wps/wsc_ap_internal.h"

#include "wifi/ap/config/ap_config.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Turns what the WPS context reports into control-interface texts and a status record, limits
// tries at the AP PIN, and applies settings from an external registrar. The context enters through
// wsc_ap_event and wsc_ap_new_settings; PIN results and settings then spread over the BSSes
// through wsc_ap_walk. Two eloop timers finish the work later, one per BSS to unlock the AP PIN
// and one per radio to reload it. Both hold bare pointers, so wsc_ap_cancel_timers has to run
// before the BSS or its radio is freed.
constexpr unsigned LOCKOUT_FIRST_SECONDS = 60;
// Tested before doubling, so 31457280 seconds (60 doubled 19 times) still doubles once more, to
// 62914560, and then stays.
constexpr unsigned LOCKOUT_MAX_DOUBLING = 31535999; // just under a year
constexpr unsigned LOCKOUT_TOTAL_BEFORE_LOCK = 3;
constexpr unsigned LOCKOUT_PERMANENT = 10; // consecutive failures
constexpr unsigned RELOAD_DELAY_US = 100000;

// nullptr for other codes makes the failure event leave out its reason part.
const char* error_indication_text(uint16_t indication) {
    switch (indication) {
    case 1: return "Encryption Type (TKIP-only) prohibited";
    case 2: return "Authentication Type (WEP) prohibited";
    case 3: return "Device Password Authentication Failure";
    default: return nullptr;
    }
}

// Carries the callback through the set's iterator and brings its result back, since the iterator's
// own return value is not used.
struct WalkState {
    int (*fn)(ApBss* bss, void* ctx);
    void* ctx;
    int result;
};

// Returning 1 asks the iterator to stop, so a non-zero result ends the walk across radios as well
// as within this one.
int walk_radio(ApInterface* iface, void* c) {
    auto* walk = static_cast<WalkState*>(c);
    for (size_t i = 0; i < iface->num_bss; ++i) {
        walk->result = walk->fn(iface->bss[i], walk->ctx);
        if (walk->result) return 1;
    }
    return 0;
}

// Call it after changing the context, as both callers do with ap_setup_locked, so that the new
// state gets into the elements.
void rebuild_elements(ApBss* bss) {
    if (bss->wps && bss->wps->registrar) wsc_registrar_update_ie(bss->wps->registrar);
}

// Counts one failed try on one BSS and locks from the third on. It returns 0 on every path so that
// the walk reaches the remaining BSSes.
int lock_out(ApBss* bss, void*) {
    if (!bss->conf->ap_pin || !bss->wps) return 0;
    bss->ap_pin_failures++;
    bss->ap_pin_failures_consecutive++;
    if (bss->ap_pin_failures < LOCKOUT_TOTAL_BEFORE_LOCK) return 0;
    event_msg(bss->msg_ctx, MSG_INFO, "WPS-AP-SETUP-LOCKED ");
    bss->wps->ap_setup_locked = 1;
    rebuild_elements(bss);
    // A lock set in the configuration is permanent, so no timer is started to lift it.
    if (bss->conf->ap_setup_locked) return 0;
    if (bss->ap_pin_failures_consecutive >= LOCKOUT_PERMANENT) {
        // Too many in a row: the AP PIN stays locked until a new one is set.
        eloop_remove_timeouts(wsc_ap_pin_reenable, bss, nullptr);
        return 0;
    }
    // Counting from zero, failure 3 locks for 60 seconds, 4 and 5 keep 60, 6 makes it 120 and 9
    // makes it 240. A tenth in a row has already returned above.
    if (bss->ap_pin_lockout_time == 0)
        bss->ap_pin_lockout_time = LOCKOUT_FIRST_SECONDS;
    else if (bss->ap_pin_lockout_time <= LOCKOUT_MAX_DOUBLING &&
             bss->ap_pin_failures % LOCKOUT_TOTAL_BEFORE_LOCK == 0)
        bss->ap_pin_lockout_time *= 2;
    // Removing the old timer first leaves one per BSS, and the lock time runs from the latest
    // failure.
    eloop_remove_timeouts(wsc_ap_pin_reenable, bss, nullptr);
    eloop_add_timeout(bss->ap_pin_lockout_time, 0, wsc_ap_pin_reenable, bss, nullptr);
    return 0;
}

// --- New AP settings.

void reload(void* context, void*) {
    auto* iface = static_cast<ApInterface*>(context);
    ApInterfaceSet* set = iface->interfaces;
    if (set && set->reload_config) set->reload_config(iface);
}

// Bit 1 stands for WPA2 and bit 0 for WPA, so both together give 3. An open or WEP type gives 0,
// which makes apply_to_config skip ciphers and keys.
uint16_t wpa_mode_of(uint16_t auth_type) {
    const bool wpa2 = auth_type & (WSC_AUTH_WPA2 | WSC_AUTH_WPA2_PSK);
    const bool wpa = auth_type & (WSC_AUTH_WPA | WSC_AUTH_WPA_PSK);
    return uint16_t((wpa2 ? 2 : 0) | (wpa ? 1 : 0));
}

bool is_hex_key(const WscCredential* cred) {
    if (cred->key_len != 2 * AP_PMK_LEN) return false;
    for (size_t i = 0; i < cred->key_len; ++i)
        if (!isxdigit(cred->key[i])) return false;
    return true;
}

// The configuration of the BSS takes the settings: 0, or -1 when memory runs out.
int apply_to_config(ApBss* bss, const WscCredential* cred) {
    ApBssConfig* conf = bss->conf;
    conf->wps_state = WSC_STATE_CONFIGURED;
    // An SSID that does not fit leaves the old one in place instead of being cut.
    if (cred->ssid_len <= AP_SSID_MAX_LEN) {
        memcpy(conf->ssid, cred->ssid, cred->ssid_len);
        conf->ssid_len = cred->ssid_len;
        conf->ssid_set = 1;
    }
    const uint16_t mode = wpa_mode_of(cred->auth_type);
    conf->wpa = WpaProtoSet::from_word(mode);
    if (mode) {
        conf->wpa_key_mgmt = {};
        if (cred->auth_type & (WSC_AUTH_WPA2 | WSC_AUTH_WPA)) conf->wpa_key_mgmt = WpaKeyMgmt::Ieee8021x;
        // Assigned after the 802.1X case, so Personal wins when a credential names both.
        if (cred->auth_type & (WSC_AUTH_WPA2_PSK | WSC_AUTH_WPA_PSK)) conf->wpa_key_mgmt = WpaKeyMgmt::Psk;
        // On a 60 GHz radio AES means GCMP; on the others it means CCMP.
        const bool ad = bss->iface && bss->iface->current_mode &&
                        bss->iface->current_mode->mode == HwModeType::Ieee80211ad;
        WpaCipherSet pairwise;
        if (cred->encr_type & WSC_ENCR_AES) pairwise |= ad ? WpaCipher::Gcmp : WpaCipher::Ccmp;
        if (cred->encr_type & WSC_ENCR_TKIP) pairwise |= WpaCipher::Tkip;
        conf->wpa_pairwise = pairwise;
        conf->rsn_pairwise = pairwise;
        conf->wpa_group = rsn_choose_ap_group_cipher(conf->wpa, conf->wpa_pairwise, conf->rsn_pairwise);
        // Length decides the kind of key: 8 to 63 bytes is a passphrase, 2 * AP_PMK_LEN hex digits
        // is a raw PSK, and anything else leaves the configured key alone.
        if (cred->key_len >= 8 && cred->key_len < 64) {
            char* passphrase = static_cast<char*>(malloc(cred->key_len + 1));
            // The old passphrase is still in place here, so running out of memory does not lose
            // it.
            if (!passphrase) return -1;
            memcpy(passphrase, cred->key, cred->key_len);
            passphrase[cred->key_len] = 0;
            os_free_string_wiped(conf->wpa_passphrase);
            conf->wpa_passphrase = passphrase;
        } else if (is_hex_key(cred)) {
            auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
            if (!entry) return -1;
            entry->group = 1;
            if (hex_parse_bytes(reinterpret_cast<const char*>(cred->key), entry->psk, AP_PMK_LEN) < 0) {
                os_free_wiped(entry, sizeof *entry);
                return -1;
            }
            // The old list goes only after the new key has been parsed.
            apconf_psk_list_clear(&conf->wpa_psk);
            conf->wpa_psk = entry;
            // The passphrase must go: network_key prefers it to the PSK when the context is next
            // built.
            os_free_string_wiped(conf->wpa_passphrase);
            conf->wpa_passphrase = nullptr;
        }
    }
    conf->auth_algs = AP_AUTH_ALG_OPEN;
    return 0;
}

// The context takes the settings: 0, or -1 for a Personal key of a wrong length.
int apply_to_context(WscContext* wps, const WscCredential* cred) {
    wps->ssid_len = cred->ssid_len > WSC_SSID_MAX ? WSC_SSID_MAX : cred->ssid_len;
    memcpy(wps->ssid, cred->ssid, wps->ssid_len);
    // The types offered and the access point's own types become the same, unlike the unconfigured
    // state in build_context, where they differ.
    wps->auth_types = wps->ap_auth_type = cred->auth_type;
    wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = wps->ap_encr_type = cred->encr_type;
    if (cred->key_len == 0) {
        os_free_wiped(wps->network_key, wps->network_key_len);
        wps->network_key = nullptr;
        wps->network_key_len = 0;
    } else {
        // A Personal key has 8 to 2 * AP_PMK_LEN bytes. Other authentication types are not held to
        // this range.
        if ((cred->auth_type & (WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK)) &&
            (cred->key_len < 8 || cred->key_len > 2 * AP_PMK_LEN))
            return -1;
        // Copied before the old key is wiped, so a failed allocation keeps the old one. The extra
        // zero byte is not counted in the length.
        auto* key = static_cast<uint8_t*>(malloc(cred->key_len + 1));
        if (!key) return -1;
        memcpy(key, cred->key, cred->key_len);
        key[cred->key_len] = 0;
        os_free_wiped(wps->network_key, wps->network_key_len);
        wps->network_key = key;
        wps->network_key_len = cred->key_len;
    }
    wps->wps_state = WSC_STATE_CONFIGURED;
    return 0;
}

// Returns 0 for a BSS without WPS so that the walk moves on; -1 ends the walk, and later BSSes
// keep their settings.
int new_settings_on(ApBss* bss, void* c) {
    if (!bss->wps) return 0;
    const auto* cred = static_cast<const WscCredential*>(c);
    event_msg(bss->msg_ctx, MSG_INFO, "WPS-NEW-AP-SETTINGS ");
    if (apply_to_context(bss->wps, cred) < 0 || apply_to_config(bss, cred) < 0) return -1;
    // There is no configuration file: the settings live in memory and take effect with the
    // radio's reload.
    if (bss->iface) {
        // The timer belongs to the radio, so several BSSes on it lead to one reload, 100 ms after
        // the last of them. The delay gives the running exchange time to end; wsc_ap_eap_done cuts
        // it short.
        eloop_remove_timeouts(reload, bss->iface, nullptr);
        eloop_add_timeout(0, RELOAD_DELAY_US, reload, bss->iface, nullptr);
    }
    return 0;
}

} // namespace

// Timer callback that lifts a temporary lock. The failure counters and the lock time are kept, so
// the next failure locks again at once.
void wsc_ap_pin_reenable(void* context, void*) {
    auto* bss = static_cast<ApBss*>(context);
    // Checked again when the timer fires, as the BSS may meanwhile have become locked for good.
    if (bss->conf->ap_setup_locked || bss->ap_pin_failures_consecutive >= LOCKOUT_PERMANENT) return;
    event_msg(bss->msg_ctx, MSG_INFO, "WPS-AP-SETUP-UNLOCKED ");
    if (!bss->wps) return;
    bss->wps->ap_setup_locked = 0;
    rebuild_elements(bss);
}

// Calls fn on each BSS until one returns non-zero, and returns that value, or 0. Without an
// iterator in the set it covers the BSS's own radio, and without a radio the BSS alone.
int wsc_ap_walk(ApBss* bss, int (*fn)(ApBss* other, void* ctx), void* ctx) {
    WalkState walk{fn, ctx, 0};
    ApInterface* iface = bss->iface;
    ApInterfaceSet* set = iface ? iface->interfaces : nullptr;
    if (set && set->for_each_interface)
        set->for_each_interface(set, walk_radio, &walk);
    else if (iface)
        walk_radio(iface, &walk);
    else
        walk.result = fn(bss, ctx);
    return walk.result;
}

// Updates the status record, sends the text, and lastly calls wps_event_cb, which therefore sees
// the new status. The switch reads data only for the FAIL, SUCCESS and PWD_AUTH_FAIL events.
void wsc_ap_event(void* ctx, WscEvent event, const WscEventData* data) {
    auto* bss = static_cast<ApBss*>(ctx);
    ApWpsStatus& status = bss->wps_status;
    SuppIface* msg = bss->msg_ctx;
    switch (event) {
    case WSC_EV_M2D:
        event_msg(msg, MSG_INFO, "WPS-M2D ");
        break;
    case WSC_EV_FAIL: {
        status.status = 2;
        status.failure_reason = data->fail.error_indication;
        memcpy(status.peer_addr, data->fail.peer_macaddr, 6);
        const char* reason = error_indication_text(data->fail.error_indication);
        if (reason)
            event_msg(msg, MSG_INFO, "WPS-FAIL msg=%d config_error=%d reason=%d (%s)", data->fail.msg,
                      data->fail.config_error, data->fail.error_indication, reason);
        else
            event_msg(msg, MSG_INFO, "WPS-FAIL msg=%d config_error=%d", data->fail.msg,
                      data->fail.config_error);
        break;
    }
    case WSC_EV_SUCCESS:
        status.pbc_status = 0;
        status.status = 1;
        memcpy(status.peer_addr, data->success.peer_macaddr, 6);
        event_msg(msg, MSG_INFO, "WPS-SUCCESS ");
        break;
    case WSC_EV_PWD_AUTH_FAIL:
        status.status = 2;
        // The same code that error_indication_text describes as a password authentication failure.
        // This event sends no text of its own here.
        status.failure_reason = 3;
        memcpy(status.peer_addr, data->pwd_auth_fail.peer_macaddr, 6);
        // The access point proving its own PIN to an external registrar failed.
        if (data->pwd_auth_fail.enrollee) wsc_ap_pin_failed(bss);
        break;
    case WSC_EV_PBC_OVERLAP:
        status.pbc_status = 3;
        event_msg(msg, MSG_INFO, "WPS-OVERLAP-DETECTED ");
        break;
    case WSC_EV_PBC_TIMEOUT:
        status.pbc_status = 2;
        event_msg(msg, MSG_INFO, "WPS-TIMEOUT ");
        break;
    case WSC_EV_PBC_ACTIVE:
        status.pbc_status = 1;
        event_msg(msg, MSG_INFO, "WPS-PBC-ACTIVE ");
        break;
    case WSC_EV_PBC_DISABLE:
        status.pbc_status = 0;
        event_msg(msg, MSG_INFO, "WPS-PBC-DISABLE ");
        break;
    case WSC_EV_AP_PIN_SUCCESS:
        wsc_ap_pin_proved(bss);
        break;
    }
    if (bss->wps_event_cb) bss->wps_event_cb(bss->wps_event_cb_ctx, int(event), data);
}

// One failure counts on every BSS reached that has an AP PIN and WPS, so moving to another BSS
// does not give a fresh set of tries.
void wsc_ap_pin_failed(ApBss* bss) {
    wsc_ap_walk(bss, lock_out, nullptr);
}

// Resets the run of failures but not the total or the lock time. A lock in force still waits for
// its timer.
void wsc_ap_pin_proved(ApBss* bss) {
    wsc_ap_walk(
        bss,
        [](ApBss* other, void*) {
            if (other->conf->ap_pin && other->wps) other->ap_pin_failures_consecutive = 0;
            return 0;
        },
        nullptr);
}

int wsc_ap_new_settings(void* ctx, const WscCredential* cred) {
    // The cast only fits the walk's void* argument; new_settings_on turns it back to const before
    // reading.
    return wsc_ap_walk(static_cast<ApBss*>(ctx), new_settings_on, const_cast<WscCredential*>(cred));
}

// The reload is shared by the radio, so a reload requested through another of its BSSes is dropped
// too.
void wsc_ap_cancel_timers(ApBss* bss) {
    eloop_remove_timeouts(wsc_ap_pin_reenable, bss, nullptr);
    // The radio's reload goes with it: the radio may be on its way out.
    if (bss->iface) eloop_remove_timeouts(reload, bss->iface, nullptr);
}

void wsc_ap_eap_done(ApBss* bss) {
    ApInterface* iface = bss->iface;
    // A count above 0 means a reload was waiting. It is queued again with no delay instead of
    // being called directly, so it runs from the event loop after the caller has returned.
    if (iface && eloop_remove_timeouts(reload, iface, nullptr) > 0)
        eloop_add_timeout(0, 0, reload, iface, nullptr);
}
