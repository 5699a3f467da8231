// Fuzz target: what a server of the update fetch answers, in the pieces the connection
// happens to deliver: the HTTP reply head reader, the FTP reply reader and the PASV port.
// The first byte sets the piece length; the head's body offset must lie inside its piece.
#include "web/update/fetch_replies.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 97;
    ++data;
    --size;
    ReplyHead head;
    FtpReplies replies;
    for (size_t offset = 0; offset < size; offset += step) {
        size_t length = std::min(step, size - offset);
        size_t body = length + 1;
        if (head.state() == ReplyHead::State::More &&
            head.feed(data + offset, length, &body) == ReplyHead::State::Accepted && body > length)
            abort();
        replies.feed(data + offset, length);
        FtpReply reply;
        while (replies.next(&reply)) {
            if (reply.code < 0 || reply.code > 999 || reply.text.size() > FtpReplies::LINE_LIMIT)
                abort();
            int port = pasv_port(reply.text.c_str());
            if (port == 0 || port > 65535) abort();
        }
    }
    return 0;
}
