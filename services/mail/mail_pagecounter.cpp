/*
 * Writes four lines that identify a port and its printer, then one line with the page count or a
 * note that there is none.
 */
#include "services/mail/mail_pagecounter.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "core/text_writer.h"
#include "printer/port/ports.h"
#include "snmp/mib/printer_values.h"

int mail_pagecounter_text(char* buffer, size_t size, int port) {
    TextWriter out(buffer, size);
    out.format("\r\nPrintserver: %s\r\nPort       : %s\r\nPrinter    : %s\r\nModel      : %s\r\n",
               param_block.sys_name, port_display_name(port), port_manufacturer(port).c_str(),
               port_model(port).c_str());
    int32_t pages = 0;
    // The count is read only after success, so the initial 0 never appears as a counter reading.
    if (printer_page_count(port, &pages))
        out.format("Pagecounter: %d\r\n", int(pages));
    else
        out.append("Pagecounter is not available.\r\n");
    return int(out.length());
}
