/*
 * Turns raw USB descriptor bytes into nested configuration, interface, setting and endpoint
 * records, and reads strings from an open device. Parsing goes through one DescriptorWalk that is
 * passed down the levels; each level consumes its own descriptor and the unstructured ones behind
 * it, then leaves the walk at the next structural one. The declared counts size the record lists,
 * so records without a matching descriptor remain at their defaults. String reads go through a
 * control transfer and depend on the language kept in the device record.
 */
#include "printer/usb/usb_descriptor.h"

#include "board/usb_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MAX_INTERFACES = 32;
constexpr int MAX_ENDPOINTS = 32;
constexpr unsigned DESCRIPTOR_TIMEOUT_MS = 1000;

uint16_t le16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// A descriptor's first bytes, zero beyond its length.
template <size_t N> void fixed_copy(uint8_t (&out)[N], const uint8_t* descriptor) {
    // Clearing first lets the decoders read fixed offsets even when a descriptor is shorter than
    // the record. The descriptor's length byte must already be checked against the blob, as valid
    // does.
    memset(out, 0, N);
    memcpy(out, descriptor, std::min<size_t>(descriptor[0], N));
}

// These types end a run of "other" descriptors, since each of them starts or closes a level of the
// tree.
bool is_structural(uint8_t type) {
    return type == USB_DT_INTERFACE_TYPE || type == USB_DT_ENDPOINT_TYPE ||
           type == USB_DT_CONFIG_TYPE || type == USB_DT_DEVICE_TYPE;
}

// Walks a blob descriptor by descriptor, refusing lengths below 2 or past the end.
class DescriptorWalk {
public:
    DescriptorWalk(const uint8_t* blob, size_t length) : m_blob(blob), m_length(length) {}

    bool at_end() const { return m_position >= m_length; }
    size_t left() const { return m_length - m_position; }
    bool valid() const {
        // The minimum of 2 covers the length and type bytes, so type can be read, and it makes
        // next always move forward. A length of 0 would otherwise loop forever.
        return !at_end() && m_blob[m_position] >= 2 && m_blob[m_position] <= left();
    }
    uint8_t type() const { return m_blob[m_position + 1]; }
    const uint8_t* current() const { return m_blob + m_position; }
    void next() { m_position += m_blob[m_position]; }

    // Appends the "other" descriptors that follow to extra; false on a malformed one.
    bool take_others(std::vector<uint8_t>* extra) {
        // A true result means that the walk is at its end or on a valid structural descriptor, so
        // callers may test type after checking at_end alone.
        while (!at_end()) {
            if (!valid()) return false;
            if (is_structural(type())) return true;
            extra->insert(extra->end(), current(), current() + current()[0]);
            next();
        }
        return true;
    }

private:
    const uint8_t* m_blob;
    size_t m_length;
    size_t m_position = 0;
};

void decode_interface(UsbAltSetting* setting, const uint8_t* descriptor) {
    uint8_t bytes[9];
    fixed_copy(bytes, descriptor);
    setting->length = bytes[0];
    setting->interface_number = bytes[2];
    setting->alternate_setting = bytes[3];
    setting->endpoint_count = bytes[4];
    setting->interface_class = bytes[5];
    setting->interface_subclass = bytes[6];
    setting->interface_protocol = bytes[7];
    setting->string_index = bytes[8];
}

void decode_endpoint(UsbEndpoint* endpoint, const uint8_t* descriptor) {
    uint8_t bytes[9];
    fixed_copy(bytes, descriptor);
    endpoint->length = bytes[0];
    endpoint->address = bytes[2];
    endpoint->attributes = bytes[3];
    endpoint->max_packet_size = le16(bytes + 4);
    endpoint->interval = bytes[6];
    // The two extra bytes exist in the 9-byte form; for the usual 7-byte endpoint both fields stay
    // 0.
    if (bytes[0] >= 9) {
        endpoint->refresh = bytes[7];
        endpoint->synch_address = bytes[8];
    }
}

// One alternate setting at the walk's interface descriptor; false when malformed.
bool parse_setting(DescriptorWalk& walk, UsbAltSetting* setting) {
    decode_interface(setting, walk.current());
    walk.next();
    if (!walk.take_others(&setting->extra)) return false;
    // The next configuration or device has begun, so the setting ends here with an empty endpoint
    // list, whatever count it declared.
    if (!walk.at_end() && (walk.type() == USB_DT_CONFIG_TYPE || walk.type() == USB_DT_DEVICE_TYPE))
        return true;
    if (setting->endpoint_count > MAX_ENDPOINTS) return false;
    setting->endpoints.resize(setting->endpoint_count);
    for (UsbEndpoint& endpoint : setting->endpoints) {
        // The blob may end before the declared count is reached; the remaining endpoint records
        // stay at their defaults.
        if (walk.at_end()) break;
        if (!walk.valid()) return false;
        if (walk.type() != USB_DT_ENDPOINT_TYPE) continue; // that endpoint record stays empty
        decode_endpoint(&endpoint, walk.current());
        walk.next();
        if (!walk.take_others(&endpoint.extra)) return false;
    }
    return true;
}

int get_descriptor(UsbDevice* device, int value, int index, uint8_t* buffer, int length) {
    // After a short transfer the bytes that were not received read as 0.
    memset(buffer, 0, size_t(length));
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = 0x80;
    transfer.bRequest = 6; // GET_DESCRIPTOR
    // The high byte of value is the descriptor type and the low byte its index: 0x0302 asks for
    // string 2.
    transfer.wValue = uint16_t(value);
    transfer.wIndex = uint16_t(index);
    transfer.wLength = uint16_t(length);
    transfer.timeout = DESCRIPTOR_TIMEOUT_MS;
    transfer.data = buffer;
    int result = board::usb_io().control(device->fd, &transfer);
    if (result < 0) fprintf(stderr, "usb error %s:%d\n", __FILE_NAME__, __LINE__);
    return result;
}

} // namespace

// Reads 18 bytes at fixed offsets without looking at the length byte, so the caller must supply
// that many. Two-byte fields are little-endian: 34 12 is 0x1234.
UsbDeviceDescriptor usb_device_descriptor_decode(const uint8_t* bytes) {
    UsbDeviceDescriptor desc;
    desc.length = bytes[0];
    desc.descriptor_type = bytes[1];
    desc.bcd_usb = le16(bytes + 2);
    desc.device_class = bytes[4];
    desc.device_subclass = bytes[5];
    desc.device_protocol = bytes[6];
    desc.max_packet_size0 = bytes[7];
    desc.vendor_id = le16(bytes + 8);
    desc.product_id = le16(bytes + 10);
    desc.bcd_device = le16(bytes + 12);
    desc.manufacturer_index = bytes[14];
    desc.product_index = bytes[15];
    desc.serial_index = bytes[16];
    desc.configuration_count = bytes[17];
    return desc;
}

int usb_parse_config(UsbConfig* config, const uint8_t* blob, size_t length) {
    DescriptorWalk walk(blob, length);
    if (!walk.valid()) return -1;
    uint8_t bytes[9];
    fixed_copy(bytes, blob);
    config->length = bytes[0];
    config->total_length = le16(bytes + 2);
    config->interface_count = bytes[4];
    config->value = bytes[5];
    config->string_index = bytes[6];
    config->attributes = bytes[7];
    config->max_power = bytes[8];
    // The count comes from the blob, so it is bounded before it sizes the interface list.
    if (config->interface_count > MAX_INTERFACES) return -1;
    walk.next();
    if (!walk.take_others(&config->extra)) return -1;

    config->interfaces.resize(config->interface_count);
    for (UsbInterface& interface : config->interfaces) {
        while (!walk.at_end() && walk.valid() && walk.type() != USB_DT_INTERFACE_TYPE &&
               walk.type() != USB_DT_CONFIG_TYPE && walk.type() != USB_DT_DEVICE_TYPE)
            walk.next(); // a stray endpoint between interfaces
        // Fewer interfaces than declared is not an error: the rest keep an empty settings list.
        if (walk.at_end()) break;
        if (!walk.valid()) return -1;
        if (walk.type() != USB_DT_INTERFACE_TYPE) break;
        for (;;) {
            interface.settings.emplace_back();
            if (!parse_setting(walk, &interface.settings.back())) return -1;
            // A following interface descriptor with a non-zero alternate setting belongs to
            // this interface; anything else begins the next one.
            if (walk.left() > 8 && walk.valid() && walk.type() == USB_DT_INTERFACE_TYPE &&
                walk.current()[3] != 0)
                continue;
            break;
        }
    }
    // Bytes remain when the blob goes on after this configuration, for example with another one.
    return int(walk.left());
}

int usb_get_string(UsbDevice* device, int index, char* buffer, size_t size) {
    // Index 0 is the language table rather than a string.
    if (index == 0 || size == 0 || !buffer) return -1;
    buffer[0] = '\0';
    if (!device->lang_known) {
        uint8_t languages[4];
        int length = get_descriptor(device, 0x0300, 0, languages, sizeof languages);
        // Two header bytes and one language code make 4. After a failure lang_known stays false,
        // so the next call asks again.
        if (length < 4 || languages[0] < 4) return -1;
        device->lang = le16(languages + 2);
        device->lang_known = true;
    }
    uint8_t text[255];
    int length = get_descriptor(device, 0x0300 + index, device->lang, text, sizeof text);
    if (length < 0) return -1;
    // The descriptor's own length can be smaller than what was transferred, so the lower of the
    // two counts. With 08 03 41 00 42 00 43 00 the end is 8 and the result is "ABC".
    int end = std::min<int>(length, text[0]);
    size_t count = 0;
    // Needing both bytes of a unit drops an odd last byte, and count + 1 keeps room for the NUL.
    for (int position = 2; position + 1 < end && count + 1 < size; position += 2) {
        uint16_t unit = le16(text + position);
        buffer[count++] = unit > 0xFF ? '?' : char(unit);
    }
    buffer[count] = '\0';
    return int(count);
}

int usb_find_protocol(const UsbDevice* device, int protocol) {
    if (device->configs.empty()) return -1;
    size_t configs = std::min<size_t>(device->desc.configuration_count, device->configs.size());
    // The protocol is the outer loop, so a higher one in a later interface wins over a lower one
    // found earlier. With 1 and 2 on offer, asking for 3 gives 2.
    for (int wanted = protocol; wanted >= 1; --wanted)
        for (size_t c = 0; c < configs; ++c)
            for (const UsbInterface& interface : device->configs[c].interfaces)
                for (const UsbAltSetting& setting : interface.settings)
                    if (setting.interface_class == USB_CLASS_PRINTER_CODE &&
                        setting.interface_subclass == 1 && setting.interface_protocol == wanted)
                        return wanted;
    return -1;
}
