// The radio, driver and measurement commands: they come with the periphery of the supplicant
// and answer "FAIL\n" until then.
#include "wifi/supplicant/commands/ctrl_commands.h"

void ctrl_cmd_wmm_ac_status(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wmm_ac_addts(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_wmm_ac_delts(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_signal_monitor(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_driver_flags(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_vendor(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_radio_work(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_vendor_elem_add(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_vendor_elem_get(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_vendor_elem_remove(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_neighbor_rep_request(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_get_pref_freq_list(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_ext_work_flush(SuppIface*) {}
