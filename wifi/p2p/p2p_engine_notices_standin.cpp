// The engine's connection notices until its connection handling lands: taken, no effect.
#include "wifi/p2p/p2p_engine_notices.h"

void p2pcore_deauth_notif(P2pEngine*, const uint8_t*, uint16_t, const uint8_t*, size_t) {}

void p2pcore_disassoc_notif(P2pEngine*, const uint8_t*, uint16_t, const uint8_t*, size_t) {}

void p2pcore_group_formation_failed(P2pEngine*) {}

void p2pcore_wps_success(P2pEngine*, const uint8_t*) {}
