// Fuzz target: the attribute parser with the questions asked of a received WPS payload,
// the device attributes read from it, the BSS report's WPS lines, and the element list
// view of the same bytes.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/attr/wsc_build.h"
#include "wifi/security/wps/attr/wsc_dump.h"
#include "wifi/security/wps/attr/wsc_ie.h"

#include <cstdlib>
#include <cstring>

namespace {

void touch(const uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; bytes && i < n; ++i)
        sum = uint8_t(sum ^ bytes[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

// The text fits and is made of whole "wps_..." lines: nothing from the air adds a line.
void check_lines(const char* text, size_t written, size_t room) {
    if (written >= room) abort();
    if (written == 0) return;
    if (strlen(text) != written || text[written - 1] != '\n') abort();
    for (const char* line = text; *line; line = strchr(line, '\n') + 1)
        if (strncmp(line, "wps_", 4) != 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteBuffer* msg = bytebuf_from_bytes(data, size);
    if (!msg) return 0;
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) == 0) {
        // Everything found lies inside the message.
        touch(attrs.public_key, attrs.public_key_len);
        touch(attrs.manufacturer, attrs.manufacturer_len);
        touch(attrs.dev_name, attrs.dev_name_len);
        touch(attrs.ssid, attrs.ssid_len);
        touch(attrs.network_key, attrs.network_key_len);
        touch(attrs.encr_settings, attrs.encr_settings_len);
        touch(attrs.authorized_macs, attrs.authorized_macs_len);
        touch(attrs.sec_dev_type_list, attrs.sec_dev_type_list_len);
        touch(attrs.oob_dev_password, attrs.oob_dev_password_len);
        touch(attrs.uuid_e, 16);
        touch(attrs.authenticator, 8);
        for (size_t i = 0; i < attrs.num_cred; ++i)
            touch(attrs.cred[i], attrs.cred_len[i]);
        for (size_t i = 0; i < attrs.num_vendor_ext; ++i)
            touch(attrs.vendor_ext[i], attrs.vendor_ext_len[i]);
        for (size_t i = 0; i < attrs.num_req_dev_type; ++i)
            touch(attrs.req_dev_type[i], 8);
        WscDeviceData dev{};
        wsc_read_device_attrs(&attrs, &dev);
        wsc_device_data_free(&dev);
    }
    static const uint8_t own[6] = {2, 0, 0, 0, 0, 1};
    wsc_msg_selects_pushbutton(msg);
    wsc_msg_selects_pin(msg);
    wsc_check_authorized_mac(msg, own, 1);
    wsc_compare_ap_priority(msg, msg);
    touch(wsc_msg_uuid_e(msg), 16);
    wsc_msg_is_v2(msg);
    char text[200];
    check_lines(text, wsc_attrs_to_text(msg, text, text + sizeof text), sizeof text);
    check_lines(text, wsc_bss_attr_text(data, size, text, text + 64), 64);
    bytebuf_free(msg);
    return 0;
}
