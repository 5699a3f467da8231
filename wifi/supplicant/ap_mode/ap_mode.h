// Access-point mode inside the supplicant: an interface runs a network of mode 2 (access
// point), 3 (Wi-Fi Direct group owner) or 4 (group owner while the group forms) as an access
// point. Starting and stopping it, the driver events and frames the supplicant hands to it,
// its Beacon refresh and MAC filter, the access point's own PIN, and the control commands that
// the access point answers.
//
// AP mode runs on an interface exactly while SuppIface::ap_iface is set.
#pragma once

#include "wifi/drivers/driver_events.h"

#include <cstddef>
#include <cstdint>

struct ApConfig;
struct CsaSettings;
struct NetworkBlock;
struct SuppIface;

// Starts the network (mode 2-4) as an access point on the interface: 0 (the set-up may
// complete later, with "AP-ENABLED " and the state COMPLETED), or -1 (AP mode stopped again,
// except for a network without SSID or of another mode, which changes nothing else).
int apmode_start(SuppIface* iface, NetworkBlock* network);

// Leaves the access-point role (also a group owner's), with "CTRL-EVENT-DISCONNECTED ...
// reason=3 locally_generated=1"; nothing when it does not run (the AP PIN's expiry is
// cancelled in any case).
void apmode_stop(SuppIface* iface);

// Channel and hardware mode from the network's frequency: 0, or -1 for an unknown mode.
int apmode_conf_channel(SuppIface* iface, NetworkBlock* network, ApConfig* conf);

// The role's periodic work, every 10 seconds.
void apmode_periodic(SuppIface* iface);

// Rebuilds the Beacons and pushes the extra elements to the driver: 0, or -1 (no current
// network, no access point, a network of mode 0 or 1, no driver handle yet).
int apmode_update_beacon(SuppIface* iface);

// The MAC filter: without an address every station is accepted; with one only that station.
// 0, or -1 (no access point, no memory).
int apmode_set_mac_filter(SuppIface* iface, const uint8_t* addr);

// A channel switch of the access point: the result of the switch, -1 without an access point.
int apmode_switch_channel(SuppIface* iface, CsaSettings* settings);

// Cancels WPS on the access point: 0 when a registrar's or a station's run was cancelled, -1
// otherwise or without an access point.
int apmode_wps_cancel(SuppIface* iface);

// A failed proof of the access point's PIN: the third in a row removes the PIN.
void apmode_ap_pin_auth_failed(SuppIface* iface);

// "pairwise_cipher=...\ngroup_cipher=...\nkey_mgmt=...\n" of the running access point; the
// length written, 0 without WPA or when it does not fit, -1 without an access point.
int apmode_status_text(SuppIface* iface, char* buffer, size_t size, int verbose);

// The access point's PMKSA caches: listed ("---- AP ----\n" first; the length written, 0
// without an access point), or emptied.
int apmode_ctrl_pmksa_list(SuppIface* iface, char* buffer, size_t size);
void apmode_ctrl_pmksa_flush(SuppIface* iface);

// A station's status text (the first, a given one, the one after it): its length, -1
// without an access point.
int apmode_ctrl_sta_first(SuppIface* iface, char* buffer, size_t size);
int apmode_ctrl_sta(SuppIface* iface, const char* text, char* buffer, size_t size);
int apmode_ctrl_sta_next(SuppIface* iface, const char* text, char* buffer, size_t size);

// Station removal, channel switch and the stop of beaconing: 0, or -1 (also without an
// access point); a channel switch may give the driver's error.
int apmode_ctrl_deauthenticate(SuppIface* iface, const char* text);
int apmode_ctrl_disassociate(SuppIface* iface, const char* text);
int apmode_ctrl_chan_switch(SuppIface* iface, const char* text);
int apmode_ctrl_stop_ap(SuppIface* iface);

// ---------------------------------------------------------------------------------------
// Driver events and frames of an interface in AP mode. The first four check that AP mode
// runs; the rest are called only while it does.

void apmode_eapol_tx_status(SuppIface* iface, const uint8_t* dst, const uint8_t* data,
                            size_t length, int ack);
void apmode_client_poll_ok(SuppIface* iface, const uint8_t* addr);
void apmode_dfs_radar(SuppIface* iface, int freq, int ht, int offset, int width, int cf1, int cf2);
void apmode_dfs_cac_started(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                            int cf2);
void apmode_dfs_cac_done(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                         int cf2);
void apmode_dfs_cac_aborted(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                            int cf2);
void apmode_dfs_nop_finished(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                             int cf2);
void apmode_tx_status(SuppIface* iface, const uint8_t* dst, const uint8_t* data, size_t length,
                      int ack);
void apmode_rx_from_unknown(SuppIface* iface, const uint8_t* addr, int wds);
void apmode_rx_mgmt(SuppIface* iface, const uint8_t* frame, size_t length, int datarate,
                    int ssi_signal);
void apmode_mgmt_tx_status(SuppIface* iface, const uint8_t* frame, size_t length, uint16_t stype,
                           int ok);
void apmode_rx_eapol(SuppIface* iface, const uint8_t* src, const uint8_t* data, size_t length);
void apmode_channel_switched(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                             int cf2);

// The driver's station events for the interface's access point.
int apevent_sta_assoc(SuppIface* iface, const uint8_t* addr, const uint8_t* req_ies,
                      size_t req_ies_len, int reassoc);
void apevent_sta_disassoc(SuppIface* iface, const uint8_t* addr);
void apevent_sta_low_ack(SuppIface* iface, const uint8_t* addr);
void apevent_connect_failed(SuppIface* iface, const uint8_t* addr, int code);
int apevent_probe_req_rx(SuppIface* iface, const uint8_t* sa, const uint8_t* da,
                         const uint8_t* bssid, const uint8_t* ie, size_t ie_len, int ssi_signal);
void apevent_survey_results(SuppIface* iface, driver_event::SurveyResults* results);

// The driver event of an interface that runs an access point: 1 when the access point took
// it, 0 when it is the station side's.
int apmode_driver_event(SuppIface* iface, DriverEvent event, DriverEventData* data);

// The scan results of an interface that runs an access point. The access point starts no scan
// of its own (no automatic channel selection), so no callback waits for them.
void apmode_scan_results(SuppIface* iface);
