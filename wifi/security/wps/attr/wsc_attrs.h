// The WPS attribute list: the type numbers, message types and bit values of Wi-Fi Simple
// Configuration, and the parser that turns a received list (a WPS message, the payload of
// the WPS elements of a frame, a credential) into a record of pointers into that list.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// Attribute types.
enum WscAttrType : uint16_t {
    ATTR_AP_CHANNEL = 0x1001,
    ATTR_ASSOC_STATE = 0x1002,
    ATTR_AUTH_TYPE = 0x1003,
    ATTR_AUTH_TYPE_FLAGS = 0x1004,
    ATTR_AUTHENTICATOR = 0x1005,
    ATTR_CONFIG_METHODS = 0x1008,
    ATTR_CONFIG_ERROR = 0x1009,
    ATTR_CONN_TYPE_FLAGS = 0x100D,
    ATTR_CRED = 0x100E,
    ATTR_ENCR_TYPE = 0x100F,
    ATTR_ENCR_TYPE_FLAGS = 0x1010,
    ATTR_DEV_NAME = 0x1011,
    ATTR_DEV_PASSWORD_ID = 0x1012,
    ATTR_E_HASH1 = 0x1014,
    ATTR_E_HASH2 = 0x1015,
    ATTR_E_SNONCE1 = 0x1016,
    ATTR_E_SNONCE2 = 0x1017,
    ATTR_ENCR_SETTINGS = 0x1018,
    ATTR_ENROLLEE_NONCE = 0x101A,
    ATTR_KEY_WRAP_AUTH = 0x101E,
    ATTR_MAC_ADDR = 0x1020,
    ATTR_MANUFACTURER = 0x1021,
    ATTR_MSG_TYPE = 0x1022,
    ATTR_MODEL_NAME = 0x1023,
    ATTR_MODEL_NUMBER = 0x1024,
    ATTR_NETWORK_INDEX = 0x1026,
    ATTR_NETWORK_KEY = 0x1027,
    ATTR_NETWORK_KEY_INDEX = 0x1028,
    ATTR_OOB_DEVICE_PASSWORD = 0x102C,
    ATTR_OS_VERSION = 0x102D,
    ATTR_PUBLIC_KEY = 0x1032,
    ATTR_REGISTRAR_NONCE = 0x1039,
    ATTR_REQUEST_TYPE = 0x103A,
    ATTR_RESPONSE_TYPE = 0x103B,
    ATTR_RF_BANDS = 0x103C,
    ATTR_R_HASH1 = 0x103D,
    ATTR_R_HASH2 = 0x103E,
    ATTR_R_SNONCE1 = 0x103F,
    ATTR_R_SNONCE2 = 0x1040,
    ATTR_SELECTED_REGISTRAR = 0x1041,
    ATTR_SERIAL_NUMBER = 0x1042,
    ATTR_WPS_STATE = 0x1044,
    ATTR_SSID = 0x1045,
    ATTR_UUID_E = 0x1047,
    ATTR_UUID_R = 0x1048,
    ATTR_VENDOR_EXT = 0x1049,
    ATTR_VERSION = 0x104A,
    ATTR_SELECTED_REGISTRAR_CONFIG_METHODS = 0x1053,
    ATTR_PRIMARY_DEV_TYPE = 0x1054,
    ATTR_SECONDARY_DEV_TYPE_LIST = 0x1055,
    ATTR_AP_SETUP_LOCKED = 0x1057,
    ATTR_REQUESTED_DEV_TYPE = 0x106A,
};

// Subelements of the Wi-Fi Alliance vendor extension (vendor id 00 37 2A).
enum WscWfaElemId : uint8_t {
    WFA_ELEM_VERSION2 = 0,
    WFA_ELEM_AUTHORIZEDMACS = 1,
    WFA_ELEM_NETWORK_KEY_SHAREABLE = 2,
    WFA_ELEM_REQUEST_TO_ENROLL = 3,
    WFA_ELEM_SETTINGS_DELAY_TIME = 4,
    WFA_ELEM_REGISTRAR_CONFIGURATION_METHODS = 5,
};

constexpr uint8_t WSC_VERSION = 0x10;  // the Version attribute's value
constexpr uint8_t WSC_VERSION2 = 0x20; // the Version2 subelement's value
constexpr uint32_t WSC_VENDOR_ID_WFA = 0x00372A;

// Message types.
enum WscMsgType : uint8_t {
    WSC_M1 = 4,
    WSC_M2 = 5,
    WSC_M2D = 6,
    WSC_M3 = 7,
    WSC_M4 = 8,
    WSC_M5 = 9,
    WSC_M6 = 10,
    WSC_M7 = 11,
    WSC_M8 = 12,
    WSC_MSG_ACK = 13,
    WSC_MSG_NACK = 14,
    WSC_MSG_DONE = 15,
};

// Config Methods bits.
constexpr uint16_t WSC_CONFIG_USBA = 0x0001;
constexpr uint16_t WSC_CONFIG_ETHERNET = 0x0002;
constexpr uint16_t WSC_CONFIG_LABEL = 0x0004;
constexpr uint16_t WSC_CONFIG_DISPLAY = 0x0008;
constexpr uint16_t WSC_CONFIG_EXT_NFC_TOKEN = 0x0010;
constexpr uint16_t WSC_CONFIG_INT_NFC_TOKEN = 0x0020;
constexpr uint16_t WSC_CONFIG_NFC_INTERFACE = 0x0040;
constexpr uint16_t WSC_CONFIG_PUSHBUTTON = 0x0080;
constexpr uint16_t WSC_CONFIG_KEYPAD = 0x0100;
constexpr uint16_t WSC_CONFIG_VIRT_PUSHBUTTON = 0x0280;
constexpr uint16_t WSC_CONFIG_PHY_PUSHBUTTON = 0x0480;
constexpr uint16_t WSC_CONFIG_P2PS = 0x1000;
constexpr uint16_t WSC_CONFIG_VIRT_DISPLAY = 0x2008;
constexpr uint16_t WSC_CONFIG_PHY_DISPLAY = 0x4008;
// The three push-button values together.
constexpr uint16_t WSC_CONFIG_ANY_PUSHBUTTON = 0x0680;

// RF Bands.
constexpr uint8_t WSC_RF_24GHZ = 0x01;
constexpr uint8_t WSC_RF_50GHZ = 0x02;
constexpr uint8_t WSC_RF_60GHZ = 0x04;

// Device Password IDs.
enum WscDevPasswordId : uint16_t {
    DEV_PW_DEFAULT = 0x0000,
    DEV_PW_USER_SPECIFIED = 0x0001,
    DEV_PW_MACHINE_SPECIFIED = 0x0002,
    DEV_PW_REKEY = 0x0003,
    DEV_PW_PUSHBUTTON = 0x0004,
    DEV_PW_REGISTRAR_SPECIFIED = 0x0005,
    DEV_PW_NFC_CONNECTION_HANDOVER = 0x0007,
    DEV_PW_P2PS_DEFAULT = 0x0008,
};

// Wi-Fi Protected Setup State values.
constexpr uint8_t WSC_STATE_NOT_CONFIGURED = 1;
constexpr uint8_t WSC_STATE_CONFIGURED = 2;

// Request Type and Response Type values.
constexpr uint8_t WSC_REQ_ENROLLEE_INFO = 0;
constexpr uint8_t WSC_REQ_ENROLLEE = 1;
constexpr uint8_t WSC_REQ_REGISTRAR = 2;
constexpr uint8_t WSC_RESP_AP = 3;

// Configuration errors used by this system.
constexpr uint16_t WSC_CFG_NO_ERROR = 0;
constexpr uint16_t WSC_CFG_MULTIPLE_PBC_DETECTED = 12;
constexpr uint16_t WSC_CFG_SETUP_LOCKED = 15;
constexpr uint16_t WSC_CFG_DEV_PASSWORD_AUTH_FAILURE = 18;
constexpr uint16_t WSC_CFG_PUBLIC_KEY_HASH_MISMATCH = 20;

// Error indications of the failure event.
constexpr uint16_t WSC_EI_NO_ERROR = 0;
constexpr uint16_t WSC_EI_SECURITY_TKIP_ONLY_PROHIBITED = 1;
constexpr uint16_t WSC_EI_SECURITY_WEP_PROHIBITED = 2;
constexpr uint16_t WSC_EI_AUTH_FAILURE = 3;

constexpr size_t WSC_NONCE_LEN = 16;
constexpr size_t WSC_HASH_LEN = 32;
constexpr size_t WSC_AUTHENTICATOR_LEN = 8;
constexpr size_t WSC_KWA_LEN = 8;
constexpr size_t WSC_PUBLIC_KEY_LEN = 192;
constexpr size_t WSC_MAX_CRED_COUNT = 10;
constexpr size_t WSC_MAX_REQ_DEV_TYPE_COUNT = 10;
constexpr size_t WSC_MAX_VENDOR_EXT = 10;
constexpr size_t WSC_MAX_VENDOR_EXT_LEN = 1024;
constexpr size_t WSC_MAX_AUTHORIZED_MACS = 5;

// The parse result: one pointer per attribute (nullptr when absent) into the parsed list,
// which the record does not own and must outlive it. Fixed-size attributes have the length
// their type gives; the others carry their stored length.
struct WscAttrs {
    const uint8_t* version;                  // 1
    const uint8_t* version2;                 // 1, from the Wi-Fi Alliance extension
    const uint8_t* msg_type;                 // 1
    const uint8_t* enrollee_nonce;           // 16
    const uint8_t* registrar_nonce;          // 16
    const uint8_t* uuid_r;                   // 16
    const uint8_t* uuid_e;                   // 16
    const uint8_t* auth_type_flags;          // 2
    const uint8_t* encr_type_flags;          // 2
    const uint8_t* conn_type_flags;          // 1
    const uint8_t* config_methods;           // 2
    const uint8_t* sel_reg_config_methods;   // 2
    const uint8_t* primary_dev_type;         // 8
    const uint8_t* rf_bands;                 // 1
    const uint8_t* assoc_state;              // 2
    const uint8_t* config_error;             // 2
    const uint8_t* dev_password_id;          // 2
    const uint8_t* os_version;               // 4
    const uint8_t* wps_state;                // 1
    const uint8_t* authenticator;            // 8
    const uint8_t* r_hash1;                  // 32
    const uint8_t* r_hash2;                  // 32
    const uint8_t* e_hash1;                  // 32
    const uint8_t* e_hash2;                  // 32
    const uint8_t* r_snonce1;                // 16
    const uint8_t* r_snonce2;                // 16
    const uint8_t* e_snonce1;                // 16
    const uint8_t* e_snonce2;                // 16
    const uint8_t* key_wrap_auth;            // 8
    const uint8_t* auth_type;                // 2
    const uint8_t* encr_type;                // 2
    const uint8_t* network_idx;              // 1
    const uint8_t* network_key_idx;          // 1
    const uint8_t* mac_addr;                 // 6
    const uint8_t* selected_registrar;       // 1
    const uint8_t* request_type;             // 1
    const uint8_t* response_type;            // 1
    const uint8_t* ap_setup_locked;          // 1
    const uint8_t* ap_channel;               // 2
    const uint8_t* network_key_shareable;    // 1, Wi-Fi Alliance subelement
    const uint8_t* request_to_enroll;        // 1, Wi-Fi Alliance subelement
    const uint8_t* settings_delay_time;      // 1, Wi-Fi Alliance subelement
    const uint8_t* registrar_config_methods; // 2, Wi-Fi Alliance subelement

    const uint8_t* manufacturer;
    const uint8_t* model_name;
    const uint8_t* model_number;
    const uint8_t* serial_number;
    const uint8_t* dev_name;
    const uint8_t* public_key;
    const uint8_t* encr_settings;
    const uint8_t* ssid;
    const uint8_t* network_key;
    const uint8_t* authorized_macs;
    const uint8_t* sec_dev_type_list;
    const uint8_t* oob_dev_password;
    uint16_t manufacturer_len;
    uint16_t model_name_len;
    uint16_t model_number_len;
    uint16_t serial_number_len;
    uint16_t dev_name_len;
    uint16_t public_key_len;
    uint16_t encr_settings_len;
    uint16_t ssid_len;
    uint16_t network_key_len;
    uint16_t authorized_macs_len;
    uint16_t sec_dev_type_list_len;
    uint16_t oob_dev_password_len;

    const uint8_t* cred[WSC_MAX_CRED_COUNT];
    uint16_t cred_len[WSC_MAX_CRED_COUNT];
    size_t num_cred;

    const uint8_t* req_dev_type[WSC_MAX_REQ_DEV_TYPE_COUNT];
    size_t num_req_dev_type;

    const uint8_t* vendor_ext[WSC_MAX_VENDOR_EXT];
    uint16_t vendor_ext_len[WSC_MAX_VENDOR_EXT];
    size_t num_vendor_ext;
};

// Parses an attribute list into *attrs (cleared first): 0, or -1 when the list is malformed
// or an attribute breaks its length rule (the record may then be partly filled). Attributes
// of unknown types are skipped; values outside a "stored if" rule are ignored; long texts
// are cut. A stray byte after a Network Key and trailing zero padding are tolerated.
int wsc_attrs_parse(const uint8_t* data, size_t length, WscAttrs* attrs);
int wsc_attrs_parse(const ByteBuffer* message, WscAttrs* attrs);

// Big-endian readers for attribute values.
inline uint16_t wsc_get_be16(const uint8_t* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}
inline uint32_t wsc_get_be32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}
