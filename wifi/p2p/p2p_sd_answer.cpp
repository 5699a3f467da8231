/*
 * Builds the answer to a service discovery request by walking its query TLVs and appending
 * response TLVs to one buffer of fixed capacity. Each query goes to the helper for its protocol,
 * which adds matching services or a status TLV that says why there are none. The helpers share the
 * answer buffer and check its room before they write, so a full buffer shortens the answer and
 * does not fail it. A malformed query discards everything built so far.
 */
#include "wifi/p2p/p2p_sd_tlv.h"

#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_sd_dns.h"

#include <cstring>

namespace {

// Length field, protocol, transaction id and status.
constexpr size_t STATUS_TLV_SIZE = 5;

// The length field does not count itself, but it does count the three bytes after it, so callers
// pass 3 plus their payload. The caller must have checked the room.
void put_header(ByteBuffer* answer, size_t length, uint8_t protocol, uint8_t transaction_id,
                uint8_t status) {
    p2p_put_le16(answer, uint16_t(length));
    p2p_put_u8(answer, protocol);
    p2p_put_u8(answer, transaction_id);
    p2p_put_u8(answer, status);
}

// Adds one service as a whole or nothing. A query of 10 bytes and a response of 20 give a length
// field of 33 and need 35 bytes of room. False tells the caller that the answer is full.
bool add_bonjour(ByteBuffer* answer, const P2pBonjourService& service, uint8_t transaction_id) {
    size_t query = service.query->used;
    size_t response = service.response->used;
    if (p2p_buffer_room(answer) < query + response + STATUS_TLV_SIZE) return false;
    put_header(answer, 3 + query + response, P2P_SD_PROTO_BONJOUR, transaction_id,
               P2P_SD_SUCCESS);
    bytebuf_put(answer, service.query->data, query);
    bytebuf_put(answer, service.response->data, response);
    return true;
}

void answer_all_bonjour(ByteBuffer* answer, const P2pSdLocalServices& services,
                        uint8_t transaction_id) {
    for (const P2pBonjourService* service = services.bonjour; service; service = service->next)
        if (!add_bonjour(answer, *service, transaction_id)) break;
}

void answer_all_upnp(ByteBuffer* answer, const P2pSdLocalServices& services,
                     uint8_t transaction_id) {
    for (const P2pUpnpService* service = services.upnp; service; service = service->next) {
        size_t text = strlen(service->service);
        // Six bytes are the 5-byte header and the version. The length passed below is 4 plus the
        // text, because its own two bytes are not counted. The first text that does not fit ends
        // the list.
        if (p2p_buffer_room(answer) < text + 6) break;
        put_header(answer, 4 + text, P2P_SD_PROTO_UPNP, transaction_id, P2P_SD_SUCCESS);
        p2p_put_u8(answer, service->version);
        bytebuf_put(answer, service->service, text);
    }
}

// The order decides who gets the space: Bonjour services come first, and UPnP and P2PS share what
// room is left.
void answer_all(ByteBuffer* answer, const P2pSdLocalServices& services, uint8_t transaction_id) {
    answer_all_bonjour(answer, services, transaction_id);
    answer_all_upnp(answer, services, transaction_id);
    if (services.advert_count > 0) {
        const uint8_t every[] = {'*'};
        p2psup_sd_answer_asp(answer, services, transaction_id, every, sizeof every, nullptr, 0);
    }
}

// Tells three cases apart: no Bonjour services at all, an empty query that asks for every one, and
// a query that has to match. Only a query without an added service gets the "information
// unavailable" status.
void answer_bonjour(ByteBuffer* answer, const P2pSdLocalServices& services,
                    uint8_t transaction_id, const uint8_t* query, size_t length) {
    if (!services.bonjour) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_BONJOUR, transaction_id,
                                P2P_SD_PROTO_UNAVAILABLE);
        return;
    }
    if (length == 0) {
        answer_all_bonjour(answer, services, transaction_id);
        return;
    }
    bool answered = false;
    for (const P2pBonjourService* service = services.bonjour; service; service = service->next) {
        if (!p2psup_bonjour_query_match(service->query->data, service->query->used, query,
                                        length))
            continue;
        if (!add_bonjour(answer, *service, transaction_id)) break;
        answered = true;
    }
    if (!answered)
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_BONJOUR, transaction_id,
                                P2P_SD_INFO_UNAVAILABLE);
}

// The version must be equal in any case. After that "ssdp:all" matches everything, and other text
// matches anywhere inside the service string. The search text has no terminating zero, so the
// compare works on lengths; an empty one matches every service of that version.
bool upnp_matches(const P2pUpnpService& service, uint8_t version, const uint8_t* search,
                  size_t search_length) {
    static const char EVERY[] = "ssdp:all";
    if (service.version != version) return false;
    if (search_length == strlen(EVERY) && memcmp(search, EVERY, search_length) == 0) return true;
    return memmem(service.service, strlen(service.service), search, search_length) != nullptr;
}

// One TLV with the texts of every matching service of the query's version, joined by ','.
void answer_upnp(ByteBuffer* answer, const P2pSdLocalServices& services, uint8_t transaction_id,
                 const uint8_t* query, size_t length) {
    if (!services.upnp) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_UPNP, transaction_id,
                                P2P_SD_PROTO_UNAVAILABLE);
        return;
    }
    if (length == 0) {
        answer_all_upnp(answer, services, transaction_id);
        return;
    }
    // Safe to read because an empty query returned above. The search text is what follows the
    // version, and may be empty.
    uint8_t version = query[0];
    const uint8_t* search = query + 1;
    size_t search_length = length - 1;
    bool any = false;
    // A first pass only looks for a match, so that the success header is not written when there is
    // nothing to put after it.
    for (const P2pUpnpService* service = services.upnp; service && !any; service = service->next)
        any = upnp_matches(*service, version, search, search_length);
    if (!any) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_UPNP, transaction_id,
                                P2P_SD_INFO_UNAVAILABLE);
        return;
    }
    if (p2p_buffer_room(answer) < 6) return;
    size_t start = answer->used;
    // The length is not known yet. Zero holds its place until the texts are in.
    put_header(answer, 0, P2P_SD_PROTO_UPNP, transaction_id, P2P_SD_SUCCESS);
    p2p_put_u8(answer, version);
    bool first = true;
    for (const P2pUpnpService* service = services.upnp; service; service = service->next) {
        if (!upnp_matches(*service, version, search, search_length)) continue;
        size_t text = strlen(service->service);
        // Every text but the first also needs a byte for the comma before it.
        if (p2p_buffer_room(answer) < text + (first ? 0 : 1)) break; // the TLV is full
        if (!first) p2p_put_u8(answer, ',');
        bytebuf_put(answer, service->service, text);
        first = false;
    }
    // Leaves out the length field itself. Texts of 10 and 12 bytes give 4 + 10 + 1 + 12 = 27,
    // stored low byte first like the other length fields.
    size_t tlv_length = answer->used - start - 2;
    answer->data[start] = uint8_t(tlv_length);
    answer->data[start + 1] = uint8_t(tlv_length >> 8);
}

// A P2PS query body: name length, name, information length, information.
void answer_p2ps(ByteBuffer* answer, const P2pSdLocalServices& services, uint8_t transaction_id,
                 const uint8_t* query, size_t length) {
    if (services.advert_count == 0) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_P2PS, transaction_id,
                                P2P_SD_PROTO_UNAVAILABLE);
        return;
    }
    size_t name_length = length > 0 ? query[0] : 0;
    // The order of the tests matters: the second proves that the information length byte lies
    // inside the query before the third reads it. A name of 5 and information of 3 need 10 bytes.
    if (length < 2 || name_length + 2 > length || name_length + 2 + query[1 + name_length] > length) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_P2PS, transaction_id, P2P_SD_BAD_REQUEST);
        return;
    }
    const uint8_t* info = query + 2 + name_length;
    p2psup_sd_answer_asp(answer, services, transaction_id, query + 1, name_length, info,
                         query[1 + name_length]);
}

} // namespace

// When even these 5 bytes do not fit, nothing is added and the caller is not told.
void p2psup_sd_answer_status(ByteBuffer* answer, uint8_t protocol, uint8_t transaction_id,
                             uint8_t status) {
    if (p2p_buffer_room(answer) < STATUS_TLV_SIZE) return;
    put_header(answer, 3, protocol, transaction_id, status);
}

// The caller owns the returned buffer. Null means that memory ran out or a query was malformed. A
// request with no complete TLV returns an empty buffer, and a single byte left at the end is
// ignored.
ByteBuffer* p2psup_sd_answer(const P2pSdLocalServices& services, bool force_long,
                             const uint8_t* tlvs, size_t length) {
    ByteBuffer* answer = bytebuf_new(P2P_SD_ANSWER_MAX);
    if (!answer) return nullptr;
    size_t position = 0;
    while (length - position >= 2) {
        size_t tlv_length = p2p_get_le16(tlvs + position);
        position += 2;
        // A query needs at least its protocol and transaction id, and must end within the request.
        // This also keeps position from passing length, so the unsigned subtraction in the loop
        // cannot wrap.
        if (tlv_length < 2 || tlv_length > length - position) {
            bytebuf_free(answer); // a malformed query gets no answer at all
            return nullptr;
        }
        uint8_t protocol = tlvs[position];
        uint8_t transaction_id = tlvs[position + 1];
        const uint8_t* query = tlvs + position + 2;
        size_t query_length = tlv_length - 2;
        position += tlv_length;
        // The first query stands for the whole request: its protocol and text are ignored, every
        // local service is listed under its transaction id, and later queries are not read.
        if (force_long) {
            answer_all(answer, services, transaction_id);
            break;
        }
        switch (protocol) {
        case P2P_SD_PROTO_ALL:
            // One status TLV answers only when there is no service of any kind; otherwise
            // protocols without services are simply left out.
            if (!services.bonjour && !services.upnp && services.advert_count == 0)
                p2psup_sd_answer_status(answer, protocol, transaction_id,
                                        P2P_SD_PROTO_UNAVAILABLE);
            else
                answer_all(answer, services, transaction_id);
            break;
        case P2P_SD_PROTO_BONJOUR:
            answer_bonjour(answer, services, transaction_id, query, query_length);
            break;
        case P2P_SD_PROTO_UPNP:
            answer_upnp(answer, services, transaction_id, query, query_length);
            break;
        case P2P_SD_PROTO_P2PS:
            answer_p2ps(answer, services, transaction_id, query, query_length);
            break;
        default:
            // The unknown protocol number is sent back, so the asker can tell which query was
            // refused.
            p2psup_sd_answer_status(answer, protocol, transaction_id, P2P_SD_PROTO_UNAVAILABLE);
            break;
        }
    }
    return answer;
}
