// The home page, the manuals and open-source pages, the copyright frame and the licence
// texts (declared in web/general/general_pages.h).
#include "web/general/general_pages.h"

#include "core/param_block.h"
#include "printer/port/ports.h"
#include "web/images/embedded_files.h"
#include "web/pieces/contacts.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_codecs.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <string>

namespace {

// licence_page compares request.page_index with these values, so they must stay equal to the
// indices under which the four texts are requested.
enum LicencePage : int {
    GPL2 = 114,
    LGPL21 = 115,
    OPENSSL = 116,
    SUPPLICANT = 117,
};

// The address is written twice, as link target and as visible text; the prefix goes into the
// target alone. With "mailto:" the reader sees the bare mail address, and an empty prefix links
// the address as it stands.
void address_row(const WebRequest& request, PageWriter& out, int label, const char* prefix,
                 const char* address) {
    out.format("<TR><TD>%s</TD><TD><A HREF=\"%s%s\" TARGET=\"_blank\">%s</A></TD></TR>\n",
               page_text(request, label), prefix, address, address);
}

// Writes table rows only, so the caller must have the table open and close it afterwards;
// bravill_contacts relies on the same.
void maker_contacts(const WebRequest& request, PageWriter& out) {
    // Both branches leave a cell spanning two columns open, which the name and address line below
    // then fills and closes.
    if (edition_is_maker())
        out.raw("<TR><TD ALIGN=LEFT COLSPAN=2>");
    else
        out.raw("<TR><TD COLSPAN=2><IMG SRC=\"logo2.png\"></TD></TR>\n<TR><TD COLSPAN=2>");
    out.format("<B>%s</B><BR>%s<BR>%s</TD></TR>\n", page_text(request, texts::MAKER_NAME),
               page_text(request, texts::MAKER_STREET), page_text(request, texts::MAKER_TOWN));
    const ProductConstants& maker = PRODUCT_CONSTANTS;
    const struct {
        int label;
        const char* number;
    } numbers[] = {{texts::PHONE, maker.phone},
                   {texts::FAX, maker.fax},
                   {texts::SUPPORT, maker.support_phone}};
    for (const auto& entry : numbers)
        out.format("<TR><TD>%s</TD><TD>%s</TD></TR>\n", page_text(request, entry.label),
                   entry.number);
    address_row(request, out, texts::EMAIL_LABEL, "mailto:", maker.support_mail);
    // The string returned by maker_site lives until the end of this statement, which is long
    // enough for address_row to copy its text into the page. Do not keep the pointer for later
    // use.
    address_row(request, out, texts::WEB_LABEL, "", contacts::maker_site().c_str());
    address_row(request, out, texts::GUARANTEE, "",
                contacts::maker_site(contacts::GUARANTEE_PAGE).c_str());
    address_row(request, out, texts::SUPPORT_CONTACTS, "",
                contacts::maker_site(contacts::SUPPORT_PAGE).c_str());
    address_row(request, out, texts::SALES_CONTACTS, "",
                contacts::maker_site(contacts::SALES_PAGE).c_str());
}

void bravill_contacts(const WebRequest& request, PageWriter& out) {
    // Indexed by number - 1 in the loop, so there must be a heading for each entry of
    // BRAVILL_REGIONS, in the same order. A region added there needs its heading here.
    const int headings[] = {texts::EMEA, texts::AMERICAS};
    int number = 1;
    for (const contacts::Region& region : contacts::BRAVILL_REGIONS) {
        out.format("<TR><TD COLSPAN=2><B>%d. %s</B><BR>%s<BR>%s</TD></TR>\n", number,
                   page_text(request, headings[number - 1]), region.company, region.cities);
        address_row(request, out, texts::EMAIL_LABEL, "mailto:", region.mail);
        address_row(request, out, texts::WEB_LABEL, "", region.site);
        ++number;
    }
    // After the loop number is one past the last region, so with two regions this closing entry is
    // numbered 3.
    out.format("<TR><TD COLSPAN=2><B>%d. %s</B><BR>%s</TD></TR>\n", number,
               page_text(request, texts::ASIA), page_text(request, texts::LOCAL_DEALER));
}

void title(const WebRequest& request, PageWriter& out, const char* right) {
    html_title_block(out, request, page_text(request, texts::GENERAL), right, request.local_address,
                     nullptr);
}

} // namespace

// Builds the page from top to bottom: printer name for some editions, logo, language flags, one of
// the two contact tables, then the owner's own text and link. The length is taken after the
// footer, because it must cover everything written.
int home_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    out.raw("&nbsp;<p>");
    // The names come from port 0 and go through text(), not raw(), since they are data and may
    // hold characters with a meaning in HTML.
    if (sorbelt_printer()) {
        out.raw("<h1><big>");
        out.text(port_manufacturer(0).c_str());
        out.raw(" ");
        out.text(port_model(0).c_str());
        out.raw("</big></h1>");
    }
    if (bravill_edition() || edition_is_maker()) out.raw(" <br> ");
    out.raw("<IMG SRC=\"logo2.png\"><P>");
    html_language_flags(out, request, "center");
    out.format("&nbsp;<br>%s", HTML_TABLE_OPEN);
    // A foreign printer takes the maker's contacts even in the Bravill edition.
    if (bravill_edition() && !foreign_printer())
        bravill_contacts(request, out);
    else
        maker_contacts(request, out);
    out.raw(HTML_TABLE_END);
    // Either parameter may be null, which counts as empty; the tests on the first character below
    // depend on that.
    const char* info_txt = param_block.info_txt ? param_block.info_txt : "";
    const char* info_url = param_block.info_url ? param_block.info_url : "";
    // The rule is drawn if at least one of the two is set, so neither an empty block nor a lone
    // rule appears when both are empty.
    if (info_txt[0] || info_url[0]) {
        out.raw("<hr><br>");
        if (info_txt[0]) {
            out.raw("<b>");
            out.text(info_txt);
            out.raw("</b>");
        }
        if (info_url[0]) {
            out.raw("&nbsp;<a href=\"http://");
            out.attr(info_url);
            out.raw("\" target=\"_blank\">");
            out.text(info_url);
            out.raw("</a>\n");
        }
    }
    page_footer(out);
    return int(out.length());
}

int manuals_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    title(request, out, page_text(request, texts::MANUALS));
    out.format("%s<tr><td width=600>%s<p>\n", HTML_TABLE_OPEN,
               page_text(request, texts::MANUALS_WHERE));
    // The fixed parts and the terminator take 12 of the 32 bytes, leaving 20 for the language
    // code; "en" gives "/home_en.html". A longer code would be cut, not overrun the buffer.
    char home[32];
    snprintf(home, sizeof home, "/home_%s.html", request.language);
    // The translated sentence carries the place for the link target, so each language can put the
    // link where its grammar needs it.
    text_with_value(out, page_text(request, texts::MANUALS_LINK), home);
    out.format("</td></tr>\n%s", HTML_TABLE_END);
    page_footer(out);
    return int(out.length());
}

// The body is fixed English text; of the strings written here, just the left part of the title
// goes through page_text. The sender's address comes from PRODUCT_CONSTANTS, unlike the home page,
// which uses the translated name and street.
int opensource_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    title(request, out, "Open Source Software");
    out.format("%s<tr><td width=860>\n", HTML_TABLE_OPEN);
    out.raw("<h3>Disclaimer</h3>\n"
            "<p>This product contains open-source software that is distributed under several "
            "licences. Parts of it are used unchanged, others have been modified.</p>\n"
            "<p>The licences of these parts follow below. They apply to those parts only, not "
            "to the rest of the product's software.</p>\n");
    out.raw("<h3>GNU Licenses</h3>\n"
            "<p>Software under the GNU General Public License or the GNU Lesser General Public "
            "License comes with the right to its corresponding source code. To receive it, "
            "write to:</p>\n<p>");
    const ProductConstants& maker = PRODUCT_CONSTANTS;
    out.format("%s, Source Requests<br>%s<br>%s", maker.maker, maker.street, maker.town);
    out.format("<br>or by e-mail to <a href=\"mailto:%s\">%s</a></p>\n", maker.support_mail,
               maker.support_mail);
    out.raw("<p>Please name the product, its serial number and its software version (shown on "
            "the General status page) in your request. A fee covering the medium and the "
            "shipping may be charged.</p>\n"
            "<p>Upon request you will get the source code and additional information for a "
            "period of three years.</p>\n");
    // The links are relative, so they resolve against the directory this page was loaded from. All
    // four licence links share one target name, so a second licence replaces the first in the same
    // window.
    out.raw(
        "<ul>\n<li><a href=\"./licenses/lgplv21.txt\" target=\"licence\">GNU LESSER GENERAL "
        "PUBLIC LICENSE Version 2.1 (LGPL v2.1)</a>\n<ul><li>glibc</li><li>libintl</li>"
        "</ul></li>\n<li><a href=\"./licenses/gplv2.txt\" target=\"licence\">GNU GENERAL "
        "PUBLIC LICENSE Version 2 (GPL v2)</a>\n<ul><li>U-Boot</li><li>Linux kernel</li>"
        "</ul></li>\n</ul>\n");
    out.raw("<h3>Further Licenses</h3>\n<ul>\n<li><a href=\"./licenses/openSSLtoolkit.txt\" "
            "target=\"licence\">OpenSSL toolkit</a></li>\n<li><a "
            "href=\"./licenses/supplicant.txt\" target=\"licence\">Wi-Fi supplicant</a></li>\n"
            "</ul>\n");
    out.format("</td></tr>\n%s", HTML_TABLE_END);
    page_footer(out);
    return int(out.length());
}

int copyright_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    out.raw("</CENTER><TABLE BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"0\" WIDTH=\"100%\">\n");
    out.raw("<TR><TD ALIGN=\"LEFT\">&nbsp;</TD>\n");
    out.format("<TD ALIGN=\"RIGHT\"><FONT SIZE=\"-1\">&copy; %s<BR> </FONT></TD></TR>\n",
               page_text(request, texts::COPYRIGHT));
    out.raw("</TABLE>\n");
    page_footer(out);
    return int(out.length());
}

// Maps the page index to an embedded file name, then sends head and text straight onto the stream,
// bypassing the page area. An index outside the four, or a name that is not embedded, sends
// nothing and also returns 0.
int licence_page(WebRequest& request) {
    const char* name;
    switch (request.page_index) {
    case GPL2:
        name = "general/licenses/gplv2.txt";
        break;
    case LGPL21:
        name = "general/licenses/lgplv21.txt";
        break;
    case OPENSSL:
        name = "general/licenses/openSSLtoolkit.txt";
        break;
    case SUPPLICANT:
        name = "general/licenses/supplicant.txt";
        break;
    default:
        name = nullptr;
        break;
    }
    const EmbeddedFile* text = name ? embedded_file(name) : nullptr;
    if (!text) return 0;
    char head[128];
    // With a 20-digit size the head comes to 98 characters, so it fits the buffer and length is
    // the true number of bytes to send.
    int length = snprintf(head, sizeof head,
                          "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Content-Length: %zu\r\n\r\n",
                          text->size);
    // The text follows only if the head went out whole; after a short write the peer would take
    // licence text for header lines.
    if (stream_write(&request.stream, head, length) == length)
        stream_write(&request.stream, text->data, int(text->size));
    return 0;
}
