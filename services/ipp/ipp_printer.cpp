/*
 * Answers what a printer object reports by turning its port's device ID fields and status word
 * into IPP values. The port is looked up anew on each call, so a changed port setting shows in the
 * next answer. The URIs are the exception: they are empty until ipp_printer_uris_build fills them
 * and keep that address until it runs again.
 */
#include "services/ipp/ipp_printer.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "printer/job/lprinter.h"
#include "printer/port/ports.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_keywords.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

// Position and index must agree: a job's logical_printer picks an entry here, and the index then
// picks the entry of param_block.lp.
IppPrinter ipp_printers[IPP_PRINTERS] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};

namespace {

constexpr size_t REPORT_TEXT_MAX = 127;
constexpr uint32_t BIT_PAPER_OUT = 0x1;
constexpr uint32_t BIT_PAPER_JAM = 0x2;
constexpr uint32_t BIT_TONER_LOW = 0x4;
constexpr uint32_t BIT_COVER_OPEN = 0x8;
constexpr uint32_t BIT_TONER_EMPTY = 0x10;
constexpr uint32_t WORD_OFFLINE = 0x200;
constexpr uint32_t PROJECT_PAUSES = 298;

bool contains_nocase(const std::string& text, const char* part) {
    size_t length = strlen(part);
    // Adding on the left keeps the unsigned sizes from wrapping when the text is shorter than the
    // part; the loop then does not run.
    for (size_t at = 0; at + length <= text.size(); ++at)
        if (strncasecmp(text.c_str() + at, part, length) == 0) return true;
    return false;
}

} // namespace

void ipp_printer_uris_build() {
    const char* address = ipv4_text(reinterpret_cast<const uint8_t*>(&param_block.ip_addr));
    for (IppPrinter& printer : ipp_printers) {
        // Port 631 is spelled out because http defaults to 80, while the ipp scheme implies 631.
        snprintf(printer.http_uri, sizeof printer.http_uri, "http://%s:631/ipp/lp%d", address,
                 printer.index + 1);
        snprintf(printer.ipp_uri, sizeof printer.ipp_uri, "ipp://%s/ipp/lp%d", address,
                 printer.index + 1);
    }
}

const char* ipp_printer_uri(const IppPrinter& printer, uint16_t version) {
    return version == IPP_VERSION_1_0 ? printer.http_uri : printer.ipp_uri;
}

int ipp_printer_port(const IppPrinter& printer) {
    return param_block.lp[printer.index].prt_port;
}

std::string ipp_make_and_model(const IppPrinter& printer) {
    int port = ipp_printer_port(printer);
    std::string manufacturer = port_manufacturer(port);
    if (manufacturer.empty()) return {};
    std::string text = manufacturer == "Hewlett-Packard" ? port_model(port)
                                                         : manufacturer + " " + port_model(port);
    // A text that is too long becomes empty, not cut, and the response then leaves the attribute
    // out.
    return text.size() > REPORT_TEXT_MAX ? std::string() : text;
}

std::string ipp_printer_name(const IppPrinter& printer) {
    return port_model(ipp_printer_port(printer));
}

std::string ipp_printer_info(const IppPrinter& printer) {
    std::string info = port_device_id(ipp_printer_port(printer));
    if (info.size() > REPORT_TEXT_MAX) info.resize(REPORT_TEXT_MAX);
    return info;
}

void ipp_document_formats(const IppPrinter& printer, int16_t formats[6]) {
    std::string commands = port_command_set(ipp_printer_port(printer));
    // Two fixed formats, up to three found ones and kw::END just fill the six places. PCLXL
    // contains PCL, so it yields both.
    int count = 0;
    formats[count++] = kw::TEXT_PLAIN;
    formats[count++] = kw::APPLICATION_OCTET_STREAM;
    if (contains_nocase(commands, "POSTSCRIPT")) formats[count++] = kw::APPLICATION_POSTSCRIPT;
    if (contains_nocase(commands, "PCL")) formats[count++] = kw::APPLICATION_VND_HP_PCL;
    if (contains_nocase(commands, "PCLXL")) formats[count++] = kw::APPLICATION_VND_HP_PCLXL;
    formats[count] = kw::END;
}

void ipp_printer_state_from_word(IppPrinter* printer, uint32_t status_word) {
    printer->reason = kw::NONE;
    if (status_word == 0) {
        printer->state = PRINTER_IDLE;
        return;
    }
    printer->state = PRINTER_STOPPED;
    printer->reason = kw::OTHER;
    if (status_word & (BIT_PAPER_OUT | BIT_PAPER_JAM)) printer->reason = kw::MEDIA_EMPTY_ERROR;
    // For word 0x5 the paper test has set stopped and media-empty; this test replaces them with
    // idle and toner-low.
    if (status_word & BIT_TONER_LOW) {
        printer->reason = kw::TONER_LOW_WARNING;
        printer->state = PRINTER_IDLE;
    }
    if (status_word & BIT_TONER_EMPTY) printer->reason = kw::TONER_EMPTY_ERROR;
    if (status_word & BIT_COVER_OPEN) printer->reason = kw::COVER_OPEN_ERROR;
    // The whole word is compared, not one bit: 0x280 on the same project keeps OTHER.
    if (printer->reason == kw::OTHER && product.hw_project == PROJECT_PAUSES &&
        status_word == WORD_OFFLINE)
        printer->reason = kw::PAUSED_ERROR;
}

int32_t ipp_printer_refresh(IppPrinter* printer) {
    ipp_printer_state_from_word(printer, port_status_word(ipp_printer_port(*printer)));
    // A stopped printer stays stopped even while its port holds a job.
    if (printer->state == PRINTER_IDLE && !lprinter_port_free(printer->index))
        printer->state = PRINTER_PROCESSING;
    return printer->state;
}
