// The printer language of a port: the language in which the device's own pages (status and
// service pages) are printed on it.
#pragma once

enum PrinterLanguage {
    LANGUAGE_TEXT = 0,
    LANGUAGE_POSTSCRIPT = 1,
    LANGUAGE_QUILLET = 2,
    LANGUAGE_AUTO = 5,
    LANGUAGE_DATAMAX = 6,
    LANGUAGE_ZPL = 7, // Bravill-Z
    LANGUAGE_ESC_PAGE = 8,
};

// The setting sp_mode, unless it is Auto: then the command set of the printer on port n
// decides (PostScript 1, DMI/DMW/DPL 6, Z2/ZPL 7, ESCPAGES-03 8, anything else 0).
int printer_language(int n);

// "ASCII", "PostScript", "DATAMAX", "Bravill-Z" or "unknown".
const char* printer_language_name(int language);
