// What the invitation and device discoverability files share: the P2P status codes they
// answer with, the parse of a received body, and the Action-frame-done callback.
#pragma once

#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"

#include <cstdint>

// Room for an Invitation frame being built.
constexpr size_t INVITE_FRAME_ROOM = 1000;

namespace invite {

constexpr uint8_t SC_SUCCESS = 0;
constexpr uint8_t SC_INFO_UNAVAILABLE = 1;
constexpr uint8_t SC_INVALID_PARAMS = 4;
constexpr uint8_t SC_UNABLE_TO_ACCOMMODATE = 5;
constexpr uint8_t SC_NO_COMMON_CHANNELS = 7;

// A body from its dialog token on, parsed into the frame: true when it parsed.
inline bool parse(P2pParsedFrame& frame, const uint8_t* body, size_t length) {
    return p2pcore_parse(body, length, &frame.msg) == 0;
}

} // namespace invite
