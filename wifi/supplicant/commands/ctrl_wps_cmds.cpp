// The WPS commands: push button and PIN enrolment, on a station toward an access point or on the
// access point the interface runs (a Wi-Fi Direct group owner) for stations; the PIN check; the
// station as registrar; and the access point's own PIN. The requests are read by
// ctrl_wps_parse.h; the work is the WPS station's and the access point's.
//
// A PIN in a reply leaves with the reply buffer, which is wiped when it is released; the
// request it came from is wiped by the transport.
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/ap_mode/ap_wps_ops.h"
#include "wifi/supplicant/cmd_parse/ctrl_wps_parse.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta_start.h"

#include <cstdio>

namespace {

// A WPS push button that found more than one enrollee (or registrar) in push-button mode.
constexpr int WPS_PBC_OVERLAP = -2;

bool runs_access_point(const SuppIface* iface) {
    return iface->ap_iface != nullptr;
}

// An 8-digit PIN value as the reply, without a line feed.
void reply_pin_value(CtrlReply* reply, unsigned pin) {
    int length = snprintf(reply->text, reply->size, "%08u", pin);
    reply->length = length > 0 && size_t(length) < reply->size ? length : -1;
}

// A PIN text as the reply, without a line feed.
void reply_pin_text(CtrlReply* reply, const char* pin) {
    if (pin)
        ctrl_reply_set(reply, pin);
    else
        ctrl_reply_fail(reply);
}

} // namespace

void ctrl_cmd_wps_pbc(SuppIface* iface, char* args, CtrlReply* reply) {
    WpsPbcRequest request;
    if (ctrl_wps_pbc_parse(*args ? args : nullptr, &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    const uint8_t* bssid = request.has_bssid ? request.bssid : nullptr;
    int result = runs_access_point(iface)
                     ? apmode_wps_pbc(iface, bssid,
                                      request.has_p2p_dev_addr ? request.p2p_dev_addr : nullptr)
                     : wsc_sta_start_pushbutton(iface, bssid, WscP2pGroup::No);
    if (result == WPS_PBC_OVERLAP)
        ctrl_reply_set(reply, "FAIL-PBC-OVERLAP\n");
    else if (result != 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_pin(SuppIface* iface, char* args, CtrlReply* reply) {
    bool access_point = runs_access_point(iface);
    WpsPinRequest request;
    if (ctrl_wps_pin_parse(args, access_point ? WpsIfaceRole::AccessPoint : WpsIfaceRole::Station,
                           &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    if (request.target == WpsPinTarget::Get) {
        unsigned pin = 0;
        if (wsc_pin_generate(&pin) == 0)
            reply_pin_value(reply, pin);
        else
            ctrl_reply_fail(reply);
        os_wipe(&pin, sizeof pin);
        return;
    }
    const uint8_t* bssid = request.target == WpsPinTarget::Bssid ? request.bssid : nullptr;
    if (access_point) {
        // The access point writes the PIN it armed into the reply itself.
        int length =
            apmode_wps_pin(iface, bssid, request.pin, reply->text, reply->size, request.timeout);
        reply->length = length >= 0 && size_t(length) < reply->size ? length : -1;
        return;
    }
    int result = wsc_sta_start_pin(iface, bssid, request.pin, WscP2pGroup::No, 0);
    if (result < 0)
        ctrl_reply_fail(reply);
    else if (request.pin)
        reply_pin_text(reply, request.pin);
    else
        reply_pin_value(reply, unsigned(result));
    os_wipe(&result, sizeof result);
}

void ctrl_cmd_wps_check_pin(SuppIface*, char* args, CtrlReply* reply) {
    reply->length = int(ctrl_wps_check_pin(args, reply->text, reply->size));
}

void ctrl_cmd_wps_cancel(SuppIface* iface, char*, CtrlReply* reply) {
    if (wsc_sta_cancel(iface) != 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_reg(SuppIface* iface, char* args, CtrlReply* reply) {
    WpsRegRequest request;
    if (ctrl_wps_reg_parse(args, &request) != 0 ||
        wsc_sta_start_registrar(iface, request.bssid, request.pin,
                                request.has_settings ? &request.settings : nullptr) != 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_ap_pin(SuppIface* iface, char* args, CtrlReply* reply) {
    WpsApPinRequest request;
    if (!runs_access_point(iface) || ctrl_wps_ap_pin_parse(args, &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    switch (request.action) {
    case WpsApPinAction::Disable:
        apmode_ap_pin_disable(iface);
        return;
    case WpsApPinAction::Random:
        reply_pin_text(reply, apmode_ap_pin_random(iface, request.timeout));
        return;
    case WpsApPinAction::Get:
        reply_pin_text(reply, apmode_ap_pin_get(iface));
        return;
    case WpsApPinAction::Set:
        if (apmode_ap_pin_set(iface, request.pin, request.timeout) != 0)
            ctrl_reply_fail(reply);
        else
            reply_pin_text(reply, request.pin);
        return;
    }
    ctrl_reply_fail(reply);
}
