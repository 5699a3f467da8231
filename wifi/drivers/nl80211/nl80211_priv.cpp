// Private driver commands of the nl80211 back-end: settings that nl80211 does not carry (the
// WPS and Wi-Fi Direct elements of an access point, the Notice-of-Absence schedule and the
// Wi-Fi Direct power save) go to the radio's kernel driver as text commands through its
// private ioctl, with the count of failures in a row that tells when the driver hangs.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "board/priv_io.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int HANG_FAILURES = 4; // the fifth failure in a row tells that the driver hangs
constexpr size_t NOA_BUFFER = 248;
constexpr size_t WPS_IE_TEXT_ROOM = 20; // "SET_AP_WPS_P2P_IE N" and its NUL

int failures = 0;

bool text_starts_with(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

SuppIface* owner(Nl80211Bss* bss) {
    return static_cast<SuppIface*>(bss->drv->ctx);
}

// The five words the back-end answers itself: true with the result in *result.
bool local_command(Nl80211Bss* bss, const char* cmd, char* buf, size_t buf_len, int* result) {
    Nl80211Driver* drv = bss->drv;
    if (strcasecmp(cmd, "STOP") == 0) {
        nl80211_set_iface_up(bss, false);
        event_msg(owner(bss), MSG_INFO, "CTRL-EVENT-DRIVER-STATE STOPPED");
        *result = 0;
    } else if (strcasecmp(cmd, "START") == 0) {
        nl80211_set_iface_up(bss, true);
        event_msg(owner(bss), MSG_INFO, "CTRL-EVENT-DRIVER-STATE STARTED");
        *result = 0;
    } else if (strcasecmp(cmd, "lib_version") == 0) {
        event_msg(owner(bss), MSG_INFO, "ORV.1");
        *result = 0;
    } else if (strcasecmp(cmd, "P2P_DISABLE") == 0) {
        if (buf_len) snprintf(buf, buf_len, "P2P_DISABLE");
        *result = 0;
    } else if (strcasecmp(cmd, "MACADDR") == 0) {
        uint8_t addr[6];
        if (iface_hwaddr_get(drv->global->ioctl_sock, bss->ifname, addr) < 0) {
            *result = -1;
            return true;
        }
        int length = buf_len ? snprintf(buf, buf_len, "Macaddr = %02x:%02x:%02x:%02x:%02x:%02x\n",
                                        addr[0], addr[1], addr[2], addr[3], addr[4], addr[5])
                             : 0;
        // The bytes written, not the length the text would have had in a larger buffer.
        if (length < 0) length = 0;
        *result = size_t(length) < buf_len ? length : int(buf_len ? buf_len - 1 : 0);
    } else {
        return false;
    }
    return true;
}

// After a successful command: the reply length of the commands that answer with a text.
int reply_length(const char* cmd, const char* buf, size_t buf_len) {
    if (strcasecmp(cmd, "LINKSPEED") == 0 || strcasecmp(cmd, "RSSI") == 0 ||
        strcasecmp(cmd, "GETBAND") == 0 || text_starts_with(cmd, "WLS_BATCHING"))
        return int(strnlen(buf, buf_len));
    return 0;
}

void channel_list_changed(Nl80211Bss* bss, const char* cmd) {
    DriverEventData event{};
    event.channel_list_changed.initiator = 1; // user
    if (text_starts_with(cmd, "COUNTRY")) {
        event.channel_list_changed.type = 1; // country
        if (strlen(cmd) > 9) {
            event.channel_list_changed.alpha2[0] = cmd[8];
            event.channel_list_changed.alpha2[1] = cmd[9];
        }
    }
    nl80211_report(bss->drv->ctx, DriverEvent::CHANNEL_LIST_CHANGED, &event);
}

} // namespace

int nl80211_priv_failures() {
    return failures;
}

void nl80211_priv_failures_reset() {
    failures = 0;
}

int nl80211_priv_cmd(Nl80211Bss* bss, const char* cmd, char* buf, size_t buf_len) {
    Nl80211Driver* drv = bss->drv;
    if (bss->ifindex <= 0 && bss->wdev_id_set) {
        // A P2P device has no network interface: its parent interface carries the command.
        for (Nl80211Driver* other = drv->global ? drv->global->interfaces : nullptr; other;
             other = other->next)
            if (other != drv && other->wiphy_idx == drv->wiphy_idx &&
                other->first_bss->ifindex > 0) {
                bss = other->first_bss;
                break;
            }
    }
    int result = 0;
    if (local_command(bss, cmd, buf, buf_len, &result)) return result;
    // The command's text is kept for the rules after the answer: the buffer, which may be
    // the text itself, then holds the driver's reply.
    char command[64];
    snprintf(command, sizeof command, "%s", cmd);
    const size_t text_len = strlen(cmd) + 1;
    if (text_len > buf_len) return -EINVAL;
    if (cmd != buf) memmove(buf, cmd, text_len);
    result = board::priv_ioctl(drv->global->ioctl_sock, bss->ifname, buf, buf_len);
    if (result < 0) {
        if (++failures > HANG_FAILURES) {
            failures = 0;
            event_msg(owner(bss), MSG_INFO, "CTRL-EVENT-DRIVER-STATE HANGED");
        }
        return result;
    }
    failures = 0;
    const int length = reply_length(command, buf, buf_len);
    if (text_starts_with(command, "COUNTRY") || text_starts_with(command, "SETBAND"))
        channel_list_changed(bss, command);
    return length;
}

namespace nl80211_ops {

int ap_wps_ies_set(void* priv, const ByteBuffer* beacon, const ByteBuffer* proberesp,
                   const ByteBuffer* assocresp) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    const struct {
        const ByteBuffer* ies;
        int type;
    } FRAMES[] = {{beacon, 1}, {proberesp, 2}, {assocresp, 4}};
    int result = 0;
    for (const auto& frame : FRAMES) {
        if (!frame.ies) continue;
        const size_t size = frame.ies->used + WPS_IE_TEXT_ROOM;
        auto* buf = static_cast<char*>(calloc(1, size));
        if (!buf) return -1;
        char text[WPS_IE_TEXT_ROOM];
        int length = snprintf(text, sizeof text, "%s %d", "SET_AP_WPS_P2P_IE", frame.type);
        memcpy(buf, text, size_t(length) + 1);
        if (frame.ies->used) memcpy(buf + length + 1, frame.ies->data, frame.ies->used);
        result = nl80211_priv_cmd(bss, text, buf, size);
        free(buf);
        if (result < 0) return result;
    }
    return result;
}

int noa_set(void* priv, uint8_t count, int start, int duration) {
    char buf[NOA_BUFFER] = {};
    char text[NOA_BUFFER];
    int length = snprintf(text, sizeof text, "P2P_SET_NOA %d %d %d", count, start, duration);
    return nl80211_priv_cmd(nl80211_bss_of(priv), text, buf, size_t(length) + 1);
}

} // namespace nl80211_ops
