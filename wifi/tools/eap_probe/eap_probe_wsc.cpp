// eap-probe's WSC role: with eap=WSC and a WPS identity the probe carries a WPS context of its
// own, and every credential it receives is printed as a "cred" line.
#include "wifi/tools/eap_probe/eap_probe.h"

#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/config/network_block.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds the WPS context for an EAP peer run when the configured identity is one of the two WPS
// identities, and gives none for another identity. probe_wsc_context fills in the device data, the
// offered methods and the two callbacks, then creates the registrar on that context. The callbacks
// keep no state: they turn credentials and events into lines on stdout.
bool identity_is(const EapPeerSettings& settings, const char* text) {
    // The identity carries its own length, so the lengths must agree before memcmp runs; a mere
    // prefix of the text does not match.
    return settings.identity && settings.identity_len == strlen(text) &&
           memcmp(settings.identity, text, settings.identity_len) == 0;
}

int print_credential(void*, const WscCredential* cred) {
    printf("cred ssid=%s auth=0x%04x encr=0x%04x key_idx=%u key=%s\n",
           probe_hex(cred->ssid, cred->ssid_len).c_str(), cred->auth_type, cred->encr_type,
           unsigned(cred->key_idx), probe_hex(cred->key, cred->key_len).c_str());
    return 0;
}

void print_wps_event(void*, WscEvent event, const WscEventData* data) {
    if (event == WSC_EV_FAIL)
        printf("wps fail msg=%d config_error=%u\n", data->fail.msg, data->fail.config_error);
    else if (event == WSC_EV_SUCCESS)
        printf("wps success\n");
    else if (event == WSC_EV_M2D)
        printf("wps m2d config_error=%u\n", data->m2d.config_error);
}

} // namespace

// Returns nullptr both for an identity that is not WPS and for a failed setup, so the result alone
// does not tell the two apart.
WscContext* probe_wsc_context(const EapPeerSettings& settings, const uint8_t own_addr[6]) {
    if (!identity_is(settings, EAPWSC_ID_ENROLLEE) && !identity_is(settings, EAPWSC_ID_REGISTRAR))
        return nullptr;
    WscContext* wps = wsc_context_new();
    if (!wps) return nullptr;
    wps->wps_state = WSC_STATE_NOT_CONFIGURED;
    memcpy(wps->dev.mac_addr, own_addr, 6);
    uuid_from_mac(own_addr, wps->uuid);
    wps->dev.device_name = strdup("eap-probe");
    wps->dev.manufacturer = strdup("printsrv");
    wps->dev.model_name = strdup("probe");
    wps->dev.model_number = strdup("1");
    wps->dev.serial_number = strdup("1");
    const uint8_t printer[WSC_DEV_TYPE_BYTES] = {0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    memcpy(wps->dev.pri_dev_type, printer, sizeof printer);
    wps->dev.rf_bands = WSC_RF_24GHZ | WSC_RF_50GHZ;
    wps->config_methods = wps->dev.config_methods =
        WSC_CONFIG_VIRT_PUSHBUTTON | WSC_CONFIG_VIRT_DISPLAY | WSC_CONFIG_KEYPAD;
    wps->auth_types = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
    wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = WSC_ENCR_TKIP | WSC_ENCR_AES;
    wps->cred_cb = print_credential;
    wps->event_cb = print_wps_event;
    WscRegistrarConfig registrar{};
    // Both roles get a registrar. It is created last, when the context handed to it already holds
    // its device data and callbacks; on failure that context is freed here, since the caller sees
    // only nullptr.
    wps->registrar = wsc_registrar_init(wps, &registrar);
    if (!wps->registrar) {
        wsc_context_free(wps);
        return nullptr;
    }
    return wps;
}
