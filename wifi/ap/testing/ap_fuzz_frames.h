// What the access point's fuzz targets share: an input read as a run of frames, each a length
// byte and that many bytes (a short last frame takes what is left).
#pragma once

#include "wifi/ap/testing/ap_test_driver.h"

#include <cstddef>
#include <cstdint>

namespace ap_test {

template <typename Handler>
void for_each_frame(const uint8_t* data, size_t size, Handler handler) {
    while (size > 0) {
        size_t length = data[0];
        ++data;
        --size;
        if (length > size) length = size;
        handler(Bytes(data, data + length));
        data += length;
        size -= length;
    }
}

} // namespace ap_test
