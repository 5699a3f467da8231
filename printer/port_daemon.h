// The port daemon "portd": watches the printer links and stacks the 1284.4 engine and the
// PJL parser on a port. Its probing comes with its own code; until then the task only
// waits for the stop event of the shutdown.
#pragma once

#include <cstdint>

// Body of the task "portd" (stack 1024 units, arguments unused).
void port_daemon_task(intptr_t argument1, intptr_t argument2);
