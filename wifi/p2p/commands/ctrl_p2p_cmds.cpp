// The Wi-Fi Direct commands of discovery, connection, groups, invitation and Provision
// Discovery, and the small timing commands: each reads its request (ctrl_p2p_parse.h), calls
// one Wi-Fi Direct operation and answers "OK\n", "FAIL\n", a text or one of the special
// failures. The print server sends "P2P_GROUP_ADD" and "P2P_GROUP_REMOVE" of these.
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_services.h"
#include "wifi/p2p/commands/ctrl_p2p_commands.h"
#include "wifi/p2p/commands/ctrl_p2p_replies.h"
#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The results of p2psup_connect for a channel that cannot be used now, or not at all.
constexpr int P2P_CHANNEL_UNAVAILABLE = -2;
constexpr int P2P_CHANNEL_UNSUPPORTED = -3;

// Looks up a stored group for the parsers, which know nothing of the configuration and pass the
// context back untouched. It must be the SuppConfig that ctrl_p2p_settings puts there. An unknown
// id, an ordinary network, or a client's group where a group owner's is needed gives nullptr. The
// network still belongs to the configuration.
NetworkBlock* stored_group(void* context, int id, StoredGroupNeed need) {
    NetworkBlock* network = supp_config_network_by_id(static_cast<SuppConfig*>(context), id);
    if (!network || network->disabled != NETWORK_P2P_PERSISTENT) return nullptr;
    if (need == StoredGroupNeed::GroupOwner && network->mode != NETWORK_MODE_P2P_GO)
        return nullptr;
    return network;
}

bool interface_disabled(const SuppIface* iface) {
    return iface->wpa_state == WpaState::InterfaceDisabled;
}

// "FAIL\n" unless the operation's result is 0.
void fail_unless_zero(CtrlReply* reply, int result) {
    // Success writes nothing, so the reply keeps what it held before the command ran. Here a
    // positive result is a failure as well.
    if (result != 0) ctrl_reply_fail(reply);
}

// "FAIL\n" for a negative result of the operation.
void fail_if_negative(CtrlReply* reply, int result) {
    // Unlike the function above, a positive result counts as success.
    if (result < 0) ctrl_reply_fail(reply);
}

// Serves both sides of a P2PS provisioning; the side only changes how the text is parsed.
void asp_provision(SuppIface* iface, char* args, P2psProvisionSide side, CtrlReply* reply) {
    P2pAspProvisionRequest request;
    if (ctrl_p2p_asp_provision_parse(args, side, &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    // The parameters are moved into the operation, which takes them over, so request.params must
    // not be used after this call.
    fail_unless_zero(reply, p2psup_prov_disc(iface, request.peer, nullptr, P2pProvDiscUse::P2ps,
                                             std::move(request.params)));
}

} // namespace

// Made anew for each command, so a changed configuration takes effect with the next one. The
// result points into the interface's configuration and must not outlive it.
P2pCommandSettings ctrl_p2p_settings(SuppIface* iface) {
    P2pCommandSettings settings;
    settings.go_ht40 = iface->conf->p2p_go_ht40 != 0;
    settings.go_vht = iface->conf->p2p_go_vht != 0;
    settings.stored_group = stored_group;
    settings.context = iface->conf;
    return settings;
}

// Turns the result of a connection attempt into its reply. The two channel codes are negative too,
// so they have to be tested before the general failure. A success that is not a request for a new
// PIN leaves the reply as it was.
void ctrl_p2p_connect_reply(int result, const P2pConnectRequest& request, CtrlReply* reply) {
    if (result == P2P_CHANNEL_UNAVAILABLE) {
        ctrl_reply_set(reply, "FAIL-CHANNEL-UNAVAILABLE\n");
    } else if (result == P2P_CHANNEL_UNSUPPORTED) {
        ctrl_reply_set(reply, "FAIL-CHANNEL-UNSUPPORTED\n");
    } else if (result < 0) {
        ctrl_reply_fail(reply);
    } else if (request.wps_method == P2pWpsMethod::Display && !request.pin) {
        // "pin": the engine made the PIN, which the user enters on the peer.
        int length = snprintf(reply->text, reply->size, "%08d", result);
        // The PIN is padded to eight digits, so 1234567 is sent as "01234567". A length of -1
        // marks a text that did not fit the buffer, so that a cut PIN is not sent.
        reply->length = length > 0 && size_t(length) < reply->size ? length : -1;
    }
}

// The conditions run from left to right and stop at the first failure, so no search starts on a
// disabled interface or from a bad text. The interface's search delay is the default when the text
// has none.
void ctrl_cmd_p2p_find(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pFindRequest request;
    if (interface_disabled(iface) ||
        ctrl_p2p_find_parse(args, p2psup_search_delay(iface), &request) != 0 ||
        p2psup_find(iface, request) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_stop_find(SuppIface* iface, char*, CtrlReply*) {
    p2psup_stop_find(iface);
}

void ctrl_cmd_p2p_asp_provision(SuppIface* iface, char* args, CtrlReply* reply) {
    asp_provision(iface, args, P2psProvisionSide::Seeker, reply);
}

void ctrl_cmd_p2p_asp_provision_resp(SuppIface* iface, char* args, CtrlReply* reply) {
    asp_provision(iface, args, P2psProvisionSide::Advertiser, reply);
}

void ctrl_cmd_p2p_connect(SuppIface* iface, char* args, CtrlReply* reply) {
    // Connections are made by the interface that manages Wi-Fi Direct, with its settings.
    SuppIface* p2p = iface->global->p2p_init_iface;
    if (!p2p) {
        ctrl_reply_fail(reply);
        return;
    }
    P2pConnectRequest request;
    int parsed = ctrl_p2p_connect_parse(args, ctrl_p2p_settings(p2p), &request);
    // This has to come before the general test, which would answer any other non-zero result, this
    // one included, with a plain failure.
    if (parsed == CTRL_P2P_INVALID_PIN) {
        ctrl_reply_set(reply, "FAIL-INVALID-PIN\n");
        return;
    }
    if (parsed != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    int result = p2psup_connect(p2p, request);
    ctrl_p2p_connect_reply(result, request, reply);
    // After a "pin" request the result is the PIN itself, so it is wiped from the stack once the
    // reply has been written.
    os_wipe(&result, sizeof result);
}

void ctrl_cmd_p2p_listen(SuppIface* iface, char* args, CtrlReply* reply) {
    int timeout = 0;
    if (interface_disabled(iface) || ctrl_p2p_listen_parse(args, &timeout) != 0 ||
        p2psup_listen(iface, timeout) != 0)
        ctrl_reply_fail(reply);
}

// The text goes to the operation as it came; unlike the other commands with arguments, this one
// does not parse it here.
void ctrl_cmd_p2p_group_remove(SuppIface* iface, char* args, CtrlReply* reply) {
    fail_unless_zero(reply, p2psup_group_remove(iface, args));
}

void ctrl_cmd_p2p_group_add(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pGroupAddRequest request;
    if (ctrl_p2p_group_add_parse(args, ctrl_p2p_settings(iface), &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    // An id in the text has already been resolved to its network by the parser, so a pointer here
    // means that a stored group is started again. Otherwise a new group is made, and only then
    // does the persistent flag matter.
    if (request.persistent_group) {
        fail_unless_zero(reply, p2psup_group_add_persistent(
                                    iface, request.persistent_group, request.freq, 0,
                                    request.freq2, request.ht40, request.vht,
                                    request.max_oper_chwidth, nullptr, 0, false));
    } else {
        fail_unless_zero(reply, p2psup_group_add(iface, request.persistent, request.freq,
                                                 request.freq2, request.ht40, request.vht,
                                                 request.max_oper_chwidth));
    }
}

// Answers with the interface address of a group member given by its device address. This works
// only on an interface that is now a group owner, and a device that is not found is a failure.
void ctrl_cmd_p2p_group_member(SuppIface* iface, char* args, CtrlReply* reply) {
    const NetworkBlock* network = iface->current_ssid;
    uint8_t device[6];
    if (!iface->global->p2p || !network || network->mode != NETWORK_MODE_P2P_GO ||
        ctrl_p2p_addr_parse(args, device) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    const uint8_t* address = p2pgo_member_iface_addr(p2pgo_group_of(iface), device);
    if (!address) {
        ctrl_reply_fail(reply);
        return;
    }
    int length = snprintf(reply->text, reply->size, MAC_FMT, MAC_ARGS(address));
    reply->length = length > 0 && size_t(length) < reply->size ? length : -1;
}

void ctrl_cmd_p2p_prov_disc(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pProvDiscRequest request;
    if (ctrl_p2p_prov_disc_parse(args, &request) != 0 ||
        p2psup_prov_disc(iface, request.peer, request.method, request.use, nullptr) != 0)
        ctrl_reply_fail(reply);
}

// Gives the pass phrase only while the current network is a group owner's and has one stored.
void ctrl_cmd_p2p_get_passphrase(SuppIface* iface, char*, CtrlReply* reply) {
    const NetworkBlock* network = iface->current_ssid;
    if (!network || network->mode != NETWORK_MODE_P2P_GO || !network->passphrase) {
        ctrl_reply_fail(reply);
        return;
    }
    // The pass phrase leaves with the reply buffer, which is wiped when it is released.
    size_t length = strnlen(network->passphrase, reply->size - 1);
    memcpy(reply->text, network->passphrase, length);
    // The length alone marks the end, as neither a terminator nor a line end is copied. A phrase
    // longer than size - 1 is cut there.
    reply->length = int(length);
}

void ctrl_cmd_p2p_reject(SuppIface* iface, char* args, CtrlReply* reply) {
    uint8_t peer[6];
    if (ctrl_p2p_addr_parse(args, peer) != 0 || p2psup_reject(iface, peer) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_invite(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pInviteCommand request;
    if (ctrl_p2p_invite_parse(args, ctrl_p2p_settings(iface), &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    if (request.kind == P2pInviteKind::Persistent) {
        fail_if_negative(reply, p2psup_invite(iface, request.persistent));
        return;
    }
    const P2pInviteGroupRequest& group = request.group;
    // Without a go_dev_addr option the operation gets nullptr, so it can tell a missing address
    // from a given one.
    fail_if_negative(reply,
                     p2psup_invite_to_group(iface, group.ifname, group.peer,
                                            group.has_go_dev_addr ? group.go_dev_addr : nullptr));
}

// The parsed address only checks the text; the operation takes the text itself.
void ctrl_cmd_p2p_unauthorize(SuppIface* iface, char* args, CtrlReply* reply) {
    uint8_t peer[6];
    if (ctrl_p2p_addr_parse(args, peer) != 0 || p2psup_unauthorize(iface, args) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_cancel(SuppIface* iface, char*, CtrlReply* reply) {
    fail_unless_zero(reply, p2psup_cancel_formation(iface));
}

void ctrl_cmd_p2p_presence_req(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pPresenceRequest request;
    if (ctrl_p2p_presence_req_parse(args, &request) != 0 ||
        p2psup_presence_req(iface, request.duration1, request.interval1, request.duration2,
                            request.interval2) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_ext_listen(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pExtListenRequest request;
    if (ctrl_p2p_ext_listen_parse(args, &request) != 0 ||
        p2psup_ext_listen(iface, request.period, request.interval) < 0)
        ctrl_reply_fail(reply);
}

// The operation reports no result, so a text that parses is answered as a success.
void ctrl_cmd_p2p_remove_client(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pRemoveClientRequest request;
    if (ctrl_p2p_remove_client_parse(args, &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    p2psup_remove_client(iface, request.address, request.iface_addr);
}

void ctrl_cmd_p2p_lo_start(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pListenOffloadRequest request;
    if (ctrl_p2p_lo_start_parse(args, &request) != 0 ||
        p2psup_listen_offload_start(iface, request.freq, request.period, request.interval,
                                    request.count) != 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_lo_stop(SuppIface* iface, char*, CtrlReply* reply) {
    fail_unless_zero(reply, p2psup_listen_offload_stop(iface));
}
