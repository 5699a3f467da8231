// Off-channel Action frames as the rest of the supplicant core asks for them.
//
// Until they land, none is ever pending.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

// Drops a pending frame and ends the driver's wait on another channel.
void offchannel_deinit(SuppIface* iface);

// Results of an Action frame sent off the channel.
enum class OffchanTxResult : int { Success = 0, NoAck = 1, Failed = 2 };

// The transmit status of a management Action frame (the whole frame).
void offchan_tx_status(SuppIface* iface, unsigned int freq, const uint8_t* destination,
                       const uint8_t* frame, size_t length, OffchanTxResult result);

// The destination of the Action frame waiting for its status, or nullptr.
const uint8_t* offchan_tx_pending_dst(SuppIface* iface);

// The radio reached (left) the channel of a remain-on-channel request.
void offchan_roc_started(SuppIface* iface, unsigned int freq, unsigned int duration);
void offchan_roc_ended(SuppIface* iface, unsigned int freq);
