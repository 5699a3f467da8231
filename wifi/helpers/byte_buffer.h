// ByteBuffer: the growable byte buffer in which the wireless code builds every frame,
// element, EAP message and attribute list.
//
// A buffer is one heap block holding the record and its data, or a record whose data lies
// in a separate block (flag BYTEBUF_SEPARATE_DATA). Builders size a buffer first and then
// append through bytebuf_put_space; writing past the capacity is a programming error and
// ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr unsigned BYTEBUF_SEPARATE_DATA = 0x1;

struct ByteBuffer {
    size_t capacity; // bytes that may be used
    size_t used;     // bytes written so far; never above the capacity
    uint8_t* data;
    unsigned flags;
};

// A new buffer with n zeroed bytes of room, used length 0; nullptr when out of memory.
ByteBuffer* bytebuf_new(size_t n);

// Makes room for n more bytes (new bytes zeroed). With *buffer nullptr, creates a buffer of
// capacity n there. The buffer may move: callers re-read *buffer. 0, or -1 when out of
// memory (the old buffer stays valid).
int bytebuf_grow(ByteBuffer** buffer, size_t n);

// The n bytes at the end, for the caller to fill; the used length grows by n. Aborts the
// process when that passes the capacity.
uint8_t* bytebuf_put_space(ByteBuffer* buffer, size_t n);

// bytebuf_put_space and a copy; a nullptr source appends nothing.
void bytebuf_put(ByteBuffer* buffer, const void* source, size_t n);

// Frees the buffer (and its separate data); nullptr is fine.
void bytebuf_free(ByteBuffer* buffer);

// Zeroes the used bytes, then frees.
void bytebuf_free_wiped(ByteBuffer* buffer);

// A new buffer holding a copy of the used bytes, capacity equal to their length; nullptr
// when out of memory.
ByteBuffer* bytebuf_clone(const ByteBuffer* buffer);

// A new buffer holding a copy of n bytes; nullptr when out of memory.
ByteBuffer* bytebuf_from_bytes(const void* source, size_t n);

// a's bytes then b's in a new buffer; both inputs are freed, also when the allocation fails
// (result nullptr). With b nullptr, a is returned unchanged.
ByteBuffer* bytebuf_join(ByteBuffer* a, ByteBuffer* b);

// The buffer itself when it holds at least n bytes; otherwise a new buffer of n bytes with
// zeros first and the old bytes at the end, the old buffer freed (also when the allocation
// fails, result nullptr). nullptr for nullptr.
ByteBuffer* bytebuf_left_pad(ByteBuffer* buffer, size_t n);

// The bytes of an even-length hex text; nullptr for an odd length, a non-hex character or
// no memory.
ByteBuffer* bytebuf_from_hex(const char* text);

// Owns a buffer: frees it with bytebuf_free.
struct ByteBufferFree {
    void operator()(ByteBuffer* buffer) const { bytebuf_free(buffer); }
};
using ByteBufferPtr = std::unique_ptr<ByteBuffer, ByteBufferFree>;
