// The mDNS/DNS-SD responder ("Bonjour"): what other modules read of it.
//
// The responder is not built yet: until it is, it never runs and has no names.
#pragma once

// The instance name under which printer port port_index (0-7) is offered while the
// responder runs; nullptr while it does not (or has no name for the port).
const char* bonjour_instance_name(int port_index);
