// The EAPOL frame and its EAPOL-Key descriptor as the key machines of the station and of the
// access point read and write them: field offsets, Key Information bits and descriptor
// types. Every multi-byte field is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t ETH_P_EAPOL_TYPE = 0x888E;

// The EAPOL header: version, packet type, body length.
constexpr size_t EAPOL_HEADER_LENGTH = 4;
enum EapolType : uint8_t {
    EAPOL_EAP_PACKET = 0,
    EAPOL_START = 1,
    EAPOL_LOGOFF = 2,
    EAPOL_KEY = 3,
};

// Descriptor types.
constexpr uint8_t EAPOL_KEY_TYPE_RSN = 2;
constexpr uint8_t EAPOL_KEY_TYPE_WPA = 254;

// Key Information bits.
enum KeyInfo : uint16_t {
    KEY_INFO_VERSION_MASK = 0x7, // 1 HMAC-MD5/RC4, 2 HMAC-SHA1/AES wrap, 3 AES-CMAC, 0 AKM
    KEY_INFO_PAIRWISE = 0x8,
    KEY_INFO_INDEX_MASK = 0x30,
    KEY_INFO_INSTALL = 0x40,
    KEY_INFO_ACK = 0x80,
    KEY_INFO_MIC = 0x100,
    KEY_INFO_SECURE = 0x200,
    KEY_INFO_ERROR = 0x400,
    KEY_INFO_REQUEST = 0x800,
    KEY_INFO_ENCRYPTED_KEY_DATA = 0x1000,
    KEY_INFO_SMK_MESSAGE = 0x2000,
};
constexpr int KEY_INFO_INDEX_SHIFT = 4;

// Offsets from the start of the body (the descriptor type). The MIC is 16 bytes, or 24 for
// Suite B 192-bit, which moves the Key Data Length and the Key Data.
struct EapolKeyLayout {
    static constexpr size_t TYPE = 0;
    static constexpr size_t KEY_INFO = 1;
    static constexpr size_t KEY_LENGTH = 3;
    static constexpr size_t REPLAY_COUNTER = 5;
    static constexpr size_t NONCE = 13;
    static constexpr size_t IV = 45;
    static constexpr size_t RSC = 61;
    static constexpr size_t RESERVED = 69;
    static constexpr size_t MIC = 77;

    size_t mic_length = 16;

    size_t key_data_length() const { return MIC + mic_length; }
    size_t key_data() const { return MIC + mic_length + 2; }
    // The body up to the Key Data: 95 bytes with a 16-byte MIC.
    size_t fixed_body() const { return key_data(); }
};

inline uint16_t get_be16(const uint8_t* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

inline void put_be16(uint8_t* bytes, uint16_t value) {
    bytes[0] = uint8_t(value >> 8);
    bytes[1] = uint8_t(value);
}
