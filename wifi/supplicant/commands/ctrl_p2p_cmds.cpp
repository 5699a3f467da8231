// The Wi-Fi Direct commands: they come with Wi-Fi Direct and answer "FAIL\n" until then.
#include "wifi/drivers/driver_ops.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/supp_context.h"

// Gives the Wi-Fi Direct commands handlers of the common form (interface, argument text, reply)
// that do no more than mark the reply as failed. They read neither the interface nor the arguments
// and keep no state, so their order and repetition make no difference. The exception is
// ctrl_p2p_powersave at the end, which is no handler of this form: it hands power save settings
// straight to the driver and returns a number instead of filling a reply.
void ctrl_cmd_p2p_find(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

// Stopping fails as well, although no search can be running, so a client must not wait for a
// success here.
void ctrl_cmd_p2p_stop_find(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_asp_provision(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_asp_provision_resp(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_connect(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_listen(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_group_remove(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_group_add(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_group_member(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_prov_disc(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_get_passphrase(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_serv_disc_req(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_serv_disc_cancel_req(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_serv_disc_resp(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_update(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_serv_disc_external(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_flush(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_add(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_del(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_rep(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_reject(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_invite(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_peer(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_set(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

// Nothing is cleared, and the client is told so by the failure instead of getting an empty
// success.
void ctrl_cmd_p2p_flush(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_unauthorize(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_cancel(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_presence_req(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_ext_listen(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_remove_client(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_lo_start(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_lo_stop(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

// Passes the three settings on unchanged and unchecked, so their ranges are for the caller and the
// driver to agree on. The result is the driver's own, which means a caller cannot tell a driver's
// -1 from a missing operation.
int ctrl_p2p_powersave(SuppIface* iface, int legacy_ps, int opp_ps, int ctwindow) {
    // Drivers may leave this operation null, so it has to be tested before the call.
    if (!iface->driver->p2p_powersave_set) return -1;
    return iface->driver->p2p_powersave_set(iface->drv_priv, legacy_ps, opp_ps, ctwindow);
}
