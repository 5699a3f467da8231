// The mDNS/DNS-SD responder, the task "Bonjour": it makes the printers visible to DNS
// Service Discovery clients on the local link (UDP 5353, group 224.0.0.251). Every printer
// port that has a printer is offered under one instance name as up to five services,
// "_printer" (LPD), "_pdl-datastream" (raw port), "_ipp", "_ipps" and "_http" (the web
// interface, also offered without a printer). The responder probes its names, announces
// them, answers questions (legacy unicast ones directly), suppresses answers the querier
// already holds, takes new names on a conflict and says goodbye at shutdown. It offers
// IPv4 address records only and keeps no cache.
//
// Instance names: a port's stored name (pp1_rdzv_name ...) when it has one, else the
// printer's model, "@" and the host name (the product's default name). A name that loses a
// conflict takes " (n)"; such names are stored, so they survive a restart. When renaming the
// instances cannot end a conflict (the host name itself is taken), the host name takes
// "-n" and the names that contain it follow.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BONJOUR_STACK = 1280;

// Body of the task "Bonjour" (BONJOUR_STACK). Only the task recorded as the Bonjour task
// (net/ip/net_start.h) runs; another instance ends at once. A link change ends it and
// starts "ZConf", which starts it again.
void bonjour_task(intptr_t, intptr_t);

// Rebuilds the instance name of a printer port (0-7), or of every port for 8, from the
// stored names, the printers' models and the host name. 1 when at least one name came from
// a stored name or a printer's model, else 0 (also before the responder first ran). Nothing
// is announced by it.
int bonjour_names_build(int port);

// The instance name of a printer port while the responder runs; nullptr while it does not
// or for a port the product does not have.
const char* bonjour_instance_name(int port_index);

// The host name the responder answers for (without ".local"): the one it took after a
// conflict while it runs, else the product's default name.
const char* bonjour_host_name();

// The shutdown's goodbye: the PTR records of what the last announcement offered, under the
// names it used, with TTL 0 (the shutdown has closed the ports by then, so their names no
// longer tell); also forgets the conflict counter (it is rebuilt from the stored names at
// the next start).
void bonjour_goodbye();

// The Bonjour section of the status pages, bounded by size: kind 2 an HTML table, kind 1
// nothing, any other kind plain text. Returns the length written.
constexpr int BONJOUR_SECTION_HTML = 2;
constexpr int BONJOUR_SECTION_NONE = 1;
constexpr int BONJOUR_SECTION_TEXT = 0;
int bonjour_status_section(char* buffer, size_t size, int kind);
