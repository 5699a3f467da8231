// Printer values read through the device's own MIB for a printer port (0-7): the page
// counter, the Tessaro maker counter and the printer's memory. The printer port page shows
// them; the status and accounting mails send them.
#pragma once

#include <cstdint>

// prtMarkerLifeCount.1.1 (1.3.6.1.2.1.43.10.2.1.4.1.1); where the device's own tables
// serve the object, the printer's entry (hrDeviceIndex) is port + 1. 1 when read.
int printer_page_count(int port, int32_t* out);

// The Tessaro counter 1.3.6.1.4.1.5163.43.5.1.1.11.1. 1 when read.
int printer_oem_counter(int port, int32_t* out);

// hrStorageSize (1.3.6.1.2.1.25.2.3.1.5) of the printer's storage entry (port + 1 where the
// device's own tables serve it, as for the page count) in KByte, rounded toward zero. 1
// when read.
int printer_memory_kb(int port, int32_t* out);
