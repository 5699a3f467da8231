/*
 * Moves a firmware image from a connection stream, or from a caller's own pieces, into the one
 * image stream behind IMAGE_STREAM_DESCRIPTOR. Opening claims the update through the shared update
 * state, writing passes bytes on while the stream's status is good, and closing collects the
 * verdict. A good close leaves the update state open, so the next open is answered busy; a bad one
 * gives the state back.
 */
#include "net/stream/print_pump_image.h"

#include "core/flash_stream.h"
#include "core/task.h"

#include <algorithm>

namespace {

constexpr int UPDATE_IDLE = 0;
constexpr int UPDATE_FAILED = 1;
constexpr int UPDATE_OPEN = 3;
constexpr int YIELD_EVERY = 10; // buffers
constexpr int STATUS_NOT_AN_IMAGE = 13;

// Writes at most `limit` bytes of the block (no limit when limit < 0); returns the bytes
// offered.
int64_t feed(const DataBlock& block, int64_t limit) {
    int64_t length = block.length;
    if (limit >= 0) length = std::min(length, limit);
    if (length > 0) image_feed_write(block.data, size_t(length));
    return length;
}

} // namespace

int image_feed_open(int* status_word) {
    if (image_update_state() == UPDATE_OPEN) return IMAGE_WRITE_BUSY;
    image_update_state_set(UPDATE_OPEN);
    flash_state_set(FLASH_COLLECTING);
    if (status_word) *status_word = IMAGE_WRITE_COLLECTING;
    if (partition_open(PARTITION_IMAGE_MODE) < 0) {
        image_update_state_set(UPDATE_FAILED);
        flash_state_set(FLASH_FAILED);
        return IMAGE_WRITE_NOT_OPENED;
    }
    return 0;
}

int image_feed_write(const uint8_t* data, size_t length) {
    if (length > 0 && image_stream_status() == IMAGE_STATUS_GOOD)
        partition_write(IMAGE_STREAM_DESCRIPTOR, data, length, 0);
    return image_stream_status();
}

int image_feed_close() {
    partition_close(IMAGE_STREAM_DESCRIPTOR);
    // Read after the close, because an image cut short is only known to be incomplete once the
    // stream ends.
    int result = image_stream_status();
    if (result != IMAGE_STATUS_GOOD) {
        // Neither outcome blocks a later upload: only UPDATE_OPEN counts as busy.
        bool not_for_us = result == IMAGE_STATUS_REFUSED || result == STATUS_NOT_AN_IMAGE;
        image_update_state_set(not_for_us ? UPDATE_IDLE : UPDATE_FAILED);
        flash_state_set(FLASH_IDLE);
    }
    return result;
}

int image_write(ConnStream* stream, int* status_word, int64_t size, int flag) {
    int opened = image_feed_open(status_word);
    if (opened != 0) return opened;
    if (flag) image_stream_ctl(IMAGE_STREAM_DESCRIPTOR, 1, nullptr);

    bool sized = size > 0;
    // Without a size this only counts down below zero and is never consulted; with one it caps the
    // last block, so 100 bytes left of a 1460-byte block offer 100.
    int64_t remaining = size;
    DataBlock block;
    if (stream_peek(stream, &block, Take::No)) remaining -= feed(block, sized ? remaining : -1);
    int buffers = 0;
    while (image_stream_status() == IMAGE_STATUS_GOOD) {
        if (sized && remaining <= 0) break;
        if (!stream_next_buffer(stream, &block, Take::No)) break;
        remaining -= feed(block, sized ? remaining : -1);
        if (++buffers % YIELD_EVERY == 0) task_yield();
    }
    return image_feed_close();
}
