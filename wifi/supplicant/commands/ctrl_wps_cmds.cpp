// The WPS commands: they come with WPS and answer "FAIL\n" until then; the access point's
// own PIN (WPS_AP_PIN) is the access point's.
#include "wifi/supplicant/commands/ctrl_commands.h"

#include "wifi/ap/ap_wps_ops.h"
#include "wifi/supplicant/cmd_parse/ctrl_wps_parse.h"
#include "wifi/supplicant/supp_context.h"

void ctrl_cmd_wps_pbc(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_pin(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_check_pin(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_cancel(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_reg(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wps_ap_pin(SuppIface* iface, char* args, CtrlReply* reply) {
    WpsApPinRequest request;
    if (!iface->ap_iface || ctrl_wps_ap_pin_parse(args, &request) < 0) return ctrl_reply_fail(reply);
    const char* pin = nullptr;
    switch (request.action) {
    case WpsApPinAction::Disable:
        apmode_ap_pin_disable(iface);
        return ctrl_reply_set(reply, "OK\n");
    case WpsApPinAction::Random:
        pin = apmode_ap_pin_random(iface, request.timeout);
        break;
    case WpsApPinAction::Get:
        pin = apmode_ap_pin_get(iface);
        break;
    case WpsApPinAction::Set:
        if (apmode_ap_pin_set(iface, request.pin, request.timeout) == 0) pin = request.pin;
        break;
    }
    if (!pin) return ctrl_reply_fail(reply);
    ctrl_reply_set(reply, pin);
}
