// Fuzz target: the test radio's reader of the air's association lines.
#include "wifi/testing/air_assoc_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AirAssocLine line;
    const char* text = reinterpret_cast<const char*>(data);
    air_assoc_line_word(text, size);
    air_assoc_line_parse(text, size, &line);
    return 0;
}
