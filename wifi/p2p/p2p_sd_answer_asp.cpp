// The P2PS part of an answer: the local advertisements whose name (or name prefix) and
// service information a query asks for.
#include "wifi/p2p/p2p_sd_tlv.h"

#include "wifi/p2p/p2p_bytes.h"

#include <cstring>

namespace {

// Filters the local advertisements by name and information, and writes each match straight into
// the answer buffer as one entry of a single P2PS TLV. The TLV's header goes in only once the
// first match is known to fit, and its length and count are filled in after the loop. When there
// are no advertisements, or no entry was written, a status TLV is appended instead, so a header
// never has to be taken back.
constexpr size_t ADVERT_NAME_MAX = 255;
constexpr size_t ADVERT_INFO_MAX = 65535;
constexpr size_t COUNT_MAX = 255; // the count is one byte
// Per advertisement: id, config methods, name length, state, information length.
constexpr size_t ENTRY_FIXED = 10;
// Before the first: length field, protocol, transaction id, status and count.
constexpr size_t TLV_FIXED = 6;

bool name_matches(const char* advert, const uint8_t* name, size_t name_length) {
    size_t advert_length = strlen(advert);
    // With "org.wi-fi.wfds.print*" the first 20 bytes are compared, so "org.wi-fi.wfds.print.tx"
    // matches. A lone "*" compares zero bytes and matches every name.
    if (name_length > 0 && name[name_length - 1] == '*')
        return advert_length >= name_length - 1 && memcmp(advert, name, name_length - 1) == 0;
    return advert_length == name_length && memcmp(advert, name, name_length) == 0;
}

bool info_contains(const char* advert_info, const uint8_t* info, size_t info_length) {
    // Empty information asks for nothing, so it also matches an advertisement whose information is
    // null.
    if (info_length == 0) return true;
    return advert_info && memmem(advert_info, strlen(advert_info), info, info_length) != nullptr;
}

} // namespace

void p2psup_sd_answer_asp(ByteBuffer* answer, const P2pSdLocalServices& services,
                          uint8_t transaction_id, const uint8_t* name, size_t name_length,
                          const uint8_t* info, size_t info_length) {
    if (services.advert_count == 0) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_P2PS, transaction_id,
                                P2P_SD_PROTO_UNAVAILABLE);
        return;
    }
    size_t start = answer->used;
    size_t count = 0;
    for (size_t i = 0; i < services.advert_count && count < COUNT_MAX; ++i) {
        const P2pSdAdvertView& advert = services.adverts[i];
        if (!name_matches(advert.name, name, name_length) ||
            !info_contains(advert.info, info, info_length))
            continue;
        size_t advert_name = strlen(advert.name);
        size_t advert_info = advert.info ? strlen(advert.info) : 0;
        if (advert_name > ADVERT_NAME_MAX || advert_info > ADVERT_INFO_MAX) break;
        // The first entry also pays for the header: a 23-byte name with 3 bytes of information
        // needs 23 + 3 + 10 + 6 = 42 bytes, a later one of that size 36.
        size_t needed = advert_name + advert_info + ENTRY_FIXED + (count == 0 ? TLV_FIXED : 0);
        // Room is checked before any byte of the entry is put in, so the list ends at a whole
        // entry and the count matches what was written.
        if (p2p_buffer_room(answer) < needed) break;
        if (count == 0) {
            p2p_put_le16(answer, 0); // written below
            p2p_put_u8(answer, P2P_SD_PROTO_P2PS);
            p2p_put_u8(answer, transaction_id);
            p2p_put_u8(answer, P2P_SD_SUCCESS);
            p2p_put_u8(answer, 0); // the count, written below
        }
        p2p_put_le32(answer, advert.id);
        p2p_put_be16(answer, advert.config_methods);
        p2p_put_u8(answer, uint8_t(advert_name));
        bytebuf_put(answer, advert.name, advert_name);
        p2p_put_u8(answer, advert.state);
        p2p_put_le16(answer, uint16_t(advert_info));
        bytebuf_put(answer, advert.info, advert_info);
        ++count;
    }
    if (count == 0) {
        p2psup_sd_answer_status(answer, P2P_SD_PROTO_P2PS, transaction_id,
                                P2P_SD_INFO_UNAVAILABLE);
        return;
    }
    // The length leaves out its own two bytes. Offsets count from start, since the buffer may
    // already hold earlier TLVs.
    size_t tlv_length = answer->used - start - 2;
    answer->data[start] = uint8_t(tlv_length);
    answer->data[start + 1] = uint8_t(tlv_length >> 8);
    answer->data[start + 5] = uint8_t(count);
}
