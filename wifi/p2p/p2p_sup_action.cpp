// The engine's frames on the air and what comes back: Action frames sent off the channel (at
// once on the frequency the radio already serves, else as a "p2p-send-action" radio work)
// with their TX status (a Provision Discovery before a join that no one acknowledged falls back
// to GO Negotiation), Probe Responses, received Probe Requests and Action frames, the
// Notice of Absence and Presence Response of an interface, and the peer events
// "P2P-DEVICE-LOST" and "P2P-FIND-STOPPED ".
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_rx.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// Links the engine to one interface's radio in both directions. An outgoing frame goes straight to
// send_now when the radio already serves its frequency; otherwise it waits in a SendActionWork
// until send_action_work_cb runs. The interface state's send_action_work names the running work,
// whose ctx owns the frame. The TX status comes back through action_tx_status_cb, which times the
// wait for an answer and then tells the engine. Wait expiry, the engine's done call, a drop and a
// failed send all meet in send_action_work_end. Received Probe Requests and Action frames reach
// the engine only while p2p_enabled holds.
constexpr size_t NOA_TEXT_MAX_BYTES = 49;

// What a send-action work carries: the frame and its wait time.
struct SendActionWork {
    // Also tells p2psup_send_action_cb which later frames may go out at once while this work runs.
    unsigned int freq;
    uint8_t dst[6];
    uint8_t src[6];
    uint8_t bssid[6];
    // Zero means no answer is awaited, so the first TX status ends the work.
    unsigned int wait_time; // ms
    size_t length;
    // Shares one allocation with the fields above, so a single free releases frame and header
    // together.
    uint8_t body[]; // length bytes
};

void action_tx_status_cb(SuppIface* iface, unsigned int freq, const uint8_t* dst,
                         const uint8_t* src, const uint8_t* bssid, const uint8_t*, size_t,
                         OffchanTxResult result);

int send_now(SuppIface* iface, unsigned int freq, const uint8_t* dst, const uint8_t* src,
             const uint8_t* bssid, const uint8_t* body, size_t length, unsigned int wait_time) {
    return offchan_tx_action(iface, freq, dst, src, bssid, body, length, wait_time,
                             action_tx_status_cb, 1);
}

// Ends the running send-action work and its wait.
void send_action_work_end(SuppIface* iface) {
    // Cancelled before the state is looked at, so no timer stays behind even when no work is
    // running.
    eloop_remove_timeouts(p2psup_send_action_wait_cb, iface, nullptr);
    P2pSupIface* state = state_of(iface);
    // Makes a second call harmless, which matters because several paths may end the same work.
    if (!state || !state->send_action_work) return;
    RadioWork* work = state->send_action_work;
    // Taken off the state before radio_work_finish, so the state never names a finished work.
    state->send_action_work = nullptr;
    free(work->ctx);
    work->ctx = nullptr;
    radio_work_finish(work);
}

// Called either to start the work or, with deinit set, to discard it. On discard the frame is
// freed but radio_work_finish is not called.
void send_action_work_cb(RadioWork* work, int deinit) {
    SuppIface* iface = work->iface;
    auto* frame = static_cast<SendActionWork*>(work->ctx);
    P2pSupIface* state = state_of(iface);
    if (deinit) {
        // A work discarded while still queued is not the one in send_action_work, and then the
        // running work and its timer must stay untouched.
        if (state && state->send_action_work == work) {
            state->send_action_work = nullptr;
            eloop_remove_timeouts(p2psup_send_action_wait_cb, iface, nullptr);
        }
        free(frame);
        work->ctx = nullptr;
        return;
    }
    if (!state) {
        free(frame);
        work->ctx = nullptr;
        radio_work_finish(work);
        return;
    }
    // Running before the frame goes out: a TX status may come back within the send.
    state->send_action_work = work;
    // After a failed send the work is ended here, otherwise it would go on holding the radio.
    if (send_now(iface, frame->freq, frame->dst, frame->src, frame->bssid, frame->body,
                 frame->length, frame->wait_time) < 0)
        send_action_work_end(iface);
}

void action_tx_status_cb(SuppIface* iface, unsigned int freq, const uint8_t* dst,
                         const uint8_t* src, const uint8_t* bssid, const uint8_t*, size_t,
                         OffchanTxResult result) {
    P2pSupIface* state = state_of(iface);
    // Frames sent directly while a work runs report here too, and their status restarts the wait
    // with the work's wait_time, not their own.
    if (state && state->send_action_work) {
        auto* frame = static_cast<SendActionWork*>(state->send_action_work->ctx);
        unsigned int wait = frame ? frame->wait_time : 0;
        if (wait == 0) {
            send_action_work_end(iface);
        } else {
            eloop_remove_timeouts(p2psup_send_action_wait_cb, iface, nullptr);
            // The timeout takes seconds and microseconds: 1500 ms becomes 1 and 500000. Removing
            // the old timer first leaves just one running.
            eloop_add_timeout(wait / 1000, (wait % 1000) * 1000, p2psup_send_action_wait_cb,
                              iface, nullptr);
        }
    }
    SuppGlobal* global = iface->global;
    // Tested only after the work has been dealt with, so the radio is released even when the
    // engine is off.
    if (!p2p_enabled(global)) return;
    p2pcore_action_tx_status(global->p2p, freq, dst, src, bssid, int(result));
    if (result == OffchanTxResult::NoAck) p2psup_join_pd_not_acked(iface, dst);
}

} // namespace

void p2psup_send_action_wait_cb(void* iface, void*) {
    send_action_work_end(supp_iface_of(iface));
}

// A return of 0 from the queueing path means only that the work was accepted; a later send failure
// in send_action_work_cb is not reported through this result.
int p2psup_send_action_cb(void* ctx, unsigned int freq, const uint8_t* dst, const uint8_t* src,
                          const uint8_t* bssid, const uint8_t* body, size_t length,
                          unsigned int wait_time) {
    SuppIface* iface = supp_iface_of(ctx);
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state) return -1;
    // With a work running on 2437, another frame for 2437 goes out at once, while one for 2462 is
    // refused below unless the listen work is on 2462.
    bool on_send_freq = state->send_action_work && state->send_action_work->freq == freq;
    bool on_listen_freq = state->listen_work && state->listen_work->freq == freq;
    if (on_send_freq || on_listen_freq)
        return send_now(iface, freq, dst, src, bssid, body, length, wait_time);
    // One send-action work at a time: the first test sees a running one, the second also one still
    // queued, which send_action_work does not show yet.
    if (state->send_action_work || radio_work_find(iface, P2P_SEND_ACTION_WORK)) return -1;

    // The frame is copied because the work may start after this call has returned and the caller's
    // buffers are gone.
    auto* frame = static_cast<SendActionWork*>(calloc(1, sizeof(SendActionWork) + length));
    if (!frame) return -1;
    frame->freq = freq;
    memcpy(frame->dst, dst, 6);
    memcpy(frame->src, src, 6);
    memcpy(frame->bssid, bssid, 6);
    frame->wait_time = wait_time;
    frame->length = length;
    if (length) memcpy(frame->body, body, length);
    // Once added, the frame belongs to the work and is freed by its callback or its end; on
    // failure it is still owned here.
    if (radio_work_add(iface, freq, P2P_SEND_ACTION_WORK, 0, send_action_work_cb, frame) < 0) {
        free(frame);
        return -1;
    }
    return 0;
}

void p2psup_send_action_done_cb(void* ctx) {
    SuppIface* iface = supp_iface_of(ctx);
    send_action_work_end(iface);
    offchan_tx_finish(iface);
}

// Does what p2psup_send_action_done_cb does and clears the pending frame as well, but leaves a
// running work alone if nothing is pending.
void p2psup_pending_action_drop(SuppIface* iface) {
    if (!offchan_tx_pending(iface)) return;
    send_action_work_end(iface);
    offchan_tx_finish(iface);
    offchan_tx_pending_clear(iface);
}

int p2psup_send_probe_resp_cb(void* ctx, const ByteBuffer* frame, unsigned int freq) {
    SuppIface* iface = supp_iface_of(ctx);
    if (!frame || !iface->driver->mgmt_frame_send) return -1;
    return iface->driver->mgmt_frame_send(iface->drv_priv, frame->data, frame->used, 1, freq,
                                          nullptr, 0);
}

// Returns 1 only if the engine processed the request, and 0 in the other cases, the engine being
// off included.
int p2psup_probe_req_rx(SuppIface* iface, const uint8_t* source, const uint8_t* destination,
                        const uint8_t* bssid, const uint8_t* ies, size_t length, int freq, int) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global)) return 0;
    P2pSupIface* state = state_of(iface);
    int offloaded = state && state->listen_offload_running ? 1 : 0;
    int result = p2pcore_probe_req_rx(global->p2p, source, destination, bssid, ies, length,
                                      unsigned(freq), offloaded);
    if (result == P2P_PREQ_NOT_P2P) notify_probe_request(iface);
    return result == P2P_PREQ_PROCESSED ? 1 : 0;
}

void p2psup_rx_action(SuppIface* iface, const uint8_t* destination, const uint8_t* source,
                      const uint8_t* bssid, uint8_t category, const uint8_t* body, size_t length,
                      int freq) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global)) return;
    p2pcore_rx_action(global->p2p, destination, source, bssid, category, body, length, freq);
}

int p2psup_get_noa_cb(void* ctx, const uint8_t* interface_addr, uint8_t* buffer, size_t size) {
    // The address may belong to a group interface other than the context's, so the whole list is
    // searched.
    for (SuppIface* iface = supp_iface_of(ctx)->global->ifaces; iface; iface = iface->next) {
        if (memcmp(iface->own_addr, interface_addr, 6) != 0) continue;
        if (!iface->driver->noa_get) return -1;
        return iface->driver->noa_get(iface->drv_priv, buffer, size);
    }
    return -1;
}

void p2psup_presence_resp_cb(void* ctx, const uint8_t* src, uint8_t status, const uint8_t* noa,
                             size_t noa_len) {
    for (SuppIface* iface = supp_iface_of(ctx)->global->ifaces; iface; iface = iface->next) {
        P2pSupIface* state = state_of(iface);
        // The response carries no interface, so it goes to the first one still waiting.
        if (!state || !state->presence_resp_awaited) continue;
        state->presence_resp_awaited = 0;
        // Two digits a byte and the terminator: 49 bytes need 99 characters. A longer notice is
        // cut to 49 bytes, and a null one prints as an empty noa=.
        char text[2 * NOA_TEXT_MAX_BYTES + 1] = {};
        if (noa) hex_to_text(text, sizeof text, noa, noa_len < NOA_TEXT_MAX_BYTES ? noa_len : NOA_TEXT_MAX_BYTES);
        event_msg(iface, MSG_INFO, "P2P-PRESENCE-RESPONSE src=" MAC_FMT " status=%u noa=%s",
                  MAC_ARGS(src), unsigned(status), text);
        return;
    }
}

void p2psup_dev_lost_cb(void* ctx, const uint8_t* dev_addr) {
    event_msg_global(supp_iface_of(ctx), MSG_INFO, "P2P-DEVICE-LOST p2p_dev_addr=" MAC_FMT, MAC_ARGS(dev_addr));
}

void p2psup_find_stopped_cb(void* ctx) {
    SuppIface* iface = supp_iface_of(ctx);
    // Without a P2P scan work no abort is asked for, so stopping an idle search does not disturb
    // another scan.
    if (iface->p2p_scan_work) scan_abort_running(iface);
    event_msg_global(iface, MSG_INFO, "P2P-FIND-STOPPED ");
}
