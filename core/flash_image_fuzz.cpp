// Fuzz target: the checks of a firmware image header from outside, against a device that
// the input names (so that inputs reach past the compatibility check), and the payload CRC.
#include "core/flash_image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < IMAGE_HEADER_SIZE + 4) return 0;
    uint32_t project = data[0] | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
    uint8_t hw_version = data[3];
    const uint8_t* header = data + 4;
    uint64_t room = 4096;
    ImageHeaderCheck result = image_header_check(header, project, hw_version, room);
    if (result == ImageHeaderCheck::Ok) {
        size_t payload = image_payload_length(header);
        // Accepted means header and payload fit the room, however large the length field.
        if (IMAGE_HEADER_SIZE + payload > room || !image_magic_ok(header) ||
            !image_type_ok(header) || !image_compat_test(header, project, hw_version))
            abort();
        size_t available = size - 4 - IMAGE_HEADER_SIZE;
        size_t length = payload < available ? payload : available;
        uint32_t crc = crc32_raw_update(0, header + IMAGE_HEADER_SIZE, length);
        if (length == payload && crc == image_crc(header) && payload > 0 &&
            crc32_raw_update(crc32_raw_update(0, header + IMAGE_HEADER_SIZE, 1),
                             header + IMAGE_HEADER_SIZE + 1, payload - 1) != crc)
            abort();
    }
    return 0;
}
