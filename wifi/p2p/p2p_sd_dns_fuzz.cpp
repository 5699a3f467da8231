// Fuzz target: Bonjour query names from the air through the name uncompression (with an
// output size taken from the input) and the query match, which must be symmetric.
#include "wifi/p2p/p2p_sd_dns.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t out_size = data[0];
    size_t split = data[1] % (size - 1);
    const uint8_t* name = data + 2;
    size_t length = size - 2;

    char out[256];
    memset(out, 'x', sizeof out);
    int result = p2psup_dns_name_uncompress(out, out_size, name, length);
    if (result == 0) {
        // Labels may hold NUL bytes, so the text may end early, but never past the room.
        if (strnlen(out, sizeof out) >= out_size) abort();
    } else if (result != -1 && result != -2) {
        abort();
    }

    const uint8_t* a = name;
    size_t a_length = split;
    const uint8_t* b = name + split;
    size_t b_length = length - split;
    if (p2psup_bonjour_query_match(a, a_length, b, b_length) !=
        p2psup_bonjour_query_match(b, b_length, a, a_length))
        abort();
    if (length > 2 && !p2psup_bonjour_query_match(name, length, name, length)) abort();
    return 0;
}
