// The numbers of EAP (RFC 3748): packet codes, method types and the vendors of expanded types.
#pragma once

#include <cstddef>
#include <cstdint>

enum EapCode : uint8_t {
    EAP_CODE_REQUEST = 1,
    EAP_CODE_RESPONSE = 2,
    EAP_CODE_SUCCESS = 3,
    EAP_CODE_FAILURE = 4,
    EAP_CODE_INITIATE = 5,
};

constexpr int EAP_VENDOR_IETF = 0;
constexpr int EAP_VENDOR_WFA = 0x372A; // the Wi-Fi Alliance (WSC)

constexpr uint32_t EAP_TYPE_NONE = 0;
constexpr uint32_t EAP_TYPE_IDENTITY = 1;
constexpr uint32_t EAP_TYPE_NOTIFICATION = 2;
constexpr uint32_t EAP_TYPE_NAK = 3;
constexpr uint32_t EAP_TYPE_MD5 = 4;
constexpr uint32_t EAP_TYPE_OTP = 5;
constexpr uint32_t EAP_TYPE_GTC = 6;
constexpr uint32_t EAP_TYPE_TLS = 13;
constexpr uint32_t EAP_TYPE_LEAP = 17;
constexpr uint32_t EAP_TYPE_TTLS = 21;
constexpr uint32_t EAP_TYPE_PEAP = 25;
constexpr uint32_t EAP_TYPE_MSCHAPV2 = 26;
constexpr uint32_t EAP_TYPE_FAST = 43;
constexpr uint32_t EAP_TYPE_EXPANDED = 254;

constexpr uint32_t EAP_VENDOR_TYPE_WSC = 1; // of vendor EAP_VENDOR_WFA

constexpr size_t EAP_HEADER_LENGTH = 4;           // code, identifier, length
constexpr size_t EAP_EXPANDED_HEADER_LENGTH = 12; // and type 254, vendor, vendor type
