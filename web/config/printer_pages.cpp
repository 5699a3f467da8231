// The logical printer, ThinPrint and texts::LRS pages (declared in web/config/config_pages.h).
#include "web/config/config_pages.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "web/config/config_form.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_codecs.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>

namespace {

constexpr int PAGE_LPRINTER = 84; // config/lprinter.html; 85-92 are lprinter1 to lprinter8
constexpr int PRINTER_KEY_SIZE = 32;
constexpr int TITLE_SIZE = 64;

// The buffer must hold PRINTER_KEY_SIZE bytes, because that size is passed on whatever the caller
// really has. The returned pointer is the key in that buffer, so a second call with the same
// buffer replaces the first key.
const char* lp_key(char* buffer, int n, const char* suffix) {
    return config_key(buffer, PRINTER_KEY_SIZE, "lp", n, suffix);
}

// A row of two settings: a label and a checkbox, then a second label and its field.
void checkbox_cells(PageWriter& out, const char* label, int n, const char* suffix) {
    char key[PRINTER_KEY_SIZE];
    // Writes two cells and no row tag. The caller opens the row and may put two of these pairs
    // side by side in its four columns.
    out.format("<TD>%s<TD>", label);
    config_checkbox(out, lp_key(key, n, suffix));
}

void logical_printer_links(WebRequest& request, PageWriter& out) {
    out.raw("<TABLE BORDER=\"0\" CELLPADDING=\"2\"><TR>");
    char url[TITLE_SIZE];
    for (int n = 1; n <= LP_COUNT; ++n) {
        // Printer n has the index PAGE_LPRINTER + n, so printer 1 is page 85. The page function
        // subtracts the same base to get n back.
        page_url(url, sizeof url, PAGE_LPRINTER + n, request.language);
        out.format("<TD WIDTH=15><A HREF=\"%s\">%d</A>", url, n);
    }
    out.raw("</TR></TABLE>\n");
}

} // namespace

int config_lprinter_page(WebRequest& request) {
    // The base page has no record of its own: it shows the first logical printer.
    int n = request.page_index - PAGE_LPRINTER;
    // Page 84 gives 0 and is turned into 1, while page 86 gives 2. The check also keeps n within 1
    // to LP_COUNT for the keys and for param_block.lp[n - 1] below.
    if (n < 1 || n > LP_COUNT) n = 1;
    char subtitle[TITLE_SIZE];
    // A title longer than the buffer is cut off, not written past its end.
    snprintf(subtitle, sizeof subtitle, "%s %d", page_text(request, texts::LOGICAL_PRINTER_TITLE),
             n);
    PageWriter out(request);
    // The head and the form are begun by separate calls so that the row of printer links can stand
    // between them, outside the form's table.
    config_page_head(request, out,
                     {page_text(request, texts::LOGICAL_PRINTERS), subtitle, FormMethod::Get, {}});
    logical_printer_links(request, out);
    config_form_begin(request, out, {nullptr, nullptr, FormMethod::Get, {150, 100, 150, 150}});
    char key[PRINTER_KEY_SIZE];
    const struct {
        int label;
        const char* suffix;
    } rows[] = {{texts::JOB_START, "_job_start"},
                {texts::JOB_END, "_job_end"},
                {texts::SEARCH, "_search"},
                {texts::REPLACE, "_replace"}};
    // These four texts are shown in every case; the keys for printer 1 run from lp1_job_start to
    // lp1_replace.
    for (const auto& row : rows) {
        out.format("<TR><TD>%s<TD COLSPAN=3>", page_text(request, row.label));
        config_input(out, lp_key(key, n, row.suffix), 38, 256);
        out.raw("\n");
    }
    // When bravill_edition() holds, the form has only the four text rows above and its submit row.
    if (!bravill_edition()) {
        // Records count from 0 and keys from 1, so printer 1 reads lp[0] while its fields are
        // named lp1.
        const LogicalPrinterParams& lp = param_block.lp[n - 1];
        out.raw("<TR>");
        checkbox_cells(out, page_text(request, texts::HEX_DUMP), n, "_hexdump");
        // The options have no value attribute, so the browser sends the word ASCII or PostScript
        // itself. A mode that is neither of the two marks no option, and the browser shows ASCII
        // as the first.
        out.format("<TD>%s <TD><SELECT NAME=\"lp%d%s\" SIZE=1><OPTION %s>%s<OPTION %s>%s</SELECT>",
                   page_text(request, texts::BANNER_MODE), n, "_mode",
                   lp.mode == PRINT_MODE_ASCII ? "SELECTED" : "", "ASCII",
                   lp.mode == PRINT_MODE_POSTSCRIPT ? "SELECTED" : "", "PostScript");
        out.raw("</TR>\n<TR>");
        checkbox_cells(out, page_text(request, texts::CRLF), n, "_crlf");
        out.format("<TD>%s<TD>", page_text(request, texts::TCP_PORT));
        config_input(out, lp_key(key, n, "_tcp_port"), 4, 4);
        out.raw("</TR>\n<TR>");
        checkbox_cells(out, page_text(request, texts::BANNER), n, "_banner");
        checkbox_cells(out, page_text(request, texts::BINARY_PS), n, "_binary_ps");
        out.raw("</TR>\n<TR>");
        checkbox_cells(out, page_text(request, texts::ASCII_PS), n, "_ascii_ps");
        out.raw("</TR>\n");
        // With one port there is nothing to choose, so the row is left out.
        if (product.printer_ports > 1) {
            out.format("<TR><TD>%s<TD COLSPAN=3>", page_text(request, texts::PORT_STATUS));
            config_select_begin(out, lp_key(key, n, "_prt_port"));
            // The option sends the port number plus one, but the comparison uses the stored
            // number, which counts from 0. A stored 0 thus marks the option with value 1. The list
            // stops at the device's ports or at PP_COUNT, whichever is lower.
            for (int port = 0; port < int(product.printer_ports) && port < PP_COUNT; ++port)
                config_option(out, port + 1, port == lp.prt_port, port_display_name(port));
            config_select_end(out);
        }
    }
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

// Holds the connection settings in a first table and one row for each logical printer in a second;
// a single submit row sends both.
int config_thinprint_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {"ThinPrint&#174;", nullptr, FormMethod::Get, {80, 10, 10, 240}});
    out.format("<TR><TD>%s<TD COLSPAN=3>", page_text(request, texts::THINPRINT_PORT));
    config_input(out, "tp_port", 7, 5);
    out.format("</TR>\n<TR><TD>%s<TD>", page_text(request, texts::BANDWIDTH));
    config_checkbox(out, "tp_bandwidth");
    out.raw("<TD COLSPAN=2>");
    config_input(out, "tp_bandwidthval", 7, 7);
    out.format(" [bit/s]</TR>\n%s<HR>\n<H3>%s</H3>\n", HTML_TABLE_END,
               page_text(request, texts::AUTOCONNECT));
    config_table_begin(out, {20, 100, 100, 100});
    out.format("<TR><TD>ID<TD>%s<TD>%s<TD>%s</TR>\n"
               "<TR><TD COLSPAN=4 BGCOLOR=\"#C0C0C0\"></TD></TR>\n",
               page_text(request, texts::PRINTER), page_text(request, texts::CLASS),
               page_text(request, texts::DRIVER));
    char key[PRINTER_KEY_SIZE];
    // The names, classes and drivers are stored under the same lp numbers as the logical printer
    // page uses, so row 1 edits lp1_prt_name, lp1_prt_class and lp1_prt_driver.
    for (int n = 1; n <= LP_COUNT; ++n) {
        out.format("<TR><TD><B>%d</B><TD>", n);
        config_input(out, lp_key(key, n, "_prt_name"), 15, 32);
        out.raw("<TD>");
        config_input(out, lp_key(key, n, "_prt_class"), 7, 7);
        out.raw("<TD>");
        config_input(out, lp_key(key, n, "_prt_driver"), 15, 64);
        out.raw("</TR>\n");
    }
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

// Posted, because the form carries a key that a GET form would put into the URL.
int config_lrs_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::LRS), " ", FormMethod::Post, {200, 250}});
    // The key is never shown; a blank key counts as none.
    bool key_stored = false;
    // A null key is read as an empty text. One character other than a space is enough to count as
    // a key: three spaces give false, a space followed by a letter gives true.
    for (const char* c = param_block.lrs_key ? param_block.lrs_key : ""; *c; ++c)
        key_stored = key_stored || *c != ' ';
    // The stars only tell that a key is stored; their number says nothing about its length.
    out.format("<TR><TD>%s<TD><INPUT TYPE=PASSWORD NAME=\"lrs_key\" VALUE=\"%s\" SIZE=64 "
               "MAXLENGTH=256>\n",
               page_text(request, texts::AES_KEY), key_stored ? "*****" : "");
    out.format("<TR><TD>%s<TD>", page_text(request, texts::AES_TYPE));
    config_select_begin(out, "lrs_type");
    // The values are key lengths in bytes, so 16, 24 and 32 stand for AES with 128, 192 and 256
    // bits. A stored length other than these marks no option.
    for (int length : {16, 24, 32}) {
        char label[16];
        snprintf(label, sizeof label, "AES %d", length);
        config_option(out, length, param_block.lrs_type == length, label);
    }
    config_select_end(out);
    config_text_row(out, page_text(request, texts::ISPP_PORT), "lrs_port", 5, 5);
    out.format("<TR><TD>%s<TD>", page_text(request, texts::LOGICAL_PRINTER));
    config_select_begin(out, "lrs_printer_port");
    // The option value counts from 0 and the label from 1, so the first printer is shown as 1 and
    // sent as 0. This differs from the port list of the logical printer page, which sends numbers
    // from 1.
    for (int printer = 0; printer < LP_COUNT; ++printer) {
        char label[4];
        snprintf(label, sizeof label, "%d", printer + 1);
        config_option(out, printer, param_block.lrs_printer_port == printer, label);
    }
    config_select_end(out);
    config_checkbox_row(out, page_text(request, texts::INSTALL_KEY), "lrs_install_key");
    config_checkbox_row(out, page_text(request, texts::CHANGE_KEY), "lrs_change_key");
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}
