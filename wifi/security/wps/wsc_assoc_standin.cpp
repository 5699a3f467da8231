// WPS for the association code until WPS on the station lands: no run.
#include "wifi/security/wps/wsc_assoc.h"

int wsc_sta_eapol_done(SuppIface*) {
    return 0;
}

void wsc_sta_note_assoc_attempt(SuppIface*, const uint8_t*) {}

int wsc_sta_reenable_pending(SuppIface*) {
    return 0;
}
