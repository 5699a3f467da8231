// Wi-Fi Direct device discovery and presence as the control commands drive them: find, Listen,
// Extended Listen, Listen offload, the Presence Request and the group owner's Notice of Absence.
//
// Until the Wi-Fi Direct engine is built these answer with their failure.
#pragma once

#include "wifi/p2p/p2p_requests.h"

struct SuppIface;

// Starts device discovery. 0, or -1 (Wi-Fi Direct disabled or provisioning running).
int p2psup_find(SuppIface* iface, const P2pFindRequest& request);

// Stops device discovery.
void p2psup_stop_find(SuppIface* iface);

// The configured search delay in ms while this or another interface on the radio connects or
// is connected, else 0.
unsigned p2psup_search_delay(SuppIface* iface);

// Listens for the timeout in seconds (0: 3600). 0, or -1.
int p2psup_listen(SuppIface* iface, int timeout);

// Extended Listen with the period and interval in ms (both 0: off). 0, or -1.
int p2psup_ext_listen(SuppIface* iface, int period, int interval);

// Listen offload to the driver. 0, or non-zero.
int p2psup_listen_offload_start(SuppIface* iface, int freq, int period, int interval, int count);

// Ends Listen offload: the driver's result, 0 when none runs, -1 without the driver operation.
int p2psup_listen_offload_stop(SuppIface* iface);

// Sends a Presence Request to the group owner. 0, or -1.
int p2psup_presence_req(SuppIface* iface, int duration1, int interval1, int duration2,
                        int interval2);

// Sets the group owner's Notice of Absence. 0, or -1 without an access point.
int p2psup_set_noa(SuppIface* iface, int count, int start, int duration);
