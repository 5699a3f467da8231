// The reader of the air's `results` lines for the test radio: one entry line into a scan
// result, and the closing line.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstddef>

// "bss BSSID FREQ DBM TSF AGE-MS BEACON-INT CAPS PROBE-IES BEACON-IES [associated]" (hex
// elements, "-" for none) into a new result (free with free()): the Probe Response elements
// (or the only set heard) first, the Beacon elements behind them; the level in dBm, the noise
// unknown. nullptr for any other line.
ScanResult* air_results_line_parse(const char* line, size_t length);

// "next N" (0 with N) or "end" (1); -1 for anything else.
int air_results_closing_parse(const char* line, size_t length, size_t* next);
