// Fuzz target: the P2PS and service-discovery argument parsers (ASP provisioning with its
// parameters and transport lists, local services, service discovery queries and answers). The
// first byte picks the parser, the rest is the argument, which the parser may cut in place.
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_services.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds the argument for the whole run at namespace scope, so that check_inside can compare a
// parser's pointers with it. It must not be reassigned or resized between a parse and its checks,
// since that could move the bytes the results point at.
std::string argument_text;

// A null pointer passes, as it stands for an absent option. The end itself is allowed too: a
// pointer to the terminator is simply an empty text.
void check_inside(const char* text) {
    const char* begin = argument_text.data();
    if (text && (text < begin || text > begin + argument_text.size())) abort();
}

// A 0-terminated list of one or two transports, zeros behind it.
void check_cpt(const uint8_t list[P2PS_CPT_LIST_SIZE]) {
    if (list[0] != P2PS_CPT_UDP && list[0] != P2PS_CPT_MAC) abort();
    if (list[1] != 0 && list[1] != P2PS_CPT_UDP && list[1] != P2PS_CPT_MAC) abort();
    if (list[2] != 0) abort();
}

void check_provision(const P2psProvision& params, size_t text_length) {
    check_cpt(params.cpt_priority);
    // The mask must be the OR of the list: UDP then MAC gives 1 | 2 = 3, and for a single
    // transport the second entry is 0 and adds nothing.
    if (params.cpt_mask != (params.cpt_priority[0] | params.cpt_priority[1])) abort();
    if (params.role != 0 && params.role != 2 && params.role != 4) abort();
    // A role and a connection capability exclude each other, because "role=" is not taken when
    // "tstCap=" is given.
    if (params.role != 0 && params.conncap != 0) abort();
    // The information is present even without "info=", as an empty text. Unescaping only removes
    // characters, so it can't be longer than the argument it came from.
    if (!params.info || strlen(params.info) > text_length) abort();
}

void check_asp_service(const P2pAspServiceRequest& service) {
    int accept = service.auto_accept;
    if (accept != 0 && accept != 1 && accept != 2 && accept != 4) abort();
    if (service.adv_id == 0 || !service.name || service.name[0] == '\0') abort();
    // One of the three bits is enough and others may stand beside it, so 0x108 passes and 0x80
    // alone does not.
    if ((service.config_methods & (0x1000 | 0x0100 | 0x0008)) == 0) abort();
    check_cpt(service.cpt_priority);
    check_inside(service.name);
    check_inside(service.info);
}

// The service text of P2P_SERVICE_ADD or _REP, read as the store reads it.
void check_asp_text(char* text) {
    // Checked before the parse below, which may cut and unescape the text in place.
    check_inside(text);
    P2pAspServiceRequest service;
    // A failed parse is no error here: the command parser hands the service text on unread, so a
    // malformed one can still get this far.
    if (text && ctrl_p2p_asp_service_parse(text, &service) == 0) check_asp_service(service);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    argument_text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    // Cuts the string at its first zero byte, so "ab\0cd" becomes "ab". Its size then equals the
    // length the parsers see, and check_inside can't accept a pointer behind the terminator.
    argument_text.resize(strlen(argument_text.c_str()));
    char* argument = argument_text.data();
    size_t length = argument_text.size();
    // The low three bits pick the parser, which leaves the top bit free as a second choice in
    // cases 2 and 7: 0x82 gives case 2 with the advertiser's side.
    switch (data[0] % 8) {
    case 0: {
        uint8_t list[P2PS_CPT_LIST_SIZE];
        // The list starts uninitialized, so the failure branch holds only if the parser itself
        // empties it.
        if (ctrl_p2ps_cpt_parse(argument, list) == 0)
            check_cpt(list);
        else if (list[0] != 0)
            abort();
        break;
    }
    case 1:
        if (P2psProvisionPtr params = ctrl_p2ps_prov_params_parse(argument))
            check_provision(*params, length);
        break;
    case 2: {
        P2pAspProvisionRequest request;
        P2psProvisionSide side =
            data[0] & 0x80 ? P2psProvisionSide::Advertiser : P2psProvisionSide::Seeker;
        if (ctrl_p2p_asp_provision_parse(argument, side, &request) == 0) {
            check_provision(*request.params, length);
            if (side == P2psProvisionSide::Advertiser && request.params->status < 0) abort();
        }
        break;
    }
    case 3: {
        P2pAspServiceRequest service;
        if (ctrl_p2p_asp_service_parse(argument, &service) == 0) check_asp_service(service);
        break;
    }
    case 4: {
        P2pSdQueryCommand query;
        if (ctrl_p2p_serv_disc_req_parse(argument, &query) == 0) {
            // TLVs must be there for a TLV query and absent for the other two kinds.
            if ((query.kind == P2pSdQueryKind::Tlvs) != (query.tlvs != nullptr)) abort();
            if (query.service_info && strlen(query.service_info) > P2P_SD_ASP_INFO_MAX) abort();
            check_inside(query.search);
            check_inside(query.service_name);
        }
        break;
    }
    case 5: {
        P2pSdResponse response;
        if (ctrl_p2p_serv_disc_resp_parse(argument, &response) == 0 &&
            (response.freq == 0 || !response.tlvs))
            abort();
        uint64_t reference = 0;
        // Both parsers of this case take a const text, so the second one still reads the argument
        // whole. Its result is not checked; it only has to run without a fault.
        ctrl_p2p_serv_disc_cancel_parse(argument, &reference);
        break;
    }
    case 6: {
        P2pServiceRequest request;
        if (ctrl_p2p_service_add_parse(argument, &request) == 0) {
            if (request.kind == P2pServiceKind::Bonjour && (!request.query || !request.rdata))
                abort();
            if ((request.kind == P2pServiceKind::Asp) != (request.asp_service != nullptr)) abort();
            check_asp_text(request.asp_service);
        }
        break;
    }
    case 7: {
        P2pServiceRequest request;
        if (data[0] & 0x80) {
            if (ctrl_p2p_service_rep_parse(argument, &request) == 0)
                check_asp_text(request.asp_service);
        } else if (ctrl_p2p_service_del_parse(argument, &request) == 0 &&
                   request.kind == P2pServiceKind::Bonjour && !request.query) {
            abort();
        }
        break;
    }
    }
    return 0;
}
