// Fuzzes the connection-stream text readers: a script of reader calls runs over the input
// delivered at once and delivered in pieces; both runs must give the same results, and no
// reader may write past its buffer.
#include "net/stream/stream_text.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t HEADER = 4;
// run() sends the pieces before it reads one, so their number is bounded: with at least size / 64
// + 1 bytes in all but the last, 1000 bytes are cut into pieces of 16 or more, at most 63.
constexpr size_t MAXIMUM_PIECES = 64;

struct Script {
    int mode;
    uint32_t split_seed;
    uint32_t operation_seed;
};

uint32_t next_random(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return *state >> 8;
}

// Delivers the pieces through a sequenced-packet pair and runs the script; returns the
// transcript of results.
std::string run(const Script& script, const std::vector<std::string>& pieces) {
    int fds[2];
    // Sequenced packets keep the bounds of each send, so the pieces arrive as they were cut; a
    // byte stream could join them.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) abort();
    for (const std::string& piece : pieces)
        if (send(fds[1], piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size()))
            abort();
    // Closed before the first read, so that a reader which runs out of bytes meets the end of the
    // stream instead of waiting for more.
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);

    auto* socket = new NetSocket;
    socket->fd = fds[0];
    socket->family = AF_UNIX;
    socket->type = SOCK_SEQPACKET;
    ConnStream stream;
    stream_attach(&stream, socket, nullptr);
    stream.line_mode = script.mode;

    std::string transcript;
    uint32_t state = script.operation_seed;
    // Sizes 0 and 1 are the edges: no byte may be written, or just the NUL.
    static const int sizes[] = {0, 1, 2, 3, 8, 64};
    // The step limit is needed because some calls consume nothing: a word read standing at a line
    // end returns 0 and leaves it there.
    for (int step = 0; step < 400 && !(stream.ended && stream.buffer.length == 0); ++step) {
        uint32_t choice = next_random(&state);
        int n = sizes[(choice >> 4) % 6];
        char* buffer = static_cast<char*>(malloc(size_t(n) + 1));
        buffer[n] = '\x7f'; // must survive: nothing may be written past n bytes
        Fold fold = choice & 0x100 ? Fold::Yes : Fold::No;
        int result = 0;
        bool text = false;
        // Both runs start from the same operation seed, so they draw the same choices.
        // stream_find_char has no case here, as the bytes it leaves after a miss depend on the
        // chunks.
        switch (choice % 11) {
        case 0:
            result = stream_read_line(&stream, buffer, n, fold) != nullptr;
            text = result && n > 0;
            break;
        case 1:
            result = stream_skip_line(&stream, fold);
            break;
        case 2:
        case 3:
            result = stream_read_word(&stream, buffer, n,
                                      choice % 11 == 2 ? WordMode::Word : WordMode::Header);
            text = result && n > 0;
            break;
        case 4:
            result = stream_read_token(&stream, buffer, n);
            text = result && n > 0;
            break;
        case 5:
            result = stream_read_target(&stream, buffer, n);
            text = result && n > 0;
            break;
        case 6:
            result = stream_read_value(&stream, buffer, n);
            // A value is terminated even when its length is 0, so the text is compared whatever
            // the result.
            text = n > 0;
            break;
        case 7:
            result = stream_getc(&stream);
            break;
        case 8:
            // Two results in one number: a CR ahead gives 1013, the end of the stream -1.
            result = stream_at_eol(&stream) * 1000 + stream_peekc(&stream);
            break;
        case 9:
            result = int(stream_read_hex(&stream, 0) & 0x7fffffff);
            break;
        case 10:
            result = stream_find_string(&stream, choice & 0x200 ? "\r\n--" : "ab");
            break;
        }
        if (buffer[n] != '\x7f') abort();
        transcript += std::to_string(choice % 11) + ":" + std::to_string(result);
        if (text) {
            size_t length = strnlen(buffer, size_t(n));
            if (length >= size_t(n)) abort(); // not terminated within the buffer
            transcript += "=" + std::string(buffer, length);
        }
        transcript += "\n";
        free(buffer);
    }
    return transcript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEADER) return 0;
    Script script;
    script.mode = data[0] & 1;
    // Bit 0 of the first byte is the mode and its other seven bits extend the seed: 0x03, 0x10
    // give mode 1 and seed 0x110.
    script.split_seed = uint32_t(data[1]) | uint32_t(data[0] >> 1) << 8;
    script.operation_seed = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    std::string input(reinterpret_cast<const char*>(data + HEADER), size - HEADER);
    if (input.empty()) return 0;

    std::vector<std::string> pieces;
    uint32_t state = script.split_seed;
    size_t shortest = input.size() / MAXIMUM_PIECES + 1;
    for (size_t position = 0; position < input.size();) {
        // Lengths run from shortest to shortest + 6; substr cuts the last piece to what is left.
        size_t length = shortest + next_random(&state) % 7;
        pieces.push_back(input.substr(position, length));
        position += length;
    }
    if (run(script, {input}) != run(script, pieces))
        abort(); // what a reader returns must not depend on how the bytes arrived
    return 0;
}
