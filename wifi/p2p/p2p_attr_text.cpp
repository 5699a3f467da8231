// The text form of P2P attributes for status replies: capability, device data and the
// clients of a Group Info.
#include "wifi/p2p/p2p_attrs.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Appends one piece when it fits whole: true, else false with nothing kept.
bool append(char* buffer, char* end, size_t* length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The length counts text without its terminator. A piece needs one byte more than its characters:
// with 10 bytes of room, 9 characters fit and 10 do not. On a misfit the terminator is put back at
// the old length, which cuts off what vsnprintf had already written.
bool append(char* buffer, char* end, size_t* length, const char* format, ...) {
    size_t room = size_t(end - buffer) - *length;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer + *length, room, format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= room) {
        if (room) buffer[*length] = 0;
        return false;
    }
    *length += size_t(n);
    return true;
}

#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
// The argument is evaluated six times, so it must have no side effects.
#define MAC_OF(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

} // namespace

// Returns the text length, or -1 when the attributes are null or malformed. The first piece that
// does not fit ends the text, and the length so far is returned as a normal result.
int p2pcore_attr_text(const ByteBuffer* attributes, char* buffer, char* end) {
    // The message only points into the caller's buffer and owns nothing here, so there is nothing
    // to free.
    P2pMessage msg{};
    if (!attributes || p2pcore_parse_p2p_ie(attributes, &msg) < 0) return -1;
    size_t length = 0;
    // append computes the room as an unsigned difference, which would turn huge if the end lay
    // before the buffer.
    if (buffer >= end) return 0;
    char type_text[WSC_DEV_TYPE_TEXT_SIZE];
    if (msg.capability && !append(buffer, end, &length, "p2p_dev_capab=0x%x\np2p_group_capab=0x%x\n",
                                  msg.capability[0], msg.capability[1]))
        return int(length);
    if (msg.pri_dev_type &&
        !append(buffer, end, &length, "p2p_primary_device_type=%s\n",
                wsc_devtype_to_text(msg.pri_dev_type, type_text, sizeof type_text)))
        return int(length);
    // Written even without a Device Info attribute, then with an empty name; the config methods
    // below are likewise 0.
    if (!append(buffer, end, &length, "p2p_device_name=%s\n", msg.device_name)) return int(length);
    if (msg.p2p_device_addr &&
        !append(buffer, end, &length, "p2p_device_addr=" MAC_FMT "\n", MAC_OF(msg.p2p_device_addr)))
        return int(length);
    if (!append(buffer, end, &length, "p2p_config_methods=0x%x\n", msg.config_methods))
        return int(length);

    P2pGroupInfo info;
    // Malformed client descriptors do not discard the lines already written.
    if (p2pcore_group_info_parse(msg.group_info, msg.group_info_len, &info) < 0) return int(length);
    for (size_t i = 0; i < info.num_clients; i++) {
        const P2pGroupInfoEntry& client = info.client[i];
        if (!append(buffer, end, &length, "p2p_group_client: dev=" MAC_FMT " iface=" MAC_FMT,
                    MAC_OF(client.p2p_device_addr), MAC_OF(client.p2p_interface_addr)))
            return int(length);
        // The shared type_text is overwritten for each type, which works because append formats it
        // before the next conversion.
        if (!append(buffer, end, &length, " dev_capab=0x%x config_methods=0x%x dev_type=%s",
                    client.dev_capab, client.config_methods,
                    wsc_devtype_to_text(client.pri_dev_type, type_text, sizeof type_text)))
            return int(length);
        for (size_t s = 0; s < client.num_sec_dev_types; s++)
            if (!append(buffer, end, &length, " dev_type=%s",
                        wsc_devtype_to_text(client.sec_dev_types + 8 * s, type_text,
                                            sizeof type_text)))
                return int(length);
        // The name in the descriptor has no terminator. The copy adds one and turns control
        // characters into '_', so a newline in a name cannot break the line format.
        char name[P2P_MAX_DEV_NAME + 1];
        p2pcore_copy_devname(name, sizeof name, client.dev_name, client.dev_name_len);
        if (!append(buffer, end, &length, " dev_name='%s'\n", name)) return int(length);
    }
    return int(length);
}

// Elements without P2P data give 0, not an error. The joined buffer can go at the return because
// the text holds no pointers into it.
int p2pcore_ie_text(const uint8_t* elements, size_t length, char* buffer, char* end) {
    ByteBufferPtr joined(ieee80211_vendor_ie_gather(elements, length, OUI_TYPE_P2P));
    if (!joined) return 0;
    return p2pcore_attr_text(joined.get(), buffer, end);
}
