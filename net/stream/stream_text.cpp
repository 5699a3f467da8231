/*
 * Cuts text items out of a connection's buffer while its bytes are still arriving. The stream
 * readers first call settle(), then examine bytes through look(), which refills the buffer, and
 * drop them through consume(). line_end() adds the fold rule for words, tokens and the character
 * search, and Output keeps results within the caller's buffer. What passes from one call to the
 * next lives in the stream: the unread bytes, line_mode and pending_lf, set when a line ends at a
 * CR with nothing behind it.
 */
#include "net/stream/stream_text.h"

#include "core/text_codecs.h"

#include <cstring>

namespace {

constexpr int CR = '\r';
constexpr int LF = '\n';

bool blank(int c) {
    return c == ' ' || c == '\t';
}

// The byte k places after the read position, reading more of the connection behind the
// bytes left when needed: with ExtendWait::Yes waiting for it, with ExtendWait::No only
// among the bytes that have arrived. -1 when there is none.
int look(ConnStream* stream, int k, ExtendWait wait) {
    while (stream->buffer.length <= k)
        if (!stream_extend(stream, wait)) return -1;
    return stream->buffer.data[k];
}

// Consumes n bytes that look() has shown.
void consume(ConnStream* stream, int n) {
    stream_skip(stream, n);
}

// A CR that ended the previous line before its LF had arrived: that LF belongs to it.
void settle(ConnStream* stream) {
    // The wait for the LF falls here, at the start of the next read, so the line that ended at the
    // CR could be returned at once. At most one LF belongs to that CR: after "one\r", the bytes
    // "\n\n" still hold an empty line.
    if (!stream->pending_lf) return;
    stream->pending_lf = false;
    if (look(stream, 0, ExtendWait::Yes) == LF) consume(stream, 1);
}

// True when the byte at position k (already seen) is a logical line end.
bool line_end(ConnStream* stream, int k) {
    int c = stream->buffer.data[k];
    if (c == CR) {
        // CR LF is judged by the byte after the LF, a lone CR by the byte after itself: in "a\r\n
        // b" the CR is no line end, as the blank at k + 2 continues the line. A byte that has not
        // arrived counts as no fold.
        int next = look(stream, k + 1, ExtendWait::No);
        if (next == LF) {
            int after = look(stream, k + 2, ExtendWait::No);
            return after < 0 || !blank(after);
        }
        return next < 0 || !blank(next);
    }
    if (c == LF && stream->line_mode == 0) {
        int next = look(stream, k + 1, ExtendWait::No);
        return next < 0 || !blank(next);
    }
    return false;
}

// A bounded copy into a caller's buffer of n bytes.
class Output {
public:
    Output(char* buffer, int n) : m_buffer(buffer), m_size(n) {}
    void put(int c) {
        // One place stays free for the NUL: with n = 4, "abcdef" is kept as "abc". With n = 0 the
        // bound is -1, so nothing is stored, and finish() leaves the buffer alone as well.
        if (m_length < m_size - 1) m_buffer[m_length++] = char(c);
    }
    void trim_blanks() {
        while (m_length > 0 && blank(m_buffer[m_length - 1]))
            --m_length;
    }
    int finish() {
        if (m_size > 0) m_buffer[m_length] = '\0';
        return m_length;
    }

private:
    char* m_buffer;
    int m_size;
    int m_length = 0;
};

// Mode 0: after a CR, an LF belongs to the same line end, also when it arrives later.
void take_optional_lf(ConnStream* stream) {
    int next = look(stream, 0, ExtendWait::No);
    if (next == LF)
        consume(stream, 1);
    else if (next < 0)
        stream->pending_lf = true;
}

bool target_char(int c) {
    return http_token_char(c) || c == '/' || c == ':';
}
bool token_or_slash(int c) {
    return http_token_char(c) || c == '/';
}

// While skipping, the line end is tested before member(), so the search for an item stays within
// its logical line. While copying no such test is needed, since CR and LF belong to neither member
// set.
template <typename Member> int read_item(ConnStream* stream, char* buffer, int n, Member member) {
    settle(stream);
    Output out(buffer, n);
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0 || line_end(stream, 0)) {
            out.finish();
            return 0;
        }
        if (member(c)) break;
        consume(stream, 1);
    }
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0 || !member(c)) break;
        out.put(c);
        consume(stream, 1);
    }
    out.finish();
    return 1;
}

} // namespace

bool http_token_char(int c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    if (c <= ' ') return false;
    return !strchr("()<>@,;:\"/[]?={}", c);
}

char* stream_read_line(ConnStream* stream, char* buffer, int n, Fold fold) {
    settle(stream);
    Output out(buffer, n);
    bool any = false;
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0) {
            out.finish();
            return nullptr;
        }
        consume(stream, 1);
        if (stream->line_mode == 0) {
            if (c == LF) break;
            if (c == CR) {
                take_optional_lf(stream);
                break;
            }
            out.put(c);
            continue;
        }
        if (c != CR) {
            out.put(c);
            any = true;
            continue;
        }
        // Mode 1 waits for the byte after a CR, because the LF completes the line. If another byte
        // comes, the CR is gone but that byte stays: after "c\rd" the next stream_getc gives 'd'.
        if (look(stream, 0, ExtendWait::Yes) != LF) {
            out.finish();
            return nullptr;
        }
        consume(stream, 1);
        // The empty line that ends a header block never folds into what follows it.
        int next = any && fold == Fold::Yes ? look(stream, 0, ExtendWait::No) : -1;
        if (!blank(next)) break;
        out.put(next);
        consume(stream, 1);
    }
    out.finish();
    return buffer;
}

int stream_skip_line(ConnStream* stream, Fold fold) {
    settle(stream);
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0) return 0;
        consume(stream, 1);
        if (stream->line_mode == 0) {
            if (c == LF) return 1;
            if (c == CR) {
                take_optional_lf(stream);
                return 1;
            }
            continue;
        }
        if (c != CR) continue;
        if (look(stream, 0, ExtendWait::Yes) != LF) return 0;
        consume(stream, 1);
        if (fold == Fold::No || !blank(look(stream, 0, ExtendWait::No))) return 1;
    }
}

int stream_read_word(ConnStream* stream, char* buffer, int n, WordMode mode) {
    settle(stream);
    Output out(buffer, n);
    bool header = mode == WordMode::Header;
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        // Tested before blanks are skipped, as CR and LF are themselves below the blank and would
        // be stepped over into the next line. A line end with a fold behind it is skipped like a
        // blank: "A\n B" gives A, then B.
        if (c < 0 || line_end(stream, 0)) {
            out.finish();
            return 0;
        }
        if (c > ' ' && !(header && c == ':')) break;
        consume(stream, 1);
    }
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0) break;
        if (header ? line_end(stream, 0) : c <= ' ') break;
        out.put(c);
        consume(stream, 1);
    }
    if (header) out.trim_blanks();
    out.finish();
    return 1;
}

int stream_read_token(ConnStream* stream, char* buffer, int n) {
    return read_item(stream, buffer, n, token_or_slash);
}

int stream_read_target(ConnStream* stream, char* buffer, int n) {
    return read_item(stream, buffer, n, target_char);
}

int stream_read_value(ConnStream* stream, char* buffer, int n) {
    settle(stream);
    if (n <= 0) return 0;
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c != ':' && c != '\\') break;
        consume(stream, 1);
    }
    int taken = 0;
    while (taken < n) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0 || c == CR || c == 0) break;
        buffer[taken++] = char(c);
        consume(stream, 1);
    }
    if (taken == n) --taken;
    buffer[taken] = '\0';
    return taken;
}

int stream_find_char(ConnStream* stream, int wanted) {
    settle(stream);
    for (;;) {
        if (look(stream, 0, ExtendWait::Yes) < 0) return 0;
        // line_end() may refill the buffer, so the length is read anew in each round. Bytes passed
        // stay unread until a match or the end of the buffer, so what is left after a 0 depends on
        // how the chunks were cut.
        for (int k = 0; k < stream->buffer.length; ++k) {
            if (line_end(stream, k)) return 0;
            if (stream->buffer.data[k] == wanted) {
                consume(stream, k + 1);
                return 1;
            }
        }
        consume(stream, stream->buffer.length);
    }
}

int stream_find_string(ConnStream* stream, const char* text) {
    settle(stream);
    int length = int(strlen(text));
    for (;;) {
        int c = look(stream, 0, ExtendWait::Yes);
        if (c < 0 || c == CR) return 0;
        // A failed attempt drops one byte and starts again, so overlapping beginnings are found:
        // "ab" in "aab" fails at the first 'a' and matches from the second.
        int matched = 0;
        while (matched < length) {
            int b = look(stream, matched, ExtendWait::Yes);
            if (b < 0) return 0;
            if (b != uint8_t(text[matched])) break;
            ++matched;
        }
        if (matched == length) {
            consume(stream, length);
            return 1;
        }
        consume(stream, 1);
    }
}

int stream_at_eol(ConnStream* stream) {
    settle(stream);
    int c = look(stream, 0, ExtendWait::Yes);
    return c == CR || (c == LF && stream->line_mode == 0) ? 1 : 0;
}

int stream_getc(ConnStream* stream) {
    settle(stream);
    int c = look(stream, 0, ExtendWait::Yes);
    if (c >= 0) consume(stream, 1);
    return c;
}

int stream_peekc(ConnStream* stream) {
    settle(stream);
    return look(stream, 0, ExtendWait::Yes);
}

uint32_t stream_read_hex(ConnStream* stream, uint32_t value) {
    settle(stream);
    for (;;) {
        int digit = hex_digit(look(stream, 0, ExtendWait::Yes));
        if (digit < 0) return value;
        consume(stream, 1);
        // The bound is tested before multiplying, as the product would wrap: 0x10000000 exceeds
        // 0xFFFFFFFF / 16 = 0x0FFFFFFF and is held, while 0x0FFFFFFF followed by 'f' gives exactly
        // 0xFFFFFFFF.
        value = value > (0xFFFFFFFFu - uint32_t(digit)) / 16 ? 0xFFFFFFFFu
                                                             : value * 16 + uint32_t(digit);
    }
}
