// Off-channel Action frames: one frame per interface at a time, sent by the driver itself
// when it can transmit off the channel (OFFCHANNEL_TX), otherwise once a remain-on-channel
// period on the frame's frequency has started; the driver's TX status is matched to the
// frame and handed to the sender's callback.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct SuppIface;

// Results of an Action frame sent off the channel.
enum class OffchanTxResult : int { Success = 0, NoAck = 1, Failed = 2 };

// The sender's TX-status callback: frequency, addresses of the pending frame, the reported
// frame and its length, the result.
using OffchanTxCallback = void (*)(SuppIface* iface, unsigned int freq, const uint8_t* dst,
                                   const uint8_t* src, const uint8_t* bssid, const uint8_t* frame,
                                   size_t length, OffchanTxResult result);

// The off-channel state of an interface (SuppIface::offchan).
struct OffchanState {
    ByteBuffer* pending;
    uint8_t src[6];
    uint8_t dst[6];
    uint8_t bssid[6];
    unsigned int freq; // 0: the current channel
    int no_cck;
    int send_without_roc;
    bool driver_accepted;
    OffchanTxCallback cb;
    unsigned int roc_freq;       // the running remain-on-channel period's, 0 when none
    unsigned int roc_req_freq;   // one asked of the driver and not yet started, 0 when none
    unsigned int wait_time;      // ms given with the last frame the driver sent itself
};

constexpr unsigned int OFFCHAN_DEFAULT_ROC_MS = 20;
constexpr unsigned int OFFCHAN_RETRY_ROC_MS = 200;

// Sends (or queues) an Action frame body (category first): 0, or -1 on failure.
int offchan_tx_action(SuppIface* iface, unsigned int freq, const uint8_t* dst,
                      const uint8_t* src, const uint8_t* bssid, const uint8_t* frame,
                      size_t length, unsigned int wait, OffchanTxCallback cb, int no_cck);

// The sender is done: drops the frame, ends the driver's wait or remain-on-channel period.
void offchan_tx_finish(SuppIface* iface);

// The pending frame, or nullptr; and its removal.
const ByteBuffer* offchan_tx_pending(SuppIface* iface);
void offchan_tx_pending_clear(SuppIface* iface);

// Drops a pending frame and a scheduled send, and frees the state.
void offchannel_deinit(SuppIface* iface);

// The transmit status of a management Action frame (the whole frame, header included).
void offchan_tx_status(SuppIface* iface, unsigned int freq, const uint8_t* destination,
                       const uint8_t* frame, size_t length, OffchanTxResult result);

// The destination of the Action frame waiting for its status, or nullptr.
const uint8_t* offchan_tx_pending_dst(SuppIface* iface);

// The radio reached (left) the channel of a remain-on-channel request.
void offchan_roc_started(SuppIface* iface, unsigned int freq, unsigned int duration);
void offchan_roc_ended(SuppIface* iface, unsigned int freq);

// The interface that sends a frame from the source address.
SuppIface* offchan_tx_iface_for(SuppIface* iface, const uint8_t* src);

// The Wi-Fi Direct glue's Listen for the time in ms: a long Listen that a frame's exchange
// interrupted starts again after the frame's TX status. The glue sets it when its engine
// starts; without it nothing restarts.
using OffchanListenHook = int (*)(SuppIface* iface, unsigned int ms);
void offchan_set_listen_hook(OffchanListenHook hook);
