// The connection control commands: reconnecting, disconnecting, roaming, the EAPOL logon
// and re-authentication, answers to credential requests, the blacklist, the supplicant-wide
// notices, and FLUSH (ctrl_flush.cpp).
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstring>

// Carries out connection commands by checking their arguments and the interface state, then
// handing the work to the connection, EAPOL or key code. Handlers that can refuse do so through
// ctrl_reply_fail; the others leave the reply as they found it. Terminate, suspend and resume act
// on the global context and so reach beyond the one interface. An answer to a credential request
// is stored first, and the waiting EAPOL request is run again later from the event loop.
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
    // A non-empty argument still begins with the blank after the command word, which is skipped
    // here.
    const char* text = args + 1;
    if (strncmp(text, "clear", 5) == 0) return blacklist_clear(iface);
    uint8_t bssid[6];
    // The order matters: bssid is filled only when the parse succeeds, so a bad address must end
    // the chain before the adds. The entry is added twice in a row, and a failure of either call
    // fails the command.
    if (mac_addr_parse(text, bssid) < 0 || blacklist_add(iface, bssid) < 0 ||
        blacklist_add(iface, bssid) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_sta_autoconnect(SuppIface* iface, char* args, CtrlReply*) {
    // The sense is inverted: an argument of 0 sets the disabled flag, and any other number clears
    // it.
    iface->auto_reconnect_disabled = text_atoi(args) == 0;
}

void ctrl_cmd_logon(SuppIface* iface, char*, CtrlReply*) {
    eapolsupp_set_logoff(iface->eapol, false);
}

void ctrl_cmd_logoff(SuppIface* iface, char*, CtrlReply*) {
    eapolsupp_set_logoff(iface->eapol, true);
}

void ctrl_cmd_reassociate(SuppIface* iface, char*, CtrlReply* reply) {
    if (iface->wpa_state == WpaState::InterfaceDisabled) return ctrl_reply_fail(reply);
    supp_request_connection(iface);
}

void ctrl_cmd_reattach(SuppIface* iface, char*, CtrlReply* reply) {
    if (iface->wpa_state == WpaState::InterfaceDisabled || !iface->current_ssid)
        return ctrl_reply_fail(reply);
    // Raised before the request, so the flag is already set when the request runs.
    iface->reattach = 1;
    supp_request_connection(iface);
}

void ctrl_cmd_reconnect(SuppIface* iface, char*, CtrlReply* reply) {
    if (iface->wpa_state == WpaState::InterfaceDisabled) return ctrl_reply_fail(reply);
    // An interface that is not marked disconnected is left alone, and the command still succeeds.
    if (iface->disconnected) supp_request_connection(iface);
}

void ctrl_cmd_preauth(SuppIface* iface, char* args, CtrlReply* reply) {
    uint8_t bssid[6];
    if (mac_addr_parse(args, bssid) < 0) return ctrl_reply_fail(reply);
    // A running pre-authentication is stopped only after the address has parsed, so a malformed
    // command does not disturb it. Without a current network, the new one starts with null EAP
    // settings.
    rsnpreauth_stop(iface->wpa);
    EapPeerSettings* settings = iface->current_ssid ? &iface->current_ssid->eap : nullptr;
    if (rsnpreauth_start(iface->wpa, bssid, settings) != 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_ctrl_rsp(SuppIface* iface, char* args, CtrlReply* reply) {
    // FIELD-ID:VALUE; the value may hold any character.
    char* dash = strchr(args, '-');
    if (!dash) return ctrl_reply_fail(reply);
    *dash = '\0';
    // The text is cut at the first dash and then at the first colon after it. PASSWORD-3:a:b gives
    // the field PASSWORD, the id 3 and the value a:b, with its own colon kept.
    char* id_text = dash + 1;
    char* colon = strchr(id_text, ':');
    if (!colon) return ctrl_reply_fail(reply);
    *colon = '\0';
    int id;
    NetworkBlock* network = nullptr;
    if (ctrl_parse_id(id_text, &id) < 0 ||
        !(network = supp_config_network_by_id(iface->conf, id)) ||
        supp_ctrl_response_apply(iface, network, args, colon + 1) < 0)
        return ctrl_reply_fail(reply);
    // Removing a pending timeout first keeps several quick answers from queuing several retries.
    // The zero delay lets this handler return before the retry runs.
    eloop_remove_timeouts(ctrl_eapol_response_cb, iface, nullptr);
    eloop_add_timeout(0, 0, ctrl_eapol_response_cb, iface, nullptr);
}

void ctrl_eapol_response_cb(void* iface, void*) {
    eapolsupp_retry_pending_request(static_cast<SuppIface*>(iface)->eapol);
}

void ctrl_cmd_disconnect(SuppIface* iface, char*, CtrlReply*) {
    supp_request_disconnection(iface);
}

void ctrl_cmd_roam(SuppIface* iface, char* args, CtrlReply* reply) {
    NetworkBlock* network = iface->current_ssid;
    uint8_t bssid[6];
    BssEntry* bss = nullptr;
    // The entry must match both the address and the current network's SSID, so a roam cannot lead
    // to an access point of another network.
    if (!network || mac_addr_parse(args, bssid) < 0 ||
        !(bss = wpa_bss_find(iface, bssid, network->ssid, network->ssid_len)))
        return ctrl_reply_fail(reply);
    iface->reassociate = 1;
    supp_connect_bss(iface, bss, network);
}

void ctrl_cmd_reauthenticate(SuppIface* iface, char*, CtrlReply*) {
    // The current PMK is dropped before the request, so the old key is no longer held when the new
    // authentication is asked for.
    wpa_keysm_drop_current_pmk(iface->wpa);
    eapolsupp_request_reauth(iface->eapol);
}

void ctrl_cmd_erp_flush(SuppIface* iface, char*, CtrlReply*) {
    eapolsupp_flush_erp_keys(iface->eapol);
}

void ctrl_cmd_flush(SuppIface* iface, char*, CtrlReply*) {
    ctrl_flush(iface);
}
