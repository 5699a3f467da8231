// The Wi-Fi Direct command words in the order the dispatcher tries them, each matched whole or
// as a prefix; they take the place the dispatcher keeps for them, after the WPS words.
#include "wifi/p2p/commands/ctrl_p2p_commands.h"

namespace {

// Binds the text of each Wi-Fi Direct control command to its handler in one constant table, which
// the dispatcher gets as a pointer and a count. A command that works with and without arguments
// has two entries sharing a handler, one for each form. These two short names only keep the
// table's rows narrow.
constexpr CtrlMatch E = CtrlMatch::Exact;
constexpr CtrlMatch P = CtrlMatch::Prefix;

// A prefix entry ends in a space, so "P2P_FIND " takes "P2P_FIND 10" but not "P2P_FINDER". A word
// with only an exact entry, such as P2P_FLUSH, matches nothing here once arguments follow, and one
// with only a prefix entry, such as P2P_PEER, needs its space.
const CtrlCommandWord WORDS[] = {
    {"P2P_FIND ", P, ctrl_cmd_p2p_find, true},
    {"P2P_FIND", E, ctrl_cmd_p2p_find},
    {"P2P_STOP_FIND", E, ctrl_cmd_p2p_stop_find},
    {"P2P_ASP_PROVISION ", P, ctrl_cmd_p2p_asp_provision},
    {"P2P_ASP_PROVISION_RESP ", P, ctrl_cmd_p2p_asp_provision_resp},
    {"P2P_CONNECT ", P, ctrl_cmd_p2p_connect},
    {"P2P_LISTEN ", P, ctrl_cmd_p2p_listen},
    {"P2P_LISTEN", E, ctrl_cmd_p2p_listen},
    {"P2P_GROUP_REMOVE ", P, ctrl_cmd_p2p_group_remove},
    {"P2P_GROUP_ADD", E, ctrl_cmd_p2p_group_add},
    {"P2P_GROUP_ADD ", P, ctrl_cmd_p2p_group_add},
    {"P2P_GROUP_MEMBER ", P, ctrl_cmd_p2p_group_member},
    {"P2P_PROV_DISC ", P, ctrl_cmd_p2p_prov_disc},
    {"P2P_GET_PASSPHRASE", E, ctrl_cmd_p2p_get_passphrase},
    {"P2P_SERV_DISC_REQ ", P, ctrl_cmd_p2p_serv_disc_req},
    {"P2P_SERV_DISC_CANCEL_REQ ", P, ctrl_cmd_p2p_serv_disc_cancel_req},
    {"P2P_SERV_DISC_RESP ", P, ctrl_cmd_p2p_serv_disc_resp},
    {"P2P_SERVICE_UPDATE", E, ctrl_cmd_p2p_service_update},
    {"P2P_SERV_DISC_EXTERNAL ", P, ctrl_cmd_p2p_serv_disc_external},
    {"P2P_SERVICE_FLUSH", E, ctrl_cmd_p2p_service_flush},
    {"P2P_SERVICE_ADD ", P, ctrl_cmd_p2p_service_add},
    {"P2P_SERVICE_DEL ", P, ctrl_cmd_p2p_service_del},
    {"P2P_SERVICE_REP ", P, ctrl_cmd_p2p_service_rep},
    {"P2P_REJECT ", P, ctrl_cmd_p2p_reject},
    {"P2P_INVITE ", P, ctrl_cmd_p2p_invite},
    {"P2P_PEER ", P, ctrl_cmd_p2p_peer},
    {"P2P_SET ", P, ctrl_cmd_p2p_set},
    {"P2P_FLUSH", E, ctrl_cmd_p2p_flush},
    {"P2P_UNAUTHORIZE ", P, ctrl_cmd_p2p_unauthorize},
    {"P2P_CANCEL", E, ctrl_cmd_p2p_cancel},
    {"P2P_PRESENCE_REQ ", P, ctrl_cmd_p2p_presence_req},
    {"P2P_PRESENCE_REQ", E, ctrl_cmd_p2p_presence_req},
    {"P2P_EXT_LISTEN ", P, ctrl_cmd_p2p_ext_listen},
    {"P2P_EXT_LISTEN", E, ctrl_cmd_p2p_ext_listen},
    {"P2P_REMOVE_CLIENT ", P, ctrl_cmd_p2p_remove_client},
    {"P2P_LO_START ", P, ctrl_cmd_p2p_lo_start},
    {"P2P_LO_STOP", E, ctrl_cmd_p2p_lo_stop},
};

} // namespace

const CtrlCommandWord* ctrl_p2p_words(size_t* count) {
    *count = sizeof WORDS / sizeof WORDS[0];
    // The table has static storage, so the pointer stays valid for the program's life and the
    // caller must not free it.
    return WORDS;
}
