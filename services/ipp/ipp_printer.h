// The eight printers of the IPP server, "ipp/lp1" to "ipp/lp8": printer object n serves
// logical printer n + 1 and reports what the port of that logical printer reports (make,
// model, device ID, command set and status word).
#pragma once

#include <cstdint>
#include <string>

constexpr int IPP_PRINTERS = 8;
constexpr int IPP_URI_SIZE = 64;

// The printer-state enum.
enum IppPrinterState : int32_t {
    PRINTER_IDLE = 3,
    PRINTER_PROCESSING = 4,
    PRINTER_STOPPED = 5,
};

struct IppPrinter {
    int index = 0; // 0-7
    int32_t state = PRINTER_IDLE;
    int32_t reason = 0;               // a keyword index: none, other, or an error keyword
    char http_uri[IPP_URI_SIZE] = {}; // "http://<ip_addr>:631/ipp/lp<n>"
    char ipp_uri[IPP_URI_SIZE] = {};  // "ipp://<ip_addr>/ipp/lp<n>"
};

extern IppPrinter ipp_printers[IPP_PRINTERS];

// Rebuilds both URIs of all eight objects from the current ip_addr.
void ipp_printer_uris_build();

// The URI the answers of a request of that version name the printer by: the HTTP URI for
// IPP/1.0, else the IPP URI.
const char* ipp_printer_uri(const IppPrinter& printer, uint16_t version);

// The printer port of the object's logical printer.
int ipp_printer_port(const IppPrinter& printer);

// What the printer reports: manufacturer, blank and model (the model alone for
// "Hewlett-Packard"; "" without a manufacturer or beyond 127 characters); the model; the
// device ID cut to 127 characters.
std::string ipp_make_and_model(const IppPrinter& printer);
std::string ipp_printer_name(const IppPrinter& printer);
std::string ipp_printer_info(const IppPrinter& printer);

// The document formats the printer takes, as keyword indexes ended by kw::END (at most
// five): text/plain and application/octet-stream always, PostScript, PCL and PCL XL when
// the command set names them.
void ipp_document_formats(const IppPrinter& printer, int16_t formats[6]);

// Sets state and reason from a port status word: idle without a bit; stopped with "other",
// then paper out, toner low (idle again), toner empty and cover open, each later test
// overriding the reason; "paused-error" for the word 0x200 alone on hardware project 298.
void ipp_printer_state_from_word(IppPrinter* printer, uint32_t status_word);

// Sets state and reason from the port's status word, and shows an idle printer processing
// while its port holds a job. Returns the state.
int32_t ipp_printer_refresh(IppPrinter* printer);
