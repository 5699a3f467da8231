// The engine's service discovery callbacks: a peer's query reported and answered from the
// local services, a peer's answer reported with the P2PS advertisements it lists.
#include "wifi/p2p/p2p_services.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_sd_lists.h"
#include "wifi/p2p/p2p_sd_tlv.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>

namespace {

// Received answers longer than this are reported by their size only.
constexpr size_t RESPONSE_TEXT_MAX = 1500;

// The bytes as hex text in a new block, or nullptr when memory runs out.
char* hex_text(const uint8_t* bytes, size_t length) {
    size_t size = 2 * length + 1;
    auto* text = static_cast<char*>(malloc(size));
    if (text) hex_to_text(text, size, bytes, length);
    return text;
}

// Per P2PS advertisement: id, config methods, name length, name, state, information length
// and information.
void report_adverts(SuppIface* iface, const uint8_t* sa, uint8_t transaction_id, unsigned count,
                    const uint8_t* entries, size_t length) {
    constexpr size_t FIXED = 10;
    size_t position = 0;
    for (unsigned n = 0; n < count; ++n) {
        size_t left = length - position;
        const uint8_t* entry = entries + position;
        if (left < 7) break;
        size_t name_length = entry[6];
        if (name_length + FIXED > left) break;
        size_t info_length = p2p_get_le16(entry + 8 + name_length);
        if (info_length > left - FIXED - name_length) break;
        uint32_t adv_id = p2p_get_le32(entry);
        uint16_t config_methods = p2p_get_be16(entry + 4);
        uint8_t state = entry[7 + name_length];
        // The name comes from the air: shown escaped, like every peer's text.
        char name[4 * 255 + 1];
        text_escape_printf(name, sizeof name, entry + 7, name_length);
        if (info_length == 0) {
            event_msg_global(iface, MSG_INFO, "P2P-SERV-ASP-RESP " MAC_FMT " %x %x %x %x %s",
                             MAC_ARGS(sa), transaction_id, adv_id, state, config_methods, name);
        } else {
            size_t size = 2 * info_length + 1;
            auto* info = static_cast<char*>(malloc(size));
            if (info && text_escape_quotes(reinterpret_cast<const char*>(entry + FIXED +
                                                                         name_length),
                                           info_length, info, size) > 0)
                event_msg_global(iface, MSG_INFO,
                                 "P2P-SERV-ASP-RESP " MAC_FMT " %x %x %x %x %s '%s'",
                                 MAC_ARGS(sa), transaction_id, adv_id, state, config_methods,
                                 name, info);
            free(info);
        }
        position += FIXED + name_length + info_length;
    }
}

} // namespace

void p2psup_sd_request_cb(void* ctx, int freq, const uint8_t* sa, uint8_t dialog_token,
                          uint16_t update_indic, const uint8_t* tlvs, size_t tlvs_len) {
    auto* iface = static_cast<SuppIface*>(ctx);
    if (char* text = hex_text(tlvs, tlvs_len)) {
        event_msg(iface, MSG_INFO, "P2P-SERV-DISC-REQ %d " MAC_FMT " %u %u %s", freq,
                  MAC_ARGS(sa), dialog_token, update_indic, text);
        free(text);
    }
    if (iface->p2p_sd_over_ctrl_iface) return; // a control client answers
    std::vector<P2pSdAdvertView> adverts = p2psup_sd_advert_views(iface);
    P2pSdLocalServices services{p2psup_bonjour_services(iface->global),
                                p2psup_upnp_services(iface->global), adverts.data(),
                                adverts.size()};
    ByteBufferPtr answer(
        p2psup_sd_answer(services, iface->p2p_force_long_sd != 0, tlvs, tlvs_len));
    if (answer) p2psup_sd_response(iface, freq, sa, dialog_token, answer.get());
}

void p2psup_sd_response_cb(void* ctx, const uint8_t* sa, uint16_t update_indic,
                           const uint8_t* tlvs, size_t tlvs_len) {
    auto* iface = static_cast<SuppIface*>(ctx);
    if (tlvs_len > RESPONSE_TEXT_MAX) {
        event_msg(iface, MSG_INFO,
                  "P2P-SERV-DISC-RESP " MAC_FMT " %u <long response: %u bytes>", MAC_ARGS(sa),
                  update_indic, unsigned(tlvs_len));
    } else if (char* text = hex_text(tlvs, tlvs_len)) {
        event_msg(iface, MSG_INFO, "P2P-SERV-DISC-RESP " MAC_FMT " %u %s", MAC_ARGS(sa),
                  update_indic, text);
        free(text);
    }
    size_t position = 0;
    while (tlvs_len - position >= 2) {
        size_t length = p2p_get_le16(tlvs + position);
        position += 2;
        if (length < 3 || length > tlvs_len - position) break;
        const uint8_t* tlv = tlvs + position;
        position += length;
        // Protocol, transaction id, status, count, then the advertisements.
        if (tlv[0] == P2P_SD_PROTO_P2PS && length >= 4)
            report_adverts(iface, sa, tlv[1], tlv[3], tlv + 4, length - 4);
    }
}
