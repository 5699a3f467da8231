// Link-local address claiming, the task "ZConf": while ip_zconf is on and the device has no
// IPv4 address or one in 169.254.0.0/16, it probes the candidates derived from the MAC
// address with ARP, announces the first one nobody answers for, keeps it ("via ZeroConf")
// and then starts the mDNS responder "Bonjour". Where link-local addressing does not apply
// it only (re)starts "Bonjour".
//
// The ARP handler (net/ip/arp.h) reports conflicts through the claiming state of
// net/ip/link_local.h, and starts a new "ZConf" when the claimed address is claimed by
// another host twice within 20 seconds.
#pragma once

#include <cstdint>

constexpr int ZEROCONF_STACK = 1280;
constexpr int ZEROCONF_ATTEMPTS = 255;
constexpr int32_t ZEROCONF_PROBE_TICKS = 148;   // one probe: four ARP requests 33 ticks apart
constexpr int32_t ZEROCONF_ANNOUNCE_GAP = 33;   // between the two announcements
constexpr int32_t ZEROCONF_BUSY_PAUSE = 110;    // between attempts from the tenth on

// Body of the task "ZConf" (ZEROCONF_STACK). Ends itself; a second "ZConf" that starts
// while one is claiming ends at once.
void zeroconf_task(intptr_t, intptr_t);

// True while a "ZConf" task is claiming.
bool zeroconf_claiming();
