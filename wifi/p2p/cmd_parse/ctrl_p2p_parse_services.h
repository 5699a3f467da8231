// The Wi-Fi Direct Services (P2PS, ASP) and service-discovery commands' arguments read into
// requests: P2P_ASP_PROVISION(_RESP) with their provisioning parameters and transport lists,
// the local services of P2P_SERVICE_ADD, _DEL and _REP, and the queries and answers of
// P2P_SERV_DISC_*.
//
// As in ctrl_p2p_parse.h, the parsers take the argument after the command word and its blank,
// may cut and unescape it in place, and answer 0 with the request filled or -1 for "FAIL\n".
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_requests.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstddef>
#include <cstdint>

struct SuppIface;

// A transport priority list: "UDP" (1) and "MAC" (2) joined by ':', blanks or TABs, at most
// two of them; a blank or TAB right after a name ends the list. Writes the 0-terminated list:
// 0, or -1 (the list emptied) for another name or a third one.
int ctrl_p2ps_cpt_parse(const char* text, uint8_t list[P2PS_CPT_LIST_SIZE]);

// The provisioning parameters of P2P_ASP_PROVISION and _RESP: "adv_id=", "session=" (hex, 32
// bits), "adv_mac=", "session_mac=" (required), "status=" (decimal, else -1), "method=" (hex,
// else 0), "cpt=" (else UDP alone), "tstCap=" (the connection capability) or "role=" (kept when
// 2 or 4), and "info=", the service information, which runs to the end of the text and is
// quote-unescaped. The keys are looked for only before "info=", so that the service
// information cannot supply or replace one. A new record, or nullptr.
P2psProvisionPtr ctrl_p2ps_prov_params_parse(const char* text);

// Which side provisions: the seeker's P2P_ASP_PROVISION, or the advertiser's
// P2P_ASP_PROVISION_RESP (which must carry a status of 0 or more).
enum class P2psProvisionSide { Seeker, Advertiser };

struct P2pAspProvisionRequest {
    uint8_t peer[6] = {};
    P2psProvisionPtr params;
};

// The peer, a blank and the parameters.
int ctrl_p2p_asp_provision_parse(char* argument, P2psProvisionSide side,
                                 P2pAspProvisionRequest* out);

// A local P2PS service: blank-separated auto-accept (0, 1, 2 or 4), advertisement id (hex, not
// 0), state (hex, below 256), config methods (hex, with 0x1000, 0x0100 or 0x0008) and the
// service name, then optionally "cpt=" and a transport list (else UDP alone) and
// "svc_info='" with the quoted service information, which is unescaped in place. A "cpt="
// inside the quoted information does not count.
int ctrl_p2p_asp_service_parse(char* text, P2pAspServiceRequest* out);

// Whether a P2PS service is added or replaces one with the same advertisement id.
enum class AspServiceMode { Add, Replace };

// Adds or replaces a local P2PS service given by its text (ctrl_p2p_asp_service_parse): the
// advertisement id must be free to add and in use to replace. 0, or -1.
int ctrl_p2p_asp_service(SuppIface* iface, AspServiceMode mode, char* text);

// P2P_SERV_DISC_REQ: the destination (all zeros: every peer), a blank and the query.
enum class P2pSdQueryKind { Tlvs, Upnp, Asp };

// The longest service information of a P2PS query.
constexpr size_t P2P_SD_ASP_INFO_MAX = 255;

struct P2pSdQueryCommand {
    bool has_dst = false; // false: every peer
    uint8_t dst[6] = {};
    P2pSdQueryKind kind = P2pSdQueryKind::Tlvs;
    ByteBufferPtr tlvs;                 // Tlvs
    uint8_t upnp_version = 0;           // Upnp
    const char* search = nullptr;       // Upnp: the search text
    uint8_t transaction_id = 0;         // Asp
    const char* service_name = nullptr; // Asp
    const char* service_info = nullptr; // Asp: unescaped, or nullptr
};

// "upnp " with two hex digits, a blank and the search text; "asp " with a transaction id
// (hex, below 256), a blank, the service name and optionally a blank and the quoted service
// information (under 256 characters); otherwise the query TLVs in hex.
int ctrl_p2p_serv_disc_req_parse(char* argument, P2pSdQueryCommand* out);

// P2P_SERV_DISC_CANCEL_REQ: the query reference in hex.
int ctrl_p2p_serv_disc_cancel_parse(const char* argument, uint64_t* reference);

// P2P_SERV_DISC_RESP: frequency (not 0), destination, dialog token (its low 8 bits) and the
// response TLVs in hex, separated by blanks.
struct P2pSdResponse {
    int freq = 0;
    uint8_t dst[6] = {};
    uint8_t dialog_token = 0;
    ByteBufferPtr tlvs;
};

int ctrl_p2p_serv_disc_resp_parse(const char* argument, P2pSdResponse* out);

// P2P_SERV_DISC_EXTERNAL: the decimal value the flag takes.
int ctrl_p2p_serv_disc_external_parse(const char* argument, int* value);

// P2P_SERVICE_ADD, _DEL and _REP: the kind, a blank and its data.
enum class P2pServiceKind { Bonjour, Upnp, Asp };

struct P2pServiceRequest {
    P2pServiceKind kind = P2pServiceKind::Bonjour;
    ByteBufferPtr query;                // Bonjour
    ByteBufferPtr rdata;                // Bonjour, add only
    uint8_t upnp_version = 0;           // Upnp
    const char* upnp_service = nullptr; // Upnp
    char* asp_service = nullptr;        // Asp, add and replace: the text for ctrl_p2p_asp_service
    bool asp_all = false;               // Asp, delete: every service
    uint32_t adv_id = 0;                // Asp, delete
};

// "bonjour" with the query and the RDATA in hex, "upnp" with the version (two hex digits) and
// the service, or "asp" with a service text (read when the service is stored).
int ctrl_p2p_service_add_parse(char* argument, P2pServiceRequest* out);

// "bonjour" with the query in hex, "upnp" with the version and the service, or "asp" with
// "all" or an advertisement id in hex.
int ctrl_p2p_service_del_parse(char* argument, P2pServiceRequest* out);

// "asp" with a service text (read when the service is stored).
int ctrl_p2p_service_rep_parse(char* argument, P2pServiceRequest* out);
