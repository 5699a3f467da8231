// Printing the device's own pages on a printer: the status page (the contact block and the
// status page text) and the service page (its sections and the parameter listing).
//
// A page borrows a logical printer for one job: its settings are set for the page in the
// printer's language (plain text with CR LF line ends, PostScript, Datamax or ZPL label
// text, ESC/Page), the job is written, and what the page set is given back. The push
// button, FTP's SITE STP, the SNMP agent and an EPSON printer's panel start the page task.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PAGE_TASK_STACK = 2048;
constexpr size_t PAGE_BUFFER_SIZE = 20480; // one page's text
constexpr int32_t PAGE_RETRY_TIME = 500;

// The modes of the page task.
constexpr intptr_t PAGE_MODE_STATUS = 0;
constexpr intptr_t PAGE_MODE_SERVICE = 1;

// Body of the page tasks "SPg3", "SPg5" and "ZSPage": mode PAGE_MODE_SERVICE prints the
// service page on logical printer port_index (0 for -1), any other mode the status page
// (on the label-printer hardware one per label language the printer lacks). Ends the task.
void statuspage_print_task(intptr_t port_index, intptr_t mode);

// The status page on logical printer n, or with -1 on logical printer 0 bound to the first
// port whose printer is connected. Nothing is printed when no printer is connected, the
// port is busy, its printer is in a critical state or the text does not fit the buffer.
void statuspage(int n);

// The service page on logical printer n (0-7), bound to the first port with a printer
// connected (port 0 on a one-port device). Nothing on the label-printer hardware.
void servicepage_print(int n);
