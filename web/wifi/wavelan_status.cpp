// status/wavelan.html and cgibin/scanwifi (declared in web/wifi/wifi_pages.h).
#include "web/wifi/wifi_pages.h"

#include "core/html_text.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/ticks.h"
#include "net/ip/net_init.h"
#include "net/wifi/wifi_client.h"
#include "net/wifi/wifi_status.h"
#include "net/wifi/wifi_survey.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The index page_header gets for the refresh. It names the status page even when cgibin/scanwifi
// answers, so a refresh only looks at the scan and does not ask for a new one.
constexpr int PAGE_WAVELAN = 26;
constexpr const char* PAGE_CONFIG_WAVLAN = "config/wavlan.html";
constexpr int32_t SCAN_RUNNING_TICKS = 500; // a scan counts as running this long
constexpr int SCAN_SECONDS = SCAN_RUNNING_TICKS / TICKS_PER_SECOND;
constexpr int VALUE_SIZE = 256;
constexpr const char* PRESET_TITLE = "Copy these values into the wireless configuration page";

// The supplicant's STATUS reply for the length of one request.
class StatusReply {
public:
    // The query fills the block and the destructor releases it, so text() may be used only while
    // the object lives. Copying is deleted because two owners would release the same block twice.
    StatusReply() { wifi_status_query(&m_block); }
    ~StatusReply() { data_block_release(&m_block); }
    StatusReply(const StatusReply&) = delete;
    StatusReply& operator=(const StatusReply&) = delete;
    const char* text() const { return reinterpret_cast<const char*>(m_block.data); }
    int length() const { return m_block.length; }

private:
    DataBlock m_block;
};

// The label is page text and goes out as it stands. The value can come from the air or from the
// supplicant, so it goes through text(), which escapes it for HTML.
void value_row(PageWriter& out, const WebRequest& request, int label, const char* value) {
    out.format("<TR><TD>%s</TD><TD>", page_text(request, label));
    out.text(value);
    out.raw("</TD></TR>\n");
}

// Whether the last page showed a scan running: the next one after that scan shows the list,
// whatever it holds. Without it a list of one network (a device that is connected and hears
// only its own access point) would be scanned again whenever the scan ended, and the page
// would wait for good.
bool list_owed = false;

// Starts a scan when none was ever asked for, or when the list is (nearly) empty and the last
// scan is older than a scan takes, unless the list is owed after a scan the page showed
// running. Returns the time of the last scan.
Tick scan_when_due() {
    Tick last = 0;
    bool scanned = wifi_last_scan(&last);
    // On an active Wi-Fi interface one entry may be just the device's own access point, so a list
    // of one still counts as short. Otherwise only an empty list does.
    int few = wifi_state() == WIFI_STATE_ACTIVE ? 1 : 0;
    if (!scanned || (!list_owed && wifi_list_count() <= few &&
                     tick_before(tick_add(last, SCAN_RUNNING_TICKS), ticks_now()))) {
        wifi_scan_request();
        // Reads the time again after the request. With the old time the caller would take the new
        // scan for one that has already ended.
        wifi_last_scan(&last);
    }
    return last;
}

// One buffer serves all the rows, so each value must be written out before the next one is fetched
// into it.
void state_rows(PageWriter& out, const WebRequest& request, const StatusReply& reply) {
    char value[VALUE_SIZE];
    // Filled only in mode 1 below. In the other modes, or when the reply holds no level, the level
    // row shows the zeros set here.
    int level = 0;
    int noise = 0;
    wifi_status_wpa_state(reply.text(), reply.length(), value, sizeof value);
    if (param_block.wifi_mode == 1) {
        // Without a level in the reply the row shows wlan000.png instead of converting the 0 that
        // level started with. The picture name takes three digits: 80 percent gives wlan080.png.
        int found = wvlan_get_level(reply.text(), reply.length(), &level, &noise);
        out.format("<TR><TD>%s</TD><TD>", page_text(request, texts::CONNECTION_STATUS));
        out.text(value);
        out.format(" &nbsp; <img src=\"/wlan%03d.png\" border=0></TD></TR>\n",
                   found ? wifi_dbm_to_percent(level) : 0);
    } else {
        value_row(out, request, texts::CONNECTION_STATUS, value);
    }
    wifi_status_ssid(reply.text(), reply.length(), value, sizeof value);
    std::string ssid;
    // A network name may hold bytes that are not printable, so it is first turned into printable
    // text and then escaped by value_row. The length comes from strlen, so a zero byte would end
    // the name.
    wifi_printable_append(ssid, reinterpret_cast<const uint8_t*>(value), strlen(value));
    value_row(out, request, texts::CURRENT_NETWORK_NAME, ssid.c_str());
    wifi_status_p2p_address(reply.text(), reply.length(), value, sizeof value);
    value_row(out, request, texts::P2P_ADDRESS, value);
    wifi_status_uuid(reply.text(), reply.length(), value, sizeof value);
    value_row(out, request, texts::UUID, value);
    if (wifi_led_state() == WIFI_LED_CONNECTED)
        out.format("<TR><TD>%s / %s</TD><TD>(%d / %d)</TD></TR>\n",
                   page_text(request, texts::LEVEL), page_text(request, texts::NOISE), level,
                   noise);
    value_row(out, request, texts::WPS, wps_running() ? "on" : "off");
    wifi_usb_ids_text(value, sizeof value);
    value_row(out, request, texts::MANUFACTURER, value);
}

// Each button submits its own number as "preset=N" to the configuration page, which uses N as a
// position in the same survey list. Numbers must therefore follow the order of wifi_list_views,
// from 1.
void network_list(PageWriter& out, WebRequest& request) {
    out.format("<FORM ACTION=\"/%s_%s\" METHOD=GET>\n", PAGE_CONFIG_WAVLAN, request.language);
    out.format("<BR>%s\n", "<table border=\"0\" cellpadding=\"2\" width=\"95%\"><tbody "
                           "valign=\"center\">\n");
    out.raw("<tr><th width=\"10\"></th><th width=\"20\"></th><th></th><th width=\"300\"></th>"
            "<th width=\"250\"></th></tr>");
    out.format("<tr align=\"left\"><th  colspan=\"4\">%s</tr>\n",
               page_text(request, texts::NETWORK_LIST));
    out.format("<tr align=\"left\"><th>%s<th>%s<th>%s<th>%s<th>%s</tr>\n",
               page_text(request, texts::NUMBER), page_text(request, texts::LEVEL),
               page_text(request, texts::SSID), page_text(request, texts::ENCRYPTION),
               page_text(request, texts::MODE_CHANNEL));
    int number = 0;
    for (const WifiStationView& entry : wifi_list_views("get_status_wavelan")) {
        // Counts the ad hoc entries too, although they get no button. Skipping them would make
        // each later button fill the form from the wrong network.
        ++number;
        const char* mode = "Infrastructure";
        if (entry.flags.find("[P2P]") != std::string::npos) {
            mode = "SoftAP ";
        } else if (entry.flags.find("[IBSS]") != std::string::npos) {
            mode = "AdHoc ";
        }
        // Tells the ad hoc entries by the first letter of the label, since "AdHoc " alone begins
        // with A. A new label that starts with A would lose its button.
        if (mode[0] == 'A')
            out.format("<tr><td style=\"text-align:center;font-size:small;color:darkgrey \"> %d "
                       "</td>",
                       number);
        else
            out.format("<tr><td><input type=\"submit\" value=\"%d\" name=\"preset\" "
                       "title=\"%s\"></td>",
                       number, PRESET_TITLE);
        out.format("<td align=\"center\"><img src=\"/wlan%03d.png\" border=0><td>",
                   wifi_dbm_to_percent(entry.level));
        if (entry.ssid.empty())
            out.raw(page_text(request, texts::UNKNOWN));
        else
            out.text(entry.ssid.c_str());
        out.raw("<td>");
        out.text(entry.flags.c_str());
        // For example, channel 6 at 2437 MHz on an access point gives "Infrastructure[ 6/2437]".
        out.format("<td>%s[%2d/%d]</tr>\n", mode, entry.channel, entry.freq);
    }
    out.raw("</tbody></TABLE>\n");
    out.raw("</FORM>\n");
}

} // namespace

int get_status_wavelan(WebRequest& request) {
    StatusReply reply;
    Tick last = scan_when_due();
    // Read after scan_when_due, so that now is not earlier than the start of a scan it has just
    // requested and the difference below stays valid.
    Tick now = ticks_now();
    bool scanning = tick_before(now, tick_add(last, SCAN_RUNNING_TICKS));
    // Set only after scan_when_due has used the value left by the page before. With a short list,
    // a visit at tick 0 scans and sets it; at 501 the list is shown and it is cleared; at 1002 a
    // visit scans again.
    list_owed = scanning;
    PageWriter out(request);
    page_header(request, out, scanning ? PAGE_WAVELAN : NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, texts::STATUS),
                     page_text(request, texts::WIRELESS), request.local_address, nullptr);
    out.format("%s\n", "<table border=\"0\" cellpadding=\"2\"><tbody valign=\"bottom\">\n");
    char widths[48];
    const int columns[] = {240, 340, 0};
    html_th_row(widths, sizeof widths, columns);
    out.raw(widths);
    state_rows(out, request, reply);
    out.raw("</tbody></TABLE>\n");
    out.raw("<HR>");
    if (scanning) {
        // At 100 ticks a second, 250 ticks into the scan leave 5 - 2 = 3 seconds. While scanning
        // is true fewer than 500 ticks have passed, so the count goes from 5 down to 1.
        int remaining = SCAN_SECONDS - int((now - last) / TICKS_PER_SECOND);
        char count[16];
        char seconds[16];
        snprintf(count, sizeof count, "%d", wifi_list_count());
        snprintf(seconds, sizeof seconds, "%d", remaining > 0 ? remaining : 0);
        out.raw("<H2> ");
        text_with_values(out, page_text(request, texts::SCAN_RUNNING), {count, seconds});
        out.raw("</H2> ");
    } else {
        network_list(out, request);
    }
    out.raw("<HR>");
    reload_button(request, out);
    page_footer(out);
    return int(out.length());
}

// The scan is requested first, so scan_when_due finds a fresh one and adds no second. The page
// then shows it running and marks the list as owed, so the list follows even when it is short.
int scanwifi_action(WebRequest& request) {
    wifi_scan_request();
    return get_status_wavelan(request);
}
