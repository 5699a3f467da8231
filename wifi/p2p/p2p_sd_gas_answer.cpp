// The answering side of service discovery over GAS: a peer's GAS Initial Request goes to the
// glue's service-discovery-request callback, the glue's answer goes back in the Initial
// Response or, when it is longer than one fragment, in Comeback Responses the peer asks for.
#include "wifi/p2p/p2p_sd_gas.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_sd_gas_internal.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/supplicant/radio/gas_frames.h"

#include <cstring>

namespace {

constexpr uint16_t GAS_STATUS_SUCCESS = 0;

// Sends an answer frame from this device (BSSID this device).
void answer_send(P2pEngine* engine, int freq, const uint8_t* dst, const ByteBuffer* frame) {
    // Cleared before the send, so that no state of an earlier action frame remains when this one
    // is handed over.
    engine->pending_action_state = 0;
    const uint8_t* own = engine->cfg->dev_addr;
    if (p2pcore_send_action(engine, unsigned(freq), dst, own, own, frame->data, frame->used,
                            SD_ANSWER_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
}

} // namespace

// Unpacks the request layer by layer, moving one position through the body, and drops it silently
// or with a log line when a layer does not fit. The answer is not made here: the callback gets the
// frequency and dialog token that p2pcore_sd_response needs to reply to this request.
void p2pcore_gas_initial_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                size_t length, int freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (!cfg->sd_request) return;
    // Without a known receive frequency, the configured channel stands in for it; if that gives
    // none either, the request is dropped.
    if (freq <= 0) freq = p2pcore_chan_to_freq(cfg->reg_class, cfg->channel);
    if (freq <= 0 || length <= 2) return;

    uint8_t dialog_token = body[0];
    p2pcore_debug(engine, "GAS Initial Request from " MAC_FMT " (dialog token %u, freq %d)",
                  MAC_ARGS(src), dialog_token, freq);
    size_t pos = 1;
    if (p2pcore_sd_adv_proto_skip(engine, "Initial Request", body, length, &pos) < 0) return;
    if (pos + 2 > length) return;
    size_t query_len = p2p_get_le16(body + pos);
    pos += 2;
    if (query_len > length - pos || query_len <= 3) return;
    // Bytes after the query's stated length stay outside this end and are not passed on as TLVs.
    size_t end = pos + query_len;

    uint16_t update_indic = 0;
    size_t tlvs_pos = 0;
    if (p2pcore_sd_anqp_parse(engine, "Query Request", body + pos, query_len, true, &update_indic,
                              &tlvs_pos) < 0)
        return;
    // The parser's offset counts from the start of the query, so it is added to the position in
    // the body.
    pos += tlvs_pos;
    p2pcore_debug(engine, "Service Update Indicator: %u", update_indic);
    cfg->sd_request(cfg->cb_ctx, freq, src, dialog_token, update_indic, body + pos, end - pos);
}

// An answer of up to one fragment goes out whole in the Initial Response. A longer one is stored
// in the engine, and the Initial Response then carries no TLVs; the peer fetches them with
// Comeback Requests.
void p2pcore_sd_response(P2pEngine* engine, int freq, const uint8_t* dst, uint8_t dialog_token,
                         const ByteBuffer* tlvs) {
    if (!tlvs) return;
    ByteBufferPtr response;
    if (tlvs->used > p2pcore_sd_fragment_size(freq)) {
        p2pcore_debug(engine, "SD response long enough to require fragmentation");
        // There is room for one fragmented answer per engine, so a new long answer replaces one
        // still being fetched, even by another peer.
        if (engine->sd_resp) {
            p2pcore_debug(engine, "Drop previous SD response");
            bytebuf_free(engine->sd_resp);
        }
        // The stored copy must outlive this call, because the caller keeps ownership of its TLVs
        // and may free them on return.
        engine->sd_resp = bytebuf_clone(tlvs);
        if (!engine->sd_resp) {
            p2pcore_error(engine, "Failed to allocate SD response fragmentation area");
            return;
        }
        // Comeback Requests are checked against this address and token, and the reset position and
        // fragment number make the first of them start the answer from its beginning.
        memcpy(engine->sd_resp_addr, dst, 6);
        engine->sd_resp_dialog_token = dialog_token;
        engine->sd_resp_pos = 0;
        engine->sd_frag_id = 0;
        response.reset(gas_anqp_initial_response_build(dialog_token, GAS_STATUS_SUCCESS, 1,
                                                       tlvs->used + SD_FRAME_ROOM));
    } else {
        p2pcore_debug(engine, "SD response fits in initial response");
        response.reset(gas_anqp_initial_response_build(dialog_token, GAS_STATUS_SUCCESS, 0,
                                                       tlvs->used + SD_FRAME_ROOM));
        if (response)
            p2pcore_sd_anqp_put(response.get(), engine->srv_update_indic, tlvs->data, tlvs->used);
    }
    if (!response) return;
    gas_anqp_length_fix(response.get());
    answer_send(engine, freq, dst, response.get());
}

// Sends one fragment per request and moves the stored position on. A request is served when its
// dialog token and sender both match the stored answer.
void p2pcore_gas_comeback_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                 size_t length, int freq) {
    if (length < 1) return;
    uint8_t dialog_token = body[0];
    p2pcore_debug(engine, "Dialog Token: %u", dialog_token);
    if (dialog_token != engine->sd_resp_dialog_token) {
        p2pcore_debug(engine, "No pending SD response fragment for dialog token %u", dialog_token);
        return;
    }
    if (!engine->sd_resp) {
        p2pcore_debug(engine, "No pending SD response fragment available");
        return;
    }
    if (memcmp(src, engine->sd_resp_addr, 6) != 0) {
        p2pcore_debug(engine, "No pending SD response fragment for " MAC_FMT, MAC_ARGS(src));
        return;
    }

    const ByteBuffer* answer = engine->sd_resp;
    // At least one byte remains here, because the answer is freed as soon as the position reaches
    // its end.
    size_t remaining = answer->used - engine->sd_resp_pos;
    size_t frag_len = remaining;
    if (frag_len > p2pcore_sd_fragment_size(freq)) frag_len = p2pcore_sd_fragment_size(freq);
    // With a fragment size of 1000, for example, 2500 bytes would go out as 1000, 1000 and 500,
    // with this flag 1, 1 and 0.
    int more = remaining > frag_len;
    ByteBufferPtr response(gas_anqp_comeback_response_build(
        dialog_token, GAS_STATUS_SUCCESS, uint8_t(engine->sd_frag_id & SD_FRAG_ID_MASK), more, 0,
        frag_len + SD_FRAME_ROOM));
    // Nothing has been advanced yet, so a later request can still get this fragment.
    if (!response) return;
    // The test uses the unmasked counter, so a masked fragment ID returning to 0 does not by
    // itself open the element again.
    if (engine->sd_frag_id == 0) {
        // The first fragment opens the ANQP element of the whole answer.
        p2p_put_le16(response.get(), SD_ANQP_INFO_ID_VENDOR);
        // The length is that of the whole answer, not of this fragment, plus 4 bytes of OUI and
        // type and 2 of update indicator: 2506 for 2500 bytes of TLVs.
        p2p_put_le16(response.get(), uint16_t(answer->used + 6));
        p2p_put_be32(response.get(), SD_ANQP_OUI_TYPE);
        p2p_put_le16(response.get(), engine->srv_update_indic);
    }
    bytebuf_put(response.get(), answer->data + engine->sd_resp_pos, frag_len);
    gas_anqp_length_fix(response.get());

    p2pcore_debug(engine, "Send GAS Comeback Response (frag_id %d more=%d frag_len=%d)",
                  engine->sd_frag_id, more, int(frag_len));
    engine->sd_frag_id++;
    engine->sd_resp_pos += frag_len;
    if (engine->sd_resp_pos < answer->used) {
        p2pcore_debug(engine, "%d more bytes remain to be sent",
                      int(answer->used - engine->sd_resp_pos));
    } else {
        p2pcore_debug(engine, "All fragments of SD response sent");
        // The response holds its own copy of the last fragment, so the answer can go before the
        // frame is sent. The null pointer makes further requests with this token end at the check
        // above.
        bytebuf_free(engine->sd_resp);
        engine->sd_resp = nullptr;
    }
    answer_send(engine, freq, src, response.get());
}
