/*
 * Writes checkbox markup straight into the caller's PageWriter and keeps no state between calls.
 * The state of each box comes from a flag, from a bit of a mask or from a code found in a stored
 * list. Field names go through attr and entry names through text, so they are escaped for the
 * place they stand in.
 */
#include "web/pieces/page_inputs.h"

#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <string>

namespace {

struct EventBox {
    int bit;
    int label; // text id
};

// The boxes appear in this order, which follows the text ids and not the bit values.
constexpr EventBox EVENT_BOXES[] = {
    {0x8000, 37}, {0x4000, 38}, {0x400, 39}, {0x200, 40}, {0x100, 41}, {0x20, 42}, {0x10, 43},
    {0x1, 44},    {0x2, 45},    {0x8, 46},   {0x4, 47},   {0x40, 48},  {0x80, 49},
};

} // namespace

void html_checkbox(PageWriter& out, const char* name, bool checked) {
    if (checked) {
        out.raw("<INPUT TYPE=HIDDEN NAME=\"");
        out.attr(name);
        out.raw("\" VALUE=\"off\">\n");
    }
    out.raw("<INPUT NAME=\"");
    out.attr(name);
    out.format("\" TYPE=CHECKBOX %s VALUE=\"on\">\n", checked ? "CHECKED" : "");
}

void html_event_mask_boxes(PageWriter& out, const WebRequest& request, const char* field,
                           int mask) {
    for (const EventBox& box : EVENT_BOXES) {
        out.raw("<input type=checkbox name=\"");
        out.attr(field);
        // Only bits up to 0x8000 are tested, so the upper bits of a sign-extended mask have no
        // effect.
        out.format("\" %s value=%d>%s <BR>\n", (mask & box.bit) ? "checked" : "", box.bit,
                   page_text(request, box.label));
    }
}

void html_value_checkboxes(PageWriter& out, const char* field, const char* list,
                           const PrinterAlertChoice* entries) {
    // A null entries pointer gives no boxes, and a negative code ends the list just as 0 does.
    for (const PrinterAlertChoice* entry = entries; entry && entry->code > 0; ++entry) {
        char code[16];
        snprintf(code, sizeof code, "%d", entry->code);
        // The list is codes each followed by a comma, as the applier stores it; a list set
        // otherwise (SNMP, a parameter file) may leave the comma after the last one out.
        std::string stored_list = std::string(",") + list + ",";
        // The commas on both sides force a match of the whole code: ",12," is not found in
        // ",112,31,,".
        bool checked = stored_list.find(std::string(",") + code + ",") != std::string::npos;
        out.raw("<input type=checkbox name=\"");
        out.attr(field);
        out.format("\" %s value=%d>", checked ? "checked" : "", entry->code);
        out.text(entry->name);
        out.raw(" <BR>\n");
    }
}
