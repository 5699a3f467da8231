// WPS on the station until it lands: no WPS context.
#include "wifi/security/wps/wsc_sta.h"

int wsc_sta_setup(SuppIface*) {
    return 0;
}

void wsc_sta_shutdown(SuppIface*) {}

void wsc_sta_apply_config_changes(SuppIface*) {}

void wsc_sta_report_available_aps(SuppIface*) {}
