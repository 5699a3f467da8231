// Building WPS attribute lists: one attribute at a time appended to a ByteBuffer, the device
// attributes from a WscDeviceData record, and the Wi-Fi Alliance vendor extension.
//
// Every builder reserves its room first and refuses (-1, nothing written) when the buffer
// lacks it, so a message whose configured texts or lists outgrow its buffer is not built
// rather than written past the end. A message whose builder failed is dropped whole.
#pragma once

#include "wifi/security/wps/attr/wsc_attrs.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Owners of built messages: freed, or wiped and freed when they hold secrets.
struct WscBufferFree {
    void operator()(ByteBuffer* buffer) const { bytebuf_free(buffer); }
};
struct WscSecretBufferFree {
    void operator()(ByteBuffer* buffer) const { bytebuf_free_wiped(buffer); }
};
using WscBuffer = std::unique_ptr<ByteBuffer, WscBufferFree>;
using WscSecretBuffer = std::unique_ptr<ByteBuffer, WscSecretBufferFree>;

constexpr size_t WSC_MAX_SEC_DEV_TYPES = 5;
constexpr size_t WSC_DEV_TYPE_BYTES = 8;

// What a device tells about itself in M1, M2, M2D, Probe Requests and Probe Responses.
struct WscDeviceData {
    uint8_t mac_addr[6];
    char* device_name; // the five texts: owned, NUL-terminated, or nullptr
    char* manufacturer;
    char* model_name;
    char* model_number;
    char* serial_number;
    uint8_t pri_dev_type[WSC_DEV_TYPE_BYTES];
    uint8_t sec_dev_type[WSC_MAX_SEC_DEV_TYPES][WSC_DEV_TYPE_BYTES];
    uint8_t num_sec_dev_types;
    uint32_t os_version;
    uint8_t rf_bands;
    uint16_t config_methods;
    ByteBuffer* vendor_ext_m1;                  // appended to M1 as one vendor extension
    ByteBuffer* vendor_ext[WSC_MAX_VENDOR_EXT]; // each sent as one vendor extension
    int p2p;
};

// Frees the five texts and clears their pointers; the vendor-extension buffers stay (their
// owner frees them).
void wsc_device_data_free(WscDeviceData* dev);

// The room at the end of the message for n more bytes (the used length grows by n), or
// nullptr, with the message unchanged, when the buffer lacks it.
uint8_t* wsc_reserve(ByteBuffer* msg, size_t n);

// One attribute of any type: 0, or -1 when it does not fit or its value passes 65535 bytes.
int wsc_put_attr(ByteBuffer* msg, uint16_t type, const void* value, size_t length);
int wsc_put_u8(ByteBuffer* msg, uint16_t type, uint8_t value);
int wsc_put_u16(ByteBuffer* msg, uint16_t type, uint16_t value);

// The fixed attributes, each 0 or -1.
int wsc_put_version(ByteBuffer* msg);                         // 0x10
int wsc_put_msg_type(ByteBuffer* msg, uint8_t type);          //
int wsc_put_uuid_e(ByteBuffer* msg, const uint8_t uuid[16]);  //
int wsc_put_uuid_r(ByteBuffer* msg, const uint8_t uuid[16]);  //
int wsc_put_mac_addr(ByteBuffer* msg, const uint8_t addr[6]); //
int wsc_put_enrollee_nonce(ByteBuffer* msg, const uint8_t nonce[WSC_NONCE_LEN]);
int wsc_put_registrar_nonce(ByteBuffer* msg, const uint8_t nonce[WSC_NONCE_LEN]);
int wsc_put_auth_type_flags(ByteBuffer* msg); // Open, WPA-Personal, WPA2-Personal
int wsc_put_encr_type_flags(ByteBuffer* msg); // None, TKIP, AES
int wsc_put_conn_type_flags(ByteBuffer* msg); // ESS
int wsc_put_config_methods(ByteBuffer* msg, uint16_t methods);
int wsc_put_sel_reg_config_methods(ByteBuffer* msg, uint16_t methods);
int wsc_put_assoc_state(ByteBuffer* msg); // not associated
int wsc_put_config_error(ByteBuffer* msg, uint16_t error);
int wsc_put_dev_password_id(ByteBuffer* msg, uint16_t id);
int wsc_put_request_type(ByteBuffer* msg, uint8_t type);
int wsc_put_response_type(ByteBuffer* msg, uint8_t type);
// The RF bands given, or the device's when 0.
int wsc_put_rf_bands(ByteBuffer* msg, const WscDeviceData* dev, uint8_t bands);
int wsc_put_wps_state(ByteBuffer* msg, uint8_t state);
int wsc_put_ap_setup_locked(ByteBuffer* msg);
int wsc_put_selected_registrar(ByteBuffer* msg);

// The Wi-Fi Alliance extension: Version2, Request to Enroll when asked, and the
// AuthorizedMACs subelement when a list with a count above 0 is given (count addresses of
// 6 bytes).
int wsc_put_wfa_extension(ByteBuffer* msg, bool request_to_enroll, const uint8_t* auth_macs,
                          size_t count);

// The device attributes. The texts are written without terminator; a missing or empty text
// is written as one blank.
int wsc_put_manufacturer(ByteBuffer* msg, const WscDeviceData* dev);
int wsc_put_model_name(ByteBuffer* msg, const WscDeviceData* dev);
int wsc_put_model_number(ByteBuffer* msg, const WscDeviceData* dev);
int wsc_put_serial_number(ByteBuffer* msg, const WscDeviceData* dev);
int wsc_put_dev_name(ByteBuffer* msg, const WscDeviceData* dev);
int wsc_put_primary_dev_type(ByteBuffer* msg, const WscDeviceData* dev);
// Nothing when the device has no secondary device types.
int wsc_put_secondary_dev_type_list(ByteBuffer* msg, const WscDeviceData* dev);
// One Requested Device Type attribute per given type (count types of 8 bytes).
int wsc_put_requested_dev_types(ByteBuffer* msg, const uint8_t* types, size_t count);
// The OS version with its top bit set.
int wsc_put_os_version(ByteBuffer* msg, const WscDeviceData* dev);
// The device's M1 vendor extension, nothing when it has none.
int wsc_put_vendor_ext_m1(ByteBuffer* msg, const WscDeviceData* dev);
// Each of the device's vendor extensions.
int wsc_put_vendor_exts(ByteBuffer* msg, const WscDeviceData* dev);
// Manufacturer, Model Name, Model Number, Serial Number, Primary Device Type, Device Name.
int wsc_put_device_attrs(ByteBuffer* msg, const WscDeviceData* dev);

// Takes the peer's manufacturer, model name, model number and serial number (as new texts of
// the received lengths), primary device type and device name into dev, replacing what it
// held: 0, or -1 when one of the six is missing or memory runs out (those before it stay
// replaced).
int wsc_read_device_attrs(const WscAttrs* attrs, WscDeviceData* dev);

// The OS Version value as received (top bit kept): 0, or -1 when absent.
int wsc_read_os_version(const WscAttrs* attrs, uint32_t* version);
// The RF Bands value: 0, or -1 when absent.
int wsc_read_rf_bands(const WscAttrs* attrs, uint8_t* bands);
