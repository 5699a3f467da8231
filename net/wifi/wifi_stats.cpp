// The statistics block "Wireless Network Statistic" with the site survey's element dump
// (declared in net/wifi/wifi_status.h).
#include "net/wifi/wifi_status.h"

#include "core/html_text.h"
#include "core/params.h"
#include "core/task.h"
#include "core/text_writer.h"
#include "net/ip/net_init.h"
#include "net/wifi/wifi_survey.h"

#include <string>

namespace {

// Age in ticks past which a nearly empty list is scanned again. A fuller list is not rescanned
// from here, however old it is.
constexpr int32_t SCAN_DUE_TICKS = 1500;
// Counted from the recorded time of the scan, not from the start of the wait, so a scan already
// under way shortens the wait.
constexpr int32_t SCAN_RESULT_TICKS = 400;
constexpr int32_t SCAN_WAIT_STEP = 100;
constexpr int WIFI_STATS_HTML = 2;
constexpr size_t DUMP_LINE_BYTES = 32;
// Twelve spaces, the width of "IE:[30| 20] ", so continued lines start under the element's first
// byte.
constexpr const char* CONTINUATION = "\n            ";
constexpr uint8_t ELEMENT_RSN = 48;

struct Name {
    uint8_t id;
    const char* text;
};

// The ids have gaps, so the table is searched by id and not indexed. The texts go into the page
// unescaped and must stay free of HTML characters.
constexpr Name ELEMENT_NAMES[] = {
    {0, "Service Set Identity (SSID)"},
    {1, "Supported Rates"},
    {2, "FH Parameter Set"},
    {3, "DS Parameter Set"},
    {4, "CF Parameter Set"},
    {5, "Traffic Indication Map (TIM)"},
    {6, "IBSS Parameter Set"},
    {7, "(802.11d) Country"},
    {8, "(802.11d)Hopping Pattern Parameters"},
    {9, "(802.11d)Hopping Pattern Table"},
    {10, " (802.11d)Request"},
    {16, "Challenge text"},
    {32, "(802.11h)Power Constraint"},
    {33, "(802.11h)Power Capability"},
    {34, " (802.11h)Transmit Power Control (TPC) Request"},
    {35, "(802.11h)TPC Report"},
    {36, "(802.11h)Supported Channels"},
    {37, "(802.11h)Channel Switch Announcement"},
    {38, "(802.11h) Measurement Request"},
    {39, "(802.11h)Measurement Report"},
    {40, "(802.11h) Quiet"},
    {41, "(802.11h)IBSS DFS"},
    {42, "(802.11g)ERP information"},
    {48, "(802.11i)Robust Security Network"},
    {50, "(802.11g)Extended Supported Rates"},
    {221, "[b]Wi-Fi Protected Access"},
};

constexpr Name CIPHER_NAMES[] = {
    {0, "Use the group cipher suite (only valid for pairwise ciphers)"},
    {1, "WEP-40"},
    {2, "TKIP"},
    {3, "RESERVED"},
    {4, "CCMP"},
    {5, "WEP-104"},
};

constexpr Name AKM_NAMES[] = {
    {1, "802.1X or PMK caching"},
    {2, "Pre-shared key"},
};

// Linear search with the table size taken from the array type. An id that is not listed gives the
// caller's fallback, so the result can go straight to "%s".
template <size_t N> const char* name_of(const Name (&names)[N], uint8_t id, const char* other) {
    for (const Name& name : names)
        if (name.id == id) return name.text;
    return other;
}

const char* element_name(uint8_t id) {
    return name_of(ELEMENT_NAMES, id, "unknown");
}

const char* cipher_name(uint8_t type) {
    return name_of(CIPHER_NAMES, type, "Unexpected");
}

const char* akm_name(uint8_t type) {
    return name_of(AKM_NAMES, type, "Unexpected");
}

// A suite list: its 16-bit count, then one suite of 4 bytes per entry while bytes remain.
// False when the element ends before the count.
bool suite_list(TextWriter& out, const uint8_t* body, size_t length, size_t* position,
                const char* heading, const char* entry_format, const char* (*name)(uint8_t)) {
    // The count needs two bytes. On false the position is unchanged and nothing has been written,
    // so the caller simply ends the text there.
    if (*position + 2 > length) return false;
    // Low byte first: 01 00 is 1.
    int count = body[*position] | body[*position + 1] << 8;
    *position += 2;
    out.format(heading, count);
    // The count comes from the air, so the bytes left also bound the loop. A count of 5 with one
    // suite present prints "PairCiphers:5: 4(CCMP)" and stops.
    for (int n = 0; n < count && *position + 4 <= length; ++n) {
        // The suite's type is its fourth byte. The three bytes before it are skipped unchecked, so
        // the name rests on the type alone.
        uint8_t type = body[*position + 3];
        out.format(entry_format, type, name(type));
        *position += 4;
    }
    return true;
}

// The RSN element's fields, each as far as the element holds it.
void rsn_text(TextWriter& out, const uint8_t* body, size_t length) {
    if (length < 2) return;
    out.format("RSN Ver.%d.%d", body[0], body[1]);
    // The group suite takes bytes 2 to 5, with its type in byte 5. A shorter element ends after
    // the version.
    if (length < 6) return;
    out.format(" GrpCiphers:%d(%s)", body[5], cipher_name(body[5]));
    size_t position = 6;
    // Both lists advance the same position, so their order must follow the element: the second
    // count is read where the first list stopped. The || ends the text at the first list without a
    // count.
    if (!suite_list(out, body, length, &position, " PairCiphers:%d:", " %d(%s)", cipher_name) ||
        !suite_list(out, body, length, &position, " AuthSuits:%d:", " %d (%s )", akm_name) ||
        position >= length)
        return;
    // One byte is enough here, since the four values shown lie in its low six bits. For 3e: bit 0
    // is 0, bit 1 is 1, bits 2-3 are 3 and bits 4-5 are 3.
    uint8_t capabilities = body[position];
    out.append(CONTINUATION);
    out.format("Capabilities:%02x(PreAuth:%d NoPair:%d PTKCnt:%d GTKtCnt:%d)", capabilities,
               capabilities & 1, capabilities >> 1 & 1, capabilities >> 2 & 3,
               capabilities >> 4 & 3);
}

// A scan is due before the first one, and when the list is (nearly) empty and the last scan
// is old; then the results get their time to come in.
void refresh_survey() {
    Tick last = 0;
    bool scanned = wifi_last_scan(&last);
    // In the active state one entry still counts as nearly empty; in other states the list must
    // have none.
    int few = wifi_state() == WIFI_STATE_ACTIVE ? 1 : 0;
    if (scanned &&
        !(wifi_list_count() <= few && tick_before(tick_add(last, SCAN_DUE_TICKS), ticks_now())))
        return;
    wifi_scan_request();
    // Read again because the request has normally just recorded a new time. After a refused scan
    // the old time stays; if that made the scan due, it is over 1500 ticks back and the loop below
    // ends at once.
    wifi_last_scan(&last);
    // Outside a task nothing can sleep, so the block is then written without waiting. The steps of
    // 100 ticks can overshoot the 400 by up to one step.
    while (task_current() >= 0 && tick_before(ticks_now(), tick_add(last, SCAN_RESULT_TICKS)))
        task_wait(0, SCAN_WAIT_STEP);
}

} // namespace

void wifi_elements_dump(TextWriter& out, const WifiStation& entry) {
    // The walk passes on an element only when its whole body is present, so the loops below may
    // read up to length without a further check.
    wifi_elements_walk(entry.elements, [&out](uint8_t id, const uint8_t* body, size_t length) {
        out.append("\nIE:");
        out.format("[%02X|%3d] ", id, int(length));
        for (size_t i = 0; i < length; ++i) {
            // Breaks before byte 32, 64 and so on, never after the last one: 32 bytes stay on one
            // line, 33 put one on the next. Bytes are counted, not the characters they expand to.
            if (i > 0 && i % DUMP_LINE_BYTES == 0) out.append(CONTINUATION);
            // The name is shown as text, a byte at a time: first made printable, then escaped. "<"
            // becomes "&lt;" and a byte 01 becomes "\x01".
            if (id == ELEMENT_SSID) {
                std::string character;
                wifi_printable_append(character, body + i, 1);
                html_escape_append(out, character.c_str());
            } else {
                out.format("%02X ", body[i]);
            }
        }
        out.format("   (%s)", element_name(id));
        // The decoded fields follow the raw bytes, so a cut element can still be compared with its
        // dump.
        if (id == ELEMENT_RSN) {
            out.append(CONTINUATION);
            rsn_text(out, body, length);
        }
    });
}

int wvlan_html_stats(char* buffer, size_t size, int mode) {
    TextWriter out(buffer, size);
    DataBlock reply;
    wifi_status_query(&reply);
    // Must run before the list is locked below: it can sleep, and a holder of the list's lock must
    // not wait.
    refresh_survey();
    // Other modes only refresh the survey and return 0. The reply is already on the heap by then,
    // so this path has to release it too.
    if (mode != WIFI_STATS_HTML) {
        data_block_release(&reply);
        return int(out.length());
    }
    out.format("<HR><H3>Wireless Network Statistic</H3>\n%s",
               "<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    char row[32];
    const int widths[] = {320, 0};
    html_th_row(row, sizeof row, widths);
    out.append(row);
    out.append("<TR><TR><TD>----- Hardware -----<TD>\n");
    out.append("Vendor/Product IDs <TD>");
    char ids[32];
    wifi_usb_ids_text(ids, sizeof ids);
    out.append(ids);
    out.append("\n");
    out.append("<TR><TR><TD>----- STATUS -----<TD>\n");
    out.append("<TR><TD><PRE>");
    // Without a reply the PRE block stays empty. The length is passed along, so the text does not
    // depend on a terminator.
    if (reply.data)
        html_escape_append(out, reinterpret_cast<const char*>(reply.data), size_t(reply.length));
    out.append("</PRE>\n");
    data_block_release(&reply);
    Tick last = 0;
    // Shows 0 when no scan has been recorded, the same as for one less than a second old.
    long seconds = wifi_last_scan(&last) ? long(ticks_now() - last) / TICKS_PER_SECOND : 0;
    // Fails outside a task while someone else holds the list. The page then lacks the survey part
    // but still gets its closing tags.
    if (wifi_list_lock("wvlan_html_stats", true)) {
        out.format("<TR><TD>----- Site Survey scan done before %lds, cnt:%d -----<TD>", seconds,
                   wifi_list_count());
        out.append("<TR><TD><PRE>");
        int number = 0;
        // The entries belong to the list and may be deleted once it is unlocked, so everything is
        // written inside the lock. The number counts from 1 in list order; the id is the
        // supplicant's own.
        for (const WifiStation* entry = wifi_list_first(); entry; entry = entry->next) {
            out.format("-- No.:%2d Id.:%3d --------------\n", ++number, entry->id);
            out.append("BSSID/SSID:  ");
            html_escape_append(out, entry->bssid.c_str());
            out.append("/");
            html_escape_append(out, entry->ssid.c_str());
            out.format("\nChan/Freq:   %d/%d\n", entry->channel, entry->freq);
            out.format("Capabilities:%#x\n", entry->capabilities);
            out.format("Level/Noise: %d/%d\n", entry->level, entry->noise);
            out.append("Flags:       ");
            html_escape_append(out, entry->flags.c_str());
            wifi_elements_dump(out, *entry);
            out.append("\n\n");
        }
        wifi_list_unlock("wvlan_html_stats");
    }
    out.append("</PRE>\n");
    out.append("</tbody></TABLE>\n");
    return int(out.length());
}
