// The Wi-Fi Direct command words (P2P_FIND ... P2P_LO_STOP) of the per-interface dispatcher:
// their table in the dispatcher's order, which p2psup_register_hooks hands to the supplicant
// (ctrl_iface_set_p2p_words), and their handlers, by the file that holds them. A handler takes
// what every handler of the dispatcher takes (wifi/supplicant/commands/ctrl_commands.h).
#pragma once

#include "wifi/supplicant/commands/ctrl_commands.h"

#include <cstddef>

// ctrl_p2p_words.cpp: the words' table and its length.
const CtrlCommandWord* ctrl_p2p_words(size_t* count);

// ctrl_p2p_cmds.cpp, ctrl_p2p_service_cmds.cpp, ctrl_p2p_engine_cmds.cpp: the handlers.
void ctrl_cmd_p2p_find(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_stop_find(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_asp_provision(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_asp_provision_resp(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_connect(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_listen(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_group_remove(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_group_add(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_group_member(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_prov_disc(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_get_passphrase(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_serv_disc_req(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_serv_disc_cancel_req(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_serv_disc_resp(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_service_update(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_serv_disc_external(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_service_flush(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_service_add(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_service_del(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_service_rep(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_reject(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_invite(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_peer(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_set(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_flush(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_unauthorize(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_cancel(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_presence_req(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_ext_listen(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_remove_client(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_lo_start(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_p2p_lo_stop(SuppIface*, char*, CtrlReply*);

// P2P_FLUSH's work, which FLUSH does too: forgets the peer authorised for an invitation and the
// long service discovery, stops discovery, clears the P2PS default-PIN mark of the parent
// interface and flushes the engine when there is one.
void ctrl_p2p_flush(SuppIface* iface);
