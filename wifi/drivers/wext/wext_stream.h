// The event stream of wireless extensions, as the kernel writes it into a scan result buffer
// and into a link message's IFLA_WIRELESS attribute: one event after the other, each with
// its length and command, a value, or a point (length, flags) followed by its data. Kernels
// of wireless-extension version 19 and later leave the point's pointer out of the stream.
#pragma once

#include <cstddef>
#include <cstdint>

struct WextEvent {
    uint16_t cmd = 0;
    const uint8_t* value = nullptr; // the value (non-point events), value_len bytes
    size_t value_len = 0;
    const uint8_t* data = nullptr; // a point event's data, data_len bytes (bounded by the event)
    size_t data_len = 0;
    uint16_t flags = 0; // a point event's flags
};

// Reads the event at *pos (before end) and moves *pos past it: false at the end of the
// stream, or for an event shorter than 5 bytes or longer than the rest.
bool wext_stream_next(const uint8_t** pos, const uint8_t* end, int we_version, WextEvent* event);
