// The information pages (declared in web/info/info_pages.h): the heading and menu they
// share, the general information and the sections of the other modules.
#include "web/info/info_pages.h"

#include "core/addr_text.h"
#include "core/counters.h"
#include "core/flash_stream.h"
#include "core/html_text.h"
#include "core/param_table.h"
#include "core/product_params.h"
#include "core/signals.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/unique_fd.h"
#include "core/version.h"
#include "net/clients/time_clock.h"
#include "net/dns/dns.h"
#include "net/guard/password_guard.h"
#include "net/guard/reply_limit.h"
#include "net/ip/net_init.h"
#include "net/link/mii.h"
#include "net/socket/conn_manager.h"
#include "net/wifi/wifi_status.h"
#include "printer/job/job_history.h"
#include "printer/port/ports.h"
#include "services/lpd/lpd.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_sections.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// In strftime's notation: date, "T", time, numeric offset and zone name. A text such as
// 2024-05-01T12:00:00+0200 CEST has 29 characters, so it fits TIME_TEXT_SIZE with its terminating
// zero.
constexpr const char* TIME_FORMAT = "%FT%T%z %Z";
constexpr int TIME_TEXT_SIZE = 48;
// The most that kernel_rows reads of the kernel's text; what lies beyond is left out of the page.
constexpr size_t PROC_VERSION_SIZE = 200;
// The size of one read in memory_section, not a limit on the listing.
constexpr size_t MEMINFO_PIECE = 128;
constexpr int WIFI_ACTIVE = 1;

// The values of request.page_index that info_page switches on and menu links to. They are given
// one by one because the numbers have gaps, and the tests use 118 and 138 as plain numbers, so a
// change here must be made there too.
enum InfoPage : int {
    INFO = 118,
    TASKS = 119,
    MEMORY = 120,
    PARAMS = 121,
    NET = 124,
    DNS = 128,
    LPD = 130,
    PRINTER = 131,
    INETD = 136,
    JOBS = 137,
    DIRECTORY = 138,
};

void menu(PageWriter& out) {
    out.format("%s<TR><TD>", HTML_TABLE_OPEN);
    info_menu_link(out, PAGE_INDEX, "<b>Home</b>", false);
    // Written out here because this link carries a query: it opens info/dir at "/", while
    // info_menu_link is given only a page index and a text.
    out.format("|<TD><a href=\"/%s?/\">%s</a>\n", "info/dir", "Directory /");
    const struct {
        int page;
        const char* text;
    } links[] = {
        {DNS, "DNS"},         {INFO, "<b>General</b>"}, {INETD, "Inetd"}, {JOBS, "Jobs"},
        {LPD, "LPD"},         {MEMORY, "Memory"},       {NET, "Network"}, {PARAMS, "Parameters"},
        {PRINTER, "Printer"}, {TASKS, "Tasks"}};
    for (const auto& link : links) {
        out.raw("|<TD>");
        info_menu_link(out, link.page, link.text, false);
    }
    out.raw(HTML_TABLE_END);
}

// Days:hh.mm.ss of a number of seconds.
void duration_row(PageWriter& out, const char* label, long seconds) {
    // The days are not wrapped; the other fields are reduced to their own range. 200000 seconds
    // give 2 days, 55 % 24 = 7 hours, 3333 % 60 = 33 minutes and 20 seconds: "2:07.33.20".
    out.format("<TR><TD>%s<TD> %ld:%02ld.%02ld.%02ld\n", label, seconds / 86400,
               seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
}

// The machine's time since boot, in seconds. The boot clock counts from the machine's
// start (times() carries an offset on 64-bit Linux).
long alive_seconds() {
    // Zeroed first, so that a failing clock_gettime yields 0 and not stray bytes.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return long(now.tv_sec);
}

void time_row(PageWriter& out, const char* label, Tick tick) {
    out.format("<TR><TD>%s<TD>", label);
    char text[TIME_TEXT_SIZE];
    // Without a formatted time the cell stays empty, but the row is still ended.
    if (time_format(text, sizeof text, tick, TIME_FORMAT) > 0) out.text(text);
    out.raw("\n");
}

// The kernel's version text, in three rows: up to the first '(', from there up to the
// first '#', and the rest.
void kernel_rows(PageWriter& out) {
    UniqueFd fd(open("/proc/version", O_RDONLY | O_CLOEXEC));
    // If the file can't be opened or read, the page simply has no kernel rows.
    if (!fd) return;
    char text[PROC_VERSION_SIZE + 1];
    // The buffer is one byte longer than the read, so the zero stored at text[length] stays inside
    // it even when all 200 bytes are filled.
    ssize_t length = read(fd.get(), text, PROC_VERSION_SIZE);
    if (length <= 0) return;
    text[length] = '\0';
    // The text is cut at its first line end, since each row below writes its own.
    char* line_end = strchr(text, '\n');
    if (line_end) *line_end = '\0';
    const char* open_paren = strchr(text, '(');
    // The '#' is looked for only behind the '(', so hash - open_paren below can't be negative.
    // "Linux version 5.4 (gcc 9) #1 SMP" splits into "Linux version 5.4 ", "(gcc 9) " and "#1
    // SMP".
    const char* hash = open_paren ? strchr(open_paren, '#') : nullptr;
    out.raw("<TR><TD>Linux version<TD> ");
    // A text without both marks in this order goes into one row uncut.
    if (!open_paren || !hash) {
        out.text(text);
        out.raw("\n");
        return;
    }
    out.text(text, size_t(open_paren - text));
    out.raw("\n<TR><TD><TD width=\"460px\"> ");
    out.text(open_paren, size_t(hash - open_paren));
    out.raw("\n<TR><TD><TD> ");
    out.text(hash);
    out.raw("\n");
}

// Writes one table from the product data, the counters and the clocks, then a banner below it if a
// firmware update is running or has failed. The first labels come from page_text for the request;
// the later ones are fixed English.
void general_section(const WebRequest& request, PageWriter& out) {
    out.format("<HR><H3>General Information</H3>\n%s", HTML_TABLE_OPEN);
    out.format("<TR><TD width=\"200px\"> %s<TD> ", page_text(request, texts::MODEL));
    out.text(product.product_name);
    out.format("\n<TR><TD> %s<TD> %s", page_text(request, texts::HARDWARE_ADDRESS),
               mac_text(product.mac));
    // Each part is padded with zeros to its width: project 12, year 2021, month 3 and number 45
    // print as "012 2021 03 00045".
    out.format("\n<TR><TD> %s<TD> %03d %04d %02d %05d\n", page_text(request, texts::SERIAL_NUMBER),
               int(product.hw_project), int(product.year), int(product.month),
               int(product.serial_no));
    out.format("<TR><TD> %s<TD> %d.%d.%d", page_text(request, texts::SYSTEM_VERSION),
               version_major(SOFTWARE_RELEASE), version_minor(SOFTWARE_RELEASE),
               version_build(SOFTWARE_RELEASE));
    out.format("<TR><TD> %s<TD> %s\n", page_text(request, texts::SOFTWARE_VERSION),
               SOFTWARE_VERSION_TAG);
    out.format("<TR><TD> %s<TD> %d.%d\n", page_text(request, texts::HARDWARE_VERSION),
               int(product.hw_major), int(product.hw_minor));
    out.raw("<TR><TD> OpenSSL version <TD> ");
    out.text(OpenSSL_version(OPENSSL_VERSION));
    out.raw("\n");
    const StartCounters& counters = start_counters();
    out.format("<TR><TD> Life/Crash counter <TD> %d/%d (%d)\n", counters.starts, counters.crashes,
               counters.run_marker);
    // Two different spans: this one runs from the machine's boot, the next from the start of the
    // tick count, divided down to whole seconds. A restart of the program alone sets back only the
    // second.
    duration_row(out, "Alive time (Days:hh.mm.ss)", alive_seconds());
    duration_row(out, "Restart time (Days:hh.mm.ss)", long(ticks_uptime()) / TICKS_PER_SECOND);
    out.format("<TR><TD>Signal SIGPIPE counter<TD> %d\n", sigpipe_count());
    // Taken once, so that both figures of the row come from the same call.
    GuardCounts guard = guard_counts();
    out.format("<TR><TD>Wrong passwords / held back<TD> %u/%u\n", unsigned(guard.wrong),
               unsigned(guard.held));
    out.format("<TR><TD>UDP replies held back<TD> %u\n", unsigned(replies_withheld()));
    time_row(out, "Coldstart at", 0);
    time_row(out, "Warmstart at", ticks_start());
    const char* version = project_version();
    // A null version becomes an empty cell, as %s must not be given a null pointer.
    out.format("<TR><TD>Project version<TD> %s\n", version ? version : "");
    out.format("<TR><TD>Project date<TD> %s\n", SOFTWARE_BUILD_DATE);
    kernel_rows(out);
    out.format("<TR> \n%s", HTML_TABLE_END);
    // Written after the table is closed, so the banner stands below it at full width; other states
    // add nothing.
    if (flash_state() == FLASH_WRITING)
        out.raw("<CENTER><H1><FONT COLOR=RED>*** Firmware update running ***</FONT></H1>\n"
                "</CENTER>");
    else if (flash_state() == FLASH_FAILED)
        out.raw("<CENTER><H1><FONT COLOR=RED>*** Firmware update failed, please retry ***"
                "</FONT></H1>\n</CENTER>");
}

void memory_section(PageWriter& out) {
    out.format("<HR><H3>Memory Statistic</H3>\n%s", HTML_TABLE_OPEN);
    char row[64];
    const int widths[] = {100, 150, 0};
    html_th_row(row, sizeof row, widths);
    out.raw(row);
    UniqueFd fd(open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    // If the file can't be opened, the table still closes, with no listing in it.
    if (fd) {
        out.raw("<tr><td colspan=2><pre>\n");
        char piece[MEMINFO_PIECE];
        // Passes on each piece as it is read, so the length of the file doesn't matter. The pieces
        // have no terminating zero, hence the explicit count. The loop ends at the end of the file
        // or on a read error.
        for (ssize_t count; (count = read(fd.get(), piece, sizeof piece)) > 0;)
            out.text(piece, size_t(count));
        out.raw("</pre></td></tr>\n");
    }
    out.raw(HTML_TABLE_END);
}

void params_section(PageWriter& out) {
    out.format("<hr><h3>Parameters</h3>\n%s<tr><td><pre>\n", HTML_TABLE_OPEN);
    SectionBuffer listing;
    // With no buffer, or when params_list returns 0 or less, the listing stays empty, but the tags
    // opened above are still closed below.
    if (listing.data && params_list(listing.data, listing.size, ParamListing::Ordinary) > 0)
        out.text(listing.data);
    out.raw("</pre></td></tr></tbody></table>\n");
}

} // namespace

// Builds the page in a fixed order through one PageWriter: header, heading, menu, the section
// chosen by request.page_index, footer. The text lands in the request's output, where the caller
// finds it by the returned length.
int info_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    out.format("<H1>%s: ", "Print Server");
    out.text(request.local_address);
    out.format("</H1>\n<H2>%s </H2>\n", "ORV Info Pages");
    menu(out);
    switch (request.page_index) {
    case INFO:
        general_section(request, out);
        break;
    case TASKS:
        // page_section takes a function of buffer and size that fills the buffer. The lambdas here
        // and below fit the modules' page functions to that form and supply the extra argument
        // some of them need.
        page_section(out, [](char* buffer, size_t size) {
            return task_stats_page(buffer, size, STATS_HTML);
        });
        break;
    case MEMORY:
        memory_section(out);
        break;
    case PARAMS:
        params_section(out);
        break;
    case NET:
        page_section(out,
                     [](char* buffer, size_t size) { return wifi_stats_text(buffer, size, 2); });
        // The Wi-Fi text comes first in either case; the MII registers follow only while the Wi-Fi
        // state is not the active one.
        if (wifi_state() != WIFI_ACTIVE)
            page_section(
                out, [](char* buffer, size_t size) { return mii_register_page(buffer, size, 2); });
        break;
    case DNS:
        page_section(out,
                     [](char* buffer, size_t size) { return dns_cache_page(buffer, size, 2); });
        break;
    case LPD:
        page_section(out,
                     [](char* buffer, size_t size) { return lpd_slots_page(buffer, size, 2); });
        break;
    case PRINTER:
        page_section(out,
                     [](char* buffer, size_t size) { return printer_status_html(buffer, size); });
        break;
    case INETD:
        page_section(out,
                     [](char* buffer, size_t size) { return conn_status_page(buffer, size, 2); });
        break;
    case JOBS:
        page_section(out,
                     [](char* buffer, size_t size) { return job_accounting_page(buffer, size); });
        break;
    case DIRECTORY:
        // Needs the request itself, because its query names the directory to list.
        info_dir_section(request, out);
        break;
    default:
        break; // the heading and the menu only
    }
    // Stands behind the switch so that every page is closed, one with an unknown index too. It
    // must come before length() is read, or the returned length would miss the footer.
    page_footer(out);
    return int(out.length());
}
