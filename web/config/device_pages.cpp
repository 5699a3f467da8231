// The device pages: general settings, printer ports and the automatic update (declared in
// web/config/config_pages.h).
#include "web/config/config_pages.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "printer/port/ports.h"
#include "web/config/config_form.h"
#include "web/mib/printer_choices.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_codecs.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstring>

namespace {

// Only the update page hands this number to config_submit_row; the other two pages here pass
// NO_PAGE in its place.
constexpr int PAGE_DOWNLOAD_AREA = 100;
// Compared with product.hw_project on the printer port page, where a match gives an ECP row in
// place of the PJL and port mode rows.
constexpr uint32_t LABEL_PRINTER_HARDWARE = 298;
// Room for one setting key put together by config_key from a prefix, a port number and a suffix,
// such as pp, 1 and _1284_4.
constexpr int DEVICE_KEY_SIZE = 32;

// The languages of the interface, each named in its own language.
struct Language {
    // Sent as the option value and compared byte for byte with param_block.language, so the
    // spelling must stay as the setting has it. These are not all ISO language codes: Japanese is
    // jp and Korean is kr, while cn and zh tell Simplified from Traditional Chinese.
    const char* code;
    const char* name;
};
constexpr Language LANGUAGES[] = {
    {"en", "English"},  {"de", "Deutsch"},   {"fr", "Français"}, {"es", "Español"},
    {"it", "Italiano"}, {"pt", "Português"}, {"jp", "日本語"},   {"cn", "简体中文"},
    {"zh", "繁體中文"}, {"kr", "한국어"},
};

// The status-page emulations, as the setting's text form names them.
struct Emulation {
    // Becomes the option label after a space is added, in a 16-byte buffer, so a name can have at
    // most 14 characters before it is cut.
    const char* name;
    // Matched against param_block.sp_mode to find the selected option.
    uint8_t mode;
};
constexpr Emulation EMULATIONS[] = {
    {"Auto", PRINT_MODE_AUTO},
    {"ASCII", PRINT_MODE_ASCII},
    {"PostScript", PRINT_MODE_POSTSCRIPT},
    {"DATAMAX", PRINT_MODE_DATAMAX},
    {"Bravill-Z", PRINT_MODE_BRAVILL_Z},
};

// The text of an Ethernet link mode; the 100 Mbit modes by the kind of the wired port.
int link_mode_text(int mode) {
    // The result is a text number for page_text, not the text itself. link_mode_row stops above 6,
    // so the default branch gets 0, 1 or 2 from it.
    switch (mode) {
    case 3:
    case 4: {
        // Modes 3 and 4 differ only in duplex, and the full duplex text lies three above its half
        // duplex one. With network_type 4, mode 3 gives 136 and mode 4 gives 139; a type other
        // than 4 or 5 gives 138 or 141.
        bool full = mode == 4;
        if (product.network_type == 4) return full ? 139 : 136; // fibre
        if (product.network_type == 5) return full ? 140 : 137; // copper or fibre
        return full ? 141 : 138;
    }
    case 5:
        return 142;
    case 6:
        return 143;
    default:
        // Relies on the three texts being numbered in a row from LINK_AUTO; a text inserted
        // between them would shift the labels.
        return texts::LINK_AUTO + mode; // 0 Auto, 1 10BaseT half, 2 10BaseT full
    }
}

void link_mode_row(WebRequest& request, PageWriter& out) {
    out.format("<TR><TD>%s<TD>", page_text(request, texts::ETHERNET));
    config_select_begin(out, "eth_conf");
    for (uint16_t mode : param_block.link_modes) {
        // The first value above 6 ends the list, whatever follows it: 0, 3, 9, 4 would offer only
        // modes 0 and 3.
        if (mode > 6) break;
        // The mode number is the option value. If eth_conf is not among the listed modes, no
        // option is marked.
        config_option(out, mode, mode == param_block.eth_conf,
                      page_text(request, link_mode_text(mode)));
    }
    config_select_end(out);
}

int ports() {
    // Capped at PP_COUNT because the loops use the result as the bound for indexes into
    // param_block.pp.
    return int(product.printer_ports < PP_COUNT ? product.printer_ports : PP_COUNT);
}

// A row of one cell per printer port.
void port_row_begin(PageWriter& out, const char* label) {
    out.format("<TR><TD>%s", label);
}

void port_checkboxes(PageWriter& out, const char* label, const char* suffix) {
    port_row_begin(out, label);
    char key[DEVICE_KEY_SIZE];
    // Port indexes count from 0 but setting keys from 1, so port 0 has the pp1 keys. The buffer is
    // refilled for each port, and one cell is written per port to keep the columns in line with
    // the other rows.
    for (int i = 0; i < ports(); ++i) {
        out.raw("<TD ALIGN=CENTER>");
        config_checkbox(out, config_key(key, sizeof key, "pp", i + 1, suffix));
    }
    out.raw("</TR>\n");
}

} // namespace

int config_general_page(WebRequest& request) {
    PageWriter out(request);
    // The head gets no column widths here; they go to config_form_begin, which is called
    // separately after a line break.
    config_page_head(request, out,
                     {page_text(request, texts::GENERAL), nullptr, FormMethod::Get, {}});
    out.raw("<BR>\n");
    config_form_begin(request, out, {nullptr, nullptr, FormMethod::Get, {200, 250}});
    config_text_row(out, page_text(request, texts::DESCRIPTION), "sys_descr", 32, 128);
    if (!bravill_edition()) {
        out.format("<TR><TD>%s<TD>", page_text(request, texts::STATUS_PAGE_MODE));
        config_select_begin(out, "sp_mode");
        for (const Emulation& emulation : EMULATIONS) {
            // The longest name, PostScript, takes 12 bytes with the added space and the
            // terminator. snprintf would cut a longer one instead of overrunning the buffer.
            char label[16];
            snprintf(label, sizeof label, "%s ", emulation.name);
            config_text_option(out, emulation.mode == param_block.sp_mode, label);
        }
        config_select_end(out);
    }
    config_text_row(out, page_text(request, texts::DEALER), "info_txt", 32, 64);
    out.format("<TR><TD>%s<TD>", page_text(request, texts::LANGUAGE));
    out.raw("<SELECT NAME=\"language\" SIZE=1>\n");
    // strcmp must not get a null pointer, so an unset language becomes an empty string. It matches
    // no code in the table, and no option is marked.
    const char* stored = param_block.language ? param_block.language : "";
    for (const Language& language : LANGUAGES)
        out.format("<OPTION VALUE=\"%s\" %s>%s\n", language.code,
                   !strcmp(language.code, stored) ? "SELECTED" : "", language.name);
    config_select_end(out);
    // The link mode of the wired interface, while it is the one in use.
    if (param_block.link_mode_choice) link_mode_row(request, out);
    config_checkbox_row(out, page_text(request, texts::HP_JETADMIN), "hp_jetadmin");
    // Tests the product's own port count, not the capped value from ports().
    if (!bravill_edition() && product.printer_ports > 1)
        config_checkbox_row(out, page_text(request, texts::EPSON_MONITOR), "epson_monitor");
    config_text_row(out, page_text(request, texts::JOB_TIMEOUT), "job_rcvtmout", 4, 4);
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

int config_pprinter_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::PRINTER_PORT), nullptr, FormMethod::Get, {300}});
    bool label_hardware = product.hw_project == LABEL_PRINTER_HARDWARE;
    // Label hardware gets its rows even when ports() is 0; the loops then write no cells and the
    // rows hold only their labels.
    if (ports() > 0 || label_hardware) {
        // A single port needs no column heading, so the names appear only from two ports up.
        if (ports() > 1) {
            out.raw("<TR><TD>");
            for (int i = 0; i < ports(); ++i)
                out.format("<TD WIDTH=100 ALIGN=CENTER><B>%s</B>", port_display_name(i));
            out.raw("</TR>\n");
        }
        port_checkboxes(out, page_text(request, texts::MLC), "_1284_4");
        // Looks at the ports first, so that the panel row is left out altogether when none has a
        // label printer.
        bool any_capable = false;
        for (int i = 0; i < ports(); ++i)
            any_capable = any_capable || printer_is_label_printer(i);
        if (any_capable) {
            port_row_begin(out, page_text(request, texts::PANEL));
            char key[DEVICE_KEY_SIZE];
            for (int i = 0; i < ports(); ++i) {
                // The cell is written even for a port without a label printer, which keeps later
                // ports in their columns. If only the second of two ports qualifies, the row has
                // an empty cell and then the pp2 checkbox.
                out.raw("<TD ALIGN=CENTER>");
                if (printer_is_label_printer(i))
                    config_checkbox(out, config_key(key, sizeof key, "pp", i + 1, "_panel"));
            }
            out.raw("</TR>\n");
        }
        if (!label_hardware) port_checkboxes(out, page_text(request, texts::PJL), "_pjl");
        if (label_hardware) port_checkboxes(out, page_text(request, texts::ECP), "_ecp");
        if (!label_hardware) {
            port_row_begin(out, page_text(request, texts::PORT_MODE));
            for (int i = 0; i < ports(); ++i) {
                // 1 is unidirectional and 0 bidirectional. With another value neither option is
                // marked, and a browser then shows the first one, unidirectional.
                int mode = param_block.pp[i].port_mode;
                out.format("<TD ALIGN=CENTER><SELECT NAME=\"pp%d_port_mode\" SIZE=1>", i + 1);
                out.format("<OPTION VALUE=%d %s>%s", 1, mode == 1 ? "SELECTED" : "",
                           page_text(request, texts::UNIDIRECTIONAL));
                out.format("<OPTION VALUE=%d %s>%s</SELECT>", 0, mode == 0 ? "SELECTED" : "",
                           page_text(request, texts::BIDIRECTIONAL));
            }
            out.raw("</TR>\n");
        }
    }
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

int dynamic_update_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::DOWNLOAD_AREA),
                       page_text(request, texts::DYNAMIC_UPDATE),
                       FormMethod::Get,
                       {130, 130}});
    config_checkbox_row(out, page_text(request, texts::DYNAMIC_UPDATE), "dyn_update");
    config_text_row(out, page_text(request, texts::UPDATE_URL), "dyn_update_url", 48, 255);
    config_checkbox_row(out, page_text(request, texts::USE_PROXY), "dyn_proxy");
    config_text_row(out, page_text(request, texts::PROXY), "dyn_proxy_url", 48, 255);
    config_submit_row(request, out, PAGE_DOWNLOAD_AREA, NO_PAGE, NO_PAGE);
    return int(out.length());
}
