/*
 * Reads the fields of a firmware image header from raw bytes, checks them against a device and
 * computes the payload CRC. The functions take a pointer to a complete 128-byte header and keep no
 * state; image_header_check combines the single tests and reports the first that fails.
 */
#include "core/flash_image.h"

#include "core/product_params.h"

#include <array>
#include <cstring>

namespace {

// Built at compile time. An entry is the result of pushing one byte value through eight shift
// steps, lowest bit first, so that the update below needs one lookup per byte instead of eight
// steps.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = make_crc_table();

uint32_t big_endian_32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void store_big_endian_32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

} // namespace

// Because nothing is inverted at either end, the result of one call can be passed as the start of
// the next: a payload may be summed in pieces of whatever size.
uint32_t crc32_raw_update(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        crc = CRC_TABLE[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool image_magic_ok(const uint8_t* header) {
    return memcmp(header + IMAGE_MAGIC_OFFSET, "QVDF", 4) == 0;
}

bool image_type_ok(const uint8_t* header) {
    return memcmp(header + IMAGE_TYPE_OFFSET, "RTFS", 4) == 0;
}

int image_compat_test(const uint8_t* header, uint32_t hw_project, uint8_t hw_version) {
    for (int entry = 0; entry < IMAGE_COMPAT_ENTRIES; ++entry) {
        const uint8_t* bytes = header + IMAGE_COMPAT_OFFSET + entry * 4;
        // Low byte first, unlike the other fields: project 303 (0x12F) is stored as 2F 01 00.
        uint32_t project = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
        if (project == hw_project && bytes[3] == hw_version) return 1;
    }
    return 0;
}

void image_header_clear(uint8_t* record, uint32_t first_word, uint32_t second_word) {
    memset(record, 0, IMAGE_HEADER_SIZE);
    // A zero word needs no store, since the record has just been cleared.
    if (first_word) store_big_endian_32(record, first_word);
    if (second_word) store_big_endian_32(record + 4, second_word);
}

uint32_t image_type_word(const uint8_t* header) {
    return big_endian_32(header + IMAGE_TYPE_OFFSET);
}
uint32_t image_crc(const uint8_t* header) {
    return big_endian_32(header + IMAGE_CRC_OFFSET);
}
uint32_t image_payload_length(const uint8_t* header) {
    return big_endian_32(header + IMAGE_LENGTH_OFFSET);
}

ImageVersion image_version(const uint8_t* header) {
    const uint8_t* bytes = header + IMAGE_VERSION_OFFSET;
    return {bytes[0], bytes[1], uint16_t(bytes[2] << 8 | bytes[3])};
}

uint8_t device_hw_version() {
    // Hardware 2.1 gives 0x21.
    return uint8_t((product.hw_major << 4 | product.hw_minor) & 0xFF);
}

ImageHeaderCheck image_header_check(const uint8_t* header, uint32_t hw_project, uint8_t hw_version,
                                    uint64_t room) {
    // Magic and type come first, because the offsets used by the later checks mean something only
    // in an image of this kind.
    if (!image_magic_ok(header)) return ImageHeaderCheck::BadMagic;
    if (!image_type_ok(header)) return ImageHeaderCheck::BadType;
    if (!image_compat_test(header, hw_project, hw_version)) return ImageHeaderCheck::Incompatible;
    // 64-bit sum: a length near 2^32 must not wrap into a small allocation.
    if (uint64_t(IMAGE_HEADER_SIZE) + image_payload_length(header) > room)
        return ImageHeaderCheck::TooLarge;
    return ImageHeaderCheck::Ok;
}
