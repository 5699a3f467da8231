// WPS on the station: the interface's context from the global settings, its teardown, the
// settings a SET changes, the RF band of the connection and the AP-available event.
#include "wifi/supplicant/wps/wsc_sta.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_method_texts.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Config methods from the settings: -1 for Label with Display; Display and PushButton
// without a virtual or physical kind gain the virtual one.
int config_methods(const SuppConfig* conf, bool drop_label) {
    uint16_t methods = wsc_config_methods_from_text(conf->config_methods);
    if ((methods & WSC_CONFIG_LABEL) && (methods & WSC_CONFIG_DISPLAY)) {
        // Setup passes false and refuses the pair; a changed setting passes true and keeps Display
        // without Label.
        if (!drop_label) return -1;
        methods &= uint16_t(~WSC_CONFIG_LABEL);
    }
    // The virtual and physical constants can include the plain Display bit. Clearing it leaves
    // just the bits that tell the kinds apart, so plain Display does not pass for having a kind
    // already.
    const uint16_t display_kinds = (WSC_CONFIG_VIRT_DISPLAY | WSC_CONFIG_PHY_DISPLAY) &
                                   uint16_t(~WSC_CONFIG_DISPLAY);
    // Plain Display becomes virtual display, while Display with the physical kind stays as it is.
    // PushButton is treated the same way below.
    if ((methods & WSC_CONFIG_DISPLAY) && !(methods & display_kinds))
        methods |= WSC_CONFIG_VIRT_DISPLAY;
    const uint16_t button_kinds = (WSC_CONFIG_VIRT_PUSHBUTTON | WSC_CONFIG_PHY_PUSHBUTTON) &
                                  uint16_t(~WSC_CONFIG_PUSHBUTTON);
    if ((methods & WSC_CONFIG_PUSHBUTTON) && !(methods & button_kinds))
        methods |= WSC_CONFIG_VIRT_PUSHBUTTON;
    return methods;
}

// Gives the device data its own copy, so a later change of the settings cannot leave it with a
// dangling pointer; an unset text stays null.
char* copy_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Replaces all five texts together, even if one changed. The old ones are released first, since
// the assignments overwrite their pointers.
void set_texts(WscDeviceData* dev, const SuppConfig* conf) {
    wsc_device_data_free(dev);
    dev->device_name = copy_text(conf->device_name);
    dev->manufacturer = copy_text(conf->manufacturer);
    dev->model_name = copy_text(conf->model_name);
    dev->model_number = copy_text(conf->model_number);
    dev->serial_number = copy_text(conf->serial_number);
}

void set_sec_dev_types(WscDeviceData* dev, const SuppConfig* conf) {
    // A negative count becomes 0 and one above the table size is cut to it, which bounds the
    // memcpy. Entries beyond the new count may keep old bytes, but the count excludes them.
    size_t count = conf->num_sec_device_types > 0 ? size_t(conf->num_sec_device_types) : 0;
    if (count > WSC_MAX_SEC_DEV_TYPES) count = WSC_MAX_SEC_DEV_TYPES;
    memcpy(dev->sec_dev_type, conf->sec_device_type, count * WSC_DEV_TYPE_BYTES);
    dev->num_sec_dev_types = uint8_t(count);
}

// The context holds a clone, never the configuration's buffer, so each side frees its own.
void set_vendor_ext_m1(WscDeviceData* dev, const SuppConfig* conf) {
    bytebuf_free(dev->vendor_ext_m1);
    dev->vendor_ext_m1 = conf->wps_vendor_ext_m1 ? bytebuf_clone(conf->wps_vendor_ext_m1) : nullptr;
}

void set_os_version(WscDeviceData* dev, const SuppConfig* conf) {
    const uint8_t* v = conf->os_version;
    // Big-endian: the bytes 80 00 00 01 become 0x80000001.
    dev->os_version = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
}

// The configured UUID; without one, the UUID of another interface, or one from the address.
void set_uuid(SuppIface* iface, WscContext* wps) {
    if (!uuid_is_zero(iface->conf->uuid)) {
        memcpy(wps->uuid, iface->conf->uuid, 16);
        return;
    }
    for (SuppIface* other = iface->global ? iface->global->ifaces : nullptr; other;
         other = other->next) {
        // The first other interface with a context wins, so interfaces without a configured UUID
        // share one. An interface whose setup has not finished has no context yet and is passed
        // over.
        if (other != iface && other->wps) {
            memcpy(wps->uuid, other->wps->uuid, 16);
            return;
        }
    }
    uuid_from_mac(iface->own_addr, wps->uuid);
}

// Collects one bit per band from the hardware modes; b and g both count as 2.4 GHz. With no modes,
// or none of the known ones, it claims 2.4 and 5 GHz together.
uint8_t rf_bands(const SuppIface* iface) {
    uint8_t bands = 0;
    for (uint16_t i = 0; iface->hw_modes && i < iface->num_hw_modes; ++i) {
        switch (iface->hw_modes[i].mode) {
        case HwModeType::Ieee80211b:
        case HwModeType::Ieee80211g:
            bands |= WSC_RF_24GHZ;
            break;
        case HwModeType::Ieee80211a:
            bands |= WSC_RF_50GHZ;
            break;
        case HwModeType::Ieee80211ad:
            bands |= WSC_RF_60GHZ;
            break;
        default:
            break;
        }
    }
    return bands ? bands : WSC_RF_24GHZ | WSC_RF_50GHZ;
}

// Called through the context's rf_band_cb with the interface as cb_ctx. The frequency is in MHz:
// 2412 gives 2.4 GHz, 5180 gives 5 GHz, 58320 gives 60 GHz. The bound 2485 keeps channel 14 at
// 2484 in the lowest band. Returns 0 without a current network or frequency.
int rf_band_of_connection(void* context) {
    auto* iface = static_cast<SuppIface*>(context);
    if (!iface->current_ssid || iface->assoc_freq == 0) return 0;
    if (iface->assoc_freq > 50000) return WSC_RF_60GHZ;
    if (iface->assoc_freq < 2485) return WSC_RF_24GHZ;
    return WSC_RF_50GHZ;
}

} // namespace

// Builds the context in a local pointer and hands it to the interface only once the registrar
// exists. Every failure frees it and returns -1 with iface->wps untouched, so other interfaces
// never copy a UUID from a half-built context.
int wsc_sta_setup(SuppIface* iface) {
    WscContext* wps = wsc_context_new();
    if (!wps) return -1;
    wps->cred_cb = wsc_sta_credential;
    wps->event_cb = wsc_sta_event;
    wps->rf_band_cb = rf_band_of_connection;
    wps->cb_ctx = iface;
    const SuppConfig* conf = iface->conf;
    const int methods = config_methods(conf, false);
    if (methods < 0) {
        wsc_context_free(wps);
        return -1;
    }
    // The methods are kept in both the context and its device data; the two must stay equal, as
    // they do when a SET changes them.
    wps->config_methods = wps->dev.config_methods = uint16_t(methods);
    set_texts(&wps->dev, conf);
    memcpy(wps->dev.pri_dev_type, conf->device_type, WSC_DEV_TYPE_BYTES);
    set_sec_dev_types(&wps->dev, conf);
    set_vendor_ext_m1(&wps->dev, conf);
    set_os_version(&wps->dev, conf);
    wps->dev.rf_bands = rf_bands(iface);
    memcpy(wps->dev.mac_addr, iface->own_addr, 6);
    set_uuid(iface, wps);
    wps->auth_types = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
    wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = WSC_ENCR_TKIP | WSC_ENCR_AES;
    WscRegistrarConfig registrar{};
    wps->registrar = wsc_registrar_init(wps, &registrar);
    if (!wps->registrar) {
        wsc_context_free(wps);
        return -1;
    }
    iface->wps = wps;
    return 0;
}

void wsc_sta_shutdown(SuppIface* iface) {
    // The timers carry the interface as their context, so they are cancelled before the state they
    // work on is freed.
    eloop_remove_timeouts(wsc_sta_walk_timeout, iface, nullptr);
    eloop_remove_timeouts(wsc_sta_clear_timeout, iface, nullptr);
    eloop_remove_timeouts(wsc_sta_reenable_timeout, iface, nullptr);
    // Matches any second argument, so reconnect timers go whatever they were registered with.
    eloop_remove_timeouts(wsc_sta_reconnect_timeout, iface, ELOOP_ALL_CTX);
    wsc_sta_drop_ap_table(iface);
    wsc_context_free(iface->wps);
    // Null marks WPS as absent: later setting changes return early and the UUID search of other
    // interfaces skips this one.
    iface->wps = nullptr;
}

// Applies just the settings whose bits are set in changed_parameters, through the same helpers as
// setup. The bits are read here but not cleared.
void wsc_sta_apply_config_changes(SuppIface* iface) {
    WscContext* wps = iface->wps;
    if (!wps) return;
    const SuppConfig* conf = iface->conf;
    const unsigned changed = conf->changed_parameters;
    if (changed & CFG_CHANGED_CONFIG_METHODS) {
        const int methods = config_methods(conf, true);
        if (methods >= 0) wps->config_methods = wps->dev.config_methods = uint16_t(methods);
    }
    if (changed & CFG_CHANGED_DEVICE_TYPE)
        memcpy(wps->dev.pri_dev_type, conf->device_type, WSC_DEV_TYPE_BYTES);
    if (changed & CFG_CHANGED_SEC_DEVICE_TYPE) set_sec_dev_types(&wps->dev, conf);
    if (changed & CFG_CHANGED_VENDOR_EXTENSION) set_vendor_ext_m1(&wps->dev, conf);
    if (changed & CFG_CHANGED_OS_VERSION) set_os_version(&wps->dev, conf);
    if (changed & CFG_CHANGED_UUID) set_uuid(iface, wps);
    // Either bit leads to a full refresh, as the device name and the other texts are replaced
    // together.
    if (changed & (CFG_CHANGED_DEVICE_NAME | CFG_CHANGED_WPS_STRING)) set_texts(&wps->dev, conf);
}

// Sends at most one event for the whole BSS table, and none while disconnected on purpose or from
// the associated state upwards.
void wsc_sta_report_available_aps(SuppIface* iface) {
    if (iface->disconnected || iface->wpa_state >= WpaState::Associated) return;
    int pbc = 0, auth = 0, pin = 0, other = 0;
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        ByteBuffer* ie = wpa_bss_collect_vendor_ie(bss, OUI_TYPE_WPS);
        if (!ie) continue;
        // Each BSS counts once, under the first test that matches, and the event follows the same
        // order. Two PIN access points and one with push button therefore give just the PBC event.
        if (wsc_msg_selects_pushbutton(ie))
            ++pbc;
        else if (wsc_check_authorized_mac(ie, iface->own_addr, 0))
            ++auth;
        else if (wsc_msg_selects_pin(ie))
            ++pin;
        else
            ++other;
        // The collected element is a buffer of its own for each BSS and has to be released in
        // every round.
        bytebuf_free(ie);
    }
    if (pbc)
        event_msg_ctrl(iface, MSG_INFO, "WPS-AP-AVAILABLE-PBC ");
    else if (auth)
        event_msg_ctrl(iface, MSG_INFO, "WPS-AP-AVAILABLE-AUTH ");
    else if (pin)
        event_msg_ctrl(iface, MSG_INFO, "WPS-AP-AVAILABLE-PIN ");
    else if (other)
        event_msg_ctrl(iface, MSG_INFO, "WPS-AP-AVAILABLE ");
}
