// The wireless-extension event stream.
#include "wifi/drivers/wext/wext_stream.h"

#include <cstring>
#include <linux/wireless.h>

namespace {

// One call takes one event off the stream: it checks the event's length against the rest, moves
// the position past it, and fills either value or data depending on is_point. The pointers it
// hands out lead into the caller's buffer, so that buffer must outlive the event.
bool is_point(uint16_t cmd) {
    return cmd == SIOCGIWESSID || cmd == SIOCGIWENCODE || cmd == IWEVGENIE || cmd == IWEVCUSTOM ||
           cmd == IWEVASSOCREQIE || cmd == IWEVASSOCRESPIE || cmd == IWEVMICHAELMICFAILURE ||
           cmd == IWEVPMKIDCAND;
}

} // namespace

bool wext_stream_next(const uint8_t** pos, const uint8_t* end, int we_version, WextEvent* event) {
    const uint8_t* at = *pos;
    if (at >= end || size_t(end - at) < IW_EV_LCP_PK_LEN) return false;
    uint16_t length;
    memcpy(&length, at, 2);
    if (length <= IW_EV_LCP_PK_LEN || length > size_t(end - at)) return false;
    *event = WextEvent{};
    memcpy(&event->cmd, at + 2, 2);
    *pos = at + length;
    if (length < IW_EV_LCP_LEN) return true; // a bare event: no value
    if (!is_point(event->cmd)) {
        event->value = at + IW_EV_LCP_LEN;
        event->value_len = length - IW_EV_LCP_LEN;
        return true;
    }
    // The point's length and flags, then its data; older kernels keep the pointer before them.
    const size_t fields = we_version >= 19 ? IW_EV_LCP_LEN : IW_EV_LCP_LEN + IW_EV_POINT_OFF;
    // On a 64-bit host the newer layout has the fields at 8 and the data at 16; the older one has
    // them at 16 and 24.
    const size_t data = we_version >= 19 ? IW_EV_POINT_LEN : IW_EV_LCP_LEN + sizeof(iw_point);
    // The position has already moved, so a point too short for its fields is returned without data
    // and the walk goes on.
    if (length < fields + 4) return true;
    uint16_t data_len;
    memcpy(&data_len, at + fields + 0, 2);
    memcpy(&event->flags, at + fields + 2, 2);
    if (length < data) return true;
    event->data = at + data;
    // The stated length is cut to what the event really holds, so a reader cannot run into the
    // next one.
    event->data_len = data_len <= length - data ? data_len : length - data;
    return true;
}
