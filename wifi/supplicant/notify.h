// The notification hooks: the supplicant core calls one at every noteworthy change (state,
// networks, BSS table, WPS, Wi-Fi Direct). Most do nothing in this system; a few send
// control events or pass the change on, and those depend on every call being made.
#pragma once

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct NetworkBlock;
struct SuppGlobal;
struct SuppIface;

// Hooks that act.
int notify_supplicant_initialized(SuppGlobal* global); // 0
int notify_iface_added(SuppIface* iface);              // 0
void notify_state_changed(SuppIface* iface, int new_state, int old_state);
void notify_scan_results(SuppIface* iface);
void notify_network_removed(SuppIface* iface, NetworkBlock* network);
void notify_bss_added(SuppIface* iface, const uint8_t* bssid, unsigned int id);
void notify_bss_removed(SuppIface* iface, const uint8_t* bssid, unsigned int id);
void notify_certification(SuppIface* iface, int depth, const char* subject,
                          const char* const* altsubject, int num_altsubject, const char* cert_hash,
                          const uint8_t* cert, size_t cert_length);
void notify_eap_status(SuppIface* iface, const char* status, const char* parameter);
void notify_sta_authorized(SuppIface* iface, const uint8_t* station, int authorized,
                           const uint8_t* p2p_dev_addr);
void notify_bssid_set_changed(SuppIface* iface, NetworkBlock* network);
void notify_network_type_changed(SuppIface* iface, NetworkBlock* network);
void notify_suspend(SuppGlobal* global);
void notify_resume(SuppGlobal* global);

// Hooks that do nothing in this system.
void notify_supplicant_deinitialized(SuppGlobal* global);
void notify_iface_removed(SuppIface* iface);
void notify_disconnect_reason(SuppIface* iface);
void notify_assoc_status(SuppIface* iface);
void notify_network_changed(SuppIface* iface);
void notify_ap_scan_changed(SuppIface* iface);
void notify_bssid_changed(SuppIface* iface);
void notify_auth_changed(SuppIface* iface);
void notify_network_enabled_changed(SuppIface* iface, NetworkBlock* network);
void notify_network_selected(SuppIface* iface, NetworkBlock* network);
void notify_network_request(SuppIface* iface, NetworkBlock* network);
void notify_scanning(SuppIface* iface);
void notify_scan_done(SuppIface* iface, int success);
void notify_network_added(SuppIface* iface, NetworkBlock* network);
void notify_wps_credential(SuppIface* iface);
void notify_wps_m2d(SuppIface* iface);
void notify_wps_fail(SuppIface* iface);
void notify_wps_success(SuppIface* iface);
void notify_wps_pbc_overlap(SuppIface* iface);
void notify_p2p_persistent_group_added(SuppIface* iface, NetworkBlock* network);
void notify_bss_changed(SuppIface* iface, unsigned int change_bits, unsigned int id);
void notify_bss_seen(SuppIface* iface, unsigned int id);
void notify_probe_request(SuppIface* iface);
