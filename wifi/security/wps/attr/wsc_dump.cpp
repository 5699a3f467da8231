// The WPS text lines of wsc_dump.h.
#include "wifi/security/wps/attr/wsc_dump.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Appends one formatted line; false, with the text cut back to the lines before, when it
// does not fit.
class Lines {
public:
    // The writable range is [start, end) and must hold at least one byte; wsc_attrs_to_text
    // rejects an empty range before it builds one.
    Lines(char* start, char* end) : m_position(start), m_start(start), m_end(end) {}

    bool add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (m_full || m_position >= m_end) return false;
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf returns the length the whole line needs, even when it wrote less. A line of 10
        // characters with 10 bytes left returns 10, which counts as not fitting because the
        // terminator needs an eleventh byte.
        const int length = vsnprintf(m_position, size_t(m_end - m_position), format, arguments);
        va_end(arguments);
        if (length < 0 || length >= m_end - m_position) {
            *m_position = '\0';
            // Sticky, so that a shorter line later on cannot slip in after a dropped one.
            m_full = true;
            return false;
        }
        // Stops on the terminator, which the next line overwrites.
        m_position += length;
        return true;
    }

    // Leaves out the terminator.
    size_t written() const { return size_t(m_position - m_start); }

private:
    char* m_position;
    char* m_start;
    char* m_end;
    bool m_full = false;
};

} // namespace

size_t wsc_attrs_to_text(const ByteBuffer* payload, char* start, char* end) {
    WscAttrs attrs;
    // These refusals come before the first write, so a result of 0 from here leaves the buffer as
    // it was.
    if (!start || end <= start || wsc_attrs_parse(payload, &attrs) < 0) return 0;
    Lines lines(start, end);
    *start = '\0';
    // A state other than these two gives no line.
    if (attrs.wps_state && *attrs.wps_state == WSC_STATE_NOT_CONFIGURED)
        lines.add("wps_state=unconfigured\n");
    else if (attrs.wps_state && *attrs.wps_state == WSC_STATE_CONFIGURED)
        lines.add("wps_state=configured\n");
    // Flags give a line only when set: absent and zero look the same in the text.
    if (attrs.ap_setup_locked && *attrs.ap_setup_locked) lines.add("wps_ap_setup_locked=1\n");
    if (attrs.selected_registrar && *attrs.selected_registrar)
        lines.add("wps_selected_registrar=1\n");
    if (attrs.dev_password_id)
        lines.add("wps_device_password_id=%u\n", wsc_get_be16(attrs.dev_password_id));
    if (attrs.sel_reg_config_methods)
        lines.add("wps_selected_registrar_config_methods=0x%04x\n",
                  wsc_get_be16(attrs.sel_reg_config_methods));
    if (attrs.primary_dev_type) {
        char type[WSC_DEV_TYPE_TEXT_SIZE];
        if (wsc_devtype_to_text(attrs.primary_dev_type, type, sizeof type))
            lines.add("wps_primary_device_type=%s\n", type);
    }
    if (attrs.dev_name) {
        // Room for 32 name bytes and the terminator; a longer name is cut.
        char name[33];
        size_t i = 0;
        for (; i < attrs.dev_name_len && i < sizeof name - 1; ++i) {
            const uint8_t c = attrs.dev_name[i];
            // A newline (10) becomes "_", while bytes from 128 up pass unchanged, so UTF-8 names
            // survive.
            name[i] = c < 32 || c == 127 ? '_' : char(c);
        }
        name[i] = '\0';
        lines.add("wps_device_name=%s\n", name);
    }
    if (attrs.config_methods)
        lines.add("wps_config_methods=0x%04x\n", wsc_get_be16(attrs.config_methods));
    return lines.written();
}

size_t wsc_bss_attr_text(const uint8_t* ies, size_t ies_len, char* start, char* end) {
    // The gathered payload belongs to this function. It can be freed before returning because the
    // text was formatted into the caller's buffer.
    ByteBuffer* payload = ieee80211_vendor_ie_gather(ies, ies_len, OUI_TYPE_WPS);
    if (!payload) return 0;
    const size_t written = wsc_attrs_to_text(payload, start, end);
    bytebuf_free(payload);
    return written;
}
