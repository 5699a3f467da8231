// The querying side of service discovery over GAS: the peer's GAS Initial Response with the
// answer or a comeback delay, the Comeback Requests for the fragments of a long answer and
// their reassembly, and the answer handed to the glue's service-discovery-response callback.
#include "wifi/p2p/p2p_sd_gas.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_sd_gas_internal.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/supplicant/radio/gas_frames.h"

#include <cstring>

namespace {

constexpr size_t SD_REASSEMBLY_MAX = 64000;
constexpr size_t INITIAL_RESP_FIXED_LEN = 5;  // dialog token, status, comeback delay
constexpr size_t COMEBACK_RESP_FIXED_LEN = 6; // and the fragment id
constexpr uint8_t SD_FRAG_MORE = 0x80;

// The frame comes from the peer of the running query while the engine waits for it.
bool expected_answer(const P2pEngine* engine, const char* frame, const uint8_t* src) {
    if (engine->state == P2P_SD_DURING_FIND && engine->sd_peer &&
        memcmp(engine->sd_peer->info.p2p_device_addr, src, 6) == 0)
        return true;
    p2pcore_debug(engine, "Ignore unexpected GAS %s from " MAC_FMT, frame, MAC_ARGS(src));
    return false;
}

// The awaited answer came (Action frame done, no state timeout); false when it cannot hold
// its fixed fields and the header of the Advertisement Protocol element.
bool answer_received(P2pEngine* engine, const char* frame, const uint8_t* src, size_t length,
                     size_t fixed_len) {
    p2pcore_sd_answer_arrived(engine);
    p2pcore_debug(engine, "Received GAS %s from " MAC_FMT " (len=%d)", frame, MAC_ARGS(src),
                  int(length));
    if (length > fixed_len + 1) return true;
    p2pcore_debug(engine, "Too short GAS %s frame", frame);
    return false;
}

void reassembly_drop(P2pEngine* engine) {
    bytebuf_free(engine->sd_rx_resp);
    engine->sd_rx_resp = nullptr;
    engine->sd_rx_next_frag_id = 0;
}

// An answer came but cannot be used: the exchange ends unanswered (the query stays queued for
// a later round) and find goes on, as the answer's arrival cleared the state timeout.
void answer_failed(P2pEngine* engine) {
    reassembly_drop(engine);
    p2pcore_sd_exchange_abort(engine);
    p2pcore_sd_continue_find(engine);
}

// Hands the answer to the glue and goes on with find.
void answer_report(P2pEngine* engine, const uint8_t* src, uint16_t update_indic,
                   const uint8_t* tlvs, size_t tlvs_len) {
    p2pcore_sd_exchange_end(engine);
    const P2pEngineConfig* cfg = engine->cfg;
    if (cfg->sd_response) cfg->sd_response(cfg->cb_ctx, src, update_indic, tlvs, tlvs_len);
    p2pcore_sd_continue_find(engine);
}

// A fragment's id against the reassembly's: 1 when it is the next one, 0 for a repeat of the
// previous one, -1 for any other (the reassembly cannot go on).
int fragment_order(const P2pEngine* engine, uint8_t frag_id) {
    uint8_t next = engine->sd_rx_next_frag_id;
    if (frag_id == next) return 1;
    if (engine->sd_rx_resp && frag_id == uint8_t((next - 1) & SD_FRAG_ID_MASK)) return 0;
    return -1;
}

} // namespace

void p2pcore_sd_answer_arrived(P2pEngine* engine) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (cfg->send_action_done) cfg->send_action_done(cfg->cb_ctx);
    p2pcore_clear_timeout(engine);
}

// The state timeout of SD_DURING_FIND continues find; with the query peer already forgotten
// it does nothing else, so it is armed to run at once from the event loop.
void p2pcore_sd_continue_find(P2pEngine* engine) {
    p2pcore_set_timeout(engine, 0, 0);
}

void p2pcore_sd_comeback_request_send(P2pEngine* engine, const uint8_t* peer, uint8_t dialog_token,
                                      int freq) {
    ByteBufferPtr request(gas_comeback_request_build(dialog_token));
    if (!request) return answer_failed(engine);
    engine->pending_action_state = 0;
    if (p2pcore_send_action(engine, unsigned(freq), peer, engine->cfg->dev_addr, peer,
                            request->data, request->used, SD_ANSWER_WAIT_MS) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        return answer_failed(engine);
    }
    // The next fragment ends this wait; one that never comes leaves find to go on.
    p2pcore_set_timeout(engine, 0, SD_ANSWER_WAIT_MS * 1000);
}

void p2pcore_gas_initial_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                 size_t length, int freq) {
    if (!expected_answer(engine, "Initial Response", src)) return;
    if (!answer_received(engine, "Initial Response", src, length, INITIAL_RESP_FIXED_LEN))
        return answer_failed(engine);
    uint8_t dialog_token = body[0];
    uint16_t status = p2p_get_le16(body + 1);
    uint16_t comeback_delay = p2p_get_le16(body + 3);
    p2pcore_debug(engine, "dialog_token=%u status_code=%u comeback_delay=%u", dialog_token, status,
                  comeback_delay);
    const uint8_t* data = nullptr;
    size_t data_len = 0;
    if (p2pcore_sd_query_response(engine, "Initial Response", status, body, length,
                                  INITIAL_RESP_FIXED_LEN, &data, &data_len) < 0)
        return answer_failed(engine);

    if (comeback_delay) {
        p2pcore_debug(engine, "Fragmented response - request fragments");
        if (engine->sd_rx_resp) p2pcore_debug(engine, "Drop old SD reassembly buffer");
        reassembly_drop(engine);
        p2pcore_sd_comeback_request_send(engine, src, dialog_token, freq);
        return;
    }
    uint16_t update_indic = 0;
    size_t tlvs_pos = 0;
    if (p2pcore_sd_anqp_parse(engine, "Query Response", data, data_len, true, &update_indic,
                              &tlvs_pos) < 0)
        return answer_failed(engine);
    p2pcore_debug(engine, "Service Update Indicator: %u", update_indic);
    answer_report(engine, src, update_indic, data + tlvs_pos, data_len - tlvs_pos);
}

void p2pcore_gas_comeback_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                  size_t length, int freq) {
    if (!expected_answer(engine, "Comeback Response", src)) return;
    // A retransmitted fragment is not the answer to the Comeback Request now out.
    if (length > COMEBACK_RESP_FIXED_LEN &&
        fragment_order(engine, body[3] & SD_FRAG_ID_MASK) == 0) {
        p2pcore_debug(engine, "Ignore repeated GAS Comeback Response fragment %d from " MAC_FMT,
                      body[3] & SD_FRAG_ID_MASK, MAC_ARGS(src));
        return;
    }
    if (!answer_received(engine, "Comeback Response", src, length, COMEBACK_RESP_FIXED_LEN))
        return answer_failed(engine);
    uint8_t dialog_token = body[0];
    uint16_t status = p2p_get_le16(body + 1);
    uint8_t frag_id = body[3] & SD_FRAG_ID_MASK;
    int more = (body[3] & SD_FRAG_MORE) != 0;
    uint16_t comeback_delay = p2p_get_le16(body + 4);
    p2pcore_debug(engine,
                  "dialog_token=%u status_code=%u frag_id=%d more_frags=%d "
                  "comeback_delay=%u",
                  dialog_token, status, frag_id, more, comeback_delay);
    const uint8_t* data = nullptr;
    size_t data_len = 0;
    if (p2pcore_sd_query_response(engine, "Comeback Response", status, body, length,
                                  COMEBACK_RESP_FIXED_LEN, &data, &data_len) < 0)
        return answer_failed(engine);
    if (data_len == 0) {
        p2pcore_debug(engine, "No Query Response data");
        return answer_failed(engine);
    }
    if (fragment_order(engine, frag_id) < 0) {
        // A skipped or foreign fragment: what was put together cannot be completed.
        p2pcore_debug(engine,
                      "Unexpected GAS Comeback Response fragment %d (expected %d) - "
                      "drop SD response",
                      frag_id, engine->sd_rx_next_frag_id);
        return answer_failed(engine);
    }

    if (!engine->sd_rx_resp) {
        size_t tlvs_pos = 0;
        if (p2pcore_sd_anqp_parse(engine, "Query Response", data, data_len, false,
                                  &engine->sd_rx_update_indic, &tlvs_pos) < 0)
            return answer_failed(engine);
        data += tlvs_pos;
        data_len -= tlvs_pos;
    }
    if (bytebuf_grow(&engine->sd_rx_resp, data_len) < 0) return answer_failed(engine);
    bytebuf_put(engine->sd_rx_resp, data, data_len);
    engine->sd_rx_next_frag_id = uint8_t((frag_id + 1) & SD_FRAG_ID_MASK);
    p2pcore_debug(engine, "Current SD reassembly buffer length: %u",
                  unsigned(engine->sd_rx_resp->used));

    if (more) {
        p2pcore_debug(engine, "More fragments remains");
        if (engine->sd_rx_resp->used > SD_REASSEMBLY_MAX) {
            p2pcore_debug(engine, "Too long SD response - drop it");
            return answer_failed(engine);
        }
        p2pcore_sd_comeback_request_send(engine, src, dialog_token, freq);
        return;
    }
    ByteBuffer* answer = engine->sd_rx_resp;
    engine->sd_rx_resp = nullptr;
    engine->sd_rx_next_frag_id = 0;
    answer_report(engine, src, engine->sd_rx_update_indic, answer->data, answer->used);
    bytebuf_free(answer);
}
