// Fuzz target: Base64 decoding of outside text, and encoding read back.
#include "wifi/helpers/text/base64.h"

#include <cstdlib>
#include <cstring>

// Tries the input first as text to decode, then as bytes to encode and read back. Empty input is
// the exception: its text is empty, which the decoder refuses with nullptr.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t length = 0;
    if (uint8_t* bytes = b64_decode(reinterpret_cast<const char*>(data), size, &length)) {
        // Four characters yield at most three bytes, so output never outgrows input.
        if (length > size) abort();
        free(bytes);
    }
    size_t text_length = 0;
    char* text = b64_encode(data, size, &text_length);
    if (!text) abort();
    uint8_t* back = b64_decode(text, text_length, &length);
    if (size == 0) {
        if (back) abort();
    } else if (!back || length != size || memcmp(back, data, size) != 0) {
        abort();
    }
    free(back);
    free(text);
    return 0;
}
