// WPS on the station as the association code asks for it: whether WPS takes an EAPOL
// result, the note of an association attempt, and whether a WPS network waits to be enabled
// again.
#pragma once

#include <cstdint>

struct SuppIface;

// Above 0 when WPS took the EAPOL result of the interface's authentication. The Wi-Fi
// Direct glue has the first turn (the hook below).
int wsc_sta_eapol_done(SuppIface* iface);

// The Wi-Fi Direct glue's turn at the end of EAPOL: 1 when it ended a group formation there,
// which ends WPS's handling too. The glue sets it when its engine starts; without it WPS
// goes on alone.
using WscP2pEapolDoneHook = int (*)(SuppIface* iface);
void wsc_sta_set_p2p_eapol_done_hook(WscP2pEapolDoneHook hook);

// An association attempt with the BSSID, for the WPS run's access-point table.
void wsc_sta_note_assoc_attempt(SuppIface* iface, const uint8_t* bssid);

// 1 while the timer that enables WPS networks again runs, else 0.
int wsc_sta_reenable_pending(SuppIface* iface);
