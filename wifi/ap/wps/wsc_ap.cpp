// WPS of an access-point BSS: the context and registrar made from the BSS configuration and
// freed with it, the registrar's hooks into the BSS (elements, PIN requests, per-device PSKs,
// registrations, enrollees seen), the Probe Request handler, and the operations the
// access-point glue calls on every BSS of the walk.
#include "wifi/ap/wps/wsc_ap.h"

#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/wps/wsc_ap_internal.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_method_texts.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds a WPS context and its registrar from a BSS configuration and gives the registrar hooks
// that carry its results back into the BSS. wsc_ap_setup runs build_context, registers
// probe_req_rx, and stores the context in bss->wps as its last step; wsc_ap_shutdown frees context
// and elements. Between the two, Probe Requests go down to the registrar, while element buffers,
// PSKs and enrollee reports come back up through the hooks, which get the BSS as ctx. Push button,
// PIN and AP PIN operations go through wsc_ap_walk, so they reach further BSSes than the one
// passed in.
constexpr size_t PIN_NEEDED_TEXT_MAX = 400;

char* copy_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Yields a single band. A BSS without an interface or a current mode counts as 2.4 GHz, as does
// every mode other than the two tested here.
int rf_band_of(const ApBss* bss) {
    const HwMode* mode = bss->iface ? bss->iface->current_mode : nullptr;
    if (mode && mode->mode == HwModeType::Ieee80211a) return WSC_RF_50GHZ;
    if (mode && mode->mode == HwModeType::Ieee80211ad) return WSC_RF_60GHZ;
    return WSC_RF_24GHZ;
}

int rf_band_cb(void* ctx) {
    return rf_band_of(static_cast<ApBss*>(ctx));
}

// --- Registrar hooks.

int set_ie(void* ctx, ByteBuffer* beacon_ie, ByteBuffer* probe_resp_ie) {
    auto* bss = static_cast<ApBss*>(ctx);
    // The BSS owns both buffers from here on, so the previous pair has to be freed before the
    // pointers are replaced.
    bytebuf_free(bss->wps_beacon_ie);
    bytebuf_free(bss->wps_probe_resp_ie);
    bss->wps_beacon_ie = beacon_ie;
    bss->wps_probe_resp_ie = probe_resp_ie;
    // Before the first Beacon is set there is nothing to refresh; the buffers wait in the BSS
    // until it is built. This is the normal case during set-up, when the registrar publishes
    // before bss->wps is stored.
    if (bss->beacon_set_done) apbeacon_update(bss);
    return apdrv_push_extra_ies(bss);
}

// The device's texts, "" for a missing one.
const char* text_or_empty(const char* text) {
    return text ? text : "";
}

void pin_needed(void* ctx, const uint8_t uuid_e[16], const WscDeviceData* dev) {
    auto* bss = static_cast<ApBss*>(ctx);
    char uuid[WSC_UUID_TEXT_SIZE];
    char devtype[WSC_DEV_TYPE_TEXT_SIZE];
    // Without a readable UUID the event is dropped, while a device type that cannot be written
    // just leaves its field empty.
    if (uuid_to_text(uuid_e, uuid, sizeof uuid) < 0) return;
    if (!wsc_devtype_to_text(dev->pri_dev_type, devtype, sizeof devtype)) devtype[0] = 0;
    char text[PIN_NEEDED_TEXT_MAX];
    const int n = snprintf(text, sizeof text, "WPS-PIN-NEEDED %s " MACSTR " [%s|%s|%s|%s|%s|%s]",
                           uuid, MAC2STR(dev->mac_addr), text_or_empty(dev->device_name),
                           text_or_empty(dev->manufacturer), text_or_empty(dev->model_name),
                           text_or_empty(dev->model_number), text_or_empty(dev->serial_number),
                           devtype);
    // snprintf returns the length the whole text needs, so a result of 400 or more means it was
    // cut. Such an event is not sent at all, rather than sent without its closing fields.
    if (n > 0 && size_t(n) < sizeof text) event_msg(bss->msg_ctx, MSG_INFO, "%s", text);
}

// Takes a per-device PSK in three steps: into the list in memory, to the new_psk_cb listener, then
// onto the end of the PSK file if one is configured. A key of any length but AP_PMK_LEN is refused
// before anything changes.
int new_psk(void* ctx, const uint8_t mac_addr[6], const uint8_t* p2p_dev_addr, const uint8_t* psk,
            size_t psk_len) {
    auto* bss = static_cast<ApBss*>(ctx);
    if (psk_len != AP_PMK_LEN) return -1;
    auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
    if (!entry) return -1;
    memcpy(entry->addr, mac_addr, 6);
    if (p2p_dev_addr) memcpy(entry->p2p_dev_addr, p2p_dev_addr, 6);
    memcpy(entry->psk, psk, AP_PMK_LEN);
    // The newest entry becomes the head of the list, and the configuration owns it from here.
    entry->next = bss->conf->wpa_psk;
    bss->conf->wpa_psk = entry;
    if (bss->new_psk_cb) bss->new_psk_cb(bss->new_psk_cb_ctx, mac_addr, p2p_dev_addr, psk, psk_len);
    if (!bss->conf->wpa_psk_file) return 0;
    FILE* file = fopen(bss->conf->wpa_psk_file, "a");
    // The key is already in use in memory and announced at this point; -1 reports that the file
    // did not get its line.
    if (!file) return -1;
    // One line per device: the address, a space, then two hex digits per key byte, so a byte of 10
    // is written as 0a.
    fprintf(file, MACSTR " ", MAC2STR(mac_addr));
    for (size_t i = 0; i < psk_len; ++i)
        fprintf(file, "%02x", psk[i]);
    fputc('\n', file);
    fclose(file);
    return 0;
}

// Arguments of reg_success packed for the walk. The pointers are borrowed and hold only while that
// call runs.
struct Completion {
    ApBss* origin;
    const uint8_t* uuid_e;
    const uint8_t* dev_pw;
    size_t dev_pw_len;
};

void reg_success(void* ctx, const uint8_t mac_addr[6], const uint8_t uuid_e[16], const uint8_t* dev_pw,
                 size_t dev_pw_len) {
    auto* bss = static_cast<ApBss*>(ctx);
    char uuid[WSC_UUID_TEXT_SIZE];
    // Here an unreadable UUID only empties the field: the success must still be reported, and the
    // other BSSes still have to be told.
    if (uuid_to_text(uuid_e, uuid, sizeof uuid) < 0) uuid[0] = 0;
    event_msg(bss->msg_ctx, MSG_INFO, "WPS-REG-SUCCESS " MACSTR " %s", MAC2STR(mac_addr), uuid);
    if (bss->wps_reg_success_cb) bss->wps_reg_success_cb(bss->wps_reg_success_cb_ctx, mac_addr, uuid_e);
    // The registration ends the operation of the other BSSes.
    Completion done{bss, uuid_e, dev_pw, dev_pw_len};
    wsc_ap_walk(
        bss,
        [](ApBss* other, void* c) {
            auto* done = static_cast<Completion*>(c);
            // The origin is skipped because its own registrar is the one reporting. BSSes without
            // a registrar have no operation to end.
            if (other != done->origin && other->wps && other->wps->registrar)
                wsc_registrar_complete(other->wps->registrar, done->uuid_e, done->dev_pw,
                                       done->dev_pw_len);
            return 0;
        },
        &done);
}

void enrollee_seen(void* ctx, const uint8_t addr[6], const uint8_t uuid_e[16],
                   const uint8_t pri_dev_type[8], uint16_t config_methods, uint16_t dev_password_id,
                   uint8_t request_type, const char* dev_name) {
    auto* bss = static_cast<ApBss*>(ctx);
    char uuid[WSC_UUID_TEXT_SIZE];
    char devtype[WSC_DEV_TYPE_TEXT_SIZE];
    // Failed conversions leave empty fields, but the separators stay, so the event keeps its
    // layout.
    if (uuid_to_text(uuid_e, uuid, sizeof uuid) < 0) uuid[0] = 0;
    if (!wsc_devtype_to_text(pri_dev_type, devtype, sizeof devtype)) devtype[0] = 0;
    event_msg_ctrl(bss->msg_ctx, MSG_INFO, "WPS-ENROLLEE-SEEN " MACSTR " %s %s 0x%x %u %u [%s]",
                   MAC2STR(addr), uuid, devtype, config_methods, dev_password_id, request_type,
                   text_or_empty(dev_name));
}

// --- Probe Requests.

int probe_req_rx(void* ctx, const uint8_t* sa, const uint8_t*, const uint8_t*, const uint8_t* ie,
                 size_t ie_len, int) {
    auto* bss = static_cast<ApBss*>(ctx);
    // The handler is registered before bss->wps is stored and wsc_ap_shutdown does not unregister
    // it, so it can be called with no context. Like the other early exits it answers 0.
    if (!bss->wps || !bss->wps->registrar) return 0;
    ParsedElements elems;
    if (ieee80211_elements_parse(ie, ie_len, &elems) < 0) return 0;
    const ApBssConfig* conf = bss->conf;
    // Only a non-empty SSID filters. With the SSID "printsrv", a request for "printer" is dropped
    // by its length, 7 against 8, and an absent or zero-length SSID passes. Lengths are compared
    // first so that memcmp stays within both names.
    if (elems.ssid && elems.ssid_len > 0 &&
        (elems.ssid_len != conf->ssid_len || memcmp(elems.ssid, conf->ssid, conf->ssid_len) != 0))
        return 0;
    // The pointer owns the gathered data and releases it on every return. A request without WPS
    // data is of no interest to the registrar.
    ByteBufferPtr wps(ieee80211_vendor_ie_gather(ie, ie_len, OUI_TYPE_WPS));
    if (!wps) return 0;
    const bool p2p_wildcard = elems.ssid && elems.ssid_len == P2P_WILDCARD_SSID_LEN &&
                              memcmp(elems.ssid, P2P_WILDCARD_SSID, elems.ssid_len) == 0;
    wsc_registrar_probe_req_rx(bss->wps->registrar, sa, wps.get(), p2p_wildcard ? 1 : 0);
    return 0;
}

// --- Set-up.

// The first UUID in use on another BSS of the walk, copied into out: 1, or 0.
int borrow_uuid(ApBss* bss, uint8_t out[16]) {
    // Returning 1 ends the walk, so the first match wins. When nothing is found, out is left
    // untouched and build_context falls back to the MAC address.
    struct Find {
        ApBss* self;
        uint8_t* out;
    } find{bss, out};
    return wsc_ap_walk(
        bss,
        [](ApBss* other, void* c) {
            auto* find = static_cast<Find*>(c);
            if (other == find->self || !other->wps || uuid_is_zero(other->wps->uuid)) return 0;
            memcpy(find->out, other->wps->uuid, 16);
            return 1;
        },
        &find);
}

// Adds bits to the context's type masks and clears none, so it expects them to start at zero. RSN
// with PSK, CCMP and TKIP, for example, gives WPA2-PSK with AES and TKIP in both encr_types and
// encr_types_rsn, and leaves encr_types_wpa alone.
void security_types(const ApBssConfig* conf, WscContext* wps) {
    if (conf->wpa.has(WpaProto::Rsn)) {
        if (conf->wpa_key_mgmt.has(WpaKeyMgmt::Psk)) wps->auth_types |= WSC_AUTH_WPA2_PSK;
        if (conf->wpa_key_mgmt.has(WpaKeyMgmt::Ieee8021x)) wps->auth_types |= WSC_AUTH_WPA2;
        // GCMP is reported as AES too, since the WPS types have no separate value for it here.
        if (conf->rsn_pairwise.any(WpaCipher::Ccmp | WpaCipher::Gcmp)) {
            wps->encr_types |= WSC_ENCR_AES;
            wps->encr_types_rsn |= WSC_ENCR_AES;
        }
        if (conf->rsn_pairwise.has(WpaCipher::Tkip)) {
            wps->encr_types |= WSC_ENCR_TKIP;
            wps->encr_types_rsn |= WSC_ENCR_TKIP;
        }
    }
    if (conf->wpa.has(WpaProto::Wpa)) {
        if (conf->wpa_key_mgmt.has(WpaKeyMgmt::Psk)) wps->auth_types |= WSC_AUTH_WPA_PSK;
        if (conf->wpa_key_mgmt.has(WpaKeyMgmt::Ieee8021x)) wps->auth_types |= WSC_AUTH_WPA;
        if (conf->wpa_pairwise.has(WpaCipher::Ccmp)) {
            wps->encr_types |= WSC_ENCR_AES;
            wps->encr_types_wpa |= WSC_ENCR_AES;
        }
        if (conf->wpa_pairwise.has(WpaCipher::Tkip)) {
            wps->encr_types |= WSC_ENCR_TKIP;
            wps->encr_types_wpa |= WSC_ENCR_TKIP;
        }
    }
    if (conf->security_policy == SECURITY_PLAINTEXT) {
        wps->encr_types |= WSC_ENCR_NONE;
        wps->auth_types |= WSC_AUTH_OPEN;
    }
}

// Allocates one byte more than the key for a terminating zero that network_key_len does not count.
// An earlier key is not freed, so call it on a context that holds none.
int set_network_key(WscContext* wps, const uint8_t* key, size_t length) {
    wps->network_key = static_cast<uint8_t*>(malloc(length + 1));
    if (!wps->network_key) return -1;
    memcpy(wps->network_key, key, length);
    wps->network_key[length] = 0;
    wps->network_key_len = length;
    return 0;
}

// Picks the key handed to enrollees: passphrase first, then the head of the PSK list as hex, then
// WEP key 0. With a PSK file no common key is set. Having no key at all is not a failure.
int network_key(const ApBssConfig* conf, WscContext* wps) {
    if (!conf->wpa_psk_file) {
        if (conf->wpa_passphrase) {
            if (set_network_key(wps, reinterpret_cast<const uint8_t*>(conf->wpa_passphrase),
                                strlen(conf->wpa_passphrase)) < 0)
                return -1;
        } else if (conf->wpa_psk) {
            // Two digits per byte plus the final terminator. Each snprintf writes a terminator
            // that the next byte's digits overwrite.
            char hex[2 * AP_PMK_LEN + 1];
            for (size_t i = 0; i < AP_PMK_LEN; ++i)
                snprintf(hex + 2 * i, 3, "%02x", conf->wpa_psk->psk[i]);
            const int result = set_network_key(wps, reinterpret_cast<const uint8_t*>(hex), 2 * AP_PMK_LEN);
            // Wiped before the result is looked at, so the key text leaves the stack on failure as
            // well.
            os_wipe(hex, sizeof hex);
            if (result < 0) return -1;
        } else if (conf->wep_keys_set && conf->wep_key_len[0]) {
            if (set_network_key(wps, conf->wep_key[0], conf->wep_key_len[0]) < 0) return -1;
        }
    }
    // Independent of the choice above: the raw PSK is recorded with a PSK file or a passphrase
    // present too.
    if (conf->wpa_psk) {
        memcpy(wps->psk, conf->wpa_psk->psk, AP_PMK_LEN);
        wps->psk_set = 1;
    }
    return 0;
}

int device_data(ApBss* bss, const ApBssConfig* conf, WscContext* wps) {
    WscDeviceData& dev = wps->dev;
    memcpy(dev.mac_addr, bss->own_addr, 6);
    dev.device_name = copy_text(conf->device_name);
    dev.manufacturer = copy_text(conf->manufacturer);
    dev.model_name = copy_text(conf->model_name);
    dev.model_number = copy_text(conf->model_number);
    dev.serial_number = copy_text(conf->serial_number);
    // A text missing from the configuration is fine; only a failed copy counts. Copies already
    // made stay in the context, and build_context frees them with it.
    if ((conf->device_name && !dev.device_name) || (conf->manufacturer && !dev.manufacturer) ||
        (conf->model_name && !dev.model_name) || (conf->model_number && !dev.model_number) ||
        (conf->serial_number && !dev.serial_number))
        return -1;
    uint16_t methods = wsc_config_methods_from_text(conf->config_methods);
    if ((methods & ~WSC_CONFIG_PHY_DISPLAY & 0xFFFF) == WSC_CONFIG_DISPLAY)
        methods |= WSC_CONFIG_VIRT_DISPLAY;
    // A push button whose kind is not stated counts as a virtual one. If the kind is given, the
    // masked value has further bits and stays as it is.
    if ((methods & WSC_CONFIG_ANY_PUSHBUTTON) == WSC_CONFIG_PUSHBUTTON)
        methods |= WSC_CONFIG_VIRT_PUSHBUTTON;
    wps->config_methods = dev.config_methods = methods;
    memcpy(dev.pri_dev_type, conf->device_type, sizeof dev.pri_dev_type);
    // The first byte is the most significant: 1, 2, 3, 4 becomes 0x01020304. The casts come before
    // the shifts so that a high first byte is not shifted into a sign bit.
    dev.os_version = uint32_t(conf->os_version[0]) << 24 | uint32_t(conf->os_version[1]) << 16 |
                     uint32_t(conf->os_version[2]) << 8 | conf->os_version[3];
    dev.rf_bands = uint8_t(rf_band_of(bss));
    return 0;
}

// Several radios in the set count as dual band whatever their bands are. A lone radio needs both
// band bits in its device data.
bool dual_band(const ApBss* bss, const WscContext* wps) {
    const ApInterfaceSet* set = bss->iface ? bss->iface->interfaces : nullptr;
    if (set && set->count > 1) return true;
    return (wps->dev.rf_bands & (WSC_RF_24GHZ | WSC_RF_50GHZ)) == (WSC_RF_24GHZ | WSC_RF_50GHZ);
}

// Returns a finished context that the caller owns, or nullptr with everything freed. It does not
// touch bss->wps, so hooks that run during the build still find the old value there.
WscContext* build_context(ApBss* bss, ApBssConfig* conf) {
    WscContext* wps = wsc_context_new();
    if (!wps) return nullptr;
    wps->ap = 1;
    wps->cred_cb = wsc_ap_new_settings;
    wps->event_cb = wsc_ap_event;
    wps->rf_band_cb = rf_band_cb;
    wps->cb_ctx = bss;
    wps->wps_state = uint32_t(conf->wps_state);
    wps->ap_setup_locked = uint32_t(conf->ap_setup_locked);
    // The configured UUID wins, then one already used by another BSS, so that the BSSes of a
    // device appear under one identity, and last one derived from the MAC address.
    if (!uuid_is_zero(conf->uuid))
        memcpy(wps->uuid, conf->uuid, sizeof wps->uuid);
    else if (!borrow_uuid(bss, wps->uuid) && uuid_from_mac(bss->own_addr, wps->uuid) < 0) {
        wsc_context_free(wps);
        return nullptr;
    }
    wps->ssid_len = uint32_t(conf->ssid_len > WSC_SSID_MAX ? WSC_SSID_MAX : conf->ssid_len);
    memcpy(wps->ssid, conf->ssid, wps->ssid_len);
    if (device_data(bss, conf, wps) < 0) {
        wsc_context_free(wps);
        return nullptr;
    }
    security_types(conf, wps);
    if (network_key(conf, wps) < 0) {
        wsc_context_free(wps);
        return nullptr;
    }
    // Saved before the override below, so ap_auth_type and ap_encr_type keep what the BSS really
    // uses. An unconfigured open network thus has OPEN here while auth_types goes on to offer
    // WPA-PSK and WPA2-PSK.
    wps->ap_auth_type = wps->auth_types;
    wps->ap_encr_type = wps->encr_types;
    if (conf->wps_state == WSC_STATE_NOT_CONFIGURED) {
        wps->auth_types = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
        wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = WSC_ENCR_TKIP | WSC_ENCR_AES;
    }
    WscRegistrarConfig reg{};
    reg.new_psk_cb = new_psk;
    reg.set_ie_cb = set_ie;
    reg.pin_needed_cb = pin_needed;
    reg.reg_success_cb = reg_success;
    reg.enrollee_seen_cb = enrollee_seen;
    reg.cb_ctx = bss;
    reg.static_wep_only = conf->security_policy == SECURITY_STATIC_WEP;
    reg.dual_band = dual_band(bss, wps) ? 1 : 0;
    reg.force_per_enrollee_psk = conf->force_per_enrollee_psk;
    // Made last, when identity, types and keys are in the context, because the element hook can
    // already run inside this call.
    wps->registrar = wsc_registrar_init(wps, &reg);
    if (!wps->registrar) {
        wsc_context_free(wps);
        return nullptr;
    }
    return wps;
}

// Clearing the pointers matters: set_ie and a later shutdown free whatever they find there.
void free_elements(ApBss* bss) {
    bytebuf_free(bss->wps_beacon_ie);
    bytebuf_free(bss->wps_probe_resp_ie);
    bss->wps_beacon_ie = bss->wps_probe_resp_ie = nullptr;
}

} // namespace

// A context already in bss->wps is not freed here, so shut the BSS down before setting it up
// again.
int wsc_ap_setup(ApBss* bss, ApBssConfig* conf) {
    if (conf->wps_state == 0) {
        // Freed before the push, so that the driver is handed the BSS's extra elements without the
        // WPS ones.
        free_elements(bss);
        apdrv_push_extra_ies(bss);
        return 0;
    }
    // The registrar publishes its elements while it is made: the BSS must be reachable.
    WscContext* wps = build_context(bss, conf);
    // set_ie may have stored elements before the build failed, so they are dropped here.
    if (!wps) {
        free_elements(bss);
        return -1;
    }
    if (apbss_add_probe_req_cb(bss, probe_req_rx, bss) < 0) {
        wsc_context_free(wps);
        free_elements(bss);
        return -1;
    }
    // Stored once nothing can fail any more: until now walks and Probe Requests see this BSS as
    // being without WPS.
    bss->wps = wps;
    return 0;
}

int wsc_ap_setup_finish(ApBss*) {
    return 0;
}

void wsc_ap_shutdown(ApBss* bss) {
    // Timers go first, as the re-enable timer holds this BSS and would work on its context.
    wsc_ap_cancel_timers(bss);
    wsc_context_free(bss->wps);
    bss->wps = nullptr;
    free_elements(bss);
    // A BSS that never got driver state has nothing to clear there.
    if (bss->drv_priv) apdrv_clear_extra_ies(bss);
}

int wsc_ap_push_button(ApBss* bss, const uint8_t* p2p_dev_addr) {
    struct Push {
        const uint8_t* p2p_dev_addr;
        bool any;
    } push{p2p_dev_addr, false};
    const int result = wsc_ap_walk(
        bss,
        [](ApBss* other, void* c) {
            auto* push = static_cast<Push*>(c);
            if (!other->wps || !other->wps->registrar) return 0;
            push->any = true;
            // A non-zero result ends the walk and goes to the caller, so BSSes after it are not
            // pushed, while those before it stay pushed.
            return wsc_registrar_button_pushed(other->wps->registrar, push->p2p_dev_addr);
        },
        &push);
    if (result) return result;
    // Tells "every registrar accepted" from "there was no registrar", both of which leave the walk
    // result at 0.
    return push.any ? 0 : -1;
}

int wsc_ap_add_pin(ApBss* bss, const uint8_t* addr, const char* uuid, const char* pin, int timeout) {
    struct AddPin {
        const uint8_t* addr;
        const uint8_t* uuid; // nullptr: any
        const char* pin;
        int timeout;
        int added;
    } add{addr, nullptr, pin, timeout, 0};
    uint8_t uuid_bytes[WSC_UUID_LEN];
    if (strcmp(uuid, "any") != 0) {
        // A malformed UUID fails before any registrar is touched.
        if (uuid_from_text(uuid, uuid_bytes) < 0) return -1;
        add.uuid = uuid_bytes;
    }
    wsc_ap_walk(
        bss,
        [](ApBss* other, void* c) {
            auto* add = static_cast<AddPin*>(c);
            if (!other->wps || !other->wps->registrar) return 0;
            if (wsc_registrar_add_pin(other->wps->registrar, add->addr, add->uuid,
                                      reinterpret_cast<const uint8_t*>(add->pin), strlen(add->pin),
                                      add->timeout) == 0)
                add->added++;
            // The walk goes on after a refusal. If one of three registrars takes the PIN, added is
            // 1 and the call succeeds.
            return 0;
        },
        &add);
    return add.added ? 0 : -1;
}

// Asks the registrar of this BSS alone, without a walk. Without WPS the buffer is not written, not
// even a terminator.
int wsc_ap_station_info_text(ApBss* bss, const uint8_t* addr, char* buffer, size_t size) {
    if (!bss->wps || !bss->wps->registrar) return 0;
    return wsc_registrar_get_info(bss->wps->registrar, addr, buffer, size);
}

void wsc_ap_pin_disable(ApBss* bss) {
    wsc_ap_walk(
        bss,
        [](ApBss* other, void*) {
            // Wiped because it is a secret, then cleared: lock_out and wsc_ap_pin_proved take a
            // null ap_pin to mean that this BSS does not count tries.
            os_free_string_wiped(other->conf->ap_pin);
            other->conf->ap_pin = nullptr;
            return 0;
        },
        nullptr);
}
