// The back-channel ring of a printer port: the bytes a printer sends back (PJL replies,
// status, TBCP end-of-job marks) wait here until a reader takes them.
//
// The ring keeps its data area inside the port object, so receiving never allocates. Newly
// received bytes are published in stretches; each published stretch becomes (or lengthens)
// a segment that a consumer takes in place and releases when done.
#pragma once

#include <cstdint>

struct DataBlock;

class BackChannelRing {
public:
    static constexpr int AREA = 8193;       // data area; one byte stays free
    static constexpr int MAX_UNREAD = 8192; // unread bytes at most
    static constexpr int SEGMENT_SLOTS = 17;
    static constexpr int MAX_SEGMENTS = 16;

    struct Segment {
        int32_t start = 0;
        int32_t length = 0;
    };

    BackChannelRing() { reset(); }

    // Empties the ring: every position at the start of the area, no segment.
    void reset();

    // Stores received bytes at the write position, wrapping at the end of the area and
    // stopping once MAX_UNREAD bytes are unread. Returns the bytes stored. The bytes stay
    // unpublished until publish_stretch takes them.
    int put(const uint8_t* bytes, int count);

    // The unpublished stretch: from the publish position to the write position, or to the end
    // of the area when the write position has wrapped behind it. Moves the publish position
    // past it. Returns false when nothing is unpublished.
    bool publish_stretch(int32_t* start, int32_t* length);

    // Replaces the stretch [start, start + length) that publish_stretch gave by new bytes (a
    // helper shortened or converted it). The new bytes are published at once, as one or two
    // segments; bytes received behind the stretch stay unpublished behind them. Bytes beyond
    // MAX_UNREAD are dropped. Returns the new bytes kept.
    int replace_stretch(int32_t start, int32_t length, const uint8_t* bytes, int32_t new_length);

    // Records a published stretch as a segment: lengthens the last one when the stretch
    // continues it, else appends one while fewer than MAX_SEGMENTS are waiting.
    void add_segment(int32_t start, int32_t length);

    // The oldest waiting segment as a block {data, length} with flags 0, leaving the segment
    // ring but not the data; false when none waits.
    bool take_segment(DataBlock* block);

    // Consumes the unread bytes up to `position` (an offset into the area, AREA meaning its
    // end). A position outside the unread bytes changes nothing. Returns the bytes consumed.
    int consume_to(int32_t position);

    // Copies and consumes up to capacity unread bytes; segments are ignored.
    int read(uint8_t* destination, int capacity);

    int32_t unread() const { return m_unread; }
    int32_t segments_waiting() const { return m_segment_count; }
    const uint8_t* area() const { return m_data; }
    uint8_t* area() { return m_data; }
    int32_t write_position() const { return m_write; }
    int32_t read_position() const { return m_read; }
    int32_t publish_position() const { return m_publish; }

private:
    int32_t m_write = 0;
    int32_t m_read = 0;
    int32_t m_unread = 0;
    uint8_t m_data[AREA];
    int32_t m_segment_write = 0;
    int32_t m_segment_read = 0;
    int32_t m_segment_count = 0;
    Segment m_segments[SEGMENT_SLOTS];
    int32_t m_last_segment = -1; // slot written last, -1 when none waits
    int32_t m_publish = 0;
};
