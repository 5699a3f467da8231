// Off-channel Action frames: the choice between the driver's own off-channel transmission
// and a remain-on-channel period, the deferred send, and the TX-status match.
#include "wifi/supplicant/radio/offchannel.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>
#include <new>

namespace {


// Keeps one copied Action frame body per interface and gets it out by one of three routes: handed
// to the driver at once, sent from a 0-second timer when the radio is already on the channel, or
// held until a remain-on-channel period starts. The last two share one send routine, run by the
// timer or by the period's start. The copy outlives the send so that the driver's TX status can be
// compared with it; a match, or a failed deferred send, ends in the sender's callback.
OffchanListenHook listen_start = nullptr;

OffchanState* state_of(SuppIface* iface) {
    if (!iface->offchan) iface->offchan = new (std::nothrow) OffchanState();
    return iface->offchan;
}

void drop_pending(OffchanState* s) {
    bytebuf_free(s->pending);
    s->pending = nullptr;
}

// Reports the pending frame's end to the sender (TX status step 2).
void report(SuppIface* iface, const uint8_t* frame, size_t length, OffchanTxResult result) {
    OffchanState* s = iface->offchan;
    // The callback may queue another frame, which overwrites these fields, or free the state, so
    // it gets copies and the state is not touched after it returns.
    uint8_t dst[6], src[6], bssid[6];
    memcpy(dst, s->dst, 6);
    memcpy(src, s->src, 6);
    memcpy(bssid, s->bssid, 6);
    unsigned int freq = s->freq;
    ByteBuffer* pending = s->pending;
    // Detached first, so that a frame queued by the callback is not the one freed below. The old
    // buffer goes last because a failed send reports a pointer into it.
    s->pending = nullptr;
    if (s->cb) s->cb(iface, freq, dst, src, bssid, frame, length, result);
    bytebuf_free(pending);
}

int roc_start(SuppIface* iface, unsigned int freq, unsigned int duration) {
    if (!iface->driver->remain_on_channel_start) return -1;
    return iface->driver->remain_on_channel_start(iface->drv_priv, freq, duration);
}

void send_pending(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    OffchanState* s = iface->offchan;
    if (!s) return;
    // Read and cleared together, so one queued frame leads to at most one fallback request from
    // here.
    int without_roc = s->send_without_roc;
    s->send_without_roc = 0;
    if (!s->pending || s->driver_accepted) return;
    SuppIface* tx = offchan_tx_iface_for(iface, s->src);
    // Checked again at send time, since the channel can change after queueing. If a frame was
    // queued for a running period on 2437 and that period ended before the timer ran, roc_freq is
    // 0 and the fallback below asks for a new 200 ms period.
    if (s->freq == s->roc_freq || s->freq == 0 || int(s->freq) == tx->assoc_freq) {
        int result = -1;
        if (tx->driver->action_frame_send)
            result = tx->driver->action_frame_send(tx->drv_priv, s->freq, 0, s->dst, s->src,
                                                   s->bssid, s->pending->data, s->pending->used,
                                                   s->no_cck);
        if (result != 0) {
            ByteBuffer* pending = s->pending;
            // Here the sender gets the body alone, while a matched TX status passes the whole
            // frame with its header.
            report(iface, pending->data, pending->used, OffchanTxResult::Failed);
        }
        return;
    }
    if (without_roc && s->roc_freq == 0 &&
        roc_start(iface, s->freq, OFFCHAN_RETRY_ROC_MS) >= 0) {
        s->roc_freq = 0;
        s->roc_req_freq = s->freq;
    }
}

} // namespace

SuppIface* offchan_tx_iface_for(SuppIface* iface, const uint8_t* src) {
    if (memcmp(src, iface->own_addr, 6) == 0) {
        SuppIface* parent = iface->parent;
        // The choice looks at the pending frame's category byte, so the frame must be stored
        // before this is called. A non-public frame from a P2P management interface that shares
        // its parent's address goes out through the parent if that runs an access point.
        const ByteBuffer* pending = iface->offchan ? iface->offchan->pending : nullptr;
        if (iface->p2p_mgmt && parent && parent != iface && parent->ap_iface &&
            memcmp(parent->own_addr, iface->own_addr, 6) == 0 && pending &&
            pending->used >= 2 && pending->data[0] != WLAN_ACTION_PUBLIC)
            return parent;
        return iface;
    }
    for (SuppIface* other = iface->global ? iface->global->ifaces : nullptr; other;
         other = other->next)
        if (memcmp(src, other->own_addr, 6) == 0) return other;
    return iface;
}

int offchan_tx_action(SuppIface* iface, unsigned int freq, const uint8_t* dst,
                      const uint8_t* src, const uint8_t* bssid, const uint8_t* frame,
                      size_t length, unsigned int wait, OffchanTxCallback cb, int no_cck) {
    OffchanState* s = state_of(iface);
    if (!s) return -1;
    s->cb = cb;
    // An earlier frame is dropped without a callback. Its buffer is freed before the new body is
    // copied, so the frame argument must not point into it.
    drop_pending(s);
    s->driver_accepted = false;
    s->pending = bytebuf_new(frame ? length : 0);
    if (!s->pending) return -1;
    if (frame) bytebuf_put(s->pending, frame, length);
    memcpy(s->src, src, 6);
    memcpy(s->dst, dst, 6);
    memcpy(s->bssid, bssid, 6);
    s->freq = freq;
    s->no_cck = no_cck;

    SuppIface* tx = offchan_tx_iface_for(iface, src);
    if (freq != 0 && iface->drv_flags.has(DriverFlag::OffchannelTx)) {
        s->wait_time = wait;
        if (!tx->driver->action_frame_send) return -1;
        int result = tx->driver->action_frame_send(tx->drv_priv, freq, wait, dst, src, bssid,
                                                   s->pending->data, s->pending->used, no_cck);
        // Stops a later remain-on-channel start from sending the same frame again.
        if (result == 0) s->driver_accepted = true;
        return result;
    }
    unsigned int effective = freq;
    if (freq != 0 && int(freq) == tx->assoc_freq) effective = 0;
    if (effective == 0 || effective == s->roc_freq) {
        s->send_without_roc = 1;
        // At most one timer is left per interface, and the send happens after this function
        // returns, so a failure callback never runs inside the caller's call.
        eloop_remove_timeouts(send_pending, iface, nullptr);
        eloop_add_timeout(0, 0, send_pending, iface, nullptr);
        return 0;
    }
    s->send_without_roc = 0;
    // The period already asked for will carry this frame too, as its start sends whatever is
    // pending.
    if (s->roc_req_freq == freq) return 0;
    unsigned int duration = wait;
    // A cap of 0 means no cap. With a cap of 1000, a wait of 5000 asks for 1000 ms, and a wait of
    // 0 becomes the 20 ms default.
    if (iface->max_remain_on_chan && duration > iface->max_remain_on_chan)
        duration = iface->max_remain_on_chan;
    if (duration == 0) duration = OFFCHAN_DEFAULT_ROC_MS;
    if (roc_start(iface, freq, duration) < 0) return -1;
    // Recorded only once the driver took the request; otherwise the check above would leave a
    // later frame waiting for a period that never comes.
    s->roc_req_freq = freq;
    s->roc_freq = 0;
    return 0;
}

void offchan_tx_status(SuppIface* iface, unsigned int, const uint8_t* destination,
                       const uint8_t* frame, size_t length, OffchanTxResult result) {
    OffchanState* s = iface->offchan;
    if (!s || !s->pending || !destination || !frame) return;
    // The length test comes first and keeps the body comparison within the reported frame: a
    // 3-byte body matches only a frame of header length plus 3.
    if (memcmp(destination, s->dst, 6) != 0 || length != s->pending->used + MGMT_HEADER_LEN ||
        memcmp(frame + MGMT_HEADER_LEN, s->pending->data, s->pending->used) != 0)
        return;
    report(iface, frame, length, result);
    if (iface->p2p_long_listen > 0 && listen_start)
        listen_start(iface, unsigned(iface->p2p_long_listen));
}

void offchan_set_listen_hook(OffchanListenHook hook) {
    listen_start = hook;
}

const uint8_t* offchan_tx_pending_dst(SuppIface* iface) {
    OffchanState* s = iface->offchan;
    return s && s->pending ? s->dst : nullptr;
}

void offchan_roc_started(SuppIface* iface, unsigned int freq, unsigned int) {
    // Kept even before the first frame: a frame for a Listen period's channel goes out at once.
    OffchanState* s = state_of(iface);
    if (!s) return;
    // Must be set before the send, which compares the frame's frequency with it.
    s->roc_freq = freq;
    s->roc_req_freq = 0;
    send_pending(iface, nullptr);
}

void offchan_roc_ended(SuppIface* iface, unsigned int) {
    // A request not yet started stays recorded, and a sent frame stays pending for its status.
    if (iface->offchan) iface->offchan->roc_freq = 0;
}

void offchan_tx_finish(SuppIface* iface) {
    OffchanState* s = iface->offchan;
    if (!s) return;
    // The sender is not called back. A timer still scheduled finds no pending frame and does
    // nothing.
    drop_pending(s);
    if (iface->drv_flags.has(DriverFlag::OffchannelTx) && s->wait_time) {
        if (iface->driver->action_wait_cancel) iface->driver->action_wait_cancel(iface->drv_priv);
        return;
    }
    if (s->roc_freq || s->roc_req_freq) {
        if (iface->driver->remain_on_channel_cancel)
            iface->driver->remain_on_channel_cancel(iface->drv_priv);
        s->roc_freq = 0;
        s->roc_req_freq = 0;
    }
}

const ByteBuffer* offchan_tx_pending(SuppIface* iface) {
    return iface->offchan ? iface->offchan->pending : nullptr;
}

void offchan_tx_pending_clear(SuppIface* iface) {
    if (iface->offchan) drop_pending(iface->offchan);
}

void offchannel_deinit(SuppIface* iface) {
    eloop_remove_timeouts(send_pending, iface, nullptr);
    if (!iface->offchan) return;
    drop_pending(iface->offchan);
    delete iface->offchan;
    iface->offchan = nullptr;
}
