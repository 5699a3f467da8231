// Wi-Fi Direct as the supplicant core reaches it: one record of hooks that the Wi-Fi Direct
// glue (wifi/p2p) fills and registers before the supplicant starts (p2psup_register_hooks).
// The core calls Wi-Fi Direct only through it: the engine's set-up and teardown per interface,
// groups, the notices of connection and network changes, what scanning, the BSS table and the
// association code ask of it, received frames and radio notices, the group owner's access
// point and the WPS results of a group's provisioning.
//
// Until a record is registered every hook acts as without Wi-Fi Direct: no engine is made,
// no group runs, nothing is added to a frame and no P2P element is read.
#pragma once

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct ByteBuffer;
struct FreqRangeList;
struct NetworkBlock;
struct P2pEngine;
struct P2pGroup;
struct SuppGlobal;
struct SuppIface;

struct SuppP2pHooks {
    // The engine per interface: made on the first P2P-capable interface (0, or negative
    // when it cannot be made), the dedicated P2P device interface (0 or negative), the
    // teardown, configuration changes, and an interface that can no longer carry Wi-Fi
    // Direct.
    int (*engine_init)(SuppGlobal* global, SuppIface* iface);
    int (*add_p2p_dev_iface)(SuppIface* iface, const char* conf_p2p_dev);
    void (*iface_deinit)(SuppIface* iface);
    void (*global_deinit)(SuppIface* iface);
    void (*apply_config_changes)(SuppIface* iface);
    void (*iface_unavailable)(SuppIface* iface);
    // The engine's state name, its periodic peer expiry, its activity (2 searching, 1 busy,
    // 0 idle), and the end of its device discovery; called only while the engine exists.
    const char* (*state_name)(P2pEngine* engine);
    void (*expire_peers)(P2pEngine* engine);
    int (*engine_operation_running)(P2pEngine* engine);
    void (*stop_find)(P2pEngine* engine);
    // The global context's local services, freed at its teardown.
    void (*services_free)(SuppGlobal* global);

    // Groups: the one the interface runs removed ("requested"; 0, or -1 without a group),
    // those of an interface name or "*" (0 or -1), a formation cancelled (0, non-zero when
    // nothing was), the local services flushed, and P2P_FLUSH's work (which FLUSH does too).
    int (*group_disconnect)(SuppIface* iface);
    int (*group_remove)(SuppIface* iface, const char* ifname);
    int (*cancel_formation)(SuppIface* iface);
    void (*service_flush)(SuppIface* iface);
    void (*flush)(SuppIface* iface);

    // Connection notices: a connection completed, any change of state, the link up (COMPLETED)
    // and down (from ASSOCIATED or above to below), a removed network, a client of the group
    // owner authorized.
    void (*client_connected)(SuppIface* iface);
    void (*station_state_changed)(SuppIface* iface);
    void (*link_up)(SuppIface* iface, int new_state, int old_state);
    void (*link_down)(SuppIface* iface, int new_state, int old_state);
    void (*network_removed)(SuppIface* iface, NetworkBlock* network);
    void (*go_client_authorized)(SuppIface* iface, const uint8_t* p2p_dev_addr);

    // The association: the P2P element of an Association Request (room in *length, out its
    // length; 0, or -1 when nothing was added), a channel conflict with a group on a
    // one-channel radio (0 go on, -1 stop the station connection), the group formation's
    // failed access point, a disassociation, a deauthentication (1 when the interface was
    // removed by it), a failed 4-way handshake (above 0 when Wi-Fi Direct handles it), and
    // the group capability and cross-connection rule of an AP's P2P attributes.
    int (*build_assoc_p2p_ie)(SuppIface* iface, BssEntry* bss, uint8_t* buffer, size_t* length,
                              int p2p_group);
    int (*resolve_freq_conflict)(SuppIface* iface, int freq, NetworkBlock* station_network);
    void (*ap_setup_failed)(SuppIface* iface);
    void (*disassoc_notif)(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                           const uint8_t* ies, size_t ie_length, int locally_generated);
    int (*deauth_notif)(SuppIface* iface, const uint8_t* bssid, uint16_t reason, const uint8_t* ies,
                        size_t ie_length, int locally_generated);
    int (*four_way_failed)(SuppIface* iface);
    uint8_t (*ie_group_capab)(const ByteBuffer* attributes);
    int (*ie_cross_connect_disallowed)(const ByteBuffer* attributes);

    // Scanning and the BSS table: the interface's activity (0 idle, 2 searching), a group
    // being joined whose owner a scan did not find (0 keep scanning, 1 or 2 the join fell
    // back, 2: stop processing the results), the SSID and frequencies of a group being formed
    // or started (0, or -1 when none is known), the bytes to reserve for the P2P element of a
    // Probe Request and the element itself, the P2P Device Address in an element list (0 with
    // the address, or -1), and the P2P lines of a BSS report (the length written).
    int (*operation_running)(SuppIface* iface);
    int (*join_go_not_found)(SuppIface* iface);
    int (*group_scan_params)(SuppIface* iface, const uint8_t** ssid, size_t* ssid_length,
                             int* preferred_freq, const int** common_freqs);
    size_t (*scan_ie_size)(P2pEngine* engine);
    void (*add_scan_p2p_ie)(SuppIface* iface, ByteBuffer* buffer);
    int (*ies_copy_dev_addr)(const uint8_t* ies, size_t length, uint8_t* address);
    int (*scan_result_text)(const uint8_t* ies, size_t length, char* start, char* end);
    // A push-button overlap of a client or a provisioning interface, as a 0-s timeout
    // (first context: the interface).
    void (*pbc_overlap_cb)(void* iface, void* unused);

    // Frames and the radio: a received Probe Request (1 when answered) and Action frame, a
    // remain-on-channel period reached and left, the driver's best channels, its frequencies
    // to avoid (0 when taken, the channel lists then need a refresh), the channel lists'
    // refresh (with its cause), and the end of the listen offload.
    int (*probe_req_rx)(SuppIface* iface, const uint8_t* source, const uint8_t* destination,
                        const uint8_t* bssid, const uint8_t* ies, size_t length, int freq,
                        int signal);
    void (*rx_action)(SuppIface* iface, const uint8_t* destination, const uint8_t* source,
                      const uint8_t* bssid, uint8_t category, const uint8_t* body, size_t length,
                      int freq);
    void (*roc_started)(SuppIface* iface, unsigned int freq, unsigned int duration);
    void (*roc_ended)(SuppIface* iface, unsigned int freq);
    void (*set_best_channels)(SuppIface* iface, int freq_24, int freq_5, int freq_overall);
    int (*avoid_freqs_set)(SuppIface* iface, const FreqRangeList* ranges);
    void (*refresh_channel_list)(SuppIface* iface, int cause);
    void (*listen_offload_stopped)(SuppIface* iface);

    // The group owner's access point (networks of mode 3 and 4): the GO-side group of a
    // network (nullptr for a network that is no group, or without an engine), detached again
    // at the teardown; the WPS results of the access point or of a client's provisioning; a
    // client's new PSK.
    P2pGroup* (*go_group_create)(SuppIface* iface, NetworkBlock* network);
    void (*detach_ap_group)(SuppIface* iface);
    void (*wps_success)(SuppIface* iface, const uint8_t* peer_addr, int registrar);
    void (*wps_failed)(SuppIface* iface);
    void (*store_client_psk)(SuppIface* iface, const uint8_t* addr, const uint8_t* p2p_dev_addr,
                             const uint8_t* psk, size_t psk_len);
};

// Registers the Wi-Fi Direct hooks (the record must outlive the supplicant's runs); nullptr
// goes back to the hooks that act as without Wi-Fi Direct.
void supp_p2p_hooks_set(const SuppP2pHooks* hooks);

// The registered hooks, or those that act as without Wi-Fi Direct; every slot is filled.
const SuppP2pHooks& supp_p2p();
