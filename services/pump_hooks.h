// Hands the job and port operations of the printer code to the print pumps of the network
// code (net/stream/print_pump.h), which cannot include them. Every service that runs a pump makes
// sure of this first.
#pragma once

// Sets the pump hooks; cheap and idempotent.
void pump_hooks_install();
