// The descriptors of a USB device as the USB device tree keeps them: the device record with
// its parsed configurations, interfaces, alternate settings and endpoints, the parsing of
// a configuration blob (USB 2.0 chapter 9 layout), and the device's strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct UsbBus;

// Descriptor types.
constexpr uint8_t USB_DT_DEVICE_TYPE = 1;
constexpr uint8_t USB_DT_CONFIG_TYPE = 2;
constexpr uint8_t USB_DT_STRING_TYPE = 3;
constexpr uint8_t USB_DT_INTERFACE_TYPE = 4;
constexpr uint8_t USB_DT_ENDPOINT_TYPE = 5;

constexpr uint8_t USB_CLASS_PRINTER_CODE = 7;
constexpr uint8_t USB_CLASS_HUB_CODE = 9;

constexpr int USB_PATH_SIZE = 65; // at most 64 characters

struct UsbDeviceDescriptor {
    uint8_t length = 0;
    uint8_t descriptor_type = 0;
    uint16_t bcd_usb = 0;
    uint8_t device_class = 0;
    uint8_t device_subclass = 0;
    uint8_t device_protocol = 0;
    uint8_t max_packet_size0 = 0;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t bcd_device = 0;
    uint8_t manufacturer_index = 0;
    uint8_t product_index = 0;
    uint8_t serial_index = 0;
    uint8_t configuration_count = 0;
};

struct UsbEndpoint {
    uint8_t length = 0;
    uint8_t address = 0;
    uint8_t attributes = 0;
    uint16_t max_packet_size = 0;
    uint8_t interval = 0;
    uint8_t refresh = 0;       // 9-byte descriptors only
    uint8_t synch_address = 0; // 9-byte descriptors only
    std::vector<uint8_t> extra;
};

struct UsbAltSetting {
    uint8_t length = 0;
    uint8_t interface_number = 0;
    uint8_t alternate_setting = 0;
    uint8_t endpoint_count = 0;
    uint8_t interface_class = 0;
    uint8_t interface_subclass = 0;
    uint8_t interface_protocol = 0;
    uint8_t string_index = 0;
    std::string text; // empty = none
    std::vector<UsbEndpoint> endpoints;
    std::vector<uint8_t> extra;
};

struct UsbInterface {
    std::vector<UsbAltSetting> settings;
};

struct UsbConfig {
    uint8_t length = 0;
    uint16_t total_length = 0;
    uint8_t interface_count = 0;
    uint8_t value = 0;
    uint8_t string_index = 0;
    uint8_t attributes = 0;
    uint8_t max_power = 0;
    std::string text; // empty = none
    std::vector<UsbInterface> interfaces;
    std::vector<uint8_t> extra; // other descriptors before the first interface
};

// Called by the tree scan when the device goes away, with the data registered with it.
using UsbDisconnectHandler = void (*)(void* data);

// Device flags.
constexpr uint32_t USB_DEVICE_SEEN = 0x2;      // seen by the current scan
constexpr uint32_t USB_DEVICE_ASSIGNED = 0x10; // unit assignment done

struct UsbDevice {
    char path[USB_PATH_SIZE] = {};
    uint8_t devnum = 0;
    int fd = -1; // open descriptor, -1 when closed
    uint32_t flags = 0;
    bool lang_known = false;
    uint16_t lang = 0;
    std::string manufacturer, product, serial; // empty = none
    int config_count = 0;
    int interface = 0; // what the owning port selected
    int altsetting = 0;
    int config_value = 0;
    UsbDevice* next = nullptr; // the next device on the same bus
    UsbBus* bus = nullptr;
    UsbDeviceDescriptor desc;
    std::vector<UsbConfig> configs;
    int refs = 1;
    int unit = -1;
    UsbDisconnectHandler on_disconnect = nullptr;
    void* on_disconnect_data = nullptr;
    UsbDevice* retired_next = nullptr;
};

// Decodes the 18-byte device descriptor.
UsbDeviceDescriptor usb_device_descriptor_decode(const uint8_t* bytes);

// Parses a configuration descriptor and everything after it into the record. Returns the
// bytes left over, or -1 when the blob is malformed (the records parsed so far stay).
int usb_parse_config(UsbConfig* config, const uint8_t* blob, size_t length);

// The string with the index, as single bytes ("?" for characters above 0xFF), into buffer
// (NUL-terminated, at most size - 1 characters). Fetches the device's language first when
// it is not known yet. Characters stored, or -1. The device file must be open.
int usb_get_string(UsbDevice* device, int index, char* buffer, size_t size);

// The highest printer-class protocol from `protocol` down to 1 that one of the device's
// interfaces offers, or -1.
int usb_find_protocol(const UsbDevice* device, int protocol);
