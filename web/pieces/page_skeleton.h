// The pieces every HTML page of the web interface is built from: the response head with its
// refresh and style, the heading table, the language flags and the closing; the frameset
// (navigation, main and copyright frames) and the navigation frame with its links.
#pragma once

class PageWriter;
class WebRequest;

// No refresh (the page index of "not found").
constexpr int NO_REFRESH = 156;

// The status line and headers of an HTML page, then the document head up to "<body ...>
// <center>": a refresh to page refresh_page (unless NO_REFRESH) built on the Referer's
// scheme and host, or on the own address; the comment as an HTML comment when given (a text
// of the program); with onload the body runs preCheck() when loaded.
void page_header(WebRequest& request, PageWriter& out, int refresh_page, const char* comment,
                 bool onload);

// "</body></html>" and the two line ends.
void page_footer(PageWriter& out);

// The heading table: left and right headings (texts of the program), then "Print Server"
// with the address and the extra line (outside texts, escaped).
void html_title_block(PageWriter& out, const WebRequest& request, const char* left,
                      const char* right, const char* address, const char* extra);

// The language choice: an image map over flags.png with one area per language, each
// loading the frameset in that language.
void html_language_flags(PageWriter& out, const WebRequest& request, const char* alignment);

// A link to page in the main frame, as a list item when list_item is set: with a language,
// to the page's URL in it; without, to "/" and the page name. HTTPS-only pages get an
// absolute https URL to the Referer's host (or the own address) on port 443.
void nav_link(WebRequest& request, PageWriter& out, int page, const char* label, bool list_item,
              const char* language);

// A link that reloads the whole frameset over HTTPS (port 443) with page in its main frame.
void nav_link_https(WebRequest& request, PageWriter& out, int page, const char* label,
                    bool list_item, const char* language);

// index.html: the frameset with main_page in the main frame. Returns the bytes written.
int frameset_page(WebRequest& request, int main_page);

// links.html: the navigation frame. Returns the bytes written.
int links_page(WebRequest& request);

// The host part of the request's Referer (after "//", up to ':' or '/'; an IPv6 literal
// with its brackets) into buffer; false without a Referer host.
bool referer_host(const WebRequest& request, char* buffer, int size);
