// The contact block: who made the device and how to reach them, from the product constants
// (or their entries in the text table), at the head of the status and service pages.
#include "printer/pages/page_texts.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/product_constants.h"
#include "core/product_params.h"
#include "core/texts.h"
#include "printer/pages/printer_language.h"

#include <cstring>

namespace {

// "Phone: number", and further values below the first one.
void field(TextPage& out, const char* name, const char* value, const char* below = nullptr) {
    out.format("%s: ", name);
    out.line(value);
    if (below) {
        out.format("%*s", int(strlen(name)) + 2, "");
        out.line(below);
    }
}

} // namespace

PageLayout page_layout(int language) {
    bool narrow = edition_flags[EDITION_LABEL_FAMILY] || language == LANGUAGE_DATAMAX ||
                  language == LANGUAGE_ZPL;
    return narrow ? NARROW_LAYOUT : WIDE_LAYOUT;
}

void write_contact_block(TextPage& out, int language, PageLabels labels) {
    const ProductConstants& maker = PRODUCT_CONSTANTS;
    if (edition_flags[EDITION_LABEL_FAMILY]) {
        const auto* address = reinterpret_cast<const uint8_t*>(&param_block.ip_addr);
        out.label(page_label(labels, 154, "IP address"), ipv4_text(address));
        out.label(page_label(labels, 80, "Hardware address"), mac_text(product.mac));
        // The label printers are the OEM's unless the printer attached is another make.
        if (edition_flags[EDITION_FOREIGN_PRINTER])
            out.line(page_label(labels, 78, maker.maker_line));
        else
            out.line(maker.label_maker_line);
        out.end_line();
        return;
    }
    out.line(page_label(labels, 78, maker.maker_line));
    if (language == LANGUAGE_ZPL) {
        out.end_line();
        return;
    }
    out.line(page_label(labels, 28, maker.street));
    out.line(page_label(labels, 29, maker.town));
    field(out, page_label(labels, 453, "Phone"), maker.phone);
    field(out, page_label(labels, 454, "Fax"), maker.fax);
    field(out, page_label(labels, 457, "Support"), maker.support_phone, maker.support_mail);
    out.line(maker.homepage);
    out.end_line();
}

int contact_block_text(char* buffer, size_t size, int language, PageLabels labels) {
    TextPage out(buffer, size, page_layout(language));
    write_contact_block(out, language, labels);
    return out.result();
}
