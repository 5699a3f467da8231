// Radio measurement until it lands: no state.
#include "wifi/supplicant/radio/rrm.h"

void rrm_reset(SuppIface*) {}

void rrm_measurement_request_rx(SuppIface*, const uint8_t*, const uint8_t*, size_t) {}

void rrm_neighbor_report_rx(SuppIface*, const uint8_t*, size_t) {}

void rrm_link_measurement_request_rx(SuppIface*, const uint8_t*, const uint8_t*, size_t, int) {}
