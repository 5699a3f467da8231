// Fuzz target: what a server of the update fetch answers, in the pieces the connection
// happens to deliver: the HTTP reply head reader, the FTP replies through the line
// protocols' reply reader, and the PASV port of each reply's line. The first byte sets the
// piece length; the head's body offset must lie inside its piece.
#include "web/update/fetch_replies.h"

#include "net/stream/reply_code.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 97;
    ++data;
    --size;
    ReplyHead head;
    ReplyCodeScanner replies;
    for (size_t offset = 0; offset < size; offset += step) {
        size_t length = std::min(step, size - offset);
        size_t body = length + 1;
        if (head.state() == ReplyHead::State::More &&
            head.feed(data + offset, length, &body) == ReplyHead::State::Accepted && body > length)
            abort();
        // The replies one after another, as a dialogue reads them with one work buffer.
        const uint8_t* piece = data + offset;
        int left = int(length);
        while (left > 0) {
            int taken = replies.feed(piece, left);
            if (taken < 0 || taken > left || (taken < left && !replies.done())) abort();
            piece += taken;
            left -= taken;
            if (!replies.done()) break;
            if (replies.code() < 0 || replies.code() > 999 ||
                strlen(replies.line()) >= REPLY_LINE_SIZE)
                abort();
            int port = pasv_port(replies.line());
            if (port == 0 || port > 65535) abort();
            replies = ReplyCodeScanner();
        }
    }
    return 0;
}
