// The navigation frame (links.html), declared in web/pieces/page_skeleton.h.
#include "web/pieces/page_skeleton.h"

#include "core/param_block.h"
#include "net/ip/net_init.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"
#include "web/pieces/contacts.h"
#include "web/pieces/page_codecs.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstring>

namespace {

// Page numbers as nav_link expects them. They have to agree with the page table: 39 leads to
// config/tcp, for example, and 98 to action/restart, so a changed number silently links another
// page.
enum Page : int {
    MANUALS = 21,
    OPEN_SOURCE = 22,
    STATUS_PPORT = 29,
    STATUS_BONJOUR = 31,
    STATUS_MAIL = 32,
    STATUS_JOBS = 33,
    STATUS_IPV6 = 34,
    CONFIG_GENERAL = 35,
    CONFIG_WIRELESS = 37,
    CONFIG_PPRINTER = 38,
    CONFIG_TCP = 39,
    CONFIG_IPV6 = 40,
    STATUS_IPSEC = 41,
    CONFIG_IPSEC = 42,
    CONFIG_DNS = 65,
    CONFIG_MAIL = 66,
    CONFIG_NTP = 67,
    CONFIG_NOTIFY = 68,
    CONFIG_BONJOUR = 69,
    CONFIG_PROTECTION = 82,
    CONFIG_LPRINTER1 = 85,
    CONFIG_THINPRINT = 93,
    CONFIG_CERTS = 94,
    ACTION_RESTART_PAGE = 98,
    ACTION_DEFAULT_PAGE = 99,
    ACTION_DOWNLOADS = 100,
};

// The first printer port offers its printer's own web pages (label printers on a 1284.4
// link); the object is only asked, not kept.
bool printer_pages_offered() {
    PeripheralIO* port = port_active(0);
    // The port pointer is tested first because port_active may give null; the two capability
    // questions are then asked only of an existing port.
    return port && port->has_web_channel() && port->qamp_capable();
}

std::string manuals_address(const char* language) {
    // Only the exact codes "en" and "jp" have manuals of their own; a language such as "de" gets
    // the intl/manuals/ page.
    if (strcmp(language, "en") == 0) return contacts::maker_site(contacts::MANUALS_EN);
    if (strcmp(language, "jp") == 0) return contacts::maker_site(contacts::MANUALS_JP);
    return contacts::maker_site(contacts::MANUALS_OTHER);
}

void logo(PageWriter& out, int wifi) {
    // With a foreign printer nothing is written here; general_group puts a network image into its
    // heading instead.
    if (foreign_printer()) return;
    // The cases are tried in order: the maker's edition gets a linked logo whatever wifi is.
    // Otherwise wifi 1 gives bvlwlan.png, another nonzero value bvllan.png, and 0 the logo without
    // a link.
    if (edition_is_maker())
        out.format("<A HREF=\"%s\" TARGET=\"_blank\"><IMG SRC=\"logo1.png\" BORDER=\"0\"></A>\n",
                   contacts::maker_site().c_str());
    else if (wifi != 0)
        out.format("<img src=\"bvl%slan.png\" border=\"0\">\n", wifi == 1 ? "w" : "");
    else
        out.raw("<IMG SRC=\"logo1.png\" BORDER=\"0\">\n");
}

// Has to run first of the groups: it ends the centred part around the logo and opens the first
// list. That list stays open, and the next group starts by closing it, so the groups can't be
// reordered or left out without unbalancing the tags.
void general_group(WebRequest& request, PageWriter& out, int wifi) {
    const char* language = request.language;
    out.format("</CENTER>\n<H3>%s", page_text(request, 51));
    // The image belongs inside the heading, which is why the closing H3 tag is written only
    // afterwards.
    if (foreign_printer() && wifi != 0)
        out.format("<img src=\"%slan.png\" border=\"0\" align=\"right\">\n", wifi == 1 ? "w" : "");
    out.raw("</H3><UL PLAIN>\n");
    nav_link(request, out, PAGE_HOME, page_text(request, 52), true, language);
    if (printer_pages_offered()) {
        out.raw("<LI><A HREF=\"http://");
        out.raw(request.own_address);
        // The port is added only when it differs from the HTTP default: 8080 gives ":8080" after
        // the address, 80 gives nothing.
        if (param_block.http_port != 80) out.format(":%d", param_block.http_port);
        out.format("/peripheral/\" TARGET=\"_blank\">%s</A>\n", page_text(request, 53));
    }
    // The Bravill edition links its manuals to a page of this server, and drops the link
    // altogether when the printer is foreign. The other editions link to the maker's site in a new
    // window.
    if (bravill_edition()) {
        if (!foreign_printer())
            nav_link(request, out, MANUALS, page_text(request, 54), true, language);
    } else {
        out.format("<LI><A HREF=\"%s\" TARGET=\"_blank\">%s</A>\n",
                   manuals_address(language).c_str(), page_text(request, 54));
    }
    if (!bravill_edition())
        nav_link(request, out, OPEN_SOURCE, page_text(request, 55), true, language);
}

void status_group(WebRequest& request, PageWriter& out, int wifi) {
    const char* language = request.language;
    out.format("<BR></UL><H3>%s</H3><UL>\n", page_text(request, 56));
    nav_link(request, out, PAGE_STATUS_GENERAL, page_text(request, 51), true, language);
    if (wifi != 0)
        nav_link(request, out, PAGE_STATUS_WAVELAN, page_text(request, 57), true, language);
    nav_link(request, out, STATUS_PPORT, page_text(request, 58), true, language);
    // The IPv6 and IPsec status links depend on their settings, while configuration_group links
    // both configuration pages regardless, so they stay reachable while the function is off.
    if (param_block.ipv6) nav_link(request, out, STATUS_IPV6, "IPv6", true, language);
    if (param_block.ipsec) nav_link(request, out, STATUS_IPSEC, "IPsec", true, language);
    nav_link(request, out, STATUS_BONJOUR, "Bonjour", true, language);
    nav_link(request, out, STATUS_MAIL, page_text(request, 59), true, language);
    nav_link(request, out, STATUS_JOBS, page_text(request, 60), true, language);
}

void configuration_group(WebRequest& request, PageWriter& out, int wifi) {
    const char* language = request.language;
    out.format("<BR></UL><H3>%s</H3><UL>\n", page_text(request, 61));
    nav_link(request, out, CONFIG_GENERAL, page_text(request, 51), true, language);
    if (wifi != 0) nav_link(request, out, CONFIG_WIRELESS, page_text(request, 57), true, language);
    // Only the configuration link is held back in the Bravill edition; status_group still links
    // the matching status page.
    if (!bravill_edition())
        nav_link(request, out, CONFIG_PPRINTER, page_text(request, 58), true, language);
    nav_link(request, out, CONFIG_TCP, page_text(request, 62), true, language);
    nav_link(request, out, CONFIG_IPV6, page_text(request, 63), true, language);
    nav_link(request, out, CONFIG_IPSEC, "IPsec", true, language);
    nav_link(request, out, CONFIG_BONJOUR, "Bonjour", true, language);
    nav_link(request, out, CONFIG_DNS, page_text(request, 64), true, language);
    nav_link(request, out, CONFIG_MAIL, page_text(request, 59), true, language);
    nav_link(request, out, CONFIG_THINPRINT, "ThinPrint&#174;", true, language);
    nav_link(request, out, CONFIG_NTP, page_text(request, 65), true, language);
    nav_link(request, out, CONFIG_NOTIFY, page_text(request, 66), true, language);
    // The one entry written with nav_link_https instead of nav_link; keep that when moving it.
    nav_link_https(request, out, CONFIG_PROTECTION, page_text(request, 67), true, language);
    nav_link(request, out, CONFIG_LPRINTER1, page_text(request, 68), true, language);
    nav_link(request, out, CONFIG_CERTS, page_text(request, 69), true, language);
}

void actions_group(WebRequest& request, PageWriter& out) {
    const char* language = request.language;
    out.format("<BR></UL><H3>%s</H3><UL>\n", page_text(request, 71));
    nav_link(request, out, ACTION_RESTART_PAGE, page_text(request, 72), true, language);
    nav_link(request, out, ACTION_DEFAULT_PAGE, page_text(request, 73), true, language);
    nav_link(request, out, ACTION_DOWNLOADS, page_text(request, 75), true, language);
}

} // namespace

// Reads the wireless state once and hands it to the groups, so the logo, status and configuration
// entries of one answer agree even if the state changes meanwhile. The calls follow the order of
// the page, since everything is appended to one writer.
int links_page(WebRequest& request) {
    PageWriter out(request);
    int wifi = wifi_state();
    page_header(request, out, NO_REFRESH, nullptr, false);
    logo(out, wifi);
    general_group(request, out, wifi);
    status_group(request, out, wifi);
    configuration_group(request, out, wifi);
    actions_group(request, out);
    page_footer(out);
    return int(out.length());
}
