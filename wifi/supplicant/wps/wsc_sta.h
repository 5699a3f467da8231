// WPS on the station as the supplicant core calls it: the set-up and teardown per
// interface, configuration changes, and the scan-results notice.
#pragma once

struct SuppIface;

// Sets up WPS for the interface: 0 on success.
int wsc_sta_setup(SuppIface* iface);
void wsc_sta_shutdown(SuppIface* iface);

// The configuration's changed settings (device name, type, UUID...) for WPS.
void wsc_sta_apply_config_changes(SuppIface* iface);

// New scan results: tells the monitors about access points with WPS.
void wsc_sta_report_available_aps(SuppIface* iface);
