// The reader of the parameter files that clients store to "parameters": one "name = value"
// setting per line, lines ending in LF, CR or CR LF.
#pragma once

#include "net/stream/conn_stream.h"

// A line keeps at most this many characters; the rest of a longer line is dropped.
constexpr int PARAM_FILE_LINE_SIZE = 656;

struct ParamFileLine {
    const char* name = "";  // trimmed; never empty and never beginning with "#"
    const char* value = ""; // trimmed; empty for a line without "="
};

// Reads lines into buffer (size bytes) until one holds a setting, which it splits at its
// first "=" into *line (pointing into buffer). Lines whose name is empty or begins with "#"
// are skipped. A last line without a line end counts too. 1 with a setting, 0 at the end
// of the stream.
int param_file_next(ConnStream* stream, char* buffer, int size, ParamFileLine* line);
