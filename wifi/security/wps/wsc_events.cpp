// The WPS events of wsc_common.h, and the context's lifetime.
#include "wifi/security/wps/wsc_common.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every wsc_event_* function ends here. The data sits on the caller's stack, so a callback must
// copy whatever it wants to keep after returning. Without a context or a callback the event is
// dropped.
void raise(WscContext* wps, WscEvent event, const WscEventData& data) {
    if (wps && wps->event_cb) wps->event_cb(wps->cb_ctx, event, &data);
}

// Events without details still hand over zeroed data, so the callback's data pointer is not null
// and no stale stack bytes reach it.
void raise_plain(WscContext* wps, WscEvent event) {
    WscEventData data;
    memset(&data, 0, sizeof data);
    raise(wps, event, data);
}

// A null address leaves out untouched; the callers zero their data first, so the callback then
// sees six zero bytes.
void copy_mac(uint8_t* out, const uint8_t* mac) {
    if (mac) memcpy(out, mac, 6);
}

} // namespace

// Zeroed memory means event_cb starts null, so raise stays silent until a callback is installed.
WscContext* wsc_context_new() {
    return static_cast<WscContext*>(os_alloc_zeroed(sizeof(WscContext)));
}

// The context owns its registrar, device data, vendor extensions and network key, so they must not
// be freed separately.
void wsc_context_free(WscContext* wps) {
    if (!wps) return;
    wsc_registrar_deinit(wps->registrar);
    wsc_device_data_free(&wps->dev);
    bytebuf_free(wps->dev.vendor_ext_m1);
    for (ByteBuffer* ext : wps->dev.vendor_ext)
        bytebuf_free(ext);
    // network_key_len sets how much is wiped, so it has to match the key. psk lies inside the
    // context and must be wiped before free gives that memory back.
    os_free_wiped(wps->network_key, wps->network_key_len);
    os_wipe(wps->psk, sizeof wps->psk);
    free(wps);
}

void wsc_event_fail(WscContext* wps, int msg, uint16_t config_error, uint16_t error_indication,
                    const uint8_t* peer_mac) {
    WscEventData data;
    memset(&data, 0, sizeof data);
    data.fail.msg = msg;
    data.fail.config_error = config_error;
    data.fail.error_indication = error_indication;
    copy_mac(data.fail.peer_macaddr, peer_mac);
    raise(wps, WSC_EV_FAIL, data);
}

void wsc_event_success(WscContext* wps, const uint8_t* peer_mac) {
    WscEventData data;
    memset(&data, 0, sizeof data);
    copy_mac(data.success.peer_macaddr, peer_mac);
    raise(wps, WSC_EV_SUCCESS, data);
}

void wsc_event_pwd_auth_fail(WscContext* wps, int enrollee, int part, const uint8_t* peer_mac) {
    WscEventData data;
    memset(&data, 0, sizeof data);
    data.pwd_auth_fail.enrollee = enrollee;
    data.pwd_auth_fail.part = part;
    copy_mac(data.pwd_auth_fail.peer_macaddr, peer_mac);
    raise(wps, WSC_EV_PWD_AUTH_FAIL, data);
}

void wsc_event_pbc_overlap(WscContext* wps) {
    raise_plain(wps, WSC_EV_PBC_OVERLAP);
}

void wsc_event_pbc_timeout(WscContext* wps) {
    raise_plain(wps, WSC_EV_PBC_TIMEOUT);
}

void wsc_event_pbc_active(WscContext* wps) {
    raise_plain(wps, WSC_EV_PBC_ACTIVE);
}

void wsc_event_pbc_disable(WscContext* wps) {
    raise_plain(wps, WSC_EV_PBC_DISABLE);
}

void wsc_event_ap_pin_success(WscContext* wps) {
    raise_plain(wps, WSC_EV_AP_PIN_SUCCESS);
}

// attrs is read even when no callback is set, so it must not be null. The texts are passed on as
// pointers with their lengths, not copied.
void wsc_event_m2d(WscContext* wps, const WscAttrs* attrs) {
    WscEventData data;
    memset(&data, 0, sizeof data);
    auto& m2d = data.m2d;
    // An absent attribute leaves the zero from memset, so the callback cannot tell it from a value
    // sent as 0.
    if (attrs->config_methods) m2d.config_methods = wsc_get_be16(attrs->config_methods);
    m2d.manufacturer = attrs->manufacturer;
    m2d.manufacturer_len = attrs->manufacturer_len;
    m2d.model_name = attrs->model_name;
    m2d.model_name_len = attrs->model_name_len;
    m2d.model_number = attrs->model_number;
    m2d.model_number_len = attrs->model_number_len;
    m2d.serial_number = attrs->serial_number;
    m2d.serial_number_len = attrs->serial_number_len;
    m2d.dev_name = attrs->dev_name;
    m2d.dev_name_len = attrs->dev_name_len;
    m2d.primary_dev_type = attrs->primary_dev_type;
    if (attrs->config_error) m2d.config_error = wsc_get_be16(attrs->config_error);
    if (attrs->dev_password_id) m2d.dev_password_id = wsc_get_be16(attrs->dev_password_id);
    raise(wps, WSC_EV_M2D, data);
}
