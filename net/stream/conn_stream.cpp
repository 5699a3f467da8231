/*
 * Buffers the input of a plain or TLS socket, writes output straight through, and can spool output
 * in a temporary file to be sent later. Refills go through stream_fill or stream_extend to
 * read_chunk, which applies timeout, deadline and wake-up bits. The reading functions share one
 * current block, whose flags tell who owns the memory. An empty block with ended still false means
 * that an event broke off the wait, not that the connection is over. Attach a socket before
 * starting TLS or doing I/O; stream_close sends what is still spooled.
 */
#include "net/stream/conn_stream.h"

#include "board/board_path.h"
#include "net/socket/sock_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int FORMAT_BUFFER = 512;
constexpr int TEMP_PIECE = 4096;

int read_chunk(ConnStream* stream, DataBlock* out) {
    *out = DataBlock{};
    int32_t timeout = stream->timeout;
    if (stream->deadline_armed) {
        // The unsigned subtraction survives a wrap of the tick counter: deadline 5 and now
        // 0xFFFFFFFE give 7 ticks left. A deadline reached or passed gives 0 or less and ends the
        // read without touching the connection.
        int32_t left = int32_t(uint32_t(stream->deadline) - uint32_t(ticks_now()));
        if (left <= 0) return IO_TIMEOUT;
        // The shorter limit wins, and a timeout of 0 means no limit. With 120 ticks left, timeouts
        // of 0 and 300 both become 120, while 50 stays 50.
        if (timeout == 0 || left < timeout) timeout = left;
    }
    // Loaded afresh for each read, because the call replaces the wanted bits with those that
    // fired.
    stream->event_word = stream->event_mask;
    if (stream->tls) return tls_read(stream->tls, out, timeout, &stream->event_word);
    return sock_read_chunk(stream->socket, out, timeout, &stream->event_word);
}

// Bytes of the connection that have arrived and can be read without waiting.
bool data_ready(ConnStream* stream) {
    // Bytes already decrypted have left the socket's queue, so FIONREAD alone would miss them.
    if (stream->tls && tls_pending(stream->tls) > 0) return true;
    int count = 0;
    return ioctl(stream->socket->fd, FIONREAD, &count) == 0 && count > 0;
}

int temp_open(ConnStream* stream) {
    if (stream->temp_fd >= 0) return 0;
    // An anonymous memory file needs neither a name nor a directory; a kernel without them
    // gets a file in /var/tmp whose name goes at once.
    int fd = memfd_create("httpd-temp", MFD_CLOEXEC);
    if (fd >= 0) {
        stream->temp_fd = fd;
        return 0;
    }
    std::string path = board::path("/var/tmp/httpd-temp.XXXXXX");
    // The chosen name is written over the X characters, so path names the real file when it is
    // unlinked. The open descriptor keeps the file usable after that.
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        perror("mkstemp");
        return -1;
    }
    if (unlink(path.c_str()) != 0) {
        close(fd);
        return -1;
    }
    stream->temp_fd = fd;
    return 0;
}

} // namespace

ConnStream::~ConnStream() {
    stream_destroy(this);
}

// The deadline is an absolute tick shared by successive refills, whereas timeout starts anew with
// each one. Writes and stream_read_past do not look at it.
void stream_set_deadline(ConnStream* stream, Tick deadline) {
    stream->deadline = deadline;
    stream->deadline_armed = true;
}

void stream_clear_deadline(ConnStream* stream) {
    stream->deadline_armed = false;
}

// Releases the buffer but merely overwrites socket, tls and temp_fd, so a stream that is used
// again must have given those up before.
void stream_init(ConnStream* stream) {
    data_block_release(&stream->buffer);
    stream->buffer = DataBlock{};
    stream->bytes_read = stream->bytes_written = 0;
    stream->socket = nullptr;
    stream->timeout = 0;
    stream->deadline_armed = false;
    stream->ended = false;
    stream->event_word = stream->event_mask = 0;
    stream->tls = nullptr;
    stream->temp_fd = -1;
    stream->line_mode = 0;
    stream->pending_lf = false;
}

void stream_attach(ConnStream* stream, NetSocket* socket, DataBlock* pre_read) {
    stream->socket = socket;
    if (pre_read) data_block_take(&stream->buffer, pre_read);
    stream->timeout = 0;
    stream->deadline_armed = false;
    stream->ended = false;
    stream->pending_lf = false;
    stream->bytes_read = stream->bytes_written = 0;
}

int stream_start_tls(ConnStream* stream, TlsSide side, const char* host) {
    if (!stream->socket) return 0;
    stream->tls = side == TlsSide::Server ? tls_server_accept(stream->socket)
                                          : ssl_connect(2, stream->socket, host);
    return stream->tls ? 1 : 0;
}

int upgrade_ssl23(ConnStream* stream, TlsSide side, const char* host) {
    if (!stream->socket) return 0;
    stream->tls = side == TlsSide::Server ? tls_server_accept(stream->socket)
                                          : ssl_connect(3, stream->socket, host);
    return stream->tls ? 1 : 0;
}

int stream_fill(ConnStream* stream) {
    // What is still unread in the old block is dropped here and counts as read; stream_extend is
    // the way to keep it.
    stream->bytes_read += stream->buffer.length;
    data_block_release(&stream->buffer);
    stream->buffer = DataBlock{};
    if (!stream->socket) {
        stream->ended = true;
        return 0;
    }
    // A result of 0 is a wake-up and leaves ended false, so the function then returns 1 with an
    // empty buffer and callers have to check the length too.
    if (read_chunk(stream, &stream->buffer) < 0) stream->ended = true;
    return stream->ended ? 0 : 1;
}

// Whole blocks go through stream_fill, which counts them in bytes_read; the last part is counted
// here. Skipping 5000 with 2000 buffered and 4000 arriving next drops the 2000, steps 3000 into
// the new block and returns 5000.
int stream_skip(ConnStream* stream, int count) {
    int skipped = 0;
    while (!stream->ended && stream->buffer.length < count) {
        int left = stream->buffer.length;
        count -= left;
        skipped += left;
        stream_fill(stream);
        if (!stream->ended && stream->buffer.length == 0) return skipped; // woken by the event mask
    }
    if (count == 0 || stream->buffer.length < count) return skipped;
    stream->buffer.data += count;
    stream->buffer.length -= count;
    stream->bytes_read += count;
    return skipped + count;
}

// Hands out the stream's own memory, not a copy. With Take::Yes the duty to release it moves to
// the caller; otherwise the caller gets a view that ends with the next refill. The read position
// stays where it is. A result of 0 covers both an end and a wake-up, told apart by ended.
int stream_peek(ConnStream* stream, DataBlock* out, Take take) {
    if (!stream->ended && stream->buffer.length == 0) {
        // One refill: when it comes back empty the wait was ended by the caller's bits (or
        // nothing may wait here), and the caller must hear of it.
        stream_fill(stream);
    }
    if (stream->buffer.length == 0) return 0;
    *out = stream->buffer;
    if (take == Take::Yes) {
        stream->buffer.flags = 0;
        stream->pending_lf = false;
    } else {
        out->flags = 0;
    }
    return 1;
}

int stream_next_buffer(ConnStream* stream, DataBlock* out, Take take) {
    stream->pending_lf = false;
    if (!stream->ended) stream_fill(stream);
    if (stream->ended) return 0;
    *out = stream->buffer;
    if (take == Take::Yes)
        stream->buffer.flags = 0;
    else
        out->flags = 0;
    return 1;
}

int stream_read(ConnStream* stream, void* target, int count) {
    stream->pending_lf = false;
    auto* bytes = static_cast<uint8_t*>(target);
    int copied = 0;
    while (count > 0) {
        if (stream->buffer.length == 0) {
            if (!stream->ended) stream_fill(stream);
            // Reached with an empty buffer, so bytes kept when stream_extend met the end are still
            // delivered first. A partial copy is returned as its count, and -1 means an end with
            // nothing copied.
            if (stream->ended) return copied > 0 ? copied : -1;
            if (stream->buffer.length == 0) return copied; // woken by the event mask
        }
        int piece = std::min(count, int(stream->buffer.length));
        memcpy(bytes + copied, stream->buffer.data, size_t(piece));
        stream->buffer.data += piece;
        stream->buffer.length -= piece;
        copied += piece;
        count -= piece;
    }
    return copied;
}

// Rewinds to an earlier view of the same block, recognised by base. If the stream had handed
// ownership away, its flags are 0 and the block's flags bring it back, so the caller must then not
// release its copy.
int stream_restore_buffer(ConnStream* stream, const DataBlock* block) {
    if (block->base != stream->buffer.base) return 0;
    uint32_t own_flags = stream->buffer.flags;
    stream->buffer = *block;
    if (own_flags) stream->buffer.flags = own_flags;
    return 1;
}

int stream_extend(ConnStream* stream, ExtendWait wait) {
    if (stream->ended || !stream->socket) return 0;
    if (stream->buffer.length == 0) {
        if (wait == ExtendWait::No && !data_ready(stream)) return 0;
        stream_fill(stream);
        return stream->buffer.length > 0 ? 1 : 0;
    }
    if (wait == ExtendWait::No && !data_ready(stream)) return 0;
    DataBlock more;
    int result = read_chunk(stream, &more);
    if (result <= 0) {
        if (result < 0) stream->ended = true; // the bytes already here stay readable
        return 0;
    }
    int left = stream->buffer.length;
    DataBlock joined;
    if (!data_block_alloc(&joined, left + more.length)) {
        data_block_release(&more);
        stream->ended = true;
        return 0;
    }
    // Copies from data and not from base, so consumed bytes are left out: 3 unread and 2048 new
    // ones make a block of 2051. The joined block has a new base, so stream_restore_buffer refuses
    // blocks handed out before.
    memcpy(joined.data, stream->buffer.data, size_t(left));
    memcpy(joined.data + left, more.data, size_t(more.length));
    joined.length = left + more.length;
    data_block_release(&stream->buffer);
    data_block_release(&more);
    stream->buffer = joined;
    return 1;
}

// Goes round the buffer, the deadline and the counters, so buffered bytes have to be used up first
// to keep the data in order.
int stream_read_past(ConnStream* stream, DataBlock* out, int32_t timeout, uint32_t* event_word) {
    if (stream->tls) return tls_read(stream->tls, out, timeout, event_word);
    if (!stream->socket) {
        *out = DataBlock{};
        return IO_ERROR;
    }
    return sock_read_block(stream->socket, out, timeout, event_word);
}

int stream_write(ConnStream* stream, const void* data, int length) {
    if (!stream->socket) return -1;
    if (length == 0) return 0;
    int result =
        stream->tls
            ? tls_write(stream->tls, data, length, WriteMode::Wait, stream->timeout)
            : sock_write_all(stream->socket, data, length, WriteMode::Wait, stream->timeout);
    if (result > 0) stream->bytes_written += result;
    return result;
}

int stream_printf(ConnStream* stream, const char* format, ...) {
    char text[FORMAT_BUFFER];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return -1;
    // vsnprintf() reports the length of the full text: for 600 characters the buffer holds 511,
    // and 511 are sent.
    return stream_write(stream, text, std::min(length, FORMAT_BUFFER - 1));
}

int stream_temp_write(ConnStream* stream, const void* data, int length) {
    if (temp_open(stream) != 0) return -1;
    return int(write(stream->temp_fd, data, size_t(length)));
}

int stream_temp_printf(ConnStream* stream, const char* format, ...) {
    char text[FORMAT_BUFFER];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return -1;
    return stream_temp_write(stream, text, std::min(length, FORMAT_BUFFER - 1));
}

off_t stream_temp_seek(ConnStream* stream, off_t offset, int origin) {
    if (temp_open(stream) != 0) return -1;
    return lseek(stream->temp_fd, offset, origin);
}

int stream_temp_flush(ConnStream* stream, off_t offset) {
    if (stream->temp_fd < 0) return -1;
    if (lseek(stream->temp_fd, offset, SEEK_SET) < 0) return -1;
    char piece[TEMP_PIECE];
    for (;;) {
        ssize_t count = read(stream->temp_fd, piece, sizeof piece);
        if (count < 0) {
            perror("Reading TempFile");
            return -1;
        }
        if (count == 0) break;
        if (stream_write(stream, piece, int(count)) < count) {
            perror("Write TempFile Response!");
            return -1;
        }
    }
    // ftruncate() does not move the file position; without this seek the next temporary write
    // would land behind the new end and leave a gap of zero bytes. What lies before offset is
    // kept.
    lseek(stream->temp_fd, offset, SEEK_SET);
    if (ftruncate(stream->temp_fd, offset) != 0) return -1;
    return 0;
}

void stream_close(ConnStream* stream) {
    if (stream->socket) {
        // The spooled output goes first, while TLS and socket still work. TLS is then freed before
        // the socket it runs on, and the socket is shut down before it is deleted.
        if (stream->temp_fd >= 0) stream_temp_flush(stream, 0);
        tls_free(stream->tls);
        stream->tls = nullptr;
        sock_shutdown_graceful(stream->socket);
        delete stream->socket;
        stream->socket = nullptr;
    }
    data_block_release(&stream->buffer);
    stream->buffer = DataBlock{};
}

void stream_destroy(ConnStream* stream) {
    // The file is closed before stream_close can flush it, so output still in it is discarded;
    // call stream_close first to have it sent.
    if (stream->temp_fd >= 0) {
        close(stream->temp_fd);
        stream->temp_fd = -1;
    }
    if (stream->socket) stream_close(stream);
    data_block_release(&stream->buffer);
    stream->buffer = DataBlock{};
}

void data_block_take(DataBlock* target, DataBlock* source) {
    data_block_release(target);
    *target = *source;
    // With flags 0 the source no longer owns the memory it still points to, so releasing it later
    // leaves the target's bytes alone.
    source->flags = 0;
    source->length = 0;
}
