// Text readers over a connection stream: lines, words, tokens, header values, request
// targets, single characters, hexadecimal numbers, and searches within a line. The HTTP
// request parser and the line protocols (LPD, FTP, mail) read through them.
//
// They work on the stream's current buffer and consume exactly the item they return, so a
// word or line that spans chunks of the connection is assembled across them. The stream's
// line_mode decides what ends a line:
//   0  LF, CR or CR LF (LPD, FTP, mail); a line reader never folds;
//   1  CR LF (HTTP); a line end followed by a blank or a tab is a fold, and the next line
//      continues the current one.
// A logical line end is a CR or LF (LF in mode 0 only) that is not followed by a fold: a
// CR LF that is the last byte the connection has delivered so far counts as a line end,
// so an interactive peer is never waited for beyond its line. Buffers of n bytes receive at
// most n - 1 characters and a NUL; further characters of the item are consumed and dropped.
// Every reader returns "nothing" (0, nullptr or -1) at the end of the stream and when a
// refill was woken by the stream's event mask (the stream's event_word tells which).
#pragma once

#include "net/stream/conn_stream.h"

#include <cstdint>

enum class Fold { No, Yes };

// Mode 0: the bytes up to the next LF, CR or CR LF, which is consumed. Mode 1: the bytes up
// to CR LF (a bare LF is an ordinary byte; a CR not followed by LF gives nullptr); with
// Fold::Yes a non-empty line continues over following lines that begin with a blank or a
// tab (kept as the separator). Returns the buffer, or nullptr at the end of the stream, where
// a last line without a line end is not returned.
char* stream_read_line(ConnStream* stream, char* buffer, int n, Fold fold);

// Consumes the rest of the current line with its end (and, in mode 1 with Fold::Yes, the
// continuation lines). 1 when a line end was consumed, 0 at the end of the stream (and in
// mode 1 for a CR not followed by LF).
int stream_skip_line(ConnStream* stream, Fold fold);

// Skips bytes at or below the blank (and, in header mode, colons), then copies a word up to
// the first byte at or below the blank, which stays unread. In header mode the word is the
// rest of the logical line, folds included as they stand, without trailing blanks and tabs.
// 1 with a word; 0 when the logical line ends first (its end is not consumed) or the
// stream ends.
enum class WordMode { Word, Header };
int stream_read_word(ConnStream* stream, char* buffer, int n, WordMode mode);

// Skips bytes that are neither token characters nor '/', then copies token characters and
// '/' ("multipart/form-data" is one token). The first other byte stays unread. 1 with a
// token, 0 when the line or the stream ends first.
int stream_read_token(ConnStream* stream, char* buffer, int n);

// As stream_read_token, with ':' belonging to the target (it may begin it); '?' ends it.
int stream_read_target(ConnStream* stream, char* buffer, int n);

// Copies the rest of the physical line up to CR or NUL, dropping leading ':' and '\'. Takes
// at most n characters; when it took n, the last is replaced by the NUL and the rest of the
// line stays in the stream. Returns the number of characters stored.
int stream_read_value(ConnStream* stream, char* buffer, int n);

// Consumes up to and including the first c of the current logical line: 1; 0 when the line
// ends first (the bytes looked at in the current buffer then stay in the stream).
int stream_find_char(ConnStream* stream, int c);

// Consumes up to and including the first occurrence of text, also across chunks: 1; 0 when
// a CR comes first (the search stays within the line) or the stream ends.
int stream_find_string(ConnStream* stream, const char* text);

// 1 when the next byte is CR, or LF in mode 0; else 0, also at the end of the stream.
int stream_at_eol(ConnStream* stream);

// The next byte (0-255), consumed; -1 at the end of the stream.
int stream_getc(ConnStream* stream);

// The next byte (0-255), not consumed; -1 at the end of the stream.
int stream_peekc(ConnStream* stream);

// The start value extended by every following hexadecimal digit (each consumed):
// value * 16 + digit, held at 0xFFFFFFFF instead of wrapping.
uint32_t stream_read_hex(ConnStream* stream, uint32_t value);

// A token character of HTTP: a letter, or any byte above the blank that is not one of the
// separators ()<>@,;:"/[]?={} (backslash and bytes from 0x80 count as token characters).
bool http_token_char(int c);
