// The station replies of the control interface (MIB text, STA-FIRST, STA, STA-NEXT), the
// station removal commands, stop-AP and the PMKSA cache.
#include "wifi/ap/ctrl/ap_ctrl.h"

#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t DEFAULT_REASON = 2; // previous authentication no longer valid

// A text that takes pieces while each fits whole, and none after the first that does not.
class MibWriter {
public:
    // Terminates the text at once, so the buffer holds an empty string even when the first piece
    // is refused.
    MibWriter(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
        if (size) buffer[0] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        if (m_full) return;
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf returns the length the whole piece needs, even when it cuts it short; accept()
        // uses that to detect a cut piece and take it back.
        int length = vsnprintf(m_buffer + m_used, room(), format, arguments);
        va_end(arguments);
        accept(length);
    }

    // A piece written by another module into the rest of the buffer (a negative result
    // counts as nothing).
    template <typename Writer> void add_part(Writer writer) {
        // A writer is not called without room, so it can count on at least one byte.
        if (m_full || room() == 0) return;
        int length = writer(m_buffer + m_used, room());
        if (length < 0) {
            // The writer may have left bytes behind before it failed. The terminator hides them,
            // and m_full stays false so that later pieces still follow.
            m_buffer[m_used] = '\0';
            return;
        }
        accept(length);
    }

    size_t room() const { return m_size > m_used ? m_size - m_used : 0; }
    int length() const { return int(m_used); }

private:
    void accept(int length) {
        // A length equal to the room is refused too, because the terminator needs the last byte:
        // 16 characters do not fit in a room of 16.
        if (length < 0 || size_t(length) >= room()) {
            if (m_size) m_buffer[m_used] = '\0'; // the piece does not fit: the text ends here
            m_full = true;
            return;
        }
        m_used += size_t(length);
    }

    char* m_buffer;
    size_t m_size;
    // Stays below m_size whenever m_size is not zero, so writing a terminator at this index is in
    // bounds.
    size_t m_used = 0;
    // Once set it is not cleared: a shorter later piece must not follow a gap.
    bool m_full = false;
};

int fail_reply(char* buffer, size_t size) {
    return snprintf(buffer, size, "FAIL\n");
}

// The number after the key in the text, or the default when the key is absent.
long number_after_or(const char* text, const char* key, long fallback) {
    // The key includes its leading blank, so it is found only as a word of its own after the
    // address.
    const char* pos = strstr(text, key);
    if (!pos) return fallback;
    return strtol(pos + strlen(key), nullptr, 10);
}

// Both removal commands end here. A " test=" word sends one raw frame and returns; otherwise the
// driver acts first and the station table follows.
int remove_station(ApBss* bss, const char* text, bool deauth) {
    uint8_t addr[6];
    if (mac_addr_parse(text, addr) < 0) return -1;
    uint16_t reason = uint16_t(number_after_or(text, " reason=", DEFAULT_REASON));

    if (strstr(text, " test=")) {
        // A raw frame only, for tests of peers: nothing else happens.
        if (!bss->drv_priv || !bss->driver || !bss->driver->raw_frame_send) return -1;
        uint8_t frame[26] = {};
        // The frame is a 24-byte management header and a two-byte reason. The first byte is the
        // subtype, deauthentication or disassociation; the addresses are the receiver, the sender
        // and the BSSID, the last two both being the own address.
        frame[0] = deauth ? 0xC0 : 0xA0;
        memcpy(frame + 4, addr, 6);
        memcpy(frame + 10, bss->own_addr, 6);
        memcpy(frame + 16, bss->own_addr, 6);
        // The reason goes low byte first: 7 becomes 07 00.
        frame[24] = uint8_t(reason & 0xFF);
        frame[25] = uint8_t(reason >> 8);
        // The number after " test=" is handed on as the encrypt argument of the raw send.
        int encrypt = int(number_after_or(text, " test=", 0));
        return apdrv_send_raw(bss, frame, sizeof frame, encrypt) < 0 ? -1 : 0;
    }
    // With " tx=0" the driver is only asked to drop its entry, with no reason passed. The station
    // table is still updated below.
    if (strstr(text, " tx=0"))
        apdrv_sta_remove(bss, addr);
    else if (deauth)
        apdrv_sta_deauth(bss, addr, reason);
    else
        apdrv_sta_disassoc(bss, addr, reason);

    // The driver results above are not looked at, and an address without a station still gives 0.
    if (ApStation* sta = apsta_find(bss, addr)) {
        if (deauth)
            apsta_deauthenticate(bss, sta, reason);
        else
            apsta_disassociate(bss, sta, reason);
    } else if (addr[0] == 0xFF) {
        // No station was found under this address, as with ff:ff:ff:ff:ff:ff; the first byte alone
        // selects the removal of all stations.
        apsta_free_all(bss);
    }
    return 0;
}

} // namespace

// The order of the pieces is the order of the reply. Each goes through the one writer, so a piece
// that does not fit ends the text, and the calls after it add nothing.
int apctrl_sta_mib(ApBss* bss, ApStation* sta, char* buffer, size_t size) {
    MibWriter text(buffer, size);
    text.add(MAC_FMT "\nflags=", MAC_ARGS(sta->addr));
    text.add_part([&](char* out, size_t room) { return apsta_flags_text(sta->flags, out, room); });
    // The flags text brings no line feed of its own, so this piece begins with one.
    text.add("\naid=%d\ncapability=0x%x\nlisten_interval=%d\nsupported_rates=", sta->aid,
             sta->capability, sta->listen_interval);
    // Blanks go between the rates only: two rates give "82 84".
    for (int i = 0; i < sta->supported_rates_len; ++i)
        text.add("%02x%s", sta->supported_rates[i], i + 1 < sta->supported_rates_len ? " " : "");
    text.add("\ntimeout_next=%s\n", apsta_timeout_next_name(sta->timeout_next));

    text.add_part(
        [&](char* out, size_t room) { return wpa_auth_sta_mib_text(sta->wpa_sm, out, room); });
    text.add_part([&](char* out, size_t room) { return ap8021x_mib_sta(bss, sta, out, room); });
    text.add_part(
        [&](char* out, size_t room) { return wsc_ap_station_info_text(bss, sta->addr, out, room); });
    text.add_part(
        [&](char* out, size_t room) { return ap_p2p().sta_p2p_ie_text(bss, sta, out, room); });

    StaStats stats{};
    // When the driver cannot supply the counters, these lines are left out and the rest of the
    // text goes on.
    if (apdrv_read_sta_data(bss, &stats, sta->addr) >= 0)
        text.add("rx_packets=%lu\ntx_packets=%lu\nrx_bytes=%llu\ntx_bytes=%llu\ninactive_msec=%lu\n",
                 static_cast<unsigned long>(stats.rx_packets),
                 static_cast<unsigned long>(stats.tx_packets),
                 static_cast<unsigned long long>(stats.rx_bytes),
                 static_cast<unsigned long long>(stats.tx_bytes),
                 static_cast<unsigned long>(stats.inactive_msec));
    // A connect time of zero in both parts gets no line, rather than an age counted from zero.
    if (sta->connected_time.sec || sta->connected_time.usec) {
        OsTime now;
        os_clock_now(&now);
        OsTime age = os_time_diff(now, sta->connected_time);
        text.add("connected_time=%u\n", unsigned(age.sec));
    }
    if (sta->vlan_id > 0) text.add("vlan_id=%d\n", sta->vlan_id);
    // Byte 0 holds the number of classes, which follow it. The line takes two digits per class
    // plus 17 for "supp_op_classes=" and the line feed: three classes make 23 characters, so the
    // room must be at least 24. Checked beforehand, the line is written whole or skipped without
    // marking the text full.
    if (sta->supp_op_classes && 2u * sta->supp_op_classes[0] + 17 < text.room()) {
        text.add("supp_op_classes=");
        for (int i = 0; i < sta->supp_op_classes[0]; ++i)
            text.add("%02x", sta->supp_op_classes[1 + i]);
        text.add("\n");
    }
    return text.length();
}

int apctrl_sta_first(ApBss* bss, char* buffer, size_t size) {
    if (!bss->sta_list) {
        if (size) buffer[0] = '\0';
        return 0;
    }
    return apctrl_sta_mib(bss, bss->sta_list, buffer, size);
}

int apctrl_sta(ApBss* bss, const char* text, char* buffer, size_t size) {
    uint8_t addr[6];
    if (mac_addr_parse(text, addr) < 0) return fail_reply(buffer, size);
    ApStation* sta = apsta_find(bss, addr);
    if (!sta) return -1;
    if (strchr(text, ' ')) return -1; // nothing may follow the address
    return apctrl_sta_mib(bss, sta, buffer, size);
}

// No position is kept between calls: the caller passes the address it got last. If that station
// has gone in the meantime, the walk ends in "FAIL\n" and has to restart with STA-FIRST.
int apctrl_sta_next(ApBss* bss, const char* text, char* buffer, size_t size) {
    uint8_t addr[6];
    if (mac_addr_parse(text, addr) < 0) return fail_reply(buffer, size);
    ApStation* sta = apsta_find(bss, addr);
    if (!sta) return fail_reply(buffer, size);
    if (!sta->next) {
        if (size) buffer[0] = '\0';
        return 0;
    }
    return apctrl_sta_mib(bss, sta->next, buffer, size);
}

int apctrl_deauthenticate(ApBss* bss, const char* text) {
    return remove_station(bss, text, true);
}

int apctrl_disassociate(ApBss* bss, const char* text) {
    return remove_station(bss, text, false);
}

int apctrl_stop_ap(ApBss* bss) {
    // A missing driver, driver context or operation counts as success, as there is nothing to
    // stop.
    if (!bss->driver || !bss->drv_priv || !bss->driver->ap_stop_beaconing) return 0;
    return bss->driver->ap_stop_beaconing(bss->drv_priv);
}

int apctrl_pmksa_list(ApBss* bss, char* buffer, size_t size) {
    return wpa_auth_pmksa_text(bss->wpa_auth, buffer, size);
}

void apctrl_pmksa_flush(ApBss* bss) {
    wpa_auth_pmksa_flush(bss->wpa_auth);
}
