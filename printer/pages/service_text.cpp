// The service page's sections and the Wi-Fi section.
#include "printer/pages/page_texts.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/texts.h"
#include "net/ip/net_init.h"
#include "net/link/mii.h"
#include "net/wifi/wifi_status.h"
#include "printer/pages/printer_language.h"
#include "printer/port/printer_hooks.h"

#include <cstring>

namespace {

// The text form of the mail section (kinds 1 and 2 are the web page's).
constexpr int MAIL_SECTION_TEXT = 0;
constexpr int MII_PAGE_TEXT = 0;
constexpr int WIFI_STATS_TEXT = 0;

// The Wi-Fi section in English: the language goes back before anything can wait, so no
// other task's text comes out in English and a change of the language made later is kept.
void wifi_section_in_english(TextPage& out) {
    // Gathered first, because this step may wait; between the two language_select calls the text
    // is only formatted.
    WifiFacts wifi;
    wifi_facts_gather(&wifi);
    const char* previous = language_select("en");
    write_wifi_section(out, wifi, WifiDetails::With);
    language_select(previous);
}

// Section n into a buffer of SERVICE_SECTION_MAX + 1 bytes; its length.
int write_section(char* section, size_t size, int n) {
    // A case either returns its own text or breaks to the end, where the section becomes an empty
    // string of length 0. Numbers without a case, such as 3 to 15, end there too, so a caller can
    // simply count through all sections.
    switch (n) {
    case 0: {
        PageFacts facts;
        page_facts_gather(&facts);
        TextPage out(section, size);
        write_contact_block(out, LANGUAGE_TEXT, PageLabels::English);
        write_servicepage_general(out, facts);
        return int(out.length());
    }
    case 1: {
        if (wifi_state() != WIFI_STATE_ACTIVE) break;
        TextPage out(section, size);
        wifi_section_in_english(out);
        return int(out.length());
    }
    case 2:
        return printer_mail_status_section(section, size, MAIL_SECTION_TEXT);
    case 16:
        return wifi_stats_text(section, size, WIFI_STATS_TEXT);
    case 17:
        // Wired link details appear only without Wi-Fi hardware, section 1 only with active Wi-Fi.
        // In any other Wi-Fi state both sections are empty.
        if (wifi_state() != WIFI_STATE_NONE) break;
        return mii_register_page(section, size, MII_PAGE_TEXT);
    default:
        break;
    }
    section[0] = '\0';
    return 0;
}

} // namespace

void write_servicepage_general(TextPage& out, const PageFacts& facts) {
    out.format("Service Page %s", product.product_name);
    out.end_line();
    out.rule();
    out.end_line();
    out.line("General Status");
    write_identity(out, PageLabels::English, facts);
    out.end_line();
    char service[64];
    hw_version_text(service, sizeof service);
    out.label("Service Information", service);
    out.end_line();
}

int servicepage_general(char* buffer, size_t size) {
    PageFacts facts;
    page_facts_gather(&facts);
    TextPage out(buffer, size);
    write_servicepage_general(out, facts);
    return out.result();
}

// Takes its labels from the currently selected language, except the fixed "BSSID"; a caller that
// needs English must select it first. The one ssid fills both network name rows. Level and noise
// are written only while associated, as "-40 (-90)".
void write_wifi_section(TextPage& out, const WifiFacts& wifi, WifiDetails details) {
    out.line(text_by_id(57));
    out.label(text_by_id(252), wifi.wpa_state);
    out.label(text_by_id(253), wifi.ssid);
    out.label(text_by_id(90), wifi.ssid);
    out.label(text_by_id(101), page_on_off(PageLabels::Localised, param_block.wifi_encrypt));
    if (wifi.associated) out.label_format(text_by_id(93), "%d (%d)", wifi.level, wifi.noise);
    if (details == WifiDetails::With) {
        out.label("BSSID", wifi.bssid);
        out.label(text_by_id(96), wifi.usb_ids);
    }
    out.end_line();
}

int wifi_status_section(char* buffer, size_t size, WifiDetails details) {
    WifiFacts wifi;
    wifi_facts_gather(&wifi);
    TextPage out(buffer, size);
    write_wifi_section(out, wifi, details);
    return out.result();
}

// Builds the section in a local buffer first, so its limit of SERVICE_SECTION_MAX holds however
// large the caller's buffer is. The page printer relies on this when it joins the sections: it
// advances by the returned length, and the next section overwrites the terminator.
int servicepage_section(char* buffer, size_t size, int n) {
    char section[SERVICE_SECTION_MAX + 1];
    int length = write_section(section, sizeof section, n);
    // A failed section counts as empty. A writer may also report the length it would have needed,
    // as snprintf does, so a length above the maximum is brought back before it is used as an
    // index.
    if (length < 0) length = 0;
    if (length > SERVICE_SECTION_MAX) length = SERVICE_SECTION_MAX;
    section[length] = '\0';
    if (size == 0) return PAGE_TEXT_CUT;
    // An equal length is already too long, since the terminator needs a byte: 40 characters in 40
    // bytes are cut to 39.
    if (size_t(length) >= size) {
        memcpy(buffer, section, size - 1);
        buffer[size - 1] = '\0';
        return PAGE_TEXT_CUT;
    }
    memcpy(buffer, section, size_t(length) + 1);
    return length;
}
