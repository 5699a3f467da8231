/*
 * Reads a request body in one of three framings: multipart, chunked, or plain with a
 * Content-Length. Callers can peek at a block, take a block, copy bytes or skip them, and the
 * big-endian getters build on the copying call. These calls share the request's state:
 * chunk_remaining holds what is left of the current chunk, and body_consumed what was taken so
 * far, which bounds a plain body. Peeking leaves both the data and body_consumed as they are,
 * though it may step over chunk or part headers.
 */
#include "net/http/http_body.h"

#include "net/stream/stream_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

bool chunked(const HttpRequest* request) {
    return request->transfer_coding == KEYWORD_CHUNKED;
}

bool multipart(const HttpRequest* request) {
    return request->content_type == KEYWORD_MULTIPART;
}

// What is left of a plain body's Content-Length.
int64_t plain_left(const HttpRequest* request) {
    // The floor of 0 covers a negative content_length as well as a body read to its end. With 10
    // announced and 4 consumed, 6 are left.
    return std::max<int64_t>(0, int64_t(request->content_length) - request->body_consumed);
}

// Starts the next chunk: 1 with its size in chunk_remaining; 0 after the last chunk (its
// trailer lines are skipped and the stream ends), at the end of the stream, or when the
// chunk does not begin as it must.
int chunk_next(HttpRequest* request) {
    ConnStream* stream = &request->stream;
    if (stream->ended && stream->buffer.length == 0) return 0;
    // A chunk's data is followed by CR LF, which is still unread when the next chunk starts. The
    // first chunk has no such pair before it.
    if (!request->first_chunk) {
        if (stream_getc(stream) != '\r' || stream_getc(stream) != '\n') return 0;
    }
    request->first_chunk = false;
    uint32_t size = stream_read_hex(stream, 0);
    if (!stream_skip_line(stream, Fold::No)) return 0; // chunk extensions are ignored
    // chunk_remaining is a signed 32-bit number; a larger size would turn negative there.
    if (size > uint32_t(INT32_MAX)) return 0;
    if (size > 0) {
        request->chunk_remaining = int32_t(size);
        return 1;
    }
    while (!stream_at_eol(stream))
        if (!stream_skip_line(stream, Fold::No)) break; // trailer fields
    // Consumes the empty line that ends the trailer.
    stream_skip_line(stream, Fold::No);
    stream->ended = true;
    return 0;
}

// After the caller took a block's memory, the stream may still read from what lies behind
// the taken part: that rest gets memory of the stream's own, so the caller may keep or free
// its block as it likes.
void detach_rest(ConnStream* stream, const DataBlock* taken) {
    if (stream->buffer.length == 0 || stream->buffer.flags != 0 ||
        stream->buffer.base != taken->base)
        return;
    DataBlock own;
    // Without memory for the rest, the stream ends here and drops it, since it must not go on
    // pointing into a block the caller now owns.
    if (!data_block_alloc(&own, stream->buffer.length)) {
        stream->ended = true;
        stream->buffer.length = 0;
        return;
    }
    memcpy(own.data, stream->buffer.data, size_t(stream->buffer.length));
    own.length = stream->buffer.length;
    stream->buffer = own;
}

int chunk_peek(HttpRequest* request, DataBlock* block, Take take) {
    if (request->chunk_remaining < 1 && !chunk_next(request)) return 0;
    if (!stream_peek(&request->stream, block, take)) return 0;
    // The stream may already hold bytes of the next chunk's header. With 500 buffered and 120 left
    // in the chunk, the caller sees 120.
    block->length = std::min(block->length, request->chunk_remaining);
    return 1;
}

// Works like chunk_peek but moves on: the stream and chunk_remaining advance by the same piece,
// which keeps them in step for the next chunk header.
int chunk_take(HttpRequest* request, DataBlock* block, Take take) {
    ConnStream* stream = &request->stream;
    if (request->chunk_remaining <= 0 && !chunk_next(request)) return 0;
    if (!stream_peek(stream, block, take)) return 0;
    int piece = std::min(block->length, request->chunk_remaining);
    block->length = piece;
    stream_skip(stream, piece);
    request->chunk_remaining -= piece;
    if (take == Take::Yes) detach_rest(stream, block);
    return 1;
}

int multipart_peek(HttpRequest* request, DataBlock* block, Take take) {
    ConnStream* stream = &request->stream;
    // Equal positions mean that nothing of the body has been read yet. Only then are the first
    // boundary line, the part's headers and the empty line after them skipped; later calls go
    // straight to the data.
    if (stream->bytes_read == request->headers_end) {
        if (!stream_find_string(stream, request->boundary)) return 0;
        stream_skip_line(stream, Fold::No);
        while (!stream_at_eol(stream))
            if (!stream_skip_line(stream, Fold::Yes)) return 0;
        stream_skip_line(stream, Fold::No);
    }
    // The block is not cut at the closing boundary, so it may contain that line.
    return stream_peek(stream, block, take);
}

} // namespace

int http_body_peek(HttpRequest* request, DataBlock* block, Take take) {
    http_continue(request);
    if (multipart(request)) return multipart_peek(request, block, take);
    if (chunked(request)) return chunk_peek(request, block, take);
    int64_t left = plain_left(request);
    if (left == 0) return 0;
    if (!stream_peek(&request->stream, block, take)) return 0;
    // Bytes behind the announced length do not belong to this body and are hidden from the caller.
    block->length = int32_t(std::min<int64_t>(block->length, left));
    return 1;
}

int http_body_block(HttpRequest* request, DataBlock* block, Take take) {
    http_continue(request);
    // Multipart bodies are not handed out by this call; 0 here does not mean the body has ended.
    if (multipart(request)) return 0;
    int result;
    if (chunked(request)) {
        result = chunk_take(request, block, take);
    } else {
        int64_t left = plain_left(request);
        if (left == 0) return 0;
        ConnStream* stream = &request->stream;
        result = stream_peek(stream, block, take);
        if (result) {
            stream_skip(stream, block->length);
            block->length = int32_t(std::min<int64_t>(block->length, left));
        }
    }
    if (result) request->body_consumed += block->length;
    return result;
}

// In a chunked body one call can span chunks: with chunks of 5 and 10 bytes and n = 8, it copies
// 5, reads the next header, copies 3 and leaves chunk_remaining at 7. The result is below n when
// the body or the stream ends early.
int http_body_read(HttpRequest* request, void* buffer, int n) {
    if (n <= 0) return 0;
    http_continue(request);
    ConnStream* stream = &request->stream;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int done = 0;
    if (chunked(request)) {
        while (done < n) {
            if (request->chunk_remaining <= 0 && !chunk_next(request)) break;
            int count =
                stream_read(stream, bytes + done, std::min(n - done, request->chunk_remaining));
            if (count <= 0) break;
            request->chunk_remaining -= count;
            done += count;
        }
    } else {
        int wanted = n;
        if (!multipart(request)) wanted = int(std::min<int64_t>(n, plain_left(request)));
        // A negative result from the stream becomes 0, so body_consumed never moves backwards
        // here.
        if (wanted > 0) done = std::max(0, stream_read(stream, bytes, wanted));
    }
    request->body_consumed += done;
    return done;
}

void http_body_skip(HttpRequest* request, int n) {
    http_continue(request);
    ConnStream* stream = &request->stream;
    if (chunked(request)) {
        while (n > 0) {
            if (request->chunk_remaining <= 0 && !chunk_next(request)) return;
            int piece = std::min(n, request->chunk_remaining);
            int skipped = stream_skip(stream, piece);
            request->chunk_remaining -= skipped;
            request->body_consumed += skipped;
            n -= skipped;
            // A short skip means the stream gave out inside the chunk, so trying again would not
            // help.
            if (skipped < piece) return;
        }
        return;
    }
    if (!multipart(request)) n = int(std::min<int64_t>(n, plain_left(request)));
    if (n > 0) request->body_consumed += stream_skip(stream, n);
}

// For multipart this is an estimate of the data before the closing boundary: with a length of
// 1000, 200 bytes read and a boundary of 20 characters, 1000 - 200 - 26 = 774. It is -1 when no
// length was announced, and 0 for chunked bodies, whose total is not known ahead.
int http_body_remaining(HttpRequest* request) {
    if (chunked(request)) return 0;
    if (!multipart(request)) return request->content_length;
    if (request->content_length <= 0) return -1;
    int64_t read = int64_t(request->stream.bytes_read) - request->headers_end;
    int64_t left = int64_t(request->content_length) - read - int64_t(strlen(request->boundary) + 6);
    // The sum is made in 64 bits and clamped, so the conversion to int cannot change its sign.
    return int(std::clamp<int64_t>(left, INT_MIN, INT_MAX));
}

namespace {

// Reads count bytes, at most 4, asking again after a short read. The value is written even on
// failure, with zeros for what is missing: a 16-bit read that gets only 0x12 stores 0x1200 and
// returns 0, so callers must check the result.
int get_big_endian(HttpRequest* request, int count, uint32_t* value) {
    uint8_t bytes[4] = {};
    int have = 0;
    while (have < count) {
        int read = http_body_read(request, bytes + have, count - have);
        if (read <= 0) break;
        have += read;
    }
    *value = 0;
    for (int i = 0; i < count; ++i)
        *value = *value << 8 | bytes[i];
    return have == count ? 1 : 0;
}

} // namespace

int http_get_u8(HttpRequest* request, uint32_t* value) {
    return get_big_endian(request, 1, value);
}

int http_get_u16(HttpRequest* request, uint32_t* value) {
    return get_big_endian(request, 2, value);
}

int http_get_u32(HttpRequest* request, uint32_t* value) {
    return get_big_endian(request, 4, value);
}
