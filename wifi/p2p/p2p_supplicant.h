// Wi-Fi Direct as the supplicant core calls it through its Wi-Fi Direct hooks
// (wifi/supplicant/p2p_hooks.h, filled by p2p_register.cpp): the engine's set-up and teardown
// per interface, group removal, the notices of connection and network changes, the group
// owner's access point hooks and the WPS results of a group's provisioning.
//
// The engine is made on the first interface whose driver is P2P_CAPABLE (no back-end here
// offers it yet); without an engine there is no group to start, and these change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct NetworkBlock;
struct P2pEngine;
struct P2pGroup;
struct SuppGlobal;
struct SuppIface;

// Creates the Wi-Fi Direct engine on the interface when its driver is P2P_CAPABLE: 0 (also
// when the driver is not), or negative when it cannot be made.
int p2psup_engine_init(SuppGlobal* global, SuppIface* iface);

// Creates the dedicated P2P device interface: 0 or negative.
int p2psup_add_p2p_dev_iface(SuppIface* iface, const char* conf_p2p_dev);

// Removes the group that the interface runs ("requested"): 0, or -1 without a group (a
// station link to an ordinary network is none). The interface may be gone afterwards.
int p2psup_group_disconnect(SuppIface* iface);

// Removes the group of that interface name, or every group with "*": 0 or -1.
int p2psup_group_remove(SuppIface* iface, const char* ifname);

// Per-interface and global teardown for the interface.
void p2psup_iface_deinit(SuppIface* iface);
void p2psup_global_deinit(SuppIface* iface);

// The configuration's changed settings for the engine.
void p2psup_apply_config_changes(SuppIface* iface);

// Connection notices.
void p2psup_client_connected(SuppIface* iface);
void p2psup_station_state_changed(SuppIface* iface);
void p2psup_link_up(SuppIface* iface, int new_state, int old_state);
void p2psup_link_down(SuppIface* iface, int new_state, int old_state);

// A network was removed; a group client was authorized.
void p2psup_network_removed(SuppIface* iface, NetworkBlock* network);
void p2psup_go_client_authorized(SuppIface* iface, const uint8_t* p2p_dev_addr);

// The access point of a group (mode 3 or 4 networks): its set-up failed; the GO-side group of
// a network (nullptr for a network that is no group, or without an engine), detached again
// at the teardown.
void p2psup_ap_setup_failed(SuppIface* iface);
P2pGroup* p2psup_go_group_create(SuppIface* iface, NetworkBlock* network);
void p2psup_detach_ap_group(SuppIface* iface);

// WPS results of the group owner's access point or of a client's provisioning, and a
// client's new PSK. The EAPOL and overlap notices answer 1 when they ended a formation.
void p2psup_wps_success(SuppIface* iface, const uint8_t* peer_addr, int registrar);
void p2psup_wps_failed(SuppIface* iface);
int p2psup_wps_eapol_done(SuppIface* iface);
int p2psup_pbc_overlap(SuppIface* iface);
// The same as a 0-s timeout (first context: the interface), which the station code schedules
// when a client or a provisioning interface meets a push-button overlap.
void p2psup_pbc_overlap_cb(void* iface, void* unused);
void p2psup_store_client_psk(SuppIface* iface, const uint8_t* addr, const uint8_t* p2p_dev_addr,
                             const uint8_t* psk, size_t psk_len);

// The name of the engine's state.
const char* p2pcore_state_name(P2pEngine* engine);
