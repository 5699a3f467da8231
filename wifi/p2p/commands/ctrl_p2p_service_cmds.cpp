// The Wi-Fi Direct service commands: service discovery queries, their cancelling and answers,
// and the local Bonjour, UPnP and P2PS services (ctrl_p2p_parse_services.h reads them).
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_services.h"
#include "wifi/p2p/commands/ctrl_p2p_commands.h"
#include "wifi/p2p/p2p_services.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <utility>

namespace {

// Turns parsed service commands into calls on the P2P service layer. Each handler with arguments
// has its parser fill a request, and a parse error ends in a failure reply before the service
// layer is touched. Queries, additions and deletions then branch on the kind the parser stored. A
// handler that succeeds leaves the reply as it found it, except for the discovery request, which
// writes the query's reference; that reference is what the cancel command takes back to name the
// query.
uint64_t send_query(SuppIface* iface, const P2pSdQueryCommand& query) {
    const uint8_t* dst = query.has_dst ? query.dst : nullptr;
    switch (query.kind) {
    case P2pSdQueryKind::Tlvs:
        return p2psup_sd_request(iface, dst, query.tlvs.get());
    case P2pSdQueryKind::Upnp:
        return p2psup_sd_request_upnp(iface, dst, query.upnp_version, query.search);
    case P2pSdQueryKind::Asp:
        return p2psup_sd_request_asp(iface, dst, query.transaction_id, query.service_name,
                                     query.service_info);
    }
    return 0;
}

// The request is not const because a Bonjour service takes over its query and rdata buffers; after
// that case the caller must not use them again. The other kinds only read the request.
int add_service(SuppIface* iface, P2pServiceRequest& request) {
    switch (request.kind) {
    case P2pServiceKind::Bonjour:
        return p2psup_bonjour_service_add(iface, std::move(request.query),
                                          std::move(request.rdata));
    case P2pServiceKind::Upnp:
        return p2psup_upnp_service_add(iface, request.upnp_version, request.upnp_service);
    case P2pServiceKind::Asp:
        return ctrl_p2p_asp_service(iface, AspServiceMode::Add, request.asp_service);
    }
    return -1;
}

int delete_service(SuppIface* iface, const P2pServiceRequest& request) {
    switch (request.kind) {
    case P2pServiceKind::Bonjour:
        return p2psup_bonjour_service_del(iface, request.query.get());
    case P2pServiceKind::Upnp:
        return p2psup_upnp_service_del(iface, request.upnp_version, request.upnp_service);
    case P2pServiceKind::Asp:
        // Deleting all ASP services ignores adv_id and reports success, since the flush gives no
        // result to check.
        if (request.asp_all) {
            p2psup_asp_service_flush(iface);
            return 0;
        }
        return p2psup_asp_service_del(iface, request.adv_id);
    }
    return -1;
}

} // namespace

void ctrl_cmd_p2p_serv_disc_req(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pSdQueryCommand query;
    // Zero stands for both a parse error and a query that could not be started, so no real query
    // may have reference 0.
    uint64_t reference = ctrl_p2p_serv_disc_req_parse(args, &query) == 0 ? send_query(iface, query)
                                                                          : 0;
    if (reference == 0) {
        ctrl_reply_fail(reply);
        return;
    }
    int length = snprintf(reply->text, reply->size, "%llx",
                          static_cast<unsigned long long>(reference));
    // snprintf returns the length the whole text needs, without the terminator, so a length equal
    // to the size already means a cut text. A reference of 0x1f gives "1f" and length 2; with a
    // size of 2 it would give -1 instead of a shortened reference that names another query.
    reply->length = length > 0 && size_t(length) < reply->size ? length : -1;
}

void ctrl_cmd_p2p_serv_disc_cancel_req(SuppIface* iface, char* args, CtrlReply* reply) {
    uint64_t reference = 0;
    // The cancel runs only after a successful parse, so a malformed reference never reaches the
    // service layer as 0.
    if (ctrl_p2p_serv_disc_cancel_parse(args, &reference) != 0 ||
        p2psup_sd_cancel(iface, reference) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_serv_disc_resp(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pSdResponse response;
    if (ctrl_p2p_serv_disc_resp_parse(args, &response) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    p2psup_sd_response(iface, response.freq, response.dst, response.dialog_token,
                       response.tlvs.get());
}

void ctrl_cmd_p2p_service_update(SuppIface* iface, char*, CtrlReply*) {
    p2psup_sd_service_update(iface);
}

void ctrl_cmd_p2p_serv_disc_external(SuppIface* iface, char* args, CtrlReply* reply) {
    int value = 0;
    if (ctrl_p2p_serv_disc_external_parse(args, &value) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    iface->p2p_sd_over_ctrl_iface = value;
}

void ctrl_cmd_p2p_service_flush(SuppIface* iface, char*, CtrlReply*) {
    p2psup_service_flush(iface);
}

void ctrl_cmd_p2p_service_add(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pServiceRequest request;
    if (ctrl_p2p_service_add_parse(args, &request) != 0 || add_service(iface, request) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_del(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pServiceRequest request;
    if (ctrl_p2p_service_del_parse(args, &request) != 0 || delete_service(iface, request) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_p2p_service_rep(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pServiceRequest request;
    // Replacing applies to ASP services alone, so the kind is not looked at, and any nonzero
    // result is a failure.
    if (ctrl_p2p_service_rep_parse(args, &request) != 0 ||
        ctrl_p2p_asp_service(iface, AspServiceMode::Replace, request.asp_service) != 0)
        ctrl_reply_fail(reply);
}
