// The protection and network pages (declared in web/config/config_pages.h).
#include "web/config/config_pages.h"

#include "core/params.h"
#include "core/product_params.h"
#include "net/clients/time_zones.h"
#include "net/ip/net_init.h"
#include "web/config/config_form.h"
#include "web/forms/form_fields.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstring>

namespace {

// Index that nav_link turns into the link to the authentication page, so it has to stay equal to
// that page's own index.
constexpr int PAGE_AUTHENTICATE = 83;
// Highest ip_set_by code that has a text. The texts from texts::SET_BY_FIRST on must lie in a row
// in the same order as the codes, because the TCP/IP page reaches them by adding to the first one.
constexpr int SET_BY_LAST = 13;
// The row number becomes part of the setting keys, so a higher count also needs settings under the
// new numbers.
constexpr int NAT_ENTRIES = 24;
constexpr int NETWORK_KEY_SIZE = 32;

// The shared ending of the pages here. The submit row has to be written before the length is read,
// since the returned length is the page function's result and must cover the whole page.
int end_page(WebRequest& request, PageWriter& out) {
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

// The time zones, grouped by their offset; an option sends its text, the zone's name.
void time_zone_select(PageWriter& out) {
    // The stored zone is read once as text and compared with the display names below. An option
    // sends that same name back, so a changed display name no longer matches a value stored
    // earlier.
    char stored[80];
    setting_value_text("time_zone", stored, sizeof stored);
    out.raw("<select name=\"time_zone\" size=1>\n");
    bool group_open = false;
    bool selected_one = false;
    // A row with a null offset ends the table.
    for (const TimeZoneRow* row = time_zone_rows(); row->offset; ++row) {
        // A row whose offset starts with "UTC" is a group heading and not a zone that can be
        // chosen. The group before it is closed first, because option groups cannot be nested.
        if (!strncmp(row->offset, "UTC", 3)) {
            if (group_open) out.raw("</optgroup>\n");
            out.raw("<optgroup label=\"");
            out.attr(row->offset);
            out.raw("\">\n");
            group_open = true;
            continue;
        }
        const char* name = tz_display_name(*row);
        // Only the first match is marked, so a name that occurs under several offsets does not
        // yield several selected options. With no match nothing is marked, and the browser shows
        // the first option.
        bool selected = !selected_one && !strcmp(name, stored);
        selected_one = selected_one || selected;
        out.raw("<option label=\"");
        out.attr(name);
        out.format("\" %s>", selected ? "selected" : "");
        out.text(name);
        out.raw("\n");
    }
    // No heading follows the last group, so it is closed here; an empty table has opened none.
    if (group_open) out.raw("</optgroup>\n");
    out.raw("</select>\n");
}

} // namespace

// The form is posted because it carries a password, which a GET form would put into the URL.
int config_protection_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::PROTECTION), nullptr, FormMethod::Post, {130}});
    config_password_row(out, page_text(request, texts::PASSWORD), "passwd", 16, 16);
    config_checkbox_row(out, page_text(request, texts::ACCESS_CONTROL), "access_control");
    char key[NETWORK_KEY_SIZE];
    for (int n = 1; n <= IP_COUNT; ++n) {
        out.format("<TR><TD>%s %d<TD>", page_text(request, texts::IP_SENDER), n);
        // The key buffer is filled anew on each pass and handed straight to the input. For n = 1
        // the field is named ip1_sender.
        config_input(out, config_key(key, sizeof key, "ip", n, "_sender"), 15, 255);
        out.raw("\n");
    }
    config_checkbox_row(out, page_text(request, texts::HTTP), "http");
    // Without Wi-Fi the wired port's 802.1X authentication is set up on a page of its own.
    if (wifi_state() == WIFI_STATE_NONE) {
        out.raw("<TR><TD COLSPAN=2><HR>");
        nav_link(request, out, PAGE_AUTHENTICATE, page_text(request, texts::AUTHENTICATION), false,
                 request.language);
        out.raw("</TD></TR>\n");
    }
    out.raw("<TR><TD COLSPAN=2><BR></TD></TR>\n");
    return end_page(request, out);
}

// The address row is put together by hand because a note on the address's origin follows the
// field; the rows after it need no such addition and use the row helpers.
int config_tcp_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::TCP_IP), nullptr, FormMethod::Get, {200, 400}});
    out.format("<TR><TD>%s<TD>", page_text(request, texts::IP_ADDRESS));
    config_input(out, "ip_addr", 15, 15);
    int set_by = param_block.ip_set_by;
    // Code 1 takes the text SET_BY_FIRST itself and code 13 the one 12 places later. Zero, a
    // negative code or one above 13 prints no note, which keeps the text number inside the set-by
    // texts.
    if (set_by >= 1 && set_by <= SET_BY_LAST)
        out.format("&nbsp;(%s)", page_text(request, texts::SET_BY_FIRST + set_by - 1));
    out.raw("\n");
    config_text_row(out, page_text(request, texts::SUBNET_MASK), "ip_mask", 15, 15);
    config_text_row(out, page_text(request, texts::GATEWAY), "ip_gate", 15, 15);
    config_text_row(out, page_text(request, texts::HOST_NAME), "sys_name", 32, 64);
    config_text_row(out, page_text(request, texts::LOCATION), "sys_location", 32, 64);
    config_text_row(out, page_text(request, texts::CONTACT), "sys_contact", 32, 64);
    config_checkbox_row(out, page_text(request, texts::DHCP), "ip_dhcp");
    config_checkbox_row(out, page_text(request, texts::BOOTP), "ip_bootp");
    config_checkbox_row(out, page_text(request, texts::ZEROCONF), "ip_zconf");
    config_checkbox_row(out, page_text(request, texts::MULTICAST_GATEWAY), "ip_auto_gate");
    return end_page(request, out);
}

int config_ipv6_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::IPV6), nullptr, FormMethod::Get, {130, 130}});
    config_checkbox_row(out, "IPv6", "ipv6");
    config_text_row(out, page_text(request, texts::IPV6_ADDRESS), "ipv6_addr", 40, 40);
    config_text_row(out, page_text(request, texts::ROUTER), "ipv6_gate", 40, 40);
    config_text_row(out, page_text(request, texts::PREFIX_LENGTH), "ipv6_plen", 5, 5);
    config_checkbox_row(out, page_text(request, texts::AUTOMATIC), "ipv6_auto");
    return end_page(request, out);
}

int config_dns_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::DNS), nullptr, FormMethod::Get, {130, 130}});
    config_checkbox_row(out, page_text(request, texts::DNS), "dns");
    config_text_row(out, page_text(request, texts::DOMAIN_NAME), "dns_domain", 15, 255);
    config_text_row(out, page_text(request, texts::PRIMARY_DNS), "dns_primary", 15, 15);
    config_text_row(out, page_text(request, texts::SECONDARY_DNS), "dns_secondary", 15, 15);
    return end_page(request, out);
}

// time_zone_select writes only the select element, so the row and its label cell are opened here
// first.
int config_ntp_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::TIME), nullptr, FormMethod::Get, {130, 130}});
    config_checkbox_row(out, page_text(request, texts::SNTP), "sntp");
    config_text_row(out, page_text(request, texts::TIME_SERVER), "sntp_server", 15, 255);
    out.format("<TR><TD>%s<TD>", page_text(request, texts::TIME_ZONE));
    time_zone_select(out);
    return end_page(request, out);
}

// What the form holds depends on param_block.bonjour at the moment the page is drawn. Ticking the
// box in the browser adds no name fields; they appear when the page is drawn again with the
// setting on.
int config_bonjour_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out, {"Bonjour", nullptr, FormMethod::Get, {140, 150}});
    config_checkbox_row(out, "Bonjour", "bonjour");
    // The names can be set once the responder is on.
    if (param_block.bonjour) {
        int ports = int(product.printer_ports);
        char key[NETWORK_KEY_SIZE];
        // Two limits apply: the ports the device has and the PP_COUNT ports that have settings. A
        // device that reports no ports gets no name rows.
        for (int i = 0; i < ports && i < PP_COUNT; ++i) {
            out.format("<TR><TD>%s", page_text(request, texts::BONJOUR_NAME));
            // With a single port the label needs no port name to tell the rows apart.
            if (ports > 1) out.format(" %s", port_display_name(i));
            out.raw("<TD>");
            // Ports count from 0 but their keys from 1, so port 0 is edited as pp1_rdzv_name.
            config_input(out, config_key(key, sizeof key, "pp", i + 1, "_rdzv_name"), 32, 63);
            out.raw("\n");
        }
    }
    return end_page(request, out);
}

// Two tables share this page: the general addresses first, then the port mappings. A single submit
// row at the end serves both.
int nat_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out, {"NAT", nullptr, FormMethod::Get, {20, 100, 20, 100, 100}});
    // The port is taken from param_block and printed as a number here, while the other fields of
    // the page leave it to config_input to fetch the value by its key.
    out.format("<TR> <TD> %s &nbsp; <TD> <INPUT NAME=\"%s\" VALUE=\"%d\" ALIGN=\"RIGHT\" "
               "SIZE=\"4\" MAXLENGTH=\"5\"><TD> </TR>\n",
               "HTTP port", "http_port", int(param_block.http_port));
    out.raw("<TR><TD>NAT Local IP<TD>");
    config_input(out, "nat_local", 15, 15);
    out.raw("<TD>NAT Remote IP<TD>");
    config_input(out, "nat_remote", 15, 15);
    // The first table must be ended before the rule and the next table, which then starts with the
    // same five column widths.
    out.format("</TR>\n%s<HR>\n", HTML_TABLE_END);
    config_table_begin(out, {20, 100, 20, 100, 100});
    out.raw("<TR><TD><TD>Local Port<TD><TD>Remote Port<TD>Protocols</TR>\n"
            "<TR><TD COLSPAN=5 BGCOLOR=\"#C0C0C0\"></TD></TR>\n");
    char key[NETWORK_KEY_SIZE];
    // Each entry consists of four settings: for n = 1 these are nat1_src, nat1_dst, nat1_tcp and
    // nat1_udp. They share one buffer, so each key has to be used before the next one is built.
    for (int n = 1; n <= NAT_ENTRIES; ++n) {
        out.format("<TR><TD>%d<TD>", n);
        config_input(out, config_key(key, sizeof key, "nat", n, "_src"), 4, 5);
        out.raw("<TD>&rarr;<TD>");
        config_input(out, config_key(key, sizeof key, "nat", n, "_dst"), 4, 5);
        out.raw("<TD>TCP ");
        config_checkbox(out, config_key(key, sizeof key, "nat", n, "_tcp"));
        out.raw("UDP ");
        config_checkbox(out, config_key(key, sizeof key, "nat", n, "_udp"));
        out.raw("</TR>\n");
    }
    out.raw("<TR><TD COLSPAN=5><BR>NAT for UDP port 1063 is statically enabled.<BR><p></TD>"
            "</TR>\n");
    return end_page(request, out);
}
