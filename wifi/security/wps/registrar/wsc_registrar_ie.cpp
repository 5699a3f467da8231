// The registrar's Beacon and Probe Response elements and its list of registered devices.
#include "wifi/security/wps/registrar/wsc_registrar_internal.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Announces that no legacy 802.1X is offered: the Microsoft provisioning element.
constexpr uint8_t STATIC_WEP_ONLY_IE[] = {0xDD, 0x05, 0x00, 0x50, 0xF2, 0x05, 0x00};

// Each text attribute takes a four-byte header plus its text. A null or empty text still counts
// one byte, so "AP" gives 6 and a null text gives 5.
size_t text_room(const char* text) {
    return 4 + (text && *text ? strlen(text) : 1);
}

// Adds four header bytes to the payload of each extension present and skips null slots. Extensions
// of 10 and 6 bytes, for instance, need 24 bytes.
size_t vendor_ext_room(const WscDeviceData& dev) {
    size_t room = 0;
    for (const ByteBuffer* ext : dev.vendor_ext)
        if (ext) room += 4 + ext->used;
    return room;
}

// An override of zero or more wins, even over push button; only a negative value means that none
// is set. Zero is therefore a password ID that can be forced.
uint16_t announced_password_id(const WscRegistrar* reg) {
    if (reg->sel_reg_dev_password_id_override >= 0)
        return uint16_t(reg->sel_reg_dev_password_id_override);
    return reg->pbc ? DEV_PW_PUSHBUTTON : DEV_PW_DEFAULT;
}

// Follows the same override rule as announced_password_id. Without an override, the push-button
// bits appear only while reg->pbc is set; otherwise they are masked out, which turns 0x2388 into
// 0x2108.
uint16_t announced_methods(const WscRegistrar* reg) {
    if (reg->sel_reg_config_methods_override >= 0)
        return uint16_t(reg->sel_reg_config_methods_override);
    if (reg->pbc) return wsc_reg_pbc_methods(reg);
    return uint16_t(reg->wps->config_methods & ~WSC_CONFIG_ANY_PUSHBUTTON);
}

// The list has no stored length, so the first all-zero slot ends it. Used slots must therefore
// stay packed at the front: an address behind a gap would not be announced.
size_t announced_mac_count(const WscRegistrar* reg) {
    static constexpr uint8_t ZERO[6] = {};
    size_t count = 0;
    while (count < WSC_MAX_AUTHORIZED_MACS &&
           memcmp(reg->authorized_macs_union[count], ZERO, 6) != 0)
        count++;
    return count;
}

// The attributes both elements open with.
bool put_state(const WscRegistrar* reg, ByteBuffer* msg) {
    const WscContext* wps = reg->wps;
    if (wsc_put_version(msg) < 0 || wsc_put_wps_state(msg, uint8_t(wps->wps_state)) < 0)
        return false;
    // Both 0 and 2 leave the attribute out; other values announce the lock. A wsc_put_* call that
    // returns a negative value abandons the whole message.
    if (wps->ap_setup_locked != 0 && wps->ap_setup_locked != 2 && wsc_put_ap_setup_locked(msg) < 0)
        return false;
    // These three attributes go out together or not at all. The union field decides, not the
    // registrar's own selected_registrar flag.
    if (reg->sel_reg_union && (wsc_put_selected_registrar(msg) < 0 ||
                               wsc_put_dev_password_id(msg, announced_password_id(reg)) < 0 ||
                               wsc_put_sel_reg_config_methods(msg, announced_methods(reg)) < 0))
        return false;
    return true;
}

// The attributes both elements close with.
bool put_tail(const WscRegistrar* reg, ByteBuffer* msg) {
    const WscContext* wps = reg->wps;
    if (reg->config.dual_band && wsc_put_rf_bands(msg, &wps->dev, 0) < 0) return false;
    // The slots are contiguous six-byte arrays, so a pointer to the first byte and a count
    // describe the whole list. Two authorised addresses are 12 bytes from that pointer.
    return wsc_put_wfa_extension(msg, false, &reg->authorized_macs_union[0][0],
                                 announced_mac_count(reg)) == 0 &&
           wsc_put_vendor_exts(msg, &wps->dev) == 0;
}

bool build_beacon(const WscRegistrar* reg, ByteBuffer* msg) {
    if (!put_state(reg, msg)) return false;
    // The Beacon carries the UUID only for a selected push-button registrar on a dual-band device.
    // Asking announced_password_id rather than reg->pbc makes an override count here too.
    if (reg->sel_reg_union && announced_password_id(reg) == DEV_PW_PUSHBUTTON &&
        reg->config.dual_band && wsc_put_uuid_e(msg, reg->wps->uuid) < 0)
        return false;
    return put_tail(reg, msg);
}

bool build_probe_resp(const WscRegistrar* reg, ByteBuffer* msg) {
    const WscContext* wps = reg->wps;
    // The chain fixes the order of the attributes and stops at the first one that fails. Unlike
    // the Beacon, the response has the UUID whatever the state, and its general config methods
    // leave out push button even while a push-button session is announced by put_state.
    return put_state(reg, msg) &&
           wsc_put_response_type(msg, wps->ap ? WSC_RESP_AP : WSC_REQ_REGISTRAR) == 0 &&
           wsc_put_uuid_e(msg, wps->uuid) == 0 && wsc_put_device_attrs(msg, &wps->dev) == 0 &&
           wsc_put_config_methods(
               msg, uint16_t(wps->config_methods & ~WSC_CONFIG_ANY_PUSHBUTTON)) == 0 &&
           put_tail(reg, msg);
}

// The elements of an attribute list, with the static-WEP element when asked.
ByteBuffer* elements(const WscRegistrar* reg, const ByteBuffer* attrs) {
    // The result is a new buffer that the caller must free or pass on; attrs stays with the
    // caller.
    ByteBuffer* ie = wsc_ie_encapsulate(attrs);
    if (ie && reg->config.static_wep_only) {
        // Growing may move the buffer, hence the pointer to the pointer. On failure the old buffer
        // still belongs to this function and has to be freed before returning.
        if (bytebuf_grow(&ie, sizeof STATIC_WEP_ONLY_IE) < 0) {
            bytebuf_free(ie);
            return nullptr;
        }
        bytebuf_put(ie, STATIC_WEP_ONLY_IE, sizeof STATIC_WEP_ONLY_IE);
    }
    return ie;
}

// A null result means either that there was no text or that memory ran out, so callers that must
// tell these apart compare it with the source pointer.
char* copy_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

// A text from a peer as one line: control bytes become "_".
void sanitize(const char* text, char* out, size_t size) {
    // The loop keeps one byte back for the terminator, so size must be at least 1. A longer text
    // is cut, and a null one becomes an empty string.
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i) {
        // The unsigned cast keeps bytes from 128 up out of the "below 32" case where char is
        // signed, so UTF-8 text passes through unchanged.
        const auto c = uint8_t(text[i]);
        out[i] = c < 32 || c == 127 ? '_' : char(c);
    }
    out[i] = '\0';
}

} // namespace

// Returns 0 at once when no callback is set, -1 when an element can't be built, and otherwise
// whatever the callback returns. Code that changes an announced field must call this again before
// the change shows.
int wsc_registrar_update_ie(WscRegistrar* reg) {
    if (!reg->config.set_ie_cb) return 0;
    const WscDeviceData& dev = reg->wps->dev;
    // Texts and vendor extensions vary in length, so their room is measured and added to a fixed
    // allowance for the other attributes. Only the Probe Response needs the text room, as the
    // Beacon has no device texts.
    const size_t ext = vendor_ext_room(dev);
    const size_t texts = text_room(dev.manufacturer) + text_room(dev.model_name) +
                         text_room(dev.model_number) + text_room(dev.serial_number) +
                         text_room(dev.device_name);
    WscBuffer beacon(bytebuf_new(300 + ext));
    WscBuffer probe(bytebuf_new(500 + ext + texts));
    if (!beacon || !probe || !build_beacon(reg, beacon.get()) ||
        !build_probe_resp(reg, probe.get()))
        return -1;
    ByteBuffer* beacon_ie = elements(reg, beacon.get());
    ByteBuffer* probe_ie = elements(reg, probe.get());
    // Both elements are attempted before either is checked, so one may exist while the other
    // failed. Freeing both covers either case.
    if (!beacon_ie || !probe_ie) {
        bytebuf_free(beacon_ie);
        bytebuf_free(probe_ie);
        return -1;
    }
    // The callback takes over both buffers, so nothing here may touch them after the call.
    return reg->config.set_ie_cb(reg->config.cb_ctx, beacon_ie, probe_ie);
}

void wsc_reg_free_devices(WscRegistrar* reg) {
    while (WscRegistrarDevice* device = reg->devices) {
        // The head moves on before the record is freed, because next lives inside it. The list
        // ends empty and can be filled again.
        reg->devices = device->next;
        wsc_device_data_free(&device->dev);
        free(device);
    }
}

// There is one record per MAC address: a known address gets its data replaced, an unknown one gets
// a new record. Returns 0, or -1 when memory runs out, in which case the list and any existing
// record are unchanged.
int wsc_registrar_device_store(WscRegistrar* reg, const uint8_t mac_addr[6],
                               const WscDeviceData* dev, const uint8_t uuid[16]) {
    WscRegistrarDevice* device = reg->devices;
    while (device && memcmp(device->mac_addr, mac_addr, 6) != 0)
        device = device->next;
    const bool is_new = !device;
    if (is_new) {
        device = static_cast<WscRegistrarDevice*>(calloc(1, sizeof(WscRegistrarDevice)));
        if (!device) return -1;
        memcpy(device->mac_addr, mac_addr, 6);
    }
    // All texts are duplicated into a local copy first, so a failed allocation can't leave a
    // stored record half updated.
    WscDeviceData copy{};
    copy.device_name = copy_text(dev->device_name);
    copy.manufacturer = copy_text(dev->manufacturer);
    copy.model_name = copy_text(dev->model_name);
    copy.model_number = copy_text(dev->model_number);
    copy.serial_number = copy_text(dev->serial_number);
    if ((dev->device_name && !copy.device_name) || (dev->manufacturer && !copy.manufacturer) ||
        (dev->model_name && !copy.model_name) || (dev->model_number && !copy.model_number) ||
        (dev->serial_number && !copy.serial_number)) {
        wsc_device_data_free(&copy);
        // A new record isn't linked yet and can simply be freed; an existing one is still in the
        // list and must stay.
        if (is_new) free(device);
        return -1;
    }
    // The old texts are released only now that the copy is complete. A new record is zeroed by
    // calloc, so it has none. The assignment then hands the copied pointers to the record, and
    // copy must not be freed afterwards.
    wsc_device_data_free(&device->dev);
    device->dev = copy;
    memcpy(device->dev.mac_addr, mac_addr, 6);
    memcpy(device->dev.pri_dev_type, dev->pri_dev_type, WSC_DEV_TYPE_BYTES);
    memcpy(device->uuid, uuid, 16);
    if (is_new) {
        device->next = reg->devices;
        reg->devices = device;
    }
    return 0;
}

// Returns the length written without the terminator, or 0 for an unknown address, a missing
// buffer, a failed conversion or a buffer that is too small. On a zero return the buffer may still
// hold partial text.
int wsc_registrar_get_info(WscRegistrar* reg, const uint8_t addr[6], char* buf, size_t size) {
    const WscRegistrarDevice* device = reg->devices;
    while (device && memcmp(device->mac_addr, addr, 6) != 0)
        device = device->next;
    if (!device || !buf || size == 0) return 0;
    char uuid[WSC_UUID_TEXT_SIZE], type[WSC_DEV_TYPE_TEXT_SIZE];
    if (uuid_to_text(device->uuid, uuid, sizeof uuid) < 0 ||
        !wsc_devtype_to_text(device->dev.pri_dev_type, type, sizeof type))
        return 0;
    // Each text is limited to 64 bytes plus the terminator. Cleaning matters because the output is
    // one field per line: a newline inside a name would start a false field.
    char name[65], manufacturer[65], model_name[65], model_number[65], serial_number[65];
    sanitize(device->dev.device_name, name, sizeof name);
    sanitize(device->dev.manufacturer, manufacturer, sizeof manufacturer);
    sanitize(device->dev.model_name, model_name, sizeof model_name);
    sanitize(device->dev.model_number, model_number, sizeof model_number);
    sanitize(device->dev.serial_number, serial_number, sizeof serial_number);
    const int length =
        snprintf(buf, size,
                 "wpsUuid=%s\nwpsPrimaryDeviceType=%s\nwpsDeviceName=%s\n"
                 "wpsManufacturer=%s\nwpsModelName=%s\nwpsModelNumber=%s\n"
                 "wpsSerialNumber=%s\n",
                 uuid, type, name, manufacturer, model_name, model_number, serial_number);
    // snprintf returns the length the full text needs, so a length equal to size already means
    // that the last character was lost to the terminator.
    if (length < 0 || size_t(length) >= size) return 0;
    return length;
}
