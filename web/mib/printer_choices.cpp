#include "web/mib/printer_choices.h"

#include "snmp/qamp_counters.h"
#include "web/pieces/page_inputs.h"

#include <cstdio>

const PrinterAlertChoice* printer_alert_entries(int) {
    // The printer's alert table comes with the printer-link bridge; until it is there no
    // printer offers alert codes and the row shows no boxes.
    static const PrinterAlertChoice none[1] = {};
    return none;
}

const PrinterCounterChoice* printer_counter_choices(int) {
    // The counter table as it stands: a counter is offered once it has been read; it has no
    // name or unit of its own yet.
    static PrinterCounterChoice choices[PRINTER_COUNTER_CHOICES];
    for (int n = 0; n < PRINTER_COUNTER_CHOICES; ++n) {
        choices[n].defined = qamp_counter_table[n].read != 0;
        snprintf(choices[n].name, sizeof choices[n].name, "Counter %d", n + 1);
        choices[n].unit[0] = '\0';
    }
    return choices;
}
