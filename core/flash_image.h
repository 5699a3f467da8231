// Firmware image headers: the 128-byte header that starts every update image, its checks
// against this device, and the CRC that guards the payload behind it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t IMAGE_HEADER_SIZE = 128;
constexpr int IMAGE_COMPAT_ENTRIES = 15;

// Header fields (multi-byte fields big-endian unless stated).
constexpr size_t IMAGE_MAGIC_OFFSET = 0;    // "QVDF"
constexpr size_t IMAGE_TYPE_OFFSET = 4;     // "RTFS", the only type accepted
constexpr size_t IMAGE_CRC_OFFSET = 8;      // CRC of the payload
constexpr size_t IMAGE_LENGTH_OFFSET = 12;  // payload length in bytes
constexpr size_t IMAGE_VERSION_OFFSET = 32; // two bytes, then a big-endian 16-bit number
// 15 entries of 4 bytes: hardware project (3 bytes, little-endian), then the hardware
// version byte (major << 4 | minor).
constexpr size_t IMAGE_COMPAT_OFFSET = 68;

// The reflected CRC-32 (polynomial 0xEDB88320) updated byte by byte, with neither the
// initial nor the final inversion: images take it from 0 over their payload ("abc" gives
// 0xCA6598D0).
uint32_t crc32_raw_update(uint32_t crc, const uint8_t* data, size_t length);

// True when the first four bytes are "QVDF".
bool image_magic_ok(const uint8_t* header);

// True when the type is "RTFS".
bool image_type_ok(const uint8_t* header);

// 1 when one compatibility entry names the hardware project with this version byte, else 0.
int image_compat_test(const uint8_t* header, uint32_t hw_project, uint8_t hw_version);

// Clears a 128-byte header record and stores the two words (when not 0) big-endian at
// offsets 0 and 4: the result records of the update services.
void image_header_clear(uint8_t* record, uint32_t first_word, uint32_t second_word);

uint32_t image_type_word(const uint8_t* header);
uint32_t image_crc(const uint8_t* header);
uint32_t image_payload_length(const uint8_t* header);

struct ImageVersion {
    uint8_t first;
    uint8_t second;
    uint16_t third;
};
ImageVersion image_version(const uint8_t* header);

// This device's hardware version byte: (hw_major << 4 | hw_minor) & 0xFF.
uint8_t device_hw_version();

enum class ImageHeaderCheck {
    Ok,
    BadMagic,     // not "QVDF"
    BadType,      // not "RTFS"
    Incompatible, // no compatibility entry for this hardware
    TooLarge,     // header and payload do not fit the room given
};

// Checks a complete header against a device (hardware project and version byte) and the
// room for header and payload. Reads exactly IMAGE_HEADER_SIZE bytes.
ImageHeaderCheck image_header_check(const uint8_t* header, uint32_t hw_project, uint8_t hw_version,
                                    uint64_t room);
