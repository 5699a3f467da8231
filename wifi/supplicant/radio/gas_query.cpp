// The GAS query client: starting an exchange in a radio work, sending its frames off the
// channel, the comeback and expiry timers, the one retry with a new token, reassembly of
// the answer and the end of each exchange.
#include "wifi/supplicant/radio/gas_query.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/radio/gas_frames.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>
#include <new>

namespace {

// Runs each query as a GasExchange that sits on the client's pending list from gas_query_start
// until finish, which is the one way out once its radio work has been queued. The work callback
// sends the Initial Request; after that, timers, transmit status and gas_client_rx move the
// exchange on, with the flags telling which answer is due. Received frames are matched by peer and
// dialog token, while transmit status goes to the client's current exchange. finish frees the
// exchange, so the code returns at once after calling it.
constexpr uint8_t FLAG_WAIT_COMEBACK = 0x1;
constexpr uint8_t FLAG_STARTED = 0x2;
constexpr uint8_t FLAG_RETRIED = 0x4;
constexpr unsigned INITIAL_WAIT_MS = 1000;
constexpr unsigned COMEBACK_WAIT_SHORT_MS = 150;
constexpr unsigned EXPIRY_S = 2;
// A little longer than the 150 ms channel wait of a follow-up Comeback Request, so the retry
// starts only after that wait has run out.
constexpr unsigned COMEBACK_MISSING_US = 160000;
constexpr const char* WORK_TYPE = "gas-query";
const uint8_t WILDCARD[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Shared by the clients of all interfaces. It moves past each token handed out, so a late answer
// to an exchange that just ended is unlikely to match the next one.
int next_token_counter = 0;

} // namespace

// One query and its answer so far. It owns the three buffers and is created zeroed, so status
// reads 0 in the DONE event when no answer ever came.
struct GasExchange {
    GasExchange* next;
    GasExchange* prev;
    GasQueryClient* gas;
    uint8_t peer[6];
    uint8_t token;
    // The fragment id expected next; it goes up only when a fragment has been accepted.
    uint8_t next_frag;
    uint8_t flags;
    int freq;
    uint16_t status;
    ByteBuffer* request;
    ByteBuffer* adv_proto;
    ByteBuffer* response;
    OsTime last_activity;
    GasQueryCallback cb;
    void* context;
    RadioWork* work; // the work that carries it, queued or started
};

struct GasQueryClient {
    SuppIface* iface;
    DlList<GasExchange> pending;
    // The exchange whose Initial Request was sent last; tx_status and the retry act on this one
    // only.
    GasExchange* current;
    RadioWork* work; // the started work
};

namespace {

// The order of the texts must follow the values of GasQueryResult, 0 to 5.
const char* result_text(int result) {
    static const char* const TEXTS[] = {"SUCCESS",    "FAILURE",        "TIMEOUT",
                                        "PEER_ERROR", "INTERNAL_ERROR", "DELETED_AT_DEINIT"};
    return result >= 0 && result <= 5 ? TEXTS[result] : "N/A";
}

void expired(void* gas, void* exchange);
void comeback_due(void* gas, void* exchange);
void comeback_missing(void* gas, void* exchange);

// The event loop holds raw pointers to the exchange, so all three timers must be gone before it is
// freed.
void cancel_timers(GasExchange* x) {
    eloop_remove_timeouts(expired, x->gas, x);
    eloop_remove_timeouts(comeback_due, x->gas, x);
    eloop_remove_timeouts(comeback_missing, x->gas, x);
}

void exchange_free(GasExchange* x) {
    GasQueryClient* gas = x->gas;
    if (x->work) {
        RadioWork* work = x->work;
        x->work = nullptr;
        // Clearing the context makes work_cb return early should the work still call back, since
        // the exchange is about to be deleted.
        work->ctx = nullptr;
        if (gas->work == work) {
            gas->work = nullptr;
            radio_work_finish(work);
        } else if (!work->started) {
            // A work still waiting in the queue is dropped; one that has started is finished,
            // which gives up its turn on the radio.
            radio_work_drop(work);
        } else {
            radio_work_finish(work);
        }
    }
    bytebuf_free(x->request);
    bytebuf_free(x->adv_proto);
    bytebuf_free(x->response);
    delete x;
}

// Ends an exchange: reports it, stops its transmission and timers, calls the callback and frees
// it. The caller must not touch the exchange afterwards.
void finish(GasExchange* x, int result) {
    GasQueryClient* gas = x->gas;
    const uint8_t* a = x->peer;
    event_msg(gas->iface, MSG_INFO,
              "GAS-QUERY-DONE addr=%02x:%02x:%02x:%02x:%02x:%02x dialog_token=%u freq=%d "
              "status_code=%u result=%s",
              a[0], a[1], a[2], a[3], a[4], a[5], x->token, x->freq, x->status,
              result_text(result));
    if (gas->current == x) gas->current = nullptr;
    if (x->flags & FLAG_STARTED) offchan_tx_finish(gas->iface);
    cancel_timers(x);
    // Unlinked before the callback runs, so a query started from there no longer sees this token
    // as taken.
    gas->pending.unlink(x);
    // The buffers are freed right after this call, so a callback that needs the answer later has
    // to copy it.
    if (x->cb) x->cb(x->context, x->peer, x->token, result, x->adv_proto, x->response, x->status);
    exchange_free(x);
}

// True only for the access point we are connected to, from the four-way handshake on, when
// management frame protection is in use. Sending and receiving share this test, so both directions
// agree on the category.
bool peer_pmf_active(SuppIface* iface, const uint8_t* peer) {
    return iface->current_ssid && iface->wpa_state >= WpaState::FourWayHandshake &&
           memcmp(peer, iface->bssid, 6) == 0 && wpa_keysm_mgmt_protection_on(iface->wpa) > 0;
}

void tx_status(SuppIface* iface, unsigned int, const uint8_t* dst, const uint8_t*,
               const uint8_t*, const uint8_t*, size_t, OffchanTxResult result);

int exchange_send(GasExchange* x, ByteBuffer* frame, unsigned wait) {
    SuppIface* iface = x->gas->iface;
    // Byte 0 of the body is the category: with protection active it becomes 9 instead of 4.
    if (peer_pmf_active(iface, x->peer)) frame->data[0] = GAS_CATEGORY_PROTECTED_DUAL;
    os_clock_now(&x->last_activity);
    // A driver limit of 0 leaves the wait as asked.
    if (iface->max_remain_on_chan && wait > iface->max_remain_on_chan)
        wait = iface->max_remain_on_chan;
    const uint8_t* address3 = x->peer;
    // With gas_address3 set, a peer that is not our associated access point gets the wildcard
    // BSSID; otherwise address 3 is the peer's own address.
    if (iface->conf->gas_address3 &&
        !(iface->current_ssid && iface->wpa_state >= WpaState::Associated &&
          memcmp(x->peer, iface->bssid, 6) == 0))
        address3 = WILDCARD;
    int result = offchan_tx_action(iface, unsigned(x->freq), x->peer, iface->own_addr, address3,
                                   frame->data, frame->used, wait, tx_status, 0);
    // Remembers that the off-channel transmission has to be finished later, by finish or by a
    // longer comeback delay.
    if (result == 0) x->flags |= FLAG_STARTED;
    return result;
}

void initial_request_send(GasExchange* x) {
    if (exchange_send(x, x->request, INITIAL_WAIT_MS) != 0) {
        finish(x, GAS_QUERY_INTERNAL_ERROR);
        return;
    }
    x->gas->current = x;
    eloop_add_timeout(EXPIRY_S, 0, expired, x->gas, x);
}

void comeback_request_send(GasExchange* x) {
    ByteBuffer* request = gas_comeback_request_build(x->token);
    if (!request) {
        finish(x, GAS_QUERY_INTERNAL_ERROR);
        return;
    }
    // While the transmission from the earlier frame is still held, a short wait is enough for the
    // next fragment. After a retry, or once the channel was given up, the full second is used.
    unsigned wait = (x->flags & FLAG_STARTED) && !(x->flags & FLAG_RETRIED)
                        ? COMEBACK_WAIT_SHORT_MS
                        : INITIAL_WAIT_MS;
    int result = exchange_send(x, request, wait);
    bytebuf_free(request);
    if (result != 0) finish(x, GAS_QUERY_INTERNAL_ERROR);
}

void comeback_schedule(GasExchange* x, uint16_t delay_tu) {
    // For a delay above one time unit the channel is released meanwhile; a delay of 1 is too short
    // to be worth leaving it.
    if (delay_tu > 1 && (x->flags & FLAG_STARTED)) {
        offchan_tx_finish(x->gas->iface);
        x->flags &= uint8_t(~FLAG_STARTED);
    }
    // A time unit is 1024 microseconds: a delay of 1000 gives 1024000, split into 1 s and 24000
    // us. The largest delay, 65535, gives 67107840 and still fits in 32 bits.
    unsigned long us = static_cast<unsigned long>(delay_tu) * 1024;
    eloop_remove_timeouts(comeback_due, x->gas, x);
    eloop_add_timeout(unsigned(us / 1000000), unsigned(us % 1000000), comeback_due, x->gas, x);
}

void expired(void*, void* exchange) {
    finish(static_cast<GasExchange*>(exchange), GAS_QUERY_TIMEOUT);
}

void comeback_due(void*, void* exchange) {
    comeback_request_send(static_cast<GasExchange*>(exchange));
}

// Runs when an acknowledged Comeback Request brought no response in time. It restarts the whole
// query once under a new token, because the flag set here blocks a second retry.
void comeback_missing(void* client, void* exchange) {
    auto* gas = static_cast<GasQueryClient*>(client);
    auto* x = static_cast<GasExchange*>(exchange);
    if (gas->current != x || (x->flags & FLAG_RETRIED)) return;
    // The exchange is still on the pending list with its old token, so the new one differs and
    // late answers to the old token no longer match.
    int token = gas_client_token_alloc(gas, x->peer);
    if (token < 0) return;
    x->token = uint8_t(token);
    x->flags |= FLAG_RETRIED;
    x->request->data[2] = x->token;
    x->next_frag = 0;
    // The next answer is an Initial Response again, which gas_client_rx would drop while this flag
    // is set.
    x->flags &= uint8_t(~FLAG_WAIT_COMEBACK);
    bytebuf_free(x->adv_proto);
    x->adv_proto = nullptr;
    // The answer comes again from its first fragment: what came before is not kept, or it
    // would stand twice in the reassembled response.
    bytebuf_free(x->response);
    x->response = nullptr;
    // A comeback still due would go out with the new token before the peer has seen its Initial
    // Request.
    eloop_remove_timeouts(comeback_due, gas, x);
    eloop_remove_timeouts(expired, gas, x);
    initial_request_send(x);
}

void tx_status(SuppIface* iface, unsigned int, const uint8_t* dst, const uint8_t*,
               const uint8_t*, const uint8_t*, size_t, OffchanTxResult result) {
    GasQueryClient* gas = iface->gas;
    GasExchange* x = gas ? gas->current : nullptr;
    // Status for a frame to another peer, or after the exchange has ended, is ignored.
    if (!x || memcmp(dst, x->peer, 6) != 0) return;
    os_clock_now(&x->last_activity);
    if (result == OffchanTxResult::Success) {
        // An acknowledged frame gives the peer a fresh two seconds to answer.
        eloop_remove_timeouts(expired, gas, x);
        eloop_add_timeout(EXPIRY_S, 0, expired, gas, x);
        if ((x->flags & FLAG_WAIT_COMEBACK) && !(x->flags & FLAG_RETRIED)) {
            eloop_remove_timeouts(comeback_missing, gas, x);
            eloop_add_timeout(0, COMEBACK_MISSING_US, comeback_missing, gas, x);
        }
    } else if (result == OffchanTxResult::Failed) {
        eloop_remove_timeouts(expired, gas, x);
        // A zero timeout ends the exchange from the event loop instead of inside this status
        // callback; the result reported is TIMEOUT.
        eloop_add_timeout(0, 0, expired, gas, x);
    }
}

// Adds a fragment behind those already received; the first one creates the buffer. False means out
// of memory, and the caller ends the exchange.
bool append_response(GasExchange* x, const uint8_t* data, size_t length) {
    if (!x->response) {
        x->response = bytebuf_new(length);
        if (!x->response) return false;
    } else if (bytebuf_grow(&x->response, length) != 0) {
        return false;
    }
    bytebuf_put(x->response, data, length);
    return true;
}

void work_cb(RadioWork* work, int deinit) {
    auto* x = static_cast<GasExchange*>(work->ctx);
    // The context is null when exchange_free has already let go of this work.
    if (!x) return;
    GasQueryClient* gas = x->gas;
    if (deinit) {
        // The work goes away with the radio's queue: so does its exchange.
        x->work = nullptr;
        if (gas->work == work) gas->work = nullptr;
        finish(x, GAS_QUERY_DELETED_AT_DEINIT);
        return;
    }
    gas->work = work;
    initial_request_send(x);
}

GasExchange* find(GasQueryClient* gas, const uint8_t* peer, uint8_t token) {
    for (GasExchange* x = gas->pending.head; x; x = x->next)
        if (x->token == token && memcmp(x->peer, peer, 6) == 0) return x;
    return nullptr;
}

} // namespace

GasQueryClient* gas_query_init(SuppIface* iface) {
    auto* gas = new (std::nothrow) GasQueryClient();
    if (gas) gas->iface = iface;
    return gas;
}

void gas_query_deinit(GasQueryClient* gas) {
    if (!gas) return;
    while (GasExchange* x = gas->pending.head) finish(x, GAS_QUERY_DELETED_AT_DEINIT);
    delete gas;
}

// Searches all 256 values from the counter on and wraps around: with the counter at 255 and that
// token free, it returns 255 and the counter becomes 0. Only tokens pending towards the same peer
// count as taken.
int gas_client_token_alloc(GasQueryClient* gas, const uint8_t* peer) {
    for (int i = 0; i < 256; ++i) {
        int t = (next_token_counter + i) % 256;
        if (!find(gas, peer, uint8_t(t))) {
            next_token_counter = (t + 1) % 256;
            return t;
        }
    }
    return -1;
}

int gas_query_start(GasQueryClient* gas, const uint8_t* peer, int freq, ByteBuffer* request,
                    GasQueryCallback cb, void* context) {
    // The token is written to byte 2, so the body must hold at least category, action and token.
    if (!gas || !request || request->used < 3) {
        bytebuf_free(request);
        return -1;
    }
    int token = gas_client_token_alloc(gas, peer);
    auto* x = token < 0 ? nullptr : new (std::nothrow) GasExchange();
    if (!x) {
        bytebuf_free(request);
        return -1;
    }
    x->gas = gas;
    memcpy(x->peer, peer, 6);
    x->token = uint8_t(token);
    x->freq = freq;
    x->request = request;
    request->data[2] = x->token;
    x->cb = cb;
    x->context = context;
    gas->pending.push_back(x);
    if (radio_work_add(gas->iface, unsigned(freq), WORK_TYPE, 0, work_cb, x) != 0) {
        gas->pending.unlink(x);
        // The exchange owns the request by now, so this frees it too. The callback is not called;
        // the caller learns of the failure from the return value.
        exchange_free(x);
        return -1;
    }
    // The queued work is looked up by its context, so that exchange_free can drop or finish it.
    for (RadioWork* work = gas->iface->radio ? gas->iface->radio->work.head : nullptr; work;
         work = work->next)
        if (work->ctx == x) x->work = work;
    const uint8_t* a = peer;
    event_msg(gas->iface, MSG_INFO,
              "GAS-QUERY-START addr=%02x:%02x:%02x:%02x:%02x:%02x dialog_token=%u freq=%d",
              a[0], a[1], a[2], a[3], a[4], a[5], x->token, freq);
    return token;
}

int gas_client_rx(GasQueryClient* gas, const uint8_t*, const uint8_t* source, const uint8_t*,
                  uint8_t category, const uint8_t* body, size_t length, int) {
    if (!gas || length < 4) return -1;
    uint8_t action = body[0];
    if (action != GAS_INITIAL_RESPONSE && action != GAS_COMEBACK_RESPONSE) return -1;
    bool pmf = peer_pmf_active(gas->iface, source);
    // Checked before the lookup: an unprotected answer from a protected peer, or a protected one
    // from any other, is swallowed even if no exchange matches.
    if ((category == GAS_CATEGORY_PROTECTED_DUAL) != pmf) return 0;
    GasExchange* x = find(gas, source, body[1]);
    if (!x) return -1;
    bool comeback = action == GAS_COMEBACK_RESPONSE;
    // A Comeback Response counts only after an Initial Response announced a delay, and a second
    // Initial Response is dropped from then on.
    if (comeback != ((x->flags & FLAG_WAIT_COMEBACK) != 0)) return 0;
    uint16_t status = uint16_t(body[2] | (body[3] << 8));
    x->status = status;
    // Status 95, response outstanding, lets a comeback go on; in an Initial Response it ends the
    // query like any other nonzero status.
    if (status != 0 && !(comeback && status == GAS_STATUS_QUERY_RESP_OUTSTANDING)) {
        finish(x, GAS_QUERY_FAILURE);
        return 0;
    }
    const uint8_t* p = body + 4;
    const uint8_t* end = body + length;
    uint8_t frag_id = 0;
    bool more = false;
    if (comeback) {
        if (end - p < 1) return 0;
        // The low seven bits are the fragment id and the top bit says more follow: 0x82 is
        // fragment 2 with another to come.
        frag_id = *p & 0x7f;
        more = (*p & 0x80) != 0;
        ++p;
    }
    if (end - p < 2) return 0;
    uint16_t delay = uint16_t(p[0] | (p[1] << 8));
    p += 2;
    // The element length is tested against the bytes left before it is used. For 6c 02 7f 00 the
    // whole element is 4 bytes.
    if (end - p < 2 || p[0] != EID_ADV_PROTO || end - p < 2 + p[1]) return 0;
    const uint8_t* adv = p;
    size_t adv_len = 2 + size_t(p[1]);
    p += adv_len;
    if (end - p < 2) return 0;
    size_t resp_len = size_t(p[0] | (p[1] << 8));
    p += 2;
    // A response length beyond the frame drops the frame; extra bytes behind the response are
    // ignored.
    if (size_t(end - p) < resp_len) return 0;

    if (comeback) {
        eloop_remove_timeouts(comeback_missing, gas, x);
        // Each Comeback Response must repeat the element of the Initial Response byte for byte.
        if (!x->adv_proto || x->adv_proto->used != adv_len ||
            memcmp(x->adv_proto->data, adv, adv_len) != 0) {
            finish(x, GAS_QUERY_PEER_ERROR);
            return 0;
        }
        if (delay) {
            // A further delay is accepted only with fragment id 0.
            if (frag_id != 0) {
                finish(x, GAS_QUERY_PEER_ERROR);
                return 0;
            }
            comeback_schedule(x, delay);
            return 0;
        }
        // Fragments must arrive in order, each one requested after the one before.
        if (frag_id == x->next_frag) {
            ++x->next_frag;
            if (!append_response(x, p, resp_len)) {
                finish(x, GAS_QUERY_INTERNAL_ERROR);
                return 0;
            }
            if (more)
                comeback_request_send(x);
            else
                finish(x, GAS_QUERY_SUCCESS);
            return 0;
        }
        // With next_frag at 2, a second copy of fragment 1 is dropped, while fragment 3 ends the
        // exchange with a peer error.
        if (uint8_t(frag_id + 1) == x->next_frag) return 0; // a repeat
        finish(x, GAS_QUERY_PEER_ERROR);
        return 0;
    }
    bytebuf_free(x->adv_proto);
    x->adv_proto = bytebuf_from_bytes(adv, adv_len);
    if (!x->adv_proto) {
        finish(x, GAS_QUERY_INTERNAL_ERROR);
        return 0;
    }
    if (delay) {
        // With a delay, the Initial Response carries no answer that is kept; the fragments of the
        // Comeback Responses make it up.
        x->flags |= FLAG_WAIT_COMEBACK;
        comeback_schedule(x, delay);
        return 0;
    }
    finish(x, append_response(x, p, resp_len) ? GAS_QUERY_SUCCESS : GAS_QUERY_INTERNAL_ERROR);
    return 0;
}
