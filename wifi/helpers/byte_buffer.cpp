/*
 * Byte storage in which the record and its data normally share one allocation, with the data
 * pointer aimed just past the record. Allocation goes through bytebuf_new and appending through
 * bytebuf_put_space; the copy, join, pad and hex helpers are built from these two. An append never
 * enlarges a buffer, so room has to be reserved beforehand, either at creation or with
 * bytebuf_grow, which may replace the caller's pointer.
 */
#include "wifi/helpers/byte_buffer.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ByteBuffer* bytebuf_new(size_t n) {
    // Keeps the sum below from wrapping, which would give a block far smaller than the recorded
    // capacity.
    if (n > SIZE_MAX - sizeof(ByteBuffer)) return nullptr;
    // calloc also clears used and flags, so the buffer starts empty and marked as a single block.
    auto* buffer = static_cast<ByteBuffer*>(calloc(1, sizeof(ByteBuffer) + n));
    if (!buffer) return nullptr;
    buffer->capacity = n;
    buffer->data = reinterpret_cast<uint8_t*>(buffer + 1);
    return buffer;
}

int bytebuf_grow(ByteBuffer** place, size_t n) {
    ByteBuffer* buffer = *place;
    if (!buffer) {
        *place = bytebuf_new(n);
        return *place ? 0 : -1;
    }
    if (buffer->used + n <= buffer->capacity) return 0;
    if (n > SIZE_MAX - sizeof(ByteBuffer) - buffer->used) return -1;
    size_t size = buffer->used + n;
    if (buffer->flags & BYTEBUF_SEPARATE_DATA) {
        // Only the data block can move here, so the caller's pointer to the record stays valid.
        auto* data = static_cast<uint8_t*>(realloc(buffer->data, size));
        if (!data) return -1;
        memset(data + buffer->used, 0, n);
        buffer->data = data;
    } else {
        auto* grown = static_cast<ByteBuffer*>(realloc(buffer, sizeof(ByteBuffer) + size));
        if (!grown) return -1;
        // The copied data pointer still refers to the old block, so it is recomputed before
        // anything is written through it.
        grown->data = reinterpret_cast<uint8_t*>(grown + 1);
        // realloc leaves added bytes unset. With used 4, capacity 10 and n 8, size is 12 and bytes
        // 4 to 11 are cleared, old spare room included.
        memset(grown->data + grown->used, 0, n);
        buffer = grown;
        *place = buffer;
    }
    buffer->capacity = size;
    return 0;
}

uint8_t* bytebuf_put_space(ByteBuffer* buffer, size_t n) {
    // Since used never exceeds capacity, this subtraction cannot wrap, whereas used + n could.
    if (n > buffer->capacity - buffer->used) {
        fprintf(stderr, "bytebuf_put_space: %zu bytes over a capacity of %zu (used %zu)\n", n,
                buffer->capacity, buffer->used);
        abort();
    }
    uint8_t* space = buffer->data + buffer->used;
    buffer->used += n;
    return space;
}

void bytebuf_put(ByteBuffer* buffer, const void* source, size_t n) {
    if (!source) return;
    uint8_t* space = bytebuf_put_space(buffer, n);
    if (n) memcpy(space, source, n);
}

void bytebuf_free(ByteBuffer* buffer) {
    if (!buffer) return;
    if (buffer->flags & BYTEBUF_SEPARATE_DATA) free(buffer->data);
    free(buffer);
}

void bytebuf_free_wiped(ByteBuffer* buffer) {
    if (!buffer) return;
    os_wipe(buffer->data, buffer->used);
    bytebuf_free(buffer);
}

ByteBuffer* bytebuf_from_bytes(const void* source, size_t n) {
    ByteBuffer* buffer = bytebuf_new(n);
    if (buffer) bytebuf_put(buffer, source, n);
    return buffer;
}

ByteBuffer* bytebuf_clone(const ByteBuffer* buffer) {
    return bytebuf_from_bytes(buffer->data, buffer->used);
}

ByteBuffer* bytebuf_join(ByteBuffer* a, ByteBuffer* b) {
    if (!b) return a;
    size_t a_length = a ? a->used : 0;
    ByteBuffer* joined = nullptr;
    // If the lengths would overflow, joined stays nullptr and both inputs are still freed below.
    if (a_length <= SIZE_MAX - b->used) joined = bytebuf_new(a_length + b->used);
    if (joined) {
        if (a) bytebuf_put(joined, a->data, a->used);
        bytebuf_put(joined, b->data, b->used);
    }
    bytebuf_free(a);
    bytebuf_free(b);
    return joined;
}

ByteBuffer* bytebuf_left_pad(ByteBuffer* buffer, size_t n) {
    if (!buffer || buffer->used >= n) return buffer;
    ByteBuffer* padded = bytebuf_new(n);
    if (padded) {
        // Padding 2 bytes to 4 puts two zeros first, then the old bytes, which fills the new
        // buffer exactly.
        memset(bytebuf_put_space(padded, n - buffer->used), 0, n - buffer->used);
        bytebuf_put(padded, buffer->data, buffer->used);
    }
    bytebuf_free(buffer);
    return padded;
}

ByteBuffer* bytebuf_from_hex(const char* text) {
    size_t length = strlen(text);
    if (length % 2) return nullptr;
    ByteBuffer* buffer = bytebuf_new(length / 2);
    if (!buffer) return nullptr;
    if (hex_parse_bytes(text, bytebuf_put_space(buffer, length / 2), length / 2) < 0) {
        bytebuf_free(buffer);
        return nullptr;
    }
    return buffer;
}
