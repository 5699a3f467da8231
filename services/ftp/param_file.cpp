#include "services/ftp/param_file.h"

#include "net/stream/stream_text.h"

#include <cstring>

namespace {

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

char* trimmed(char* text) {
    while (white(*text))
        ++text;
    size_t length = strlen(text);
    while (length > 0 && white(text[length - 1]))
        text[--length] = '\0';
    return text;
}

} // namespace

int param_file_next(ConnStream* stream, char* buffer, int size, ParamFileLine* line) {
    if (size <= 0) return 0;
    for (;;) {
        buffer[0] = '\0';
        // At the end of the stream the reader leaves a last line without a line end in the
        // buffer: an editor that did not end the file's last line must not lose its setting.
        bool last = stream_read_line(stream, buffer, size, Fold::No) == nullptr;
        if (last && buffer[0] == '\0') return 0;
        char* equals = strchr(buffer, '=');
        if (equals) *equals = '\0';
        char* name = trimmed(buffer);
        if (name[0] != '\0' && name[0] != '#') {
            line->name = name;
            line->value = equals ? trimmed(equals + 1) : "";
            return 1;
        }
        if (last) return 0;
    }
}
