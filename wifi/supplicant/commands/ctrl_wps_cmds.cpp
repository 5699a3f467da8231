// The WPS commands: they come with WPS and answer "FAIL\n" until then.
#include "wifi/supplicant/commands/ctrl_commands.h"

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

void ctrl_cmd_wps_ap_pin(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}
