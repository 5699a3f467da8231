// P2P attributes as they arrive: the ids and limits of the attribute format, the parser that
// turns an element list or a P2P Action body into one P2pMessage of pointers, the Group Info
// parser, the device-name filter and the small extractors of one value.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/attr/wsc_attrs.h"

#include <cstddef>
#include <cstdint>

// Room for a Notice of Absence attribute's body.
constexpr size_t NOA_BUFFER_SIZE = 50;

// Attribute ids.
enum P2pAttrId : uint8_t {
    P2P_ATTR_STATUS = 0,
    P2P_ATTR_MINOR_REASON_CODE = 1,
    P2P_ATTR_CAPABILITY = 2,
    P2P_ATTR_DEVICE_ID = 3,
    P2P_ATTR_GROUP_OWNER_INTENT = 4,
    P2P_ATTR_CONFIGURATION_TIMEOUT = 5,
    P2P_ATTR_LISTEN_CHANNEL = 6,
    P2P_ATTR_GROUP_BSSID = 7,
    P2P_ATTR_EXT_LISTEN_TIMING = 8,
    P2P_ATTR_INTENDED_INTERFACE_ADDR = 9,
    P2P_ATTR_MANAGEABILITY = 10,
    P2P_ATTR_CHANNEL_LIST = 11,
    P2P_ATTR_NOTICE_OF_ABSENCE = 12,
    P2P_ATTR_DEVICE_INFO = 13,
    P2P_ATTR_GROUP_INFO = 14,
    P2P_ATTR_GROUP_ID = 15,
    P2P_ATTR_INTERFACE = 16,
    P2P_ATTR_OPERATING_CHANNEL = 17,
    P2P_ATTR_INVITATION_FLAGS = 18,
    P2P_ATTR_OOB_GO_NEG_CHANNEL = 19,
    P2P_ATTR_SERVICE_HASH = 21,
    P2P_ATTR_SESSION_INFORMATION_DATA = 22,
    P2P_ATTR_CONNECTION_CAPABILITY = 23,
    P2P_ATTR_ADVERTISEMENT_ID = 24,
    P2P_ATTR_ADVERTISED_SERVICE = 25,
    P2P_ATTR_SESSION_ID = 26,
    P2P_ATTR_FEATURE_CAPABILITY = 27,
    P2P_ATTR_PERSISTENT_GROUP = 28,
};

constexpr size_t P2P_ATTR_HDR_LEN = 3;       // id, 16-bit little-endian length
constexpr size_t P2P_IE_VENDOR_HDR_LEN = 4;  // OUI 50:6F:9A and type 9
constexpr size_t P2P_IE_MAX_BODY = 255;      // one element's length byte
constexpr size_t P2P_MAX_DEV_NAME = 32;
constexpr size_t P2P_SERVICE_HASH_LEN = 6;
constexpr size_t P2P_MAX_GROUP_ENTRIES = 50; // descriptors one Group Info may hold
constexpr size_t P2P_GROUP_ID_MIN = 6;
constexpr size_t P2P_GROUP_ID_MAX = 6 + 32;

// Capability bits.
constexpr uint8_t P2P_DEV_CAPAB_SERVICE_DISCOVERY = 0x01;
constexpr uint8_t P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY = 0x02;
constexpr uint8_t P2P_DEV_CAPAB_CONCURRENT_OPER = 0x04;
constexpr uint8_t P2P_DEV_CAPAB_INFRA_MANAGED = 0x08;
constexpr uint8_t P2P_GROUP_CAPAB_GROUP_OWNER = 0x01;
constexpr uint8_t P2P_GROUP_CAPAB_PERSISTENT_GROUP = 0x02;
constexpr uint8_t P2P_GROUP_CAPAB_INTRA_BSS_DIST = 0x08;
constexpr uint8_t P2P_GROUP_CAPAB_CROSS_CONN = 0x10;
constexpr uint8_t P2P_GROUP_CAPAB_PERSISTENT_RECONN = 0x20;
constexpr uint8_t P2P_MAN_CROSS_CONNECTION_PERMITTED = 0x02;

// One received P2P frame's data: pointers into the caller's bytes or into the two joined
// buffers, valid while both live. Value-initialise (P2pMessage m{}) before p2pcore_parse_ies.
struct P2pMessage {
    ByteBuffer* p2p_attributes; // owned; freed by p2pcore_parse_free
    ByteBuffer* wps_attributes; // owned
    ByteBuffer* wfd_subelems;   // never set here

    uint8_t dialog_token;

    const uint8_t* capability;        // 2
    const uint8_t* go_intent;         // 1
    const uint8_t* status;            // 1
    const uint8_t* listen_channel;    // 5
    const uint8_t* operating_channel; // 5
    const uint8_t* channel_list;
    uint16_t channel_list_len; // kept whole: lists past 255 bytes stay readable
    const uint8_t* config_timeout;     // 2
    const uint8_t* intended_addr;      // 6
    const uint8_t* group_bssid;        // 6
    const uint8_t* invitation_flags;   // 1
    const uint8_t* group_info;
    size_t group_info_len;
    const uint8_t* group_id;
    size_t group_id_len;
    const uint8_t* device_id;          // 6
    const uint8_t* manageability;      // 1
    const uint8_t* noa;
    size_t noa_len;
    const uint8_t* ext_listen_timing;  // 4
    const uint8_t* minor_reason_code;  // 1
    const uint8_t* oob_go_neg_channel; // 6
    const uint8_t* p2p_device_info;
    size_t p2p_device_info_len;
    const uint8_t* p2p_device_addr;    // 6, from Device Info
    const uint8_t* pri_dev_type;       // 8, from Device Info
    uint8_t num_sec_dev_types;
    char device_name[33];
    uint16_t config_methods; // from Device Info

    int dev_password_id;
    int dev_password_id_present;
    uint16_t wps_config_methods;
    const uint8_t* wps_pri_dev_type; // 8
    const uint8_t* wps_sec_dev_type_list;
    size_t wps_sec_dev_type_list_len;
    const uint8_t* wps_vendor_ext[WSC_MAX_VENDOR_EXT];
    size_t wps_vendor_ext_len[WSC_MAX_VENDOR_EXT];
    const uint8_t* manufacturer;
    size_t manufacturer_len;
    const uint8_t* model_name;
    size_t model_name_len;
    const uint8_t* model_number;
    size_t model_number_len;
    const uint8_t* serial_number;
    size_t serial_number_len;
    const uint8_t* oob_dev_password;
    size_t oob_dev_password_len;

    const uint8_t* ds_params; // the DS Parameter Set body (1 byte)
    const uint8_t* ssid;      // the SSID element's id byte: length and bytes follow

    uint16_t service_hash_count; // kept whole: a long attribute cannot wrap it
    const uint8_t* service_hash;
    const uint8_t* session_info;
    size_t session_info_len;
    const uint8_t* conn_cap;       // 1
    const uint8_t* adv_id;         // 4, little-endian
    const uint8_t* adv_mac;        // 6
    const uint8_t* adv_service_instance;
    size_t adv_service_instance_len;
    const uint8_t* session_id;     // 4, little-endian
    const uint8_t* session_mac;    // 6
    const uint8_t* feature_cap;
    size_t feature_cap_len;
    const uint8_t* persistent_dev; // 6
    const uint8_t* persistent_ssid;
    size_t persistent_ssid_len;

    const uint8_t* pref_freq_list;
    size_t pref_freq_list_len;
};

// One P2P Client Info Descriptor of a Group Info attribute.
struct P2pGroupInfoEntry {
    const uint8_t* p2p_device_addr;
    const uint8_t* p2p_interface_addr;
    uint8_t dev_capab;
    uint16_t config_methods;
    const uint8_t* pri_dev_type;
    uint8_t num_sec_dev_types;
    const uint8_t* sec_dev_types;
    const uint8_t* dev_name;
    size_t dev_name_len; // at most 32
};

struct P2pGroupInfo {
    size_t num_clients;
    P2pGroupInfoEntry client[P2P_MAX_GROUP_ENTRIES];
};

// Parses an element list into *msg, which the caller has zeroed: 0, or -1 (both joined
// buffers freed) when the WPS or P2P attributes are malformed. Free with p2pcore_parse_free.
int p2pcore_parse_ies(const uint8_t* elements, size_t length, P2pMessage* msg);

// Parses a P2P Action or Public Action body from its dialog token on: 0, or -1 (also for an
// empty body). Zeroes *msg first.
int p2pcore_parse(const uint8_t* body, size_t length, P2pMessage* msg);

// Parses joined P2P (or WPS) attribute bytes into *msg: 0, or -1 when malformed. Pointers
// address the bytes of the buffer.
int p2pcore_parse_p2p_ie(const ByteBuffer* attributes, P2pMessage* msg);
int p2pcore_parse_wps_ie(const ByteBuffer* attributes, P2pMessage* msg);

// Frees the two joined buffers of a parse.
void p2pcore_parse_free(P2pMessage* msg);

// Owns the joined buffers of one parsed frame.
struct P2pParsedFrame {
    P2pMessage msg{};
    P2pParsedFrame() = default;
    P2pParsedFrame(const P2pParsedFrame&) = delete;
    P2pParsedFrame& operator=(const P2pParsedFrame&) = delete;
    ~P2pParsedFrame() { p2pcore_parse_free(&msg); }
};

// Parses a Group Info body (nullptr: no clients): 0, or -1 when a descriptor is malformed
// or more than 50 descriptors are there.
int p2pcore_group_info_parse(const uint8_t* body, size_t length, P2pGroupInfo* info);

// Copies min(length, size - 1) bytes of a device name and a NUL, each byte 1..31 before the
// first NUL replaced by '_'. Nothing for size 0.
void p2pcore_copy_devname(char* destination, size_t size, const uint8_t* source, size_t length);

// The text form of joined P2P attributes between buffer and end: its length (the length so
// far when a piece does not fit), or -1 when they do not parse.
int p2pcore_attr_text(const ByteBuffer* attributes, char* buffer, char* end);

// The text form of the P2P elements of an element list: 0 without P2P element, else as
// p2pcore_attr_text.
int p2pcore_ie_text(const uint8_t* elements, size_t length, char* buffer, char* end);

// Copies the P2P Device Address of joined attributes (Device Info first, else Device ID):
// 0, or -1 when they do not parse or carry neither attribute.
int p2pcore_ie_copy_dev_addr(const ByteBuffer* attributes, uint8_t* dev_addr);

// The group capability byte of the Capability attribute; 0 when absent or unparsable.
uint8_t p2pcore_ie_group_capab(const ByteBuffer* attributes);

// 1 when a Manageability attribute forbids cross connection, else 0 (also when unparsable).
int p2pcore_ie_cross_connect_disallowed(const ByteBuffer* attributes);
