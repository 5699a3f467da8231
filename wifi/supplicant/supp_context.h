// The supplicant's contexts: the one global context of a supplicant run (SuppGlobal), the
// context of each interface (SuppIface), the physical radio that interfaces share
// (SharedRadio), and the start and interface parameters they are made from.
//
// Each module keeps its own group of fields; the groups follow the order in which an
// interface is built (supp_iface.cpp). All of it lives in the supplicant thread only.
#pragma once

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/security/keysm/wpa_keysm_hooks.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/conn/sme_state.h"

#include <cstddef>
#include <cstdint>

struct ApInterface;
struct ApInterfaceSet;
struct BgscanModule;
struct BssEntry;
struct BssIdLink;
struct ByteBuffer;
struct CtrlSocket;
struct DriverOps;
struct EapolSuppMachine;
struct GasQueryClient;
struct OffchanState;
struct L2Socket;
struct P2pEngine;
struct RadioWork;
struct ScanResults;
struct SuppGlobal;
struct WpaKeyMachine;
struct WmmAcAssoc;
struct WscContext;

constexpr int SUPP_IFNAME_MAX = 99;
constexpr int SUPP_BRIDGE_IFNAME_MAX = 15;
constexpr int SUPP_RADIO_NAME_MAX = 15;
constexpr int NUM_VENDOR_ELEM_FRAMES = 15;

// The start settings of a supplicant run (the thread entry sets the debug level and the
// global control path only).
struct SuppStartParams {
    int daemonize;        // background mode: never requested here
    int wait_for_monitor; // never requested here
    const char* pid_file; // nullptr
    int debug_level;      // MsgLevel
    int debug_show_keys;
    int debug_timestamp;
    const char* ctrl_interface;       // the global control socket's path
    const char* ctrl_interface_group; // nullptr
    int dbus_ctrl_interface;          // carried, never read
    const char* override_driver;      // replaces every interface's driver name when set
    const char* override_ctrl_interface;
    const char* entropy_file;
    const char* conf_p2p_dev; // the Wi-Fi Direct device configuration path
};

// The description of an interface to add; every text is borrowed from the caller.
struct InterfaceParams {
    const char* confname;       // configuration file, or nullptr
    const char* confanother;    // second configuration file, or nullptr
    const char* ctrl_interface; // control-interface setting, or nullptr
    const char* driver;         // one name or a comma list; nullptr: the table's first
    const char* driver_param;
    const char* ifname;        // required, at most 99 characters
    const char* bridge_ifname; // at most 15 characters, or nullptr
    int p2p_mgmt;              // the interface only carries Wi-Fi Direct device management
};

// One physical radio and the interfaces on it (newest first).
struct SharedRadio {
    char name[SUPP_RADIO_NAME_MAX + 1]; // empty when the driver names none
    int external_scan_running;
    unsigned int num_active_works;
    SuppIface* ifaces;      // the member list, linked through SuppIface::radio_next
    DlList<RadioWork> work; // the work queue
};

// One BSSID of the blacklist, newest first.
struct BlacklistEntry {
    BlacklistEntry* next;
    uint8_t bssid[6];
    int count;
};

// An SSID of the disallowed list (SET disallow_aps).
struct DisallowedSsid {
    uint8_t ssid[SSID_MAX_LEN];
    size_t ssid_len;
};

// A BSS that may not be used until a time.
struct TmpDisallowedBss {
    TmpDisallowedBss* next;
    TmpDisallowedBss* prev;
    uint8_t bssid[6];
    OsTime until;
};

// The kinds of scan request.
enum ScanReqKind : int { NORMAL_SCAN_REQ = 0, INITIAL_SCAN_REQ = 1, MANUAL_SCAN_REQ = 2 };

// The high-throughput summary of the hardware modes.
enum HtSummary : int { HT_NONE = 0, HT_20 = 1, HT_40 = 2, HT_VHT = 3 };

// MAC randomisation support bits.
constexpr unsigned MAC_ADDR_RAND_SCAN = 0x1;
constexpr unsigned MAC_ADDR_RAND_SCHED_SCAN = 0x2;
constexpr unsigned MAC_ADDR_RAND_PNO = 0x4;

struct SuppIface {
    // Links.
    SuppGlobal* global;
    SharedRadio* radio;
    SuppIface* radio_next; // in the radio's member list
    SuppIface* parent;     // itself for an interface added without a parent
    SuppIface* p2pdev;     // the P2P device interface
    SuppIface* next;       // in the global interface list
    // Set once the interface was linked into the global list: a build that failed before
    // that started nothing that its teardown has to end on other interfaces.
    bool listed;

    // Packet sockets, names and configuration.
    L2Socket* l2;
    L2Socket* l2_br;
    uint8_t own_addr[6];
    uint8_t perm_addr[6];
    char ifname[SUPP_IFNAME_MAX + 1];
    char bridge_ifname[SUPP_BRIDGE_IFNAME_MAX + 1];
    char* confname;    // absolute, or nullptr
    char* confanother; // absolute, or nullptr
    SuppConfig* conf;
    // The settings the interface was added with, which replace its files' on every read.
    char* param_ctrl_interface;
    char* param_driver_param;
    int param_p2p_mgmt;

    // Connection.
    int countermeasures;
    OsTime last_michael_mic_error;
    int michael_mic_failures;
    uint8_t bssid[6];
    uint8_t pending_bssid[6];
    int reassociate;
    int reassoc_same_bss;
    int reassoc_same_ess;
    int disconnected; // disconnected by command: no automatic connection
    int auto_reconnect_disabled;
    int reattach;
    NetworkBlock* current_ssid;
    NetworkBlock* last_ssid;
    BssEntry* current_bss;
    int assoc_freq;
    WpaCipherSet pairwise_cipher;
    WpaCipherSet group_cipher;
    WpaKeyMgmtSet key_mgmt;
    WpaProtoSet wpa_proto;
    WpaCipherSet mgmt_group_cipher;

    // Driver.
    void* drv_priv;
    void* global_drv_priv;
    const DriverOps* driver;

    // Access lists.
    uint8_t* bssid_filter; // 6 bytes per address
    size_t bssid_filter_count;
    uint8_t* disallow_aps_bssid; // 6 bytes per address
    size_t disallow_aps_bssid_count;
    DisallowedSsid* disallow_aps_ssid;
    size_t disallow_aps_ssid_count;

    // Scanning.
    NetworkBlock* next_ssid; // the network preferred for the next connection
    NetworkBlock* connect_without_scan;
    int scan_req;      // ScanReqKind
    int scan_interval; // seconds
    int normal_scans;
    int scan_runs;
    int scanning;
    int own_scan_requested;
    int own_scan_running;
    int prev_scan_wildcard;
    NetworkBlock* prev_scan_ssid;
    int* next_scan_freqs; // zero-terminated, or nullptr
    int* manual_scan_freqs;
    int* manual_sched_scan_freqs; // PNO's frequencies (SET pno 1 freq=...)
    int sched_scanning;
    int pno;
    int sched_scan_timed_out;
    OsTime scan_min_time; // no scan may start before this time (zero: none)
    void (*scan_res_handler)(SuppIface* iface, ScanResults* results);
    SchedScanPlan* sched_scan_plans;
    size_t sched_scan_plans_num;
    ScanFilterSsid* ssids_from_scan_req; // the explicit SSIDs of a SCAN request
    size_t num_ssids_from_scan_req;
    unsigned mac_addr_rand_enable; // MAC_ADDR_RAND_* being used
    unsigned mac_addr_rand_supported;
    int band; // 0 all, 1 5 GHz, 2 2.4 GHz
    // The scan in progress and what the next one asks for.
    int last_scan_req;           // ScanReqKind of the scan last started
    WpaState scan_prev_wpa_state; // restored when a scan fails or only scans
    int clear_driver_scan_cache;
    RadioWork* scan_work;     // the running or queued "scan" work
    RadioWork* p2p_scan_work; // the Wi-Fi Direct scan's work
    OsTime scan_trigger_time;
    int manual_scan_passive;
    int manual_scan_use_id;
    int manual_scan_only_new;
    unsigned int manual_scan_id;
    int* manual_scan_network_ids; // zero-terminated list of ids + 1, or nullptr
    uint8_t next_scan_bssid[6];
    int scan_for_connection;
    uint8_t* mac_addr_scan; // per kind: the address, then the mask (12 bytes), or nullptr
    uint8_t* mac_addr_sched_scan;
    uint8_t* mac_addr_pno;
    int sched_scan_stop_req;
    NetworkBlock* prev_sched_ssid; // where the scheduled scan's SSID rotation stands
    int sched_scan_timeout;        // seconds until the rotation moves on
    int sched_scan_interval;       // seconds of the default plan as the rotation backs off
    int first_sched_scan;
    int pno_sched_pending;
    int p2p_in_invitation;
    int p2p_invite_go_freq;
    // The BSS entries of the latest processed scan, in sorted order, and when it came.
    BssEntry** last_scan_bss;
    size_t last_scan_bss_used;
    size_t last_scan_bss_size;
    OsTime last_scan_results_time;

    // BSS table and blacklist.
    DlList<BssEntry> bss;     // oldest update first
    DlList<BssIdLink> bss_id; // in the order of the entries' ids
    unsigned int bss_update_idx;
    unsigned int bss_next_id;
    size_t num_bss;
    BlacklistEntry* blacklist;
    int extra_blacklist_count;
    int blacklist_cleared;

    // Connection state and the security machines.
    WpaState wpa_state;
    int new_connection;
    unsigned keys_cleared; // bit n: key n is known to be absent in the driver
    EapolSuppMachine* eapol;
    WpaKeyMachine* wpa;
    unsigned eapol_received;
    uint8_t last_eapol_src[6];
    ByteBuffer* pending_eapol_rx;
    OsTime pending_eapol_rx_time;
    uint8_t pending_eapol_rx_src[6];
    int last_eapol_matches_bssid; // the last EAPOL frame came from the BSSID
    int ap_ies_from_associnfo;    // the AP's WPA/RSN elements came with ASSOCINFO
    int disconnect_reason;        // the last one; negative when locally generated
    int assoc_status_code;        // of the last rejected association
    int eap_expected_failure;
    int no_keep_alive;
    int uapsd; // -1: not set
    int set_uapsd;

    // Driver capabilities.
    int drv_capa_known;
    BitSet<DriverFlag> drv_flags;
    BitSet<DriverEnc> drv_enc;
    BitSet<SmpsMode> drv_smps_modes;
    BitSet<RrmFlag> drv_rrm_flags;
    BitSet<ProbeRespOffload> probe_resp_offloads;
    int max_scan_ssids;
    int max_sched_scan_ssids;
    int max_sched_scan_plans;
    int max_sched_scan_plan_interval;
    int max_sched_scan_plan_iterations;
    int sched_scan_supported;
    int max_match_sets;
    unsigned int max_remain_on_chan; // ms
    unsigned int max_stations;
    const uint8_t* extended_capa;
    const uint8_t* extended_capa_mask;
    unsigned int extended_capa_len;
    unsigned int num_multichan_concurrent;
    int wmm_ac_supported;

    // Hardware.
    HwMode* hw_modes;
    uint16_t num_hw_modes;
    uint16_t hw_mode_flags;
    int hw_capab; // HtSummary

    // Control socket and further modules.
    CtrlSocket* ctrl_iface;
    GasQueryClient* gas;
    ApInterface* ap_iface; // non-zero while AP mode runs
    void (*ap_configured_cb)(void* context1, void* context2);
    void* ap_configured_ctx1;
    void* ap_configured_ctx2;

    // WPS on the station.
    WscContext* wps;
    int wps_success;
    int wps_run_counter; // WPS runs started; never 0 after the first
    int wps_ap_iter;
    int after_wps; // scans limited to the WPS frequency while above 0
    int known_wps_freq;
    int wps_freq;
    int wps_fragment_size;
    OsTime wps_pin_start_time;
    void* wps_ap; // the WPS AP table (WPS code)
    size_t num_wps_ap;

    // Wi-Fi Direct.
    int p2p_mgmt;
    int p2p_group_interface; // 0 none, 1 GO, 2 client, 3 group formation
    char pending_interface_name[SUPP_IFNAME_MAX + 1];
    uint8_t pending_interface_addr[6];
    int p2p_in_provisioning;
    int p2p_group_formation_reported;
    int show_group_started;
    int p2p_cli_probe;
    uint8_t go_dev_addr[6];
    uint8_t* go_params;  // the Wi-Fi Direct code's GO parameter copy
    int p2p_long_listen; // ms of a long Listen still to run, > 0 while one runs
    int cross_connect_disallowed;
    uint8_t p2p_ip_addr_info[12];
    int p2p_best_24_freq;
    int p2p_best_5_freq;
    int p2p_best_overall_freq;
    NetworkBlock* p2p_last_4way_hs_fail;
    // Set by the Wi-Fi Direct commands (P2P_SET, P2P_SERV_DISC_EXTERNAL, P2P_FLUSH).
    int p2p_sd_over_ctrl_iface;  // a control-interface client answers service discovery
    int p2p_force_long_sd;       // every query gets all local services
    int p2p_disable_ip_addr_req; // no IP address request in the 4-way handshake
    uint8_t p2p_auth_invite[6];  // the peer authorised for an invitation; zeros: none
    int p2ps_default_pin_mark;   // P2PS provisioning armed the default PIN
    int set_ap_uapsd;            // the group owner's U-APSD was given (ap_uapsd)
    int ap_uapsd;
    void* p2p; // the rest of the Wi-Fi Direct state (Wi-Fi Direct code)

    // Station management, measurement, vendor elements, random addresses, radio works.
    SmeState sme; // the station management's state
    void* rrm; // radio measurement state
    ByteBuffer* vendor_elem[NUM_VENDOR_ELEM_FRAMES];
    ByteBuffer* lci; // the LCI report of SET lci
    OsTime lci_time;
    OsTime last_mac_addr_change;
    int last_mac_addr_style;
    int mac_addr_changed;
    RadioWork* connect_work; // the running "connect" or "sme-connect" work
    int ext_work_in_progress;
    int own_disconnect_req;
    int ext_pw_in_use; // the configuration names an external password store
    DlList<TmpDisallowedBss> bss_tmp_disallowed;
    int wmm_ac_saved; // saved traffic specifications (WMM code)
    uint8_t* wmm_ac_saved_tspecs; // wmm_ac_saved TSPEC elements of 63 bytes each
    WmmAcAssoc* wmm_ac;           // admission control of the association, or nullptr
    OffchanState* offchan;        // the off-channel Action frame, or nullptr
    unsigned int ext_work_id;     // the last external radio work's id
    ByteBuffer* last_gas_resp;
    ByteBuffer* prev_gas_resp;
    void* bgscan; // the background scan's state (bgscan code)
    const BgscanModule* bgscan_module;
    NetworkBlock* bgscan_ssid;
    int created_by_command; // made by INTERFACE_ADD ... create
    int interface_removed;  // the driver reported the interface gone
};

// Wi-Fi Direct concurrency preference of SuppGlobal::conc_pref.
enum ConcurrencyPref : int { CONC_PREF_NOT_SET = 0, CONC_PREF_STA = 1, CONC_PREF_P2P = 2 };

struct SuppGlobal {
    SuppIface* ifaces; // newest first

    // Copies of the start settings.
    int daemonize;
    int wait_for_monitor;
    char* pid_file;
    int debug_level;
    int debug_show_keys;
    int debug_timestamp;
    char* ctrl_path;  // the global control socket's path, or "@abstract:<name>"
    char* ctrl_group; // the global control group, or nullptr
    int dbus_ctrl_interface;
    char* override_driver;
    char* override_ctrl_interface;
    char* conf_p2p_dev;

    CtrlSocket* ctrl_iface; // the global control socket
    ApInterfaceSet* ap_ifaces; // the access-point radios; made with the first, freed with the last

    // Per-driver global data, one slot per entry of the driver table.
    void** drv_priv;
    size_t drv_count;

    OsTime suspend_time; // the last SUSPEND (wall clock), zero before the first

    // Wi-Fi Direct.
    P2pEngine* p2p;
    SuppIface* p2p_init_iface;
    SuppIface* p2p_group_formation;
    SuppIface* p2p_invite_group;
    uint8_t p2p_dev_addr[6];
    void* p2p_srv_bonjour; // the local Bonjour services (Wi-Fi Direct code)
    void* p2p_srv_upnp;    // the local UPnP services
    int p2p_disabled;
    int cross_connection;
    FreqRangeList p2p_disallow_freq;
    FreqRangeList p2p_go_avoid_freq;
    int conc_pref; // ConcurrencyPref
    int p2p_fail_on_wps_complete;
    int pending_p2ps_group;
    int pending_p2ps_group_freq;
    int pending_group_iface_for_p2ps;
    int p2p_24ghz_social_channels;
    int p2p_per_sta_psk;
    OsTime p2p_go_wait_client; // when a new group owner began to wait for its first client
    void* p2p_peer_psks; // PSKs learnt during group formation (Wi-Fi Direct code)
    uint8_t* add_psk;    // the pending client PSK
};

// The interface that a callback registered with it as its context receives.
inline SuppIface* supp_iface_of(void* context) {
    return static_cast<SuppIface*>(context);
}
