// The pieces of a service discovery GAS frame that both sides write or check: the vendor
// ANQP element around the service TLVs, the Advertisement Protocol element, the Query
// Response length, and the fragment size of an answer.
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_sd_gas_internal.h"
#include "wifi/supplicant/radio/gas_frames.h"

namespace {

// Both sizes count bytes of the answer's TLVs, not of the frame. An answer of exactly 1400 bytes
// still travels in one piece, while 1401 bytes are split into 1400 and 1.
constexpr size_t SD_FRAGMENT_SIZE = 1400;
constexpr size_t SD_FRAGMENT_SIZE_60GHZ = 928;
constexpr int SD_60GHZ_FREQ_ABOVE = 56160;
constexpr uint8_t ADV_PROTO_ANQP = 0;
constexpr size_t ANQP_ELEMENT_HDR_LEN = 4; // info id and length
constexpr size_t ANQP_OUI_TYPE_LEN = 4;

// The OUI and type are big-endian, unlike the little-endian fields around them. Each byte is
// widened before its shift, since a top byte of 0x80 or more would not fit a signed int. The
// caller must have checked that four bytes are there.
uint32_t get_be32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

size_t p2pcore_sd_fragment_size(int freq) {
    return freq > SD_60GHZ_FREQ_ABOVE ? SD_FRAGMENT_SIZE_60GHZ : SD_FRAGMENT_SIZE;
}

void p2pcore_sd_anqp_put(ByteBuffer* frame, uint16_t update_indic, const uint8_t* tlvs,
                         size_t tlvs_len) {
    // The length is known only once the body is written, so its place is kept here and filled in
    // at the end. Four TLV bytes give 4 + 2 + 4 = 10.
    uint8_t* length = gas_anqp_element_begin(frame, SD_ANQP_INFO_ID_VENDOR);
    p2p_put_be32(frame, SD_ANQP_OUI_TYPE);
    p2p_put_le16(frame, update_indic);
    bytebuf_put(frame, tlvs, tlvs_len);
    gas_anqp_element_end(frame, length);
}

int p2pcore_sd_anqp_parse(const P2pEngine* engine, const char* what, const uint8_t* data,
                          size_t len, bool whole, uint16_t* update_indic, size_t* tlvs_pos) {
    if (len < ANQP_ELEMENT_HDR_LEN) return -1;
    uint16_t info_id = p2p_get_le16(data);
    if (info_id != SD_ANQP_INFO_ID_VENDOR) {
        p2pcore_debug(engine, "Unsupported ANQP Info ID %u", info_id);
        return -1;
    }
    size_t anqp_len = p2p_get_le16(data + 2);
    if (!whole) p2pcore_debug(engine, "ANQP %s length: %u", what, unsigned(anqp_len));
    // Cannot wrap, as the header was checked to be there.
    size_t rest = len - ANQP_ELEMENT_HDR_LEN;
    // A first fragment holds at least the OUI and type, though its element runs on.
    if (anqp_len < ANQP_OUI_TYPE_LEN || (whole ? anqp_len > rest : rest < ANQP_OUI_TYPE_LEN)) {
        p2pcore_debug(engine, "Invalid ANQP %s length", what);
        return -1;
    }
    // Both forms of the check above leave at least four bytes here: a whole element has 4 <=
    // anqp_len <= rest, and a first fragment has rest >= 4.
    uint32_t oui_type = get_be32(data + ANQP_ELEMENT_HDR_LEN);
    if (oui_type != SD_ANQP_OUI_TYPE) {
        p2pcore_debug(engine, "Unsupported ANQP vendor OUI-type %08x", oui_type);
        return -1;
    }
    size_t pos = ANQP_ELEMENT_HDR_LEN + ANQP_OUI_TYPE_LEN;
    // The indicator takes bytes 8 and 9, so ten bytes are the least that pass. With exactly ten
    // the TLV offset equals len and the TLVs are empty.
    if (pos + 2 > len) return -1;
    *update_indic = p2p_get_le16(data + pos);
    *tlvs_pos = pos + 2;
    return 0;
}

int p2pcore_sd_adv_proto_skip(const P2pEngine* engine, const char* frame, const uint8_t* body,
                              size_t length, size_t* pos) {
    size_t at = *pos;
    if (at + 2 > length) {
        p2pcore_debug(engine, "Invalid IE in GAS %s", frame);
        return -1;
    }
    if (body[at] != EID_ADV_PROTO) {
        p2pcore_debug(engine, "Unexpected IE in GAS %s: %u", frame, body[at]);
        return -1;
    }
    size_t element_len = body[at + 1];
    // The protocol id is the element's second byte, so a shorter element has none to read. The
    // subtraction cannot wrap after the first check.
    if (element_len < 2 || element_len > length - at - 2) {
        p2pcore_debug(engine, "Invalid IE in GAS %s", frame);
        return -1;
    }
    if (body[at + 3] != ADV_PROTO_ANQP) {
        p2pcore_debug(engine, "Unsupported GAS advertisement protocol id %u", body[at + 3]);
        return -1;
    }
    *pos = at + 2 + element_len;
    return 0;
}

int p2pcore_sd_query_response(const P2pEngine* engine, const char* frame, uint16_t status,
                              const uint8_t* body, size_t length, size_t pos, const uint8_t** data,
                              size_t* data_len) {
    if (status) {
        p2pcore_debug(engine, "Service Discovery failed: status code %u", status);
        return -1;
    }
    if (p2pcore_sd_adv_proto_skip(engine, frame, body, length, &pos) < 0) return -1;
    if (pos + 2 > length) {
        p2pcore_debug(engine, "Too short Query Response");
        return -1;
    }
    size_t response_len = p2p_get_le16(body + pos);
    p2pcore_debug(engine, "Query Response Length: %d", int(response_len));
    pos += 2;
    // Bytes behind the Query Response are tolerated, and a length of 0 passes. The data returned
    // points into the body, so it lives only as long as the frame.
    if (response_len > length - pos) {
        p2pcore_debug(engine, "Not enough Query Response data");
        return -1;
    }
    *data = body + pos;
    *data_len = response_len;
    return 0;
}
