/*
 * Translates between web addresses and page indices and holds each page's name and access level. A
 * path goes through page_resolve, which picks out the index page and the printer pass-through,
 * cuts a language suffix off other names, looks the rest up in PAGES and reads the query from the
 * stream; the results are kept in the WebRequest. page_url goes the other way, and
 * page_number_html checks a page number given as text. The position in PAGES is the index, which
 * page_generators.cpp uses too, so entries must not be reordered.
 */
#include "web/server/page_table.h"

#include "core/texts.h"
#include "net/stream/stream_text.h"
#include "web/printing/printing.h"
#include "web/server/web_request.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// page_lookup reports a miss as PAGE_NONE and page_resolve marks a pass-through with
// PAGE_NOT_FOUND; they must be one index so that both lead to the same entry. Names in the table
// have no leading slash and no language suffix, and an empty name marks an index that page_lookup
// skips.
static_assert(PAGE_NONE == PAGE_NOT_FOUND);

namespace {

// Levels marked "raised" are stricter than their kind of page: info/file and info/dir can
// show any world-readable file (the stored parameters among them), cgibin/ipsec_files and
// cgibin/clrhistory change state, and cgibin/pop3now answers with a protected page.
constexpr PageEntry PAGES[PAGE_COUNT] = {
    {"index.html", LEVEL_OPEN, false},                        // 0
    {"", LEVEL_PROTECTED, false},                             // 1
    {"links.html", LEVEL_OPEN, false},                        // 2
    {"home.html", LEVEL_OPEN, false},                         // 3
    {"", LEVEL_PROTECTED, false},                             // 4
    {"logo1.png", LEVEL_OPEN, false},                         // 5
    {"logo2.png", LEVEL_OPEN, false},                         // 6
    {"logo3.png", LEVEL_OPEN, false},                         // 7
    {"logo4.png", LEVEL_OPEN, false},                         // 8
    {"favicon.ico", LEVEL_OPEN, false},                       // 9
    {"wlan000.png", LEVEL_OPEN, false},                       // 10
    {"wlan020.png", LEVEL_OPEN, false},                       // 11
    {"wlan040.png", LEVEL_OPEN, false},                       // 12
    {"wlan060.png", LEVEL_OPEN, false},                       // 13
    {"wlan080.png", LEVEL_OPEN, false},                       // 14
    {"wlan100.png", LEVEL_OPEN, false},                       // 15
    {"bvlwlan.png", LEVEL_OPEN, false},                       // 16
    {"bvllan.png", LEVEL_OPEN, false},                        // 17
    {"wlan.png", LEVEL_OPEN, false},                          // 18
    {"lan.png", LEVEL_OPEN, false},                           // 19
    {"flags.png", LEVEL_OPEN, false},                         // 20
    {"manuals.html", LEVEL_PROTECTED, false},                 // 21
    {"opensrc.html", LEVEL_PROTECTED, false},                 // 22
    {"copyright.html", LEVEL_OPEN, false},                    // 23
    {"status/general.html", LEVEL_PROTECTED, false},          // 24
    {"", LEVEL_PROTECTED, false},                             // 25
    {"status/wavelan.html", LEVEL_PROTECTED, false},          // 26
    {"config/root_cert.html", LEVEL_PROTECTED, false},        // 27
    {"config/root_cert_protect.html", LEVEL_PASSWORD, false}, // 28
    {"status/pport.html", LEVEL_PROTECTED, false},            // 29
    {"", LEVEL_PROTECTED, false},                             // 30
    {"status/bonjour.html", LEVEL_PROTECTED, false},          // 31
    {"status/mail.html", LEVEL_PROTECTED, false},             // 32
    {"status/jobs.html", LEVEL_PROTECTED, false},             // 33
    {"status/ipv6.html", LEVEL_PROTECTED, false},             // 34
    {"config/general.html", LEVEL_PROTECTED, false},          // 35
    {"", LEVEL_PROTECTED, false},                             // 36
    {"config/wavlan.html", LEVEL_PROTECTED, false},           // 37
    {"config/pprinter.html", LEVEL_PROTECTED, false},         // 38
    {"config/tcp.html", LEVEL_PROTECTED, false},              // 39
    {"config/ipv6.html", LEVEL_PROTECTED, false},             // 40
    {"status/ipsec.html", LEVEL_PROTECTED, true},             // 41
    {"config/ipsec.html", LEVEL_PROTECTED, true},             // 42
    {"config/ipsec_rules.html", LEVEL_PROTECTED, true},       // 43
    {"config/iaddr_tmpl.html", LEVEL_PROTECTED, true},        // 44
    {"config/iserv_tmpl.html", LEVEL_PROTECTED, true},        // 45
    {"config/iserv_tmpl1.html", LEVEL_PROTECTED, true},       // 46
    {"config/iserv_tmpl2.html", LEVEL_PROTECTED, true},       // 47
    {"config/iserv_tmpl3.html", LEVEL_PROTECTED, true},       // 48
    {"config/iserv_tmpl4.html", LEVEL_PROTECTED, true},       // 49
    {"config/ipsec_tmpl.html", LEVEL_PROTECTED, true},        // 50
    {"config/ipsec_tmpl1.html", LEVEL_PROTECTED, true},       // 51
    {"config/ipsec_tmpl2.html", LEVEL_PROTECTED, true},       // 52
    {"config/ipsec_tmpl3.html", LEVEL_PROTECTED, true},       // 53
    {"config/ipsec_tmpl4.html", LEVEL_PROTECTED, true},       // 54
    {"config/ipsec_ike.html", LEVEL_PROTECTED, true},         // 55
    {"config/ipsec_ike1.html", LEVEL_PROTECTED, true},        // 56
    {"config/ipsec_ike2.html", LEVEL_PROTECTED, true},        // 57
    {"config/ipsec_ike3.html", LEVEL_PROTECTED, true},        // 58
    {"config/ipsec_ike4.html", LEVEL_PROTECTED, true},        // 59
    {"config/ipsec_files.html", LEVEL_PROTECTED, true},       // 60
    {"cgibin/ipsec_files", LEVEL_PASSWORD, true},             // 61 (raised)
    {"", LEVEL_PROTECTED, false},                             // 62
    {"", LEVEL_PROTECTED, false},                             // 63
    {"", LEVEL_PROTECTED, false},                             // 64
    {"config/dns.html", LEVEL_PROTECTED, false},              // 65
    {"config/mail.html", LEVEL_PROTECTED, false},             // 66
    {"config/ntp.html", LEVEL_PROTECTED, false},              // 67
    {"config/notify.html", LEVEL_PROTECTED, false},           // 68
    {"config/bonjour.html", LEVEL_PROTECTED, false},          // 69
    {"config/mailnf.html", LEVEL_PROTECTED, false},           // 70
    {"config/mailnf1.html", LEVEL_PROTECTED, false},          // 71
    {"config/mailnf2.html", LEVEL_PROTECTED, false},          // 72
    {"config/mailnf3.html", LEVEL_PROTECTED, false},          // 73
    {"config/mailnf4.html", LEVEL_PROTECTED, false},          // 74
    {"config/mailnf5.html", LEVEL_PROTECTED, false},          // 75
    {"config/snmp.html", LEVEL_PROTECTED, false},             // 76
    {"config/snmp1.html", LEVEL_PROTECTED, false},            // 77
    {"config/snmp2.html", LEVEL_PROTECTED, false},            // 78
    {"config/snmp3.html", LEVEL_PROTECTED, false},            // 79
    {"config/snmp4.html", LEVEL_PROTECTED, false},            // 80
    {"config/snmp5.html", LEVEL_PROTECTED, false},            // 81
    {"config/protection.html", LEVEL_PROTECTED, true},        // 82
    {"config/authenticate.html", LEVEL_PROTECTED, true},      // 83
    {"config/lprinter.html", LEVEL_PROTECTED, false},         // 84
    {"config/lprinter1.html", LEVEL_PROTECTED, false},        // 85
    {"config/lprinter2.html", LEVEL_PROTECTED, false},        // 86
    {"config/lprinter3.html", LEVEL_PROTECTED, false},        // 87
    {"config/lprinter4.html", LEVEL_PROTECTED, false},        // 88
    {"config/lprinter5.html", LEVEL_PROTECTED, false},        // 89
    {"config/lprinter6.html", LEVEL_PROTECTED, false},        // 90
    {"config/lprinter7.html", LEVEL_PROTECTED, false},        // 91
    {"config/lprinter8.html", LEVEL_PROTECTED, false},        // 92
    {"config/thinprint.html", LEVEL_PROTECTED, false},        // 93
    {"config/certs.html", LEVEL_PROTECTED, false},            // 94
    {"config/lrs.html", LEVEL_PROTECTED, false},              // 95
    {"config/cert.html", LEVEL_PROTECTED, false},             // 96
    {"config/cert_protect.html", LEVEL_PASSWORD, false},      // 97
    {"action/restart.html", LEVEL_PROTECTED, false},          // 98
    {"action/default.html", LEVEL_PROTECTED, false},          // 99
    {"action/update.html", LEVEL_PROTECTED, false},           // 100
    {"action/update1.html", LEVEL_PROTECTED, false},          // 101
    {"action/update2.html", LEVEL_PROTECTED, false},          // 102
    {"action/print_file.html", LEVEL_PROTECTED, false},       // 103
    {"action/load_params.html", LEVEL_PROTECTED, false},      // 104
    {"cgibin/restart", LEVEL_PASSWORD, false},                // 105
    {"cgibin/pop3now", LEVEL_PROTECTED, false},               // 106 (raised)
    {"cgibin/clrhistory", LEVEL_PASSWORD, false},             // 107 (raised)
    {"cgibin/default", LEVEL_PASSWORD, false},                // 108
    {"cgibin/update", LEVEL_PASSWORD, false},                 // 109
    {"cgibin/print_file", LEVEL_PROTECTED, false},            // 110
    {"cgibin/load_params", LEVEL_PASSWORD, false},            // 111
    {"cgibin/configure", LEVEL_PASSWORD, false},              // 112
    {"cgibin/scanwifi", LEVEL_PASSWORD, false},               // 113
    {"licenses/gplv2.txt", LEVEL_PROTECTED, false},           // 114
    {"licenses/lgplv21.txt", LEVEL_PROTECTED, false},         // 115
    {"licenses/openSSLtoolkit.txt", LEVEL_PROTECTED, false},  // 116
    {"licenses/supplicant.txt", LEVEL_PROTECTED, false},      // 117
    {"info", LEVEL_PROTECTED, false},                         // 118
    {"info/tasks.html", LEVEL_PROTECTED, false},              // 119
    {"info/memory.html", LEVEL_PROTECTED, false},             // 120
    {"info/params.html", LEVEL_PROTECTED, false},             // 121
    {"info/rawparams.html", LEVEL_PROTECTED, false},          // 122
    {"", LEVEL_PROTECTED, false},                             // 123
    {"info/net.html", LEVEL_PROTECTED, false},                // 124
    {"info/tcp.html", LEVEL_PROTECTED, false},                // 125
    {"info/nat.html", LEVEL_PROTECTED, false},                // 126
    {"", LEVEL_PROTECTED, false},                             // 127
    {"info/dns.html", LEVEL_PROTECTED, false},                // 128
    {"info/rip.html", LEVEL_PROTECTED, false},                // 129
    {"info/lpd.html", LEVEL_PROTECTED, false},                // 130
    {"info/printer.html", LEVEL_PROTECTED, false},            // 131
    {"info/netbios.html", LEVEL_PROTECTED, false},            // 132
    {"info/discover.html", LEVEL_PROTECTED, false},           // 133
    {"", LEVEL_PROTECTED, false},                             // 134
    {"", LEVEL_PROTECTED, false},                             // 135
    {"info/inetd.html", LEVEL_PROTECTED, false},              // 136
    {"info/jobs.html", LEVEL_PROTECTED, false},               // 137
    {"info/dir", LEVEL_PASSWORD, false},                      // 138 (raised)
    {"info/file", LEVEL_PASSWORD, false},                     // 139 (raised)
    {"printer/lp1", LEVEL_OPEN, false},                       // 140
    {"printer/lp2", LEVEL_OPEN, false},                       // 141
    {"printer/lp3", LEVEL_OPEN, false},                       // 142
    {"printer/lp4", LEVEL_OPEN, false},                       // 143
    {"printer/lp5", LEVEL_OPEN, false},                       // 144
    {"printer/lp6", LEVEL_OPEN, false},                       // 145
    {"printer/lp7", LEVEL_OPEN, false},                       // 146
    {"printer/lp8", LEVEL_OPEN, false},                       // 147
    {"ipp/lp1", LEVEL_OPEN, false},                           // 148
    {"ipp/lp2", LEVEL_OPEN, false},                           // 149
    {"ipp/lp3", LEVEL_OPEN, false},                           // 150
    {"ipp/lp4", LEVEL_OPEN, false},                           // 151
    {"ipp/lp5", LEVEL_OPEN, false},                           // 152
    {"ipp/lp6", LEVEL_OPEN, false},                           // 153
    {"ipp/lp7", LEVEL_OPEN, false},                           // 154
    {"ipp/lp8", LEVEL_OPEN, false},                           // 155
    {"", LEVEL_OPEN, false},                                  // 156
};

constexpr int QUERY_CHARACTERS = int(WEB_QUERY_SIZE) - 1;

// The language code at text (two characters), lower-cased into code; false when it is not
// one of the ten.
bool language_at(const char* text, char code[3]) {
    if (!text[0] || !text[1]) return false;
    // The cast is needed because tolower is undefined for negative char values other than EOF. DE
    // and de both give de.
    code[0] = char(tolower(static_cast<unsigned char>(text[0])));
    code[1] = char(tolower(static_cast<unsigned char>(text[1])));
    code[2] = '\0';
    return language_code_valid(code) != 0;
}

bool ends_with_html(const char* name) {
    size_t length = strlen(name);
    // The length test comes first, since name + length - 5 would point before the start of a
    // shorter name. Letter case does not matter.
    return length >= 5 && strcasecmp(name + length - 5, ".html") == 0;
}

// Moves the request stream past the question mark and stores the word after it:
// /info/file?/tmp/a.txt gives /tmp/a.txt. Without a query buffer nothing is read. The query is
// emptied before the search, so a target without a question mark leaves it empty.
void read_query(WebRequest* request) {
    if (!request->query) return;
    request->query[0] = '\0';
    if (!stream_find_char(&request->stream, '?')) return;
    char text[QUERY_CHARACTERS + QUERY_LOOKAHEAD + 1];
    if (stream_read_word(&request->stream, text, sizeof text, WordMode::Word))
        web_request_set_query(request, text, strlen(text));
}

} // namespace

// Accepts every int: a negative or too large index gives the PAGE_NONE entry, so the reference is
// always valid. It refers to the constant table.
const PageEntry& page_entry(int index) {
    return PAGES[index >= 0 && index < PAGE_COUNT ? index : PAGE_NONE];
}

// Searches from the front and ignores letter case, so CONFIG/TCP.HTML finds 39 too. The caller
// must have removed the leading slash and the language suffix. Null, empty and unknown names give
// PAGE_NONE.
int page_lookup(const char* name) {
    if (!name || !*name) return PAGE_NONE;
    for (int index = 0; index < PAGE_COUNT; ++index)
        if (PAGES[index].name[0] && strcasecmp(PAGES[index].name, name) == 0) return index;
    return PAGE_NONE;
}

void page_table_init() {}

// Finds the first underscore with a valid language code that ends the name or stands before a dot,
// cuts both out of name in place and sets the request's language. Without one, name stays as it
// is, the language is that of language_code() and the result is 0. A suffix at the very end serves
// names without an extension: info_de becomes info.
int lang_suffix_split(WebRequest* request, char* name) {
    request->language[0] = '\0';
    size_t length = strlen(name);
    for (size_t i = 0; i < length; ++i) {
        if (name[i] != '_') continue;
        char code[3];
        // Underscores that belong to a page name fail this test: in config/root_cert.html the
        // character three places on is r, not a dot.
        bool before_dot = i + 3 < length && name[i + 3] == '.';
        bool at_end = i + 3 == length;
        if ((!before_dot && !at_end) || !language_at(name + i + 1, code)) continue;
        web_request_set_language(request, code);
        // For links_de.html the length is 13 and i is 5, so 6 bytes, .html and the terminator,
        // move from place 8 to place 5 and leave links.html. Source and target can overlap, hence
        // memmove and not memcpy.
        memmove(name + i, name + i + 3, length - i - 2); // the terminator comes along
        return 1;
    }
    web_request_set_language(request, language_code());
    return 0;
}

// Returns 1 when the page index is ready to be served and 0 when the request went to the
// pass-through. path comes without its leading slash, so the address / is the empty path.
// hp/jetdirect and peripheral are matched anywhere in the path and before the table, so a page
// with either in its name could not be reached.
int page_resolve(WebRequest* request, int method, const char* path) {
    request->language_suffix = false;
    if (!path[0] || strstr(path, "hp/jetdirect")) {
        web_request_set_language(request, language_code());
        request->page_index = PAGE_INDEX;
        // Only the bare address reads its query here; /hp/jetdirect?mf=35 leaves it in the stream
        // and shows the default main page.
        if (!path[0]) read_query(request);
        return 1;
    }
    // The printer pass-through takes the connection; a printer it cannot reach leaves the
    // request to the not-found page.
    if (strstr(path, "peripheral")) {
        // Language, index and name are filled in before the call, so the not-found page has them
        // when no printer takes over. The query is not read on this way, and the name keeps any
        // language suffix.
        web_request_set_language(request, language_code());
        request->page_index = PAGE_NOT_FOUND;
        snprintf(request->page_name, sizeof request->page_name, "%.*s", PAGE_NAME_SIZE - 1, path);
        peripheral_passthrough(request, method, path);
        return 0;
    }
    // The suffix is cut in place and path is const, so a copy is needed. A path that does not fit
    // is shortened.
    char name[HTTP_TARGET_SIZE];
    snprintf(name, sizeof name, "%s", path);
    request->language_suffix = lang_suffix_split(request, name) != 0;
    request->page_index = page_lookup(name);
    snprintf(request->page_name, sizeof request->page_name, "%.*s", PAGE_NAME_SIZE - 1, name);
    read_query(request);
    return 1;
}

int WebRequest::resolve_target(int method, const char* path) {
    return page_resolve(this, method, path);
}

// Builds the address of a page: 39 with language de gives /config/tcp_de.html, while names without
// .html, like cgibin/restart, ignore the language. An index out of range or without a name gives
// just a slash. The result is the number of characters in the buffer, without the terminator.
int page_url(char* buffer, size_t size, int index, const char* language) {
    const char* name = index >= 0 && index < PAGE_COUNT ? PAGES[index].name : "";
    int written;
    if (ends_with_html(name))
        written = snprintf(buffer, size, "/%.*s_%s.html", int(strlen(name) - 5), name, language);
    else
        written = snprintf(buffer, size, "/%s", name);
    if (written < 0) return 0;
    // snprintf returns the length the whole text would have, so a shortened one has to be capped:
    // 19 characters for a buffer of 8 give 7. Size 0 is handled apart, as size - 1 would wrap
    // round.
    return size == 0 ? 0 : int(std::min(size_t(written), size - 1));
}

// Returns the page number at the start of text when it names an .html page, otherwise -1.
// Characters after the digits are ignored, so 35abc gives 35.
int page_number_html(const char* text) {
    // strtol would skip spaces and accept a sign; asking for a digit first refuses both.
    if (!text || !isdigit(static_cast<unsigned char>(*text))) return -1;
    char* end = nullptr;
    long number = strtol(text, &end, 10);
    // The comparison is made as long, before narrowing to int, where 4294967337 could turn into
    // 41. A number too large for long comes back as LONG_MAX and is refused as well, and so is 0,
    // the index page.
    if (number < 1 || number > PAGE_IPP_LAST) return -1;
    // 139 is info/file and gives -1 here, as does an index without a name.
    return ends_with_html(PAGES[number].name) ? int(number) : -1;
}
