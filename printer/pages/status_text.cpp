// The status page text and the lines it shares with the service page.
#include "printer/pages/page_texts.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/texts.h"
#include "net/ip/ipv4_settings.h"
#include "printer/pages/printer_language.h"

#include <cstring>

namespace {

// The four bytes are handed on in the order they have in memory, without any swapping. The
// parameter is a reference so that the pointer leads to the caller's own address, not to a local
// copy.
const char* padded(const uint32_t& address) {
    return ipv4_text(reinterpret_cast<const uint8_t*>(&address), Ip4Padding::ZeroPadded);
}

// The version part of a project version tag: what follows its last "-"; nullptr when the
// tag has none.
const char* version_part(const char* tag) {
    // The result points into the tag and lives only as long as it does. "a-b-1.2" gives "1.2", and
    // a tag that ends in "-" gives an empty string rather than nullptr.
    const char* dash = tag ? strrchr(tag, '-') : nullptr;
    return dash ? dash + 1 : nullptr;
}

const char* product_name() {
    return product.product_name;
}

void tcp_ip_section(TextPage& out, int language) {
    PageLabels labels = PageLabels::Localised;
    out.line(text_by_id(62));
    // Label languages print the address's origin in English.
    int set_by = param_block.ip_set_by;
    bool english = language == LANGUAGE_DATAMAX || language == LANGUAGE_ZPL;
    const char* origin = english ? ip_set_by_name(set_by) : ip_set_by_text(set_by, 1);
    out.label_format(text_by_id(154), "%s (%s)", padded(param_block.ip_addr), origin);
    out.label(text_by_id(155), padded(param_block.ip_mask));
    out.label(text_by_id(156), padded(param_block.ip_gate));
    out.label(text_by_id(161), page_on_off(labels, param_block.ip_bootp));
    out.label(text_by_id(160), page_on_off(labels, param_block.ip_dhcp));
    out.label(text_by_id(162), page_on_off(labels, param_block.ip_zconf));
    out.end_line();
}

// The section adds no empty line of its own, so whatever write_statuspage writes next follows
// directly.
void ipv6_section(TextPage& out, const PageFacts& facts) {
    PageLabels labels = PageLabels::Localised;
    out.line(text_by_id(63));
    out.label(text_by_id(63), page_on_off(labels, param_block.ipv6));
    if (!param_block.ipv6) return;
    // The first address shares the label's line and the others go below it: three addresses make
    // one label line and two continuation lines. With no address the label stays, with an empty
    // value.
    out.label(text_by_id(128), facts.ipv6_count > 0 ? facts.ipv6[0] : "");
    for (int i = 1; i < facts.ipv6_count; ++i)
        out.continuation(facts.ipv6[i]);
}

void bonjour_section(TextPage& out, const PageFacts& facts) {
    out.line("Bonjour");
    out.label("Bonjour", page_on_off(PageLabels::Localised, param_block.bonjour));
    if (param_block.bonjour && facts.bonjour_names) {
        for (int n = 0; n < port_count(); ++n) {
            // A local buffer is enough, because out.label copies the text into the page before the
            // next round reuses it.
            char label[96];
            TextWriter name(label, sizeof label);
            name.append(text_by_id(224));
            // The port is named only where there are several.
            if (port_count() > 1) name.format(" %s", port_display_name(n));
            out.label(label, facts.bonjour[n]);
        }
    }
    out.end_line();
    out.end_line();
}

} // namespace

// The service page shares these lines, so the labels argument, not the selected language alone,
// decides between the text table and the fixed English names.
void write_identity(TextPage& out, PageLabels labels, const PageFacts& facts) {
    out.label(page_label(labels, 82, "Print server model"), product_name());
    // Each part is padded with zeros and joined without separators: project 12, year 2020, month 3
    // and number 45 give 01220200300045. The widths are minimums, so a larger value lengthens the
    // number instead of being cut.
    out.label_format(page_label(labels, 81, "Serial number"), "%03u%04u%02u%05u",
                     unsigned(product.hw_project), unsigned(product.year), unsigned(product.month),
                     unsigned(product.serial_no));
    // The release is packed as one byte, one byte and 16 bits: 0x02050011 prints as 2.5.17.
    out.label_format(page_label(labels, 84, "System version"), "%u.%u.%u",
                     unsigned(SOFTWARE_RELEASE >> 24), unsigned((SOFTWARE_RELEASE >> 16) & 0xFF),
                     unsigned(SOFTWARE_RELEASE & 0xFFFF));
    // A tag that is null or has no "-" leaves the whole line out.
    if (const char* version = version_part(facts.version_tag))
        out.label(page_label(labels, 85, "Software version"), version);
    out.line(" (developer version)");
    out.label_format(page_label(labels, 86, "Hardware version"), "%u.%u",
                     unsigned(product.hw_major), unsigned(product.hw_minor));
    out.label(page_label(labels, 80, "Hardware address"), mac_text(product.mac));
    out.label(page_label(labels, 87, "Network"), facts.link);
    out.label(page_label(labels, 88, "Date and time"), facts.date);
}

// The language argument affects only the address's origin and the Bonjour section. The column
// widths come from the layout that out was made with, so the caller must choose both for the same
// language. The texts are looked up as the lines are written, which means the UI language has to
// stay the same until the end.
void write_statuspage(TextPage& out, int language, const PageFacts& facts) {
    out.format("%s %s", text_by_id(461), product_name());
    out.end_line();
    out.rule();
    out.end_line();
    out.line(text_by_id(462));
    write_identity(out, PageLabels::Localised, facts);
    char service[64];
    hw_version_text(service, sizeof service);
    out.label("Service Information", service);
    out.end_line();
    if (facts.wifi_state != 0) write_wifi_section(out, facts.wifi, WifiDetails::Without);
    tcp_ip_section(out, language);
    ipv6_section(out, facts);
    // Label hardware leaves Bonjour out in any language, and a ZPL page leaves it out on any
    // hardware; a Datamax page on other hardware keeps it.
    if (!edition_flags[EDITION_LABEL_FAMILY] && language != LANGUAGE_ZPL)
        bonjour_section(out, facts);
    // A printed page is ejected; a mailed one ends with an empty line.
    if (page_for_mail())
        out.end_line();
    else
        out.text("\n\f");
}

// Returns the length, or PAGE_TEXT_CUT (-1) with a shortened text in the buffer, so the result has
// to be tested before it is used as a length.
int statuspage_text(char* buffer, size_t size, int language) {
    PageFacts facts;
    page_facts_gather(&facts);
    TextPage out(buffer, size, page_layout(language));
    write_statuspage(out, language, facts);
    return out.result();
}
