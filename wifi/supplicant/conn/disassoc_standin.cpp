// The end of an association until association lands: nothing was associated, so nothing
// is reported and nothing reconnects.
#include "wifi/supplicant/conn/assoc_events.h"

void supp_report_disconnected(SuppIface*, int, int) {}

void supp_disassoc_finish(SuppIface*, const uint8_t*, uint16_t, int, const uint8_t*, size_t, int) {}
