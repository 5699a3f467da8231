// Network control: adding, removing, selecting, enabling and disabling networks, the
// temporary disable and its lifting, whether a network can be used and whether an access
// point is disallowed, and the small setters of scanning and the BSS table.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct SuppIface;

// A new network (disabled, with the defaults); nullptr on failure.
NetworkBlock* supp_network_add(SuppIface* iface);

// Forgets every reference of the interface to a network about to be freed.
void supp_network_forget(SuppIface* iface, NetworkBlock* network);

// Removes the network with that id: 0; -1 when no network has it; -2 when the configuration
// refuses the removal.
int supp_network_remove(SuppIface* iface, int id);

// Uses one network (or any with nullptr) and disables the others.
void supp_network_select(SuppIface* iface, NetworkBlock* network);

// Enables one network (every network with nullptr) and connects when the interface waits
// for one; enable_one enables without starting anything.
void supp_network_enable(SuppIface* iface, NetworkBlock* network);
void supp_network_enable_one(SuppIface* iface, NetworkBlock* network);

// Disables one network (every network with nullptr; never a persistent group).
void supp_network_disable(SuppIface* iface, NetworkBlock* network);

// Lifts a temporary disable (with its event), clearing the failure count when asked;
// nullptr is ignored.
void supp_network_reenable(SuppIface* iface, NetworkBlock* network, int clear_failures);

// A RECONNECT or REASSOCIATE: connect again from fresh scan results, else scan at once.
void supp_request_connection(SuppIface* iface);

// A DISCONNECT: deauthenticate and stay disconnected until asked to connect.
void supp_request_disconnection(SuppIface* iface);

// A connection attempt with the BSSID failed: it is counted in the blacklist, the next scan
// is delayed by the count (and limited to the channels of the network's other access points
// after a first failure), and a network that keeps failing is disabled for a while.
void supp_connection_failed(SuppIface* iface, const uint8_t* bssid);

// Disables the current network for a while that grows with its failures, with the event
// naming the reason ("CONN_FAILED", "AUTH_FAILED", "WRONG_KEY").
void supp_auth_failed(SuppIface* iface, const char* reason);

// 1 when the network cannot be used now (disabled, no usable key), else 0.
int supp_network_unusable(SuppIface* iface, NetworkBlock* network);

// 1 when the access point is disallowed (SET disallow_aps, or for a while), else 0.
int supp_bssid_disallowed(SuppIface* iface, const uint8_t* bssid);
int supp_ssid_disallowed(SuppIface* iface, const uint8_t* ssid, size_t ssid_length);
int supp_bss_tmp_disallowed(SuppIface* iface, const uint8_t* bssid);

// Setters: 0, or -1 for a refused value.
int supp_set_ap_scan(SuppIface* iface, int ap_scan);
int supp_set_bss_expiration_age(SuppIface* iface, int age);
int supp_set_bss_expiration_count(SuppIface* iface, int count);
int supp_set_scan_interval(SuppIface* iface, int seconds);

// The Wi-Fi Direct concurrency preference: 1 Wi-Fi Direct preferred, 0 the station, -1 not
// set.
int supp_concurrency_pref(SuppIface* iface);
