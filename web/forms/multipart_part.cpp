/*
 * Gives upload handlers the steps for reading one part from the connection: find the boundary,
 * read the headers, then copy the data. The steps share only the stream's position, so they must
 * run in this order, each starting where the last one stopped.
 */
#include "web/forms/multipart_part.h"

#include "net/http/http_request.h"
#include "net/stream/stream_text.h"

#include <algorithm>
#include <cstring>

namespace {

// The quoted file name after filename=": up to the closing quote or the line's end.
void read_file_name(ConnStream* stream, char* file_name) {
    int length = 0;
    for (;;) {
        int c = stream_peekc(stream);
        if (c < 0 || c == '"' || c == '\r' || c == '\n') break;
        stream_getc(stream);
        if (length < PART_FILE_NAME_SIZE - 1) file_name[length++] = char(c);
    }
    file_name[length] = '\0';
}

} // namespace

// The closing boundary is not told apart from an opening one; a caller notices it by the missing
// headers.
bool multipart_next_part(HttpRequest* request) {
    if (!request->boundary[0]) return false;
    ConnStream* stream = &request->stream;
    // The boundary begins a line of its own: the search goes from line to line.
    while (!stream_find_string(stream, request->boundary))
        if (!stream_skip_line(stream, Fold::No)) return false;
    return stream_skip_line(stream, Fold::No) != 0;
}

bool multipart_part_head(HttpRequest* request, const char* field, char* file_name) {
    ConnStream* stream = &request->stream;
    if (file_name) file_name[0] = '\0';
    bool found = false;
    while (!stream_at_eol(stream)) {
        int header = http_read_header_name(request);
        if (header == HEADER_CONTENT_DISPOSITION && stream_find_string(stream, field)) {
            found = true;
            // The search goes on behind the field's text, so a filename standing before it on the
            // line is not found.
            if (file_name && stream_find_string(stream, "filename=\""))
                read_file_name(stream, file_name);
        }
        if (!stream_skip_line(stream, Fold::Yes)) return false;
    }
    // The empty line that ends the part's headers.
    return stream_skip_line(stream, Fold::No) != 0 && found;
}

int multipart_read(HttpRequest* request, void* target, int count) {
    auto* bytes = static_cast<uint8_t*>(target);
    int copied = 0;
    // Knows nothing of the body's length, so callers limit count to what http_body_remaining
    // gives. With count 2048 and two blocks of 1500 bytes, it takes 1500 and 548 and leaves 952 on
    // the stream.
    while (copied < count) {
        DataBlock block{};
        if (!stream_peek(&request->stream, &block, Take::No) || block.length <= 0) break;
        int piece = std::min(count - copied, int(block.length));
        memcpy(bytes + copied, block.data, size_t(piece));
        stream_skip(&request->stream, piece);
        copied += piece;
    }
    return copied;
}
