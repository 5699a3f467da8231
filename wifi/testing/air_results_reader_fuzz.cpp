// Fuzz target: the test radio's reader of the air's `results` lines. The input is one line;
// a parsed entry's elements lie inside its record, and a closing line is "next N" or "end".
#include "wifi/testing/air_results_reader.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    const char* line = reinterpret_cast<const char*>(data);
    if (ScanResult* result = air_results_line_parse(line, size)) {
        // The reader takes both element sets from hex of the line: at most half its length.
        if (result->ie_len + result->beacon_ie_len > size / 2) abort();
        volatile uint8_t sum = 0;
        const uint8_t* ies = scan_result_ies(result);
        for (size_t i = 0; i < result->ie_len + result->beacon_ie_len; ++i)
            sum = uint8_t(sum + ies[i]);
        free(result);
    }
    size_t next = 0;
    int closing = air_results_closing_parse(line, size, &next);
    if (closing < -1 || closing > 1) abort();
    return 0;
}
