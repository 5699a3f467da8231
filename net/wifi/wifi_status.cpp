/*
 * Turns the supplicant's STATUS reply and the site-survey list into single values and short texts
 * for status output. The named getters share one search for a line that begins with a key, and
 * they copy the value out, so the reply block can be released afterwards. The signal lookup and
 * the link text walk the survey list under its lock and copy or write what they need before
 * letting go. No state is kept here; the network mode and name come from param_block.
 */
#include "net/wifi/wifi_status.h"

#include "core/html_text.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/text_writer.h"
#include "net/ip/net_init.h"
#include "net/wifi/wifi_ctrl.h"
#include "net/wifi/wifi_survey.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int LEVEL_BSSID_WINDOW = 64; // the "bssid=" line comes first in the reply
constexpr int BSSID_TEXT_SIZE = 64;
constexpr int SSID_TEXT_SIZE = 256; // an encoded SSID takes at most 128

// Outside text into the link status text: escaped when it is HTML.
void outside_text(TextWriter& out, const char* text, bool html) {
    if (html)
        html_escape_append(out, text);
    else
        out.append(text);
}

} // namespace

// The 6 is the length of "STATUS" without its terminator.
void wifi_status_query(DataBlock* reply) {
    *reply = ctrl_query("STATUS", 6);
}

int wifi_reply_value(const char* key, const char* reply, int length, char* output, size_t size) {
    // Emptied first, so that a return without a match leaves a valid text. With size 0 there is no
    // byte to write.
    if (size > 0) output[0] = '\0';
    // The size test also keeps size - 1 below from wrapping round.
    if (!reply || length <= 0 || size == 0) return 0;
    std::string_view text(reply, size_t(length));
    std::string_view wanted(key);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the reply.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // The key must open the line and includes its "=", so "ssid=" does not match inside
        // "bssid=02:...".
        if (line.substr(0, wanted.size()) == wanted) {
            std::string_view value = line.substr(wanted.size());
            // One byte is kept for the terminator: "COMPLETED" into 5 bytes gives "COMP" and
            // returns 4.
            size_t copied = value.size() < size - 1 ? value.size() : size - 1;
            memcpy(output, value.data(), copied);
            output[copied] = '\0';
            return int(copied);
        }
        start = end + 1;
    }
    return 0;
}

int wifi_status_wpa_state(const char* reply, int length, char* output, size_t size) {
    return wifi_reply_value("wpa_state=", reply, length, output, size);
}

int wifi_status_ssid(const char* reply, int length, char* output, size_t size) {
    return wifi_reply_value("ssid=", reply, length, output, size);
}

int wifi_status_p2p_address(const char* reply, int length, char* output, size_t size) {
    return wifi_reply_value("p2p_device_address=", reply, length, output, size);
}

int wifi_status_uuid(const char* reply, int length, char* output, size_t size) {
    return wifi_reply_value("uuid=", reply, length, output, size);
}

int wvlan_get_level(const char* reply, int length, int* level, int* noise) {
    *level = 0;
    *noise = 0;
    char bssid[BSSID_TEXT_SIZE];
    // The value is at most 64 - 6 = 58 characters, so it fits the 64-byte buffer uncut.
    int window = length < LEVEL_BSSID_WINDOW ? length : LEVEL_BSSID_WINDOW;
    // Without a connected BSSID there is nothing to match: an empty text would match any.
    if (wifi_reply_value("bssid=", reply, window, bssid, sizeof bssid) == 0) return 0;
    // Outside a task a list held by someone else ends here, with both values 0 just as for no
    // match.
    if (!wifi_list_lock("wvlan_get_level", true)) return 0;
    int found = 0;
    for (const WifiStation* entry = wifi_list_first(); entry; entry = entry->next) {
        // Compares only as many characters as the reply gave, so an entry matches when its BSSID
        // begins with that text. The first such entry wins.
        if (entry->bssid.compare(0, strlen(bssid), bssid) != 0) continue;
        *level = entry->level;
        *noise = entry->noise;
        found = 1;
        break;
    }
    wifi_list_unlock("wvlan_get_level");
    return found;
}

int wifi_usb_ids_text(char* output, size_t size) {
    TextWriter out(output, size);
    out.format("%s / %s", wifi_adapter_vendor(), wifi_adapter_product());
    return int(out.length());
}

int wifi_dbm_to_percent(int dbm) {
    // The limits fall from strong to weak, so each test needs only its lower bound: -80 fails the
    // first three and gives 40.
    if (dbm >= -44) return 100;
    if (dbm >= -64) return 80;
    if (dbm >= -74) return 60;
    if (dbm >= -84) return 40;
    if (dbm >= -89) return 20;
    return 0;
}

int wifi_link_text(char* buffer, size_t size, int localised) {
    TextWriter out(buffer, size);
    bool html = localised != 0;
    if (param_block.wifi_mode == 1) {
        // When the list cannot be had the text stays empty, as it does when no entry fits.
        if (!wifi_list_lock("net_interface", true)) return int(out.length());
        const char* configured = param_block.wifi_name ? param_block.wifi_name : "";
        const WifiStation* entry = wifi_list_first();
        // With a name configured only an exact match will do; if it is not listed there is no
        // fallback to the first entry. Without a name the first entry, if there is one, is taken.
        if (configured[0])
            while (entry && entry->ssid != configured)
                entry = entry->next;
        if (entry) {
            // One of 0, 20, 40, 60, 80 and 100; the picture name pads it to three digits, so 80
            // asks for wlan080.png.
            int percent = wifi_dbm_to_percent(entry->level);
            if (html)
                out.format("<img src=\"/wlan%03d.png\" border=\"0\" height=\"20\">", percent);
            else
                out.format("[%d%%]", percent);
            out.format(" %s:", "Infra");
            outside_text(out, entry->ssid.c_str(), html);
            out.format(" [%d/%d]", entry->channel, entry->freq);
        }
        wifi_list_unlock("net_interface");
        return int(out.length());
    }
    DataBlock reply;
    wifi_status_query(&reply);
    char ssid[SSID_TEXT_SIZE];
    // A reply without data gives an empty name, and the text is then just " SoftAP:".
    wifi_status_ssid(reinterpret_cast<const char*>(reply.data), reply.length, ssid, sizeof ssid);
    data_block_release(&reply);
    std::string printable;
    // Control bytes become \xNN first; the HTML escaping follows in outside_text.
    wifi_printable_append(printable, reinterpret_cast<const uint8_t*>(ssid), strlen(ssid));
    out.format(" %s:", "SoftAP");
    outside_text(out, printable.c_str(), html);
    return int(out.length());
}

int wifi_stats_text(char* buffer, size_t size, int mode) {
    // Tested before anything else, so without hardware neither the STATUS query nor a scan is
    // started.
    if (wifi_state() == WIFI_STATE_NONE) {
        if (size > 0) buffer[0] = '\0';
        return 0;
    }
    return wvlan_html_stats(buffer, size, mode);
}
