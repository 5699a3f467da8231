/*
 * Exercises the buffer functions through their visible results: the bytes held, the capacity, and
 * whether the returned pointer is the one passed in. Pointer identity matters because joining and
 * padding may either hand back their input or free it and return a new buffer. Each test therefore
 * frees only what it still owns at its end.
 */
#include "wifi/helpers/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace byte_buffer_test {

namespace {

std::string bytes_of(const ByteBuffer* buffer) {
    // The explicit length keeps zero bytes in the comparison instead of ending at the first one.
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->used);
}

TEST(ByteBuffer, EmptyBufferTakesEmptyPuts) {
    ByteBuffer* buffer = bytebuf_new(0);
    ASSERT_NE(buffer, nullptr);
    bytebuf_put(buffer, "x", 0);
    bytebuf_put(buffer, nullptr, 5); // a nullptr source appends nothing
    EXPECT_EQ(buffer->used, 0u);
    EXPECT_EQ(buffer->capacity, 0u);
    bytebuf_free(buffer);
    bytebuf_free(nullptr);
    bytebuf_free_wiped(nullptr);
}

TEST(ByteBufferDeathTest, WritingPastTheCapacityAborts) {
    ByteBuffer* buffer = bytebuf_new(2);
    bytebuf_put(buffer, "ab", 2);
    // The abort happens in a child process, so this process carries on and still has its buffer to
    // free.
    EXPECT_DEATH(bytebuf_put_space(buffer, 1), "bytebuf_put_space");
    bytebuf_free(buffer);
}

TEST(ByteBuffer, GrowKeepsBytesAndZeroesTheNewOnes) {
    ByteBuffer* buffer = nullptr;
    ASSERT_EQ(bytebuf_grow(&buffer, 3), 0); // creates the buffer
    bytebuf_put(buffer, "abc", 3);
    ASSERT_EQ(bytebuf_grow(&buffer, 1000), 0);
    // Growth is exact, without rounding up: 3 used bytes plus 1000 requested.
    EXPECT_EQ(buffer->capacity, 1003u);
    EXPECT_EQ(bytes_of(buffer), "abc");
    uint8_t* space = bytebuf_put_space(buffer, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(space[i], 0) << i;
    EXPECT_EQ(bytebuf_grow(&buffer, 0), 0); // room enough: nothing changes
    bytebuf_free(buffer);

    // A buffer whose data lies in a block of its own grows that block.
    auto* separate = static_cast<ByteBuffer*>(calloc(1, sizeof(ByteBuffer)));
    // Built by hand because bytebuf_new only makes single-block buffers. The data must come from
    // malloc, as growing and freeing pass it to realloc and free.
    separate->data = static_cast<uint8_t*>(malloc(2));
    separate->capacity = 2;
    separate->flags = BYTEBUF_SEPARATE_DATA;
    bytebuf_put(separate, "xy", 2);
    ByteBuffer* before = separate;
    ASSERT_EQ(bytebuf_grow(&separate, 2), 0);
    // The record stays in place; only its data block is reallocated.
    EXPECT_EQ(separate, before);
    bytebuf_put(separate, "zw", 2);
    EXPECT_EQ(bytes_of(separate), "xyzw");
    bytebuf_free_wiped(separate);
}

TEST(ByteBuffer, JoinConsumesBoth) {
    ByteBuffer* b = bytebuf_from_bytes("bb", 2);
    ByteBuffer* joined = bytebuf_join(nullptr, b);
    ASSERT_NE(joined, nullptr);
    // Even with nothing to prepend, the bytes are copied to a new buffer. b is already freed here,
    // so only its address may be compared.
    EXPECT_NE(joined, b);
    EXPECT_EQ(bytes_of(joined), "bb");
    ByteBuffer* a = joined;
    EXPECT_EQ(bytebuf_join(a, nullptr), a); // a untouched
    joined = bytebuf_join(a, bytebuf_from_bytes("cc", 2));
    EXPECT_EQ(bytes_of(joined), "bbcc");
    ByteBuffer* clone = bytebuf_clone(joined);
    // The clone's capacity comes from the 4 used bytes, not from the source's capacity.
    EXPECT_EQ(clone->capacity, 4u);
    EXPECT_EQ(bytes_of(clone), "bbcc");
    bytebuf_free(joined);
    bytebuf_free(clone);
}

TEST(ByteBuffer, LeftPad) {
    ByteBuffer* buffer = bytebuf_from_bytes("\x01\x02", 2);
    buffer = bytebuf_left_pad(buffer, 4);
    // The length 4 is needed because the expected text starts with zero bytes.
    EXPECT_EQ(bytes_of(buffer), std::string("\0\0\x01\x02", 4));
    ByteBuffer* same = bytebuf_left_pad(buffer, 3);
    // The buffer already holds 4 bytes, so asking for 3 returns it untouched and one free is
    // enough.
    EXPECT_EQ(same, buffer);
    EXPECT_EQ(bytebuf_left_pad(nullptr, 3), nullptr);
    bytebuf_free(buffer);
}

TEST(ByteBuffer, FromHex) {
    struct {
        const char* text;
        const char* bytes; // nullptr: refused
        size_t length;
    } cases[] = {
        {"0a0B", "\x0a\x0b", 2},
        {"", "", 0},
        {"0a0", nullptr, 0},
        {"0g", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ByteBuffer* buffer = bytebuf_from_hex(c.text);
        if (!c.bytes) {
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(bytes_of(buffer), std::string(c.bytes, c.length));
        bytebuf_free(buffer);
    }
}

} // namespace

} // namespace byte_buffer_test
