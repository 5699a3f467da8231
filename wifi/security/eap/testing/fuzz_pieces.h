// The fuzz targets' inputs: after their first byte, a list of pieces, each a length byte and
// that many bytes (the last one cut to what is left).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_pieces {

template <typename Take> void each(const uint8_t* data, size_t size, Take take) {
    size_t position = 1;
    while (position < size) {
        size_t length = data[position++];
        if (length > size - position) length = size - position;
        take(data + position, length);
        position += length;
    }
}

} // namespace fuzz_pieces
