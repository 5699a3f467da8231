// The general, Bonjour, mail, IPv6 and job history status pages and the frame they share
// (declared in web/status/status_pages.h).
#include "web/status/status_pages.h"

#include "core/addr_text.h"
#include "core/html_text.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/ticks.h"
#include "core/version.h"
#include "net/clients/time_clock.h"
#include "net/ip/ipv6_config.h"
#include "net/link/mii.h"
#include "net/socket/net_state.h"
#include "printer/job/job_history.h"
#include "printer/job/job_list.h"
#include "printer/job/print_job.h"
#include "services/mail/mail_status.h"
#include "services/mdns/bonjour.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_sections.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>

#include <cstdio>

namespace {

// Builds status pages as HTML from the device's parameters, its address list and its job records.
// Each page function opens a PageWriter on the request, writes the shared head, then its own table
// or section, then the footer, and returns the writer's length. The Bonjour and mail pages differ
// only in title and section, so one helper builds both. Clearing the job history resets records,
// writes the job list and then answers with the job page itself.
constexpr int PAGE_JOBS = 33;
constexpr int TIME_TEXT_SIZE = 48;

// The width list ends at its 0, so a further column must put its width before that 0.
void th_row(PageWriter& out, int first, int second) {
    char row[64];
    const int widths[] = {first, second, 0};
    html_th_row(row, sizeof row, widths);
    out.raw(row);
}

// A page that shows one section of a service (type 2: HTML).
int section_page(WebRequest& request, const char* area, int (*section)(char*, size_t, int)) {
    PageWriter out(request);
    status_page_head(request, out, area);
    // page_section hands over only a buffer and its size, so the lambda carries the section
    // function and fixes the type at 2.
    page_section(out, [section](char* buffer, size_t size) { return section(buffer, size, 2); });
    status_page_end(request, out);
    return int(out.length());
}

} // namespace

// Must run before a page writes anything of its own. The title block joins the translated status
// word, the area and the connection's local address.
void status_page_head(WebRequest& request, PageWriter& out, const char* area) {
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, texts::STATUS), area, request.local_address,
                     nullptr);
}

// Closes what status_page_head opened, with the reload button ahead of the footer.
// jobs_status_page does without it because there the button sits in a table cell.
void status_page_end(WebRequest& request, PageWriter& out) {
    reload_button(request, out);
    page_footer(out);
}

int general_status_page(WebRequest& request) {
    PageWriter out(request);
    status_page_head(request, out, page_text(request, texts::GENERAL));
    out.raw("<BR><table border=\"0\" cellpadding=\"2\" width=\"80%\"><tbody valign=\"middle\">\n");
    out.format("<TR><TD> %s<TD> ", page_text(request, texts::DEFAULT_NAME));
    out.text(product.default_name);
    out.format("\n<TR><TD> %s<TD> %s", page_text(request, texts::HARDWARE_ADDRESS),
               mac_text(product.mac));
    // The number is four zero-padded fields run together: project 12, year 2009, month 3 and
    // serial 57 give "01220090300057".
    out.format("\n<TR><TD> %s<TD> %03d%04d%02d%05ld\n", page_text(request, texts::SERIAL_NUMBER),
               int(product.hw_project), int(product.year), int(product.month),
               long(product.serial_no));
    out.format("<TR><TD> %s<TD> ", page_text(request, texts::MODEL));
    out.text(product.product_name);
    out.format("\n<TR><TD> %s <TD> ", page_text(request, texts::DESCRIPTION));
    out.text(param_block.sys_descr ? param_block.sys_descr : "");
    out.format("\n<TR><TD> %s<TD> %d.%d.%d", page_text(request, texts::SYSTEM_VERSION),
               version_major(SOFTWARE_RELEASE), version_minor(SOFTWARE_RELEASE),
               version_build(SOFTWARE_RELEASE));
    // A tag without a version part leaves out the whole row, not just its value.
    if (const char* version = version_tag_part(SOFTWARE_VERSION_TAG))
        out.format("<TR><TD> %s<TD> %s", page_text(request, texts::SOFTWARE_VERSION), version);
    out.format("<TR><TD> %s<TD> %d.%d\n", page_text(request, texts::HARDWARE_VERSION),
               int(product.hw_major), int(product.hw_minor));
    out.format("<TR><TD> %s<TD>\n", page_text(request, texts::NETWORK));
    page_section(out, [](char* buffer, size_t size) { return net_interface(buffer, size, 1); });
    out.format("\n<TR><TD>%s<TD>", page_text(request, texts::DATE_AND_TIME));
    char now[TIME_TEXT_SIZE];
    // When formatting fails the cell stays empty, as now is uninitialised and must not be read.
    if (time_format(now, sizeof now, ticks_now(), "%FT%T%z %Z") > 0) out.text(now);
    out.format("\n%s<HR>", HTML_TABLE_END);
    status_page_end(request, out);
    return int(out.length());
}

int bonjour_status_page(WebRequest& request) {
    return section_page(request, "Bonjour", bonjour_status_section);
}

int mail_status_page(WebRequest& request) {
    return section_page(request, page_text(request, texts::MAIL), mail_status_section);
}

int ipv6_status_page(WebRequest& request) {
    PageWriter out(request);
    status_page_head(request, out, "IPv6");
    out.raw(HTML_TABLE_OPEN);
    th_row(out, 130, 130);
    // Without IPv6 the table holds only its width row; the closing tags below are written in both
    // cases.
    if (param_block.ipv6) {
        out.format("\n<TR><TD>%s<TD>", page_text(request, texts::IPV6_ADDRESSES));
        // The head lives on the stack and the list is circular, so the walk ends on reaching the
        // head again. The entries must be freed after the walk, before the function returns.
        Node addresses;
        addresses.make_head();
        if_address_list(&addresses, net_active_interface());
        for (Node* node = addresses.next; node != &addresses; node = node->next) {
            // The cast relies on the list node lying at the very start of IfAddress.
            const IfAddress* address = reinterpret_cast<const IfAddress*>(node);
            if (address->family != AF_INET6) continue;
            char text[INET6_ADDRSTRLEN];
            if (inet_ntop(AF_INET6, address->address, text, sizeof text))
                out.format("%s<br>", text);
        }
        if_address_list_free(&addresses);
        page_section(out,
                     [](char* buffer, size_t size) { return ipv6_route_rows(buffer, size, 2); });
    }
    out.format("</TD></TR>%s<BR><hr>", HTML_TABLE_END);
    status_page_end(request, out);
    return int(out.length());
}

int jobs_status_page(WebRequest& request) {
    PageWriter out(request);
    status_page_head(request, out, page_text(request, texts::JOB_HISTORY));
    page_section(out, [](char* buffer, size_t size) {
        int32_t last_id = 0;
        return job_history_table(buffer, size, JOB_HISTORY_HTML, &last_id,
                                 JOB_HISTORY_NO_RECIPIENT);
    });
    out.format("<hr>%s<tr><th align=\"left\" width=\"400\"> ", HTML_TABLE_OPEN);
    out.format("<input type=hidden name=\"%s\" value=\"%d\">\n", "page", request.page_index);
    clear_history_button(request, out);
    out.raw("</th><th align=\"right\" width=\"400\" > ");
    reload_button(request, out);
    out.format("</th></tr>\n%s", HTML_TABLE_END);
    page_footer(out);
    return int(out.length());
}

int clrhistory_action(WebRequest& request) {
    // Checked before any record is touched, so a refused request changes nothing.
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    PrintJob* records = job_records();
    for (int n = 0; n < JOB_RECORDS; ++n) {
        if (records[n].state <= JOB_STOPPED) continue;
        job_reset(&records[n]);
        job_recycle(&records[n]);
    }
    // Written once, after the loop, so that the list reflects all the resets.
    joblist_write(1);
    // jobs_status_page copies page_index into its hidden "page" field, so it has to name the job
    // page before that call.
    request.page_index = PAGE_JOBS;
    return jobs_status_page(request);
}
