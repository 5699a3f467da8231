// The connection stream: the buffered reader and writer that every connection-oriented
// service puts over its socket object, optionally through a TLS session, with an optional
// temporary file that collects a response before it is sent.
//
// It reads the connection in chunks as large as the socket has ready and hands them out
// whole (peek, next buffer) or in pieces (skip, read), so print data passes through without
// being copied. The text readers over it are in net/stream/stream_text.h.
#pragma once

#include "core/data_block.h"
#include "core/ticks.h"
#include "net/socket/net_socket.h"
#include "net/tls/tls.h"

#include <cstdarg>
#include <cstdint>
#include <sys/types.h>

struct ConnStream {
    DataBlock buffer;            // data = read position, length = bytes left
    int bytes_read = 0;          // bytes skipped, and bytes left behind at each refill
    int bytes_written = 0;       // positive results of stream_write
    NetSocket* socket = nullptr; // owned once attached; freed by stream_close
    int32_t timeout = 0;         // ticks allowed for one refill or write wait; 0 = no limit
    // While armed, no refill waits past this tick, and one asked for later ends the stream:
    // a reader that must be done by then (a request head) is not held by a peer that sends
    // a byte now and then.
    Tick deadline = 0;
    bool deadline_armed = false;
    bool ended = false;          // a refill failed: nothing more comes
    uint32_t event_word = 0;     // the bits that ended the last refill's wait
    uint32_t event_mask = 0;     // the caller's bits that end a refill's wait (0 = none)
    TlsSession* tls = nullptr;
    int temp_fd = -1;        // the temporary response file, -1 until first used
    int32_t line_mode = 0;   // for the text readers: 0 LF, CR or CR LF; 1 CR LF with folds
    bool pending_lf = false; // a CR ended the last text line before its LF had arrived

    ConnStream() = default;
    ConnStream(const ConnStream&) = delete;
    ConnStream& operator=(const ConnStream&) = delete;
    ~ConnStream(); // stream_destroy
};

// Arms the stream's deadline for refills at the tick, or disarms it.
void stream_set_deadline(ConnStream* stream, Tick deadline);
void stream_clear_deadline(ConnStream* stream);

// All fields empty, no temporary file.
void stream_init(ConnStream* stream);

// Attaches a socket (the stream owns it from now on), taking over a pre-read block when
// one is given; clears timeout, end flag and counters.
void stream_attach(ConnStream* stream, NetSocket* socket, DataBlock* pre_read);

// Puts a TLS session on the connection: the server side, or the client side (kind 2 for
// stream_start_tls, kind 3 for upgrade_ssl23), which checks that the server's certificate
// names host (without host: the connection's remote address). 1 when a session was made.
enum class TlsSide { Server, Client };
int stream_start_tls(ConnStream* stream, TlsSide side, const char* host = nullptr);
int upgrade_ssl23(ConnStream* stream, TlsSide side, const char* host = nullptr);

// Replaces the buffer with the next chunk of the connection, counting what was left as
// read. A timeout, a closed peer or an error ends the stream; a wake-up by one of the
// event mask's bits leaves an empty buffer (event_word tells which). 1 while not ended.
int stream_fill(ConnStream* stream);

// Consumes count bytes, refilling as needed; stops early at the end of the stream or when
// a refill is woken by the event mask. Returns the bytes consumed.
int stream_skip(ConnStream* stream, int count);

// The current buffer, refilled while empty, without consuming it; with take the caller
// owns (and releases) its memory. 0 at the end of the stream and when a refill was woken
// by the event mask (event_word tells which), else 1.
enum class Take { No, Yes };
int stream_peek(ConnStream* stream, DataBlock* out, Take take);

// Refills first (dropping what was left), then hands out the new buffer as stream_peek
// does, also an empty one when the event mask woke the refill. 0 at the end.
int stream_next_buffer(ConnStream* stream, DataBlock* out, Take take);

// Copies up to count bytes: the count copied (fewer when the stream ends or a refill is
// woken), or -1 when the stream ended before any byte.
int stream_read(ConnStream* stream, void* target, int count);

// Gives back a buffer descriptor taken from this stream: only when its base is the
// stream's current base (else 0); keeps the stream's own ownership flags when set. 1.
int stream_restore_buffer(ConnStream* stream, const DataBlock* block);

// Reads more of the connection behind the bytes still left, so a reader can look further
// ahead without consuming anything. With ExtendWait::No only bytes that have already
// arrived are taken. 1 when bytes were added, else 0 (the stream may then have ended).
enum class ExtendWait { No, Yes };
int stream_extend(ConnStream* stream, ExtendWait wait);

// For a relay that has taken the stream's buffer already: the next chunk of the connection
// itself, through TLS when the stream has it, as sock_read_block reads it (the block is the
// caller's; 0 when woken by the caller's bits, negative at the end or on an error).
int stream_read_past(ConnStream* stream, DataBlock* out, int32_t timeout, uint32_t* event_word);

// Writes through TLS or the socket (waiting at most the stream's timeout per wait; a
// cancel ends it): the result of the write, -1 without socket, 0 for length 0.
int stream_write(ConnStream* stream, const void* data, int length);

// Formats at most 511 characters (longer output is cut) and writes them.
[[gnu::format(printf, 2, 3)]] int stream_printf(ConnStream* stream, const char* format, ...);

// The temporary response file: an anonymous memory file made on first use, so it exists
// only while open. Write returns the write() result or -1.
int stream_temp_write(ConnStream* stream, const void* data, int length);
[[gnu::format(printf, 2, 3)]] int stream_temp_printf(ConnStream* stream, const char* format, ...);
off_t stream_temp_seek(ConnStream* stream, off_t offset, int origin);

// Sends the temporary file from offset on (in pieces of 4096 bytes), then truncates it back
// to offset. 0, or -1 with a message.
int stream_temp_flush(ConnStream* stream, off_t offset);

// Sends what the temporary file holds, ends TLS, shuts the connection down gracefully,
// frees the socket and releases the buffer.
void stream_close(ConnStream* stream);

// Discards the temporary file, then closes the stream when a socket is still attached.
void stream_destroy(ConnStream* stream);

// Releases the target's buffer, copies the source descriptor into it, and clears the
// source's ownership flags and length.
void data_block_take(DataBlock* target, DataBlock* source);
