// Access-point mode as the driver events reach it: stations, received management frames,
// transmit status, channel switches, radar and surveys, and the scan results of an access
// point that scanned.
//
// Until access-point mode lands, no access point runs, and the driver event dispatch never
// calls these; they take the event and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;
struct SurveyEntry;

void apevent_sta_low_ack(SuppIface* iface, const uint8_t* station);
void apevent_connect_failed(SuppIface* iface, const uint8_t* station, int code);
// 1 when the access point answered the Probe Request.
int apevent_probe_req_rx(SuppIface* iface, const uint8_t* source, const uint8_t* destination,
                         const uint8_t* bssid, const uint8_t* ies, size_t length, int signal);
void apevent_survey_results(SuppIface* iface, SurveyEntry* survey);

void apmode_rx_mgmt(SuppIface* iface, const uint8_t* frame, size_t length, unsigned int rate,
                    int signal);
void apmode_rx_from_unknown(SuppIface* iface, const uint8_t* station, int wds);
void apmode_mgmt_tx_status(SuppIface* iface, const uint8_t* frame, size_t length, uint16_t subtype,
                           int acknowledged);
void apmode_tx_status(SuppIface* iface, const uint8_t* destination, const uint8_t* frame,
                      size_t length, int acknowledged);
void apmode_eapol_tx_status(SuppIface* iface, const uint8_t* destination, const uint8_t* frame,
                            size_t length, int acknowledged);
void apmode_client_poll_ok(SuppIface* iface, const uint8_t* station);

// A channel switch and the radar (DFS) events, with the new channel's description.
void apmode_channel_switched(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                             int cf2);
void apmode_dfs_radar(SuppIface* iface, int freq, int ht, int offset, int width, int cf1, int cf2);
void apmode_dfs_cac_started(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                            int cf2);
void apmode_dfs_cac_done(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                         int cf2);
void apmode_dfs_cac_aborted(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                            int cf2);
void apmode_dfs_nop_finished(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                             int cf2);

// The access point's own scan ended (its channel selection waits for it).
void apmode_scan_results(SuppIface* iface);
