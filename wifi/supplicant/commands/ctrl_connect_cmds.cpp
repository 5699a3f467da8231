// The connection control commands. Reconnecting, disconnecting, roaming, the EAPOL logon
// and re-authentication, answers to credential requests and FLUSH come with association
// and answer "FAIL\n" until then.
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstring>

void ctrl_cmd_reconfigure(SuppIface* iface, char*, CtrlReply* reply) {
    if (supp_config_reload(iface) < 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_terminate(SuppIface* iface, char*, CtrlReply*) {
    supp_terminate(iface->global);
}

void ctrl_cmd_suspend(SuppIface* iface, char*, CtrlReply*) {
    notify_suspend(iface->global);
}

void ctrl_cmd_resume(SuppIface* iface, char*, CtrlReply*) {
    notify_resume(iface->global);
}

void ctrl_cmd_blacklist(SuppIface* iface, char* args, CtrlReply* reply) {
    if (*args == '\0') {
        size_t used = 0;
        for (BlacklistEntry* entry = iface->blacklist; entry; entry = entry->next)
            if (!ctrl_reply_append(reply, &used, MAC_FMT "\n", MAC_ARGS(entry->bssid))) break;
        reply->length = int(used);
        return;
    }
    const char* text = args + 1;
    if (strncmp(text, "clear", 5) == 0) return blacklist_clear(iface);
    uint8_t bssid[6];
    if (mac_addr_parse(text, bssid) < 0 || blacklist_add(iface, bssid) < 0 ||
        blacklist_add(iface, bssid) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_sta_autoconnect(SuppIface* iface, char* args, CtrlReply*) {
    iface->auto_reconnect_disabled = text_atoi(args) == 0;
}

void ctrl_cmd_logon(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_logoff(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_reassociate(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_reattach(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_reconnect(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_preauth(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_ctrl_rsp(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_disconnect(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_roam(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_reauthenticate(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_flush(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_erp_flush(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}
