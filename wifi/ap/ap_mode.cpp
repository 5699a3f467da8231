// Access-point mode until it lands: no access point ever runs.
#include "wifi/ap/ap_mode.h"

void apmode_stop(SuppIface*) {}

void apmode_periodic(SuppIface*) {}

int apmode_status_text(SuppIface*, char*, size_t, int) {
    // Nothing is written, not even a terminating NUL, so the caller must go by the length.
    return 0;
}

int apmode_ctrl_pmksa_list(SuppIface*, char*, size_t) {
    // An empty list, not a failure, unlike the station queries below.
    return 0;
}

void apmode_ctrl_pmksa_flush(SuppIface*) {}

int apmode_ctrl_sta_first(SuppIface*, char*, size_t) {
    return -1;
}

int apmode_ctrl_sta(SuppIface*, const char*, char*, size_t) {
    return -1;
}

int apmode_ctrl_sta_next(SuppIface*, const char*, char*, size_t) {
    return -1;
}

int apmode_ctrl_deauthenticate(SuppIface*, const char*) {
    // The text is not parsed, so a valid address and a malformed one fail alike.
    return -1;
}

int apmode_ctrl_disassociate(SuppIface*, const char*) {
    return -1;
}

int apmode_ctrl_chan_switch(SuppIface*, const char*) {
    return -1;
}

int apmode_ctrl_stop_ap(SuppIface*) {
    return -1;
}
