// The page table of the web interface: every resource is a page index from 0 to 156 with a
// name (a path without the leading '/'), an access level and an HTTPS-only mark. Also the
// resolver that turns a request path into a page index, a language and a query, and the
// URLs of pages in a language.
#pragma once

#include <cstddef>
#include <cstdint>

class WebRequest;

constexpr int PAGE_COUNT = 157;

// Who may see a page: always; when no password is set or access control is off;
// when no password is set.
enum PageLevel : int8_t { LEVEL_OPEN = 0, LEVEL_PROTECTED = 1, LEVEL_PASSWORD = 2 };

struct PageEntry {
    const char* name; // "" for an index without a page
    PageLevel level;
    bool https_only; // the page answers only over TLS
};

// Pages the serving code names by index.
enum PageIndex : int {
    PAGE_INDEX = 0,
    PAGE_RAW = 1, // no name resolves to it
    PAGE_LINKS = 2,
    PAGE_HOME = 3,
    PAGE_FAVICON = 9,
    PAGE_COPYRIGHT = 23,
    PAGE_STATUS_GENERAL = 24,
    PAGE_STATUS_WAVELAN = 26,
    PAGE_UPDATE1 = 101,
    PAGE_LICENCE_FIRST = 114,
    PAGE_LICENCE_LAST = 117,
    PAGE_RAWPARAMS = 122,
    PAGE_INFO_FILE = 139,
    PAGE_PRINTER_FIRST = 140,
    PAGE_PRINTER_LAST = 147,
    PAGE_IPP_FIRST = 148,
    PAGE_IPP_LAST = 155,
    PAGE_NONE = 156,
};

// The entry of an index; the entry of 156 (no page) for an index outside 0..156.
const PageEntry& page_entry(int index);

// The index whose name equals name ignoring letter case, or PAGE_NONE.
int page_lookup(const char* name);

// Web start-up of the table. The table is constant; nothing is left to build.
void page_table_init();

// Takes a language suffix off a page name in place: "_xx" before the last '.'
// (config/tcp_de.html becomes config/tcp.html) or at the very end (cgibin/configure_de
// becomes cgibin/configure), where xx is one of the ten language codes in any letter case.
// The first qualifying '_' wins. Sets the request's language (to the current UI language
// without a suffix) and returns 1 when a suffix was taken off, else 0.
int lang_suffix_split(WebRequest* request, char* name);

// The resolver of WebRequest: an empty path or one holding "hp/jetdirect" is the frameset
// (index 0); a path holding "peripheral" goes to the printer pass-through
// (web/printing/printing.h), which takes the connection: 0 is returned, and a request it
// leaves is answered by the not-found page. Any other path is looked up after its language
// suffix is taken off (PAGE_NONE when not found; the name is kept for the 404 answer). The
// query after '?' is read into the request, at most 1,535 characters (not for
// "hp/jetdirect"). Returns 1 but for the pass-through.
int page_resolve(WebRequest* request, int method, const char* path);

// Writes "/" and the page's name with its ".html" turned into "_<language>.html", bounded
// by size; for a name without ".html" the name as it stands, and "/" for an index without
// a page. Returns the length written.
int page_url(char* buffer, size_t size, int index, const char* language);

// A page number taken from a request ("mf=", a form's "page"): the index when the text is a
// decimal number naming a page 1..155 whose name ends in ".html", else -1.
int page_number_html(const char* text);
