// Service discovery and the local Bonjour, UPnP and P2PS services.
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_services.h"
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include <cstdint>
#include <cstring>

namespace {

// Two hex digits and a blank, then the text: the version and the text, or -1.
int upnp_version_and_text(const char* text, uint8_t* version, const char** rest) {
    // A value that is not negative means two digits were there, so text[2] is at worst the
    // terminator. "10 ssdp:all" gives version 0x10 and the text "ssdp:all".
    int value = hex_byte_parse(text);
    if (value < 0 || text[2] != ' ') return -1;
    *version = static_cast<uint8_t>(value);
    *rest = text + 3;
    return 0;
}

// The kind word up to the first blank; the data after it (required).
int service_kind(char* argument, P2pServiceKind* kind, char** data) {
    if (!argument) return -1;
    *data = ctrl_cut_at_blank(argument);
    if (!*data) return -1;
    // The cut has left the kind word alone in argument, so these compare whole words and "upnpx"
    // is refused.
    if (strcmp(argument, "bonjour") == 0)
        *kind = P2pServiceKind::Bonjour;
    else if (strcmp(argument, "upnp") == 0)
        *kind = P2pServiceKind::Upnp;
    else if (strcmp(argument, "asp") == 0)
        *kind = P2pServiceKind::Asp;
    else
        return -1;
    return 0;
}

// Reads a transaction id in hex, a service name and optional quoted information. The first cut
// ends the id before it is read as a number.
int asp_query(char* query, P2pSdQueryCommand* out) {
    char* name = ctrl_cut_at_blank(query);
    uint64_t transaction = 0;
    if (!name || !ctrl_hex_value(query, UINT8_MAX, &transaction)) return -1;
    // A second blank after the id would leave the name empty.
    if (*name == '\0' || *name == ' ') return -1;
    out->kind = P2pSdQueryKind::Asp;
    out->transaction_id = static_cast<uint8_t>(transaction);
    out->service_name = name;
    char* info = ctrl_cut_at_blank(name);
    if (info && *info != '\0') {
        // The limit applies to the unescaped length. A length of 0 leaves service_info unset and
        // the query still stands.
        size_t length = text_unescape_quotes(info, info, strlen(info) + 1);
        if (length > P2P_SD_ASP_INFO_MAX) return -1;
        if (length > 0) out->service_info = info;
    }
    return 0;
}

} // namespace

int ctrl_p2p_serv_disc_req_parse(char* argument, P2pSdQueryCommand* out) {
    *out = {};
    char* query = nullptr;
    if (ctrl_addr_then_rest(argument, out->dst, &query) != 0 || !query) return -1;
    static const uint8_t every_peer[6] = {};
    // The all-zero address stands for every peer, so has_dst is then false.
    out->has_dst = memcmp(out->dst, every_peer, sizeof every_peer) != 0;
    // The prefix includes the blank: a bare "upnp" is not taken as this form and falls through to
    // the hex TLVs.
    if (str_has_prefix(query, "upnp ")) {
        out->kind = P2pSdQueryKind::Upnp;
        return upnp_version_and_text(query + strlen("upnp "), &out->upnp_version, &out->search);
    }
    if (str_has_prefix(query, "asp ")) return asp_query(query + strlen("asp "), out);
    out->kind = P2pSdQueryKind::Tlvs;
    out->tlvs.reset(bytebuf_from_hex(query));
    return out->tlvs ? 0 : -1;
}

int ctrl_p2p_serv_disc_cancel_parse(const char* argument, uint64_t* reference) {
    return argument && ctrl_hex_value(argument, UINT64_MAX, reference) ? 0 : -1;
}

// Expects frequency, address, dialog token and hex TLVs, with one blank between them. Each step
// checks its blank before the next one reads past it.
int ctrl_p2p_serv_disc_resp_parse(const char* argument, P2pSdResponse* out) {
    *out = {};
    if (!argument) return -1;
    const char* end = nullptr;
    if (!ctrl_read_decimal(argument, &out->freq, &end) || *end != ' ' || out->freq == 0) return -1;
    const char* address = end + 1;
    // An address is 17 characters, six pairs and five colons, so index 17 is the character after
    // it. It must be a blank here, although an address may also end the text elsewhere.
    if (ctrl_addr_value(address, out->dst) != 0 || address[17] != ' ') return -1;
    int token = 0;
    if (!ctrl_read_decimal(address + 18, &token, &end) || *end != ' ') return -1;
    // Only the low eight bits are kept: a token of 300 becomes 44.
    out->dialog_token = static_cast<uint8_t>(token & 0xff);
    out->tlvs.reset(bytebuf_from_hex(end + 1));
    return out->tlvs ? 0 : -1;
}

int ctrl_p2p_serv_disc_external_parse(const char* argument, int* value) {
    return argument && ctrl_decimal_value(argument, value) ? 0 : -1;
}

int ctrl_p2p_service_add_parse(char* argument, P2pServiceRequest* out) {
    *out = {};
    char* data = nullptr;
    if (service_kind(argument, &out->kind, &data) != 0) return -1;
    switch (out->kind) {
    case P2pServiceKind::Bonjour: {
        // The cut ends the query where the record data begins; without it the hex reader would be
        // given both.
        char* rdata = ctrl_cut_at_blank(data);
        if (!rdata) return -1;
        out->query.reset(bytebuf_from_hex(data));
        out->rdata.reset(bytebuf_from_hex(rdata));
        // Both buffers belong to the request, so when only one could be read it is released along
        // with the request.
        return out->query && out->rdata ? 0 : -1;
    }
    case P2pServiceKind::Upnp:
        return upnp_version_and_text(data, &out->upnp_version, &out->upnp_service);
    case P2pServiceKind::Asp:
        // The service text is passed on unread, so 0 here says nothing about its fields.
        out->asp_service = data;
        return 0;
    }
    return -1;
}

// Names a service by less than adding does: a Bonjour query without its record data, or a P2PS
// advertisement id in hex, with "all" for every P2PS service. UPnP still needs both version and
// text.
int ctrl_p2p_service_del_parse(char* argument, P2pServiceRequest* out) {
    *out = {};
    char* data = nullptr;
    if (service_kind(argument, &out->kind, &data) != 0) return -1;
    switch (out->kind) {
    case P2pServiceKind::Bonjour:
        out->query.reset(bytebuf_from_hex(data));
        return out->query ? 0 : -1;
    case P2pServiceKind::Upnp:
        return upnp_version_and_text(data, &out->upnp_version, &out->upnp_service);
    case P2pServiceKind::Asp: {
        if (strcmp(data, "all") == 0) {
            out->asp_all = true;
            return 0;
        }
        uint64_t adv_id = 0;
        if (!ctrl_hex_value(data, UINT32_MAX, &adv_id)) return -1;
        out->adv_id = static_cast<uint32_t>(adv_id);
        return 0;
    }
    }
    return -1;
}

int ctrl_p2p_service_rep_parse(char* argument, P2pServiceRequest* out) {
    *out = {};
    char* data = nullptr;
    // The kind is compared only after service_kind has succeeded. Bonjour and UPnP are refused, as
    // only P2PS services can be replaced.
    if (service_kind(argument, &out->kind, &data) != 0 || out->kind != P2pServiceKind::Asp)
        return -1;
    out->asp_service = data;
    return 0;
}
