// Fuzzes the reader of stored parameter files with any bytes, delivered in pieces: every
// setting it gives has a trimmed, non-empty name without "=" that is no comment, and it
// ends once the file has.
#include "services/ftp/param_file.h"

#include "net/testing/fuzz_support.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool trimmed(const char* text) {
    size_t length = strlen(text);
    return length == 0 || (!white(text[0]) && !white(text[length - 1]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece length; each piece arrives as one chunk. At most 64
    // pieces: the socket's buffer takes them all before the reader starts.
    size_t piece = size_t(data[0] % 32) + 1;
    if (piece < size / 64 + 1) piece = size / 64 + 1;
    int peer = -1;
    NetSocket* socket = fuzz_connection(
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1), piece, &peer);
    close(peer);
    socket->nonblocking = true;
    ConnStream stream;
    stream_init(&stream);
    stream_attach(&stream, socket, nullptr);
    char buffer[PARAM_FILE_LINE_SIZE];
    ParamFileLine line;
    size_t settings = 0;
    while (param_file_next(&stream, buffer, sizeof buffer, &line)) {
        if (++settings > size) abort(); // more settings than bytes: it does not end
        if (line.name[0] == '\0' || line.name[0] == '#' || strchr(line.name, '=') ||
            !trimmed(line.name) || !trimmed(line.value))
            abort();
    }
    stream_destroy(&stream);
    return 0;
}
