/*
 * Writes the shared frame of the HTML pages: page_header opens the response and the body, the page
 * adds its content, and page_footer closes it. Output goes through a PageWriter in sending order,
 * so headers must be complete before the empty line that starts the document. Refreshes and links
 * are built from the request's Referer where it has one, so the browser stays on the host name it
 * used; otherwise they use the own address. The frameset names its main frame "Main", and the
 * navigation links aim at that name.
 */
#include "web/pieces/page_skeleton.h"

#include "core/flash_stream.h"
#include "core/param_block.h"
#include "core/text_table.h"
#include "core/texts.h"
#include "web/pieces/page_codecs.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int HTTPS_PORT = 443;
constexpr int PAGE_URL_SIZE = 96;

constexpr const char* STYLE_STANDARD =
    "<STYLE TYPE=\"text/css\"><!--\n"
    "A:link, A:visited {color:#0000E1; text-decoration:none}\n"
    "A:hover, A:active, A:focus {color:#1B98F8; text-decoration:none}\n"
    "PRE {font-family:\"Courier New\"; font-size:10pt; font-weight:normal; color:black}\n"
    "BODY {font-family:Arial, Helvetica, sans-serif; background-color:#F1F1F1}\n"
    ".b1 {color:#465D6E; font-size:1.7em; font-weight:bold}\n"
    "H3 {color:#465D6E}\n"
    "--></STYLE>";

constexpr const char* STYLE_BRAVILL =
    "<STYLE TYPE=\"text/css\"><!--\n"
    "A:link, A:visited {color:#0000E1; text-decoration:none}\n"
    "A:hover, A:active, A:focus {color:#1B98F8; text-decoration:none}\n"
    "PRE {font-family:\"Courier New\"; font-size:10pt; font-weight:normal; color:black}\n"
    "BODY {font-family:Arial, Helvetica, sans-serif; background-color:#FFFFFF}\n"
    ".b1 {color:#262626; font-size:1.7em; font-weight:bold}\n"
    "H3 {color:#262626}\n"
    "--></STYLE>";

constexpr const char* FONT_START = "<B><FONT COLOR=#808080>";
constexpr const char* FONT_END = "</FONT></B>";

// Seconds until the page reloads. The general status page waits 25 instead of 5 once flash_state
// reports FLASH_WRITTEN; the two pages in the first line reload every second.
int refresh_delay(int page) {
    if (page == PAGE_STATUS_WAVELAN || page == PAGE_UPDATE1) return 1;
    if (page == PAGE_STATUS_GENERAL) return flash_state() == FLASH_WRITTEN ? 25 : 5;
    return 5;
}

// The Referer cut to its scheme and host: up to the first '/' behind "//", or up to its
// first '/' when it has no "//". Leading blanks are dropped.
void referer_origin(const WebRequest& request, char* buffer, size_t size) {
    const char* referer = request.referer;
    while (*referer == ' ' || *referer == '\t')
        ++referer;
    // The copy is cut to the buffer's size, and the search for slashes then works on the copy, so
    // the request's Referer stays whole.
    snprintf(buffer, size, "%s", referer);
    char* slash = strchr(buffer, '/');
    if (!slash) return;
    if (slash[1] == '/') {
        char* after = strchr(slash + 2, '/');
        if (after) *after = '\0';
    } else {
        *slash = '\0';
    }
}

// A Referer of blanks alone counts as missing; referer_origin would turn it into an empty text.
bool has_referer(const WebRequest& request) {
    for (const char* c = request.referer; *c; ++c)
        if (*c != ' ' && *c != '\t') return true;
    return false;
}

// The allowed origin as a header value: its printable characters only.
void write_origin_header(const WebRequest& request, PageWriter& out) {
    char value[HTTP_HEADER_TEXT_SIZE];
    size_t length = 0;
    // Dropping control characters, CR and LF among them, keeps the value on one header line. The
    // cast keeps bytes from 0x80 up, which would compare as negative where char is signed.
    for (const char* c = request.allowed_origin; *c && length < sizeof value - 1; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) value[length++] = *c;
    value[length] = '\0';
    out.format("Access-Control-Allow-Origin: %s\r\n", value);
}

} // namespace

// The buffer is left untouched when the result is false, so callers must then use another host. A
// host longer than the buffer is cut and still gives true.
bool referer_host(const WebRequest& request, char* buffer, int size) {
    const char* start = strstr(request.referer, "//");
    if (!start || size <= 0) return false;
    start += 2;
    const char* end;
    if (*start == '[') {
        end = strchr(start, ']');
        end = end ? end + 1 : start + strlen(start);
    } else {
        end = start + strcspn(start, ":/");
    }
    int length = int(end - start);
    if (length <= 0) return false;
    snprintf(buffer, size_t(size), "%.*s", length, start);
    return true;
}

void page_header(WebRequest& request, PageWriter& out, int refresh_page, const char* comment,
                 bool onload) {
    out.raw("HTTP/1.0 200 OK\r\nContent-type: text/html\r\nPragma: no-cache\r\n");
    // This must come before the next write, whose leading line end closes the headers.
    if (request.allowed_origin[0]) write_origin_header(request, out);
    out.raw("\r\n<!DOCTYPE html>\r\n<HTML><HEAD>\n");
    if (comment) out.format("<!--%s-->\n", comment);
    out.raw("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">\n");
    if (refresh_page != NO_REFRESH) {
        int delay = refresh_delay(refresh_page);
        // The Referer's origin keeps its scheme and port. The fallback has to work out both: TLS
        // means https and 443, otherwise http and the configured port.
        if (has_referer(request)) {
            char origin[HTTP_HEADER_TEXT_SIZE];
            referer_origin(request, origin, sizeof origin);
            out.format("<META HTTP-EQUIV=\"Refresh\" content=\"%d; url=", delay);
            // The origin comes from the client, so it is escaped for the attribute it is written
            // into.
            out.attr(origin);
        } else {
            bool tls = request.stream.tls != nullptr;
            out.format("<META HTTP-EQUIV=\"Refresh\" content=\"%d; url=%s://%s:%d", delay,
                       tls ? "https" : "http", request.own_address,
                       tls ? HTTPS_PORT : int(param_block.http_port));
        }
        // page_url gives a path starting with "/", which joins directly to the origin or port
        // written above.
        char url[PAGE_URL_SIZE];
        page_url(url, sizeof url, refresh_page, request.language);
        out.attr(url);
        out.raw("\">\n");
    }
    out.format(" %s\n </head><body %s><center>\n",
               bravill_edition() ? STYLE_BRAVILL : STYLE_STANDARD,
               onload ? "onload=\"javascript:preCheck()\"" : "");
}

void page_footer(PageWriter& out) {
    out.raw("</body></html>\r\n\r\n");
}

// left, right and extra may be null. The headings are written as they are, while address and extra
// pass through text, which escapes them.
void html_title_block(PageWriter& out, const WebRequest& request, const char* left,
                      const char* right, const char* address, const char* extra) {
    out.raw("<table width=\"100%\" border=\"0\" cellpadding=\"2\">");
    out.format("<tr class=\"b1\"><th align=\"left\">%s</th><th align=\"right\">%s</th></tr>\n",
               left ? left : "", right ? right : "");
    out.format("<tr><td align=\"left\">%s%s ", FONT_START, page_text(request, 17));
    out.text(address);
    out.format("%s</td><td align=\"right\">", FONT_END);
    if (extra) {
        out.raw(FONT_START);
        out.text(extra);
        out.raw(FONT_END);
    }
    out.format("</td>\n%s <hr>\n", "</tbody></TABLE>\n");
}

void html_language_flags(PageWriter& out, const WebRequest& request, const char* alignment) {
    out.raw("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0>\n");
    out.format("<TR><TD ALIGN=%s HEIGHT=20>%s</TD></TR>\n", alignment, page_text(request, 18));
    out.format("<TR><TD ALIGN=%s><MAP NAME=\"flags\">\n", alignment);
    for (int column = 0; column < LANGUAGE_COUNT; ++column) {
        // Areas start 50 pixels apart and are 48 wide, so column 9 covers x from 450 to 498. The
        // flags in the image must therefore stand in the order of the language columns.
        int x = column * 50;
        out.format("<AREA SHAPE=RECT COORDS=\"%d,%d,%d,%d\" HREF=\"", x, 0, x + 48, 30);
        out.format("/index_%s.html\" TARGET=\"_parent\">\n", language_column_code(column));
    }
    out.raw("</MAP>\n<IMG SRC=\"flags.png\" USEMAP=\"#flags\" BORDER=0>\n");
    out.raw("</TD></TR></TABLE>\n");
}

int frameset_page(WebRequest& request, int main_page) {
    PageWriter out(request);
    char url[PAGE_URL_SIZE];
    out.format("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<HTML><HEAD><META "
               "HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">\n<TITLE>%s"
               "</TITLE></HEAD>\n<FRAMESET COLS=\"220,*\" BORDER=\"0\" FRAMEBORDER=\"0\">\n"
               "<FRAME SRC=\"",
               page_text(request, 50));
    page_url(url, sizeof url, PAGE_LINKS, request.language);
    out.format("%s\">\n", url);
    out.raw("<FRAMESET ROWS=\"*,48\" BORDER=\"0\" FRAMEBORDER=\"0\">\n");
    out.raw("<FRAME SRC=\"");
    page_url(url, sizeof url, main_page, request.language);
    out.raw(url);
    out.format("\" NAME=\"%s\">\n", "Main");
    out.raw("<FRAME SRC=\"");
    page_url(url, sizeof url, PAGE_COPYRIGHT, request.language);
    out.raw(url);
    out.raw("\" SCROLLING=NO></FRAMESET>\n</FRAMESET>\n</HTML>\r\n\r\n");
    return int(out.length());
}

void nav_link(WebRequest& request, PageWriter& out, int page, const char* label, bool list_item,
              const char* language) {
    out.format("%s<A HREF=\"", list_item ? "<LI>" : "");
    // The scheme, host and port are put in front only for HTTPS-only pages; other links stay
    // relative to the host and keep the current scheme. The Referer's own port is dropped, since
    // it may be the HTTP one.
    if (page_entry(page).https_only) {
        char host[HTTP_HEADER_TEXT_SIZE];
        out.raw("https://");
        out.attr(referer_host(request, host, sizeof host) ? host : request.own_address);
        out.format(":%d", HTTPS_PORT);
    }
    if (language) {
        char url[PAGE_URL_SIZE];
        page_url(url, sizeof url, page, language);
        out.raw(url);
        out.format("\" TARGET=\"%s\">%s</A>\n", "Main", label);
    } else {
        // The name in the page table has no leading slash, unlike a URL from page_url.
        out.format("/%s\" TARGET=\"%s\">%s</A>\n", page_entry(page).name, "Main", label);
    }
}

// The page index travels as mf in the query of the index page. The target "_top" replaces all
// frames, so the navigation frame is loaded over HTTPS too. A null language means the request's
// own.
void nav_link_https(WebRequest& request, PageWriter& out, int page, const char* label,
                    bool list_item, const char* language) {
    char host[HTTP_HEADER_TEXT_SIZE];
    out.format("%s<a href=\"https://", list_item ? "<LI>" : "");
    out.attr(referer_host(request, host, sizeof host) ? host : request.own_address);
    out.format(":%d/index_%s.html?mf=%d\" target=\"_top\">%s</a>\n", HTTPS_PORT,
               language ? language : request.language, page, label);
}
