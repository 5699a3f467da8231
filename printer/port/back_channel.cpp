/*
 * Keeps received bytes in a circular area with three positions: bytes enter at the write position,
 * are handed out in stretches from the publish position and are released at the read position. A
 * separate small ring lists published stretches as segments, so a consumer can take them in place
 * and then move the read position past them. Publishing a stretch does not list it; add_segment or
 * replace_stretch does that.
 */
#include "printer/port/back_channel.h"

#include "core/data_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

void BackChannelRing::reset() {
    m_write = m_read = m_unread = 0;
    m_segment_write = m_segment_read = m_segment_count = 0;
    m_last_segment = -1;
    m_publish = 0;
}

int BackChannelRing::put(const uint8_t* bytes, int count) {
    int stored = 0;
    while (stored < count && m_unread < MAX_UNREAD) {
        // The run ends at the area's end, the input's end or the unread limit. Ten bytes put into
        // an empty ring at 8190 go as 3 bytes there and 7 at offset 0.
        int run = std::min({count - stored, AREA - m_write, MAX_UNREAD - m_unread});
        memcpy(m_data + m_write, bytes + stored, size_t(run));
        stored += run;
        m_unread += run;
        m_write = (m_write + run) % AREA;
    }
    return stored;
}

bool BackChannelRing::publish_stretch(int32_t* start, int32_t* length) {
    if (m_publish == m_write) return false;
    *start = m_publish;
    if (m_write > m_publish) {
        *length = m_write - m_publish;
        m_publish = m_write;
    } else {
        *length = AREA - m_publish;
        m_publish = 0;
    }
    return true;
}

int BackChannelRing::replace_stretch(int32_t start, int32_t length, const uint8_t* bytes,
                                     int32_t new_length) {
    new_length = std::max(new_length, 0);
    int32_t stretch_end = (start + length) % AREA;
    int32_t rest = (m_write - stretch_end + AREA) % AREA;
    // The bytes behind the stretch are set aside because the new ones may be longer and overwrite
    // them.
    std::vector<uint8_t> saved(static_cast<size_t>(rest));
    for (int32_t i = 0; i < rest; ++i)
        saved[size_t(i)] = m_data[(stretch_end + i) % AREA];

    bool in_place = bytes == m_data + start && new_length <= length;
    std::vector<uint8_t> converted;
    // Source bytes inside the area are copied out first, since put() could overwrite them while
    // they are still being read.
    if (!in_place && bytes >= m_data && bytes < m_data + AREA) {
        converted.assign(bytes, bytes + new_length);
        bytes = converted.data();
    }
    m_unread -= length + rest;
    m_write = m_publish = start;
    int kept;
    if (in_place) {
        kept = std::min(new_length, MAX_UNREAD - m_unread);
        m_unread += kept;
        m_write = (start + kept) % AREA;
    } else {
        kept = put(bytes, new_length);
    }
    // Set before the saved bytes go back, so that those count as unpublished again.
    m_publish = m_write;
    int32_t first = std::min(kept, AREA - start);
    add_segment(start, first);
    if (kept > first) add_segment(0, kept - first);
    put(saved.data(), rest);
    return kept;
}

void BackChannelRing::add_segment(int32_t start, int32_t length) {
    if (length <= 0) return;
    if (m_segment_count > 0 && m_last_segment >= 0) {
        Segment& last = m_segments[m_last_segment];
        // A stretch at offset 0 does not join one ending at 8193, so a segment never wraps.
        if (last.start + last.length == start) {
            last.length += length;
            return;
        }
    }
    if (m_segment_count >= MAX_SEGMENTS) return;
    m_segments[m_segment_write] = {start, length};
    m_last_segment = m_segment_write;
    m_segment_write = (m_segment_write + 1) % SEGMENT_SLOTS;
    ++m_segment_count;
}

bool BackChannelRing::take_segment(DataBlock* block) {
    if (m_segment_count == 0) return false;
    const Segment& segment = m_segments[m_segment_read];
    block->data = block->base = m_data + segment.start;
    block->length = block->size = segment.length;
    block->flags = 0;
    m_segment_read = (m_segment_read + 1) % SEGMENT_SLOTS;
    // Without waiting segments there is none to lengthen; add_segment must not extend one already
    // taken.
    if (--m_segment_count == 0) m_last_segment = -1;
    return true;
}

int BackChannelRing::consume_to(int32_t position) {
    if (position < 0 || position > AREA) return 0;
    // With the read position at 8190, position 7 is 10 bytes ahead and AREA is 3 bytes ahead.
    int32_t distance = position == AREA ? AREA - m_read : (position - m_read + AREA) % AREA;
    if (distance > m_unread) return 0;
    m_read = position % AREA;
    m_unread -= distance;
    return distance;
}

int BackChannelRing::read(uint8_t* destination, int capacity) {
    int copied = 0;
    while (copied < capacity && m_unread > 0) {
        int run = std::min({AREA - m_read, int(m_unread), capacity - copied});
        memcpy(destination + copied, m_data + m_read, size_t(run));
        copied += run;
        m_read = (m_read + run) % AREA;
        m_unread -= run;
    }
    return copied;
}
