// Printing the status page on a printer port.
#pragma once

#include <cstdint>

// Body of the status-page tasks ("SPg3" ...): the first argument is the port index, -1 for
// every port.
void statuspage_print_task(intptr_t port_index, intptr_t unused);
