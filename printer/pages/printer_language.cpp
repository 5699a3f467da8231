/*
 * Determines the language for a port's own pages: a fixed sp_mode wins, otherwise the command set
 * is searched, case-sensitively. The first match decides, so a printer that lists both PostScript
 * and ZPL gets PostScript, and an empty command set gives plain text.
 */
#include "printer/pages/printer_language.h"

#include "core/param_block.h"
#include "printer/port/ports.h"

#include <cstring>

int printer_language(int n) {
    if (param_block.sp_mode != LANGUAGE_AUTO) return param_block.sp_mode;
    std::string command_set = port_command_set(n);
    const char* text = command_set.c_str();
    if (strstr(text, "PostScript")) return LANGUAGE_POSTSCRIPT;
    if (strstr(text, "DMI") || strstr(text, "DMW") || strstr(text, "DPL")) return LANGUAGE_DATAMAX;
    if (strstr(text, "Z2") || strstr(text, "ZPL")) return LANGUAGE_ZPL;
    if (strstr(text, "ESCPAGES-03")) return LANGUAGE_ESC_PAGE;
    return LANGUAGE_TEXT;
}

// LANGUAGE_ESC_PAGE has no name here and is shown as "unknown".
const char* printer_language_name(int language) {
    switch (language) {
    case LANGUAGE_TEXT:
        return "ASCII";
    case LANGUAGE_POSTSCRIPT:
        return "PostScript";
    case LANGUAGE_DATAMAX:
        return "DATAMAX";
    case LANGUAGE_ZPL:
        return "Bravill-Z";
    default:
        return "unknown";
    }
}
