// The records of access-point mode: the radio operated as an access point (ApInterface), its
// BSSes (ApBss), their stations (ApStation), the configuration of the radio and of each BSS
// (ApConfig, ApBssConfig) with its pre-shared keys (ApPskEntry), and the set of access-point
// radios of one supplicant (ApInterfaceSet).
//
// The records are plain heap structures, zeroed when made; each module fills its own group
// of fields. This system runs exactly one BSS per radio, but every loop walks the array.
// Everything lives in the supplicant thread only.
#pragma once

#include "wifi/drivers/driver_ap_records.h"
#include "wifi/drivers/driver_records.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"
#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <cstdint>

struct ApBss;
struct ApInterface;
struct ApStation;
struct ByteBuffer;
struct DriverOps;
struct EapolAuthSession;
struct EapolAuthenticator;
struct P2pEngine;
struct P2pGroup;
struct SuppIface;
struct WpaAuthStation;
struct WpaAuthenticator;
struct WscContext;

constexpr size_t AP_SSID_MAX_LEN = 32;
constexpr size_t AP_PMK_LEN = 32;
constexpr size_t AP_IFNAME_MAX = 16; // with the terminating NUL
constexpr int AP_NUM_WEP_KEYS = 4;
constexpr size_t AP_WEP_KEY_MAX_LEN = 16;
constexpr int AP_MAX_NUM_STA = 2007;
constexpr int AP_AID_WORDS = 63; // AIDs 1..2007 in 32-bit words
constexpr int AP_STA_HASH_SIZE = 256;
constexpr int AP_VLAN_TAGGED_MAX = 32;
constexpr size_t AP_QOS_MAP_MAX_LEN = 16 + 2 * 8;
constexpr int AP_WPS_DEV_TYPE_LEN = 8;

// Module bits and levels of ap_event_log.
enum ApLogModule : unsigned {
    AP_LOG_IEEE80211 = 1,
    AP_LOG_IEEE8021X = 2,
    AP_LOG_RADIUS = 4,
    AP_LOG_WPA = 8,
    AP_LOG_MLME = 64,
};
enum ApLogLevel : int {
    AP_LEVEL_DEBUG = 1,
    AP_LEVEL_INFO = 2,
    AP_LEVEL_NOTICE = 3,
    AP_LEVEL_WARNING = 4,
};

// ---------------------------------------------------------------------------------------
// Configuration

// Security policies of a BSS (ApBssConfig::security_policy).
enum ApSecurityPolicy : int {
    SECURITY_PLAINTEXT = 0,
    SECURITY_STATIC_WEP = 1,
    SECURITY_IEEE_802_1X = 2,
    SECURITY_WPA_PSK = 3,
    SECURITY_WPA = 4,
    SECURITY_OSEN = 5,
};

// MAC access-list modes (ApBssConfig::macaddr_acl).
enum ApMacAclMode : int {
    ACCEPT_UNLESS_DENIED = 0,
    DENY_UNLESS_ACCEPTED = 1,
    USE_EXTERNAL_RADIUS_AUTH = 2,
};

// PSK-from-RADIUS modes (ApBssConfig::wpa_psk_radius).
enum ApPskRadius : int {
    PSK_RADIUS_IGNORED = 0,
    PSK_RADIUS_ACCEPTED = 1,
    PSK_RADIUS_REQUIRED = 2,
};

// ApBssConfig::p2p bits.
constexpr int AP_P2P_ENABLED = 0x1;
constexpr int AP_P2P_GROUP_OWNER = 0x2;
constexpr int AP_P2P_GROUP_FORMATION = 0x4;

// ApBssConfig::tdls bits.
constexpr int AP_TDLS_PROHIBIT = 0x1;
constexpr int AP_TDLS_PROHIBIT_CHAN_SWITCH = 0x2;

// One pre-shared key of a BSS: for any station (group) or for one station address.
// Entries are wiped before they are freed.
struct ApPskEntry {
    ApPskEntry* next;
    int group; // 1: for any station
    uint8_t psk[AP_PMK_LEN];
    uint8_t addr[6];
    uint8_t p2p_dev_addr[6];
};

// A VLAN assignment: empty, or an untagged id and up to 32 tagged ids (0 ends them).
struct ApVlanDesc {
    int notempty;
    int untagged;
    int tagged[AP_VLAN_TAGGED_MAX];
};

// One entry of a MAC access list.
struct ApMacAclEntry {
    uint8_t addr[6];
    ApVlanDesc vlan_id;
};

// One configured VLAN of a BSS.
struct ApVlan {
    ApVlan* next;
    int vlan_id;
    ApVlanDesc vlan_desc;
    char ifname[AP_IFNAME_MAX];
    int dynamic_vlan; // use count of a dynamic VLAN interface
};

// One EAP user of the built-in server (the list stays empty in this system).
struct ApEapUser {
    ApEapUser* next;
    struct {
        int vendor;
        uint32_t method;
    } methods[8];
    uint8_t* identity;
    size_t identity_len;
    uint8_t* password;
    size_t password_len;
    int wildcard_prefix;
    int phase2;
    int force_version;
};

// The TX queue parameters of one queue for the driver.
struct ApTxQueueParams {
    int aifs;
    int cwmin;
    int cwmax;
    int burst; // units of 100 microseconds
};

// One BSS.
struct ApBssConfig {
    char iface[AP_IFNAME_MAX];
    char bridge[AP_IFNAME_MAX];
    char wds_bridge[AP_IFNAME_MAX];

    // SSID and keys.
    uint8_t ssid[AP_SSID_MAX_LEN];
    size_t ssid_len;
    int ssid_set;
    int utf8_ssid;
    char* wpa_passphrase; // secret
    ApPskEntry* wpa_psk;  // secret
    char* wpa_psk_file;
    int security_policy; // ApSecurityPolicy

    // Static WEP.
    uint8_t wep_key[AP_NUM_WEP_KEYS][AP_WEP_KEY_MAX_LEN]; // secret
    size_t wep_key_len[AP_NUM_WEP_KEYS];
    int wep_default_key; // index of the transmit key
    int wep_keys_set;
    size_t wep_default_len; // length of the broadcast key set at start (802.1X), 0: none

    // Dynamic WEP.
    size_t default_wep_key_len;
    int individual_wep_key_len;
    int wep_rekeying_period;
    int broadcast_key_idx_min;
    int broadcast_key_idx_max;
    int eapol_key_index_workaround;

    // IEEE 802.1X.
    int ieee802_1x;
    int eapol_version;
    int eap_server; // the built-in EAP server
    ApEapUser* eap_user;
    char* eap_req_id_text;
    size_t eap_req_id_text_len;
    char* server_id; // nullptr: "eapserver"
    int eap_reauth_period;
    int fragment_size;
    int pwd_group;
    int pbc_in_m1;

    // WPA.
    WpaProtoSet wpa;
    WpaKeyMgmtSet wpa_key_mgmt;
    WpaCipherSet wpa_pairwise;
    WpaCipherSet rsn_pairwise;
    WpaCipherSet wpa_group;
    int wpa_group_rekey;
    int wpa_gmk_rekey;
    int rsn_preauth;
    int wpa_psk_radius; // ApPskRadius
    int osen;

    // Authentication and access.
    uint32_t auth_algs; // AP_AUTH_ALG_*
    int macaddr_acl;    // ApMacAclMode
    ApMacAclEntry* accept_mac;
    int num_accept_mac;
    ApMacAclEntry* deny_mac;
    int num_deny_mac;
    int wds_sta;
    int isolate;
    int start_disabled;
    int ieee802_11f;

    // Stations.
    int max_num_sta;
    int dtim_period;
    int ap_max_inactivity; // seconds
    int skip_inactivity_poll;
    int disassoc_low_ack;
    int max_listen_interval;
    int ignore_broadcast_ssid; // HideSsid

    // WMM, WPS and Wi-Fi Direct.
    int wmm_enabled; // -1: as 802.11n
    int wmm_uapsd;
    int wps_state; // 0 off, 1 not configured, 2 configured
    int ap_setup_locked;
    uint8_t uuid[16];
    char* device_name;
    char* manufacturer;
    char* model_name;
    char* model_number;
    char* serial_number;
    char* friendly_name;
    uint8_t device_type[AP_WPS_DEV_TYPE_LEN];
    char* config_methods;
    uint8_t os_version[4];
    char* ap_pin; // secret; at most 8 characters
    int force_per_enrollee_psk;
    int p2p; // AP_P2P_*
    uint8_t ip_addr_go[4];
    uint8_t ip_addr_mask[4];
    uint8_t ip_addr_start[4];
    uint8_t ip_addr_end[4];

    // Further elements and services.
    int tdls; // AP_TDLS_*
    int disable_11n;
    int disable_11ac;
    int time_advertisement; // 2: UTC
    char* time_zone;
    int wnm_sleep_mode;
    int bss_transition;
    int interworking;
    uint8_t hessid[6];
    uint8_t access_network_type;
    uint8_t qos_map_set[AP_QOS_MAP_MAX_LEN];
    size_t qos_map_set_len;
    int proxy_arp;
    ByteBuffer* vendor_elements;     // for Beacon and Probe Response
    ByteBuffer* assocresp_elements;  // for (Re)Association Response
    uint8_t radio_measurements[5];   // RM Enabled Capabilities
    int vendor_vht;
    int ftm_responder;
    int ftm_initiator;
    int bss_load_update_period; // Beacon intervals
    int no_probe_resp_if_max_sta;
    char no_probe_resp_if_seen_on[AP_IFNAME_MAX];
    char no_auth_if_seen_on[AP_IFNAME_MAX];
    int pbss;
    int dynamic_vlan;
    int per_sta_vif;
    ApVlan* vlan;
    int acct_interim_interval;
    uint8_t bssid[6]; // fixed BSSID; all zeros for none

    // Kept for completeness; nothing in this system reads them.
    int logger_syslog_level;
    int logger_stdout_level;
    unsigned int logger_syslog;
    unsigned int logger_stdout;
    int radius_server_auth_port;
    int radius_das_time_window;
    int sae_anti_clogging_threshold;
};

// The radio.
struct ApConfig {
    const DriverOps* driver;
    ApBssConfig** bss;
    size_t num_bss;

    uint16_t beacon_int; // time units
    int rts_threshold;   // -1: leave the driver's
    int fragm_threshold; // -1: leave the driver's
    int send_probe_response;
    int local_pwr_constraint; // -1: none

    HwModeType hw_mode;
    int channel;
    int secondary_channel; // -1, 0, +1
    int ieee80211n;
    int require_ht;
    int ieee80211ac;
    int require_vht;
    int vht_oper_chwidth; // 0 20/40, 1 80, 2 160, 3 80+80
    int vht_oper_centr_freq_seg0_idx;
    int vht_oper_centr_freq_seg1_idx;
    int ieee80211d;
    char country[3]; // two letters and the environment character
    int ieee80211h;
    int spectrum_mgmt_required;
    int preamble; // 0 long, 1 short
    int obss_interval;
    int* supported_rates; // 100 kbit/s, ended by -1; nullptr: the hardware's
    int* basic_rates;
    int* chanlist; // channels for automatic selection, ended by 0; nullptr: none
    ByteBuffer* lci;
    ByteBuffer* civic;
    int p2p_go_ctwindow;
    int use_driver_iface_addr;
    uint16_t ht_capab;

    int ap_table_max_size;
    int ap_table_expiration_time; // seconds
    int track_sta_max_num;
    int track_sta_max_age; // seconds

    WmmAcParam wmm_ac_params[4]; // best effort, background, video, voice
    ApTxQueueParams tx_queue[4];
};

// ---------------------------------------------------------------------------------------
// Stations

// ApStation::flags bits.
constexpr uint32_t STA_AUTH = 1u << 0;
constexpr uint32_t STA_ASSOC = 1u << 1;
constexpr uint32_t STA_AUTHORIZED = 1u << 5;
constexpr uint32_t STA_PENDING_POLL = 1u << 6;
constexpr uint32_t STA_SHORT_PREAMBLE = 1u << 7;
constexpr uint32_t STA_PREAUTH = 1u << 8;
constexpr uint32_t STA_WMM = 1u << 9;
constexpr uint32_t STA_MFP = 1u << 10;
constexpr uint32_t STA_HT = 1u << 11;
constexpr uint32_t STA_WPS = 1u << 12;
constexpr uint32_t STA_MAYBE_WPS = 1u << 13;
constexpr uint32_t STA_WDS = 1u << 14;
constexpr uint32_t STA_ASSOC_REQ_OK = 1u << 15; // response sent, acknowledgement awaited
constexpr uint32_t STA_WPS2 = 1u << 16;
constexpr uint32_t STA_GAS = 1u << 17;
constexpr uint32_t STA_VHT = 1u << 18;
constexpr uint32_t STA_WNM_SLEEP_MODE = 1u << 19;
constexpr uint32_t STA_VHT_OPMODE_ENABLED = 1u << 20;
constexpr uint32_t STA_VENDOR_VHT = 1u << 21;
constexpr uint32_t STA_PENDING_DISASSOC_CB = 1u << 29;
constexpr uint32_t STA_PENDING_DEAUTH_CB = 1u << 30;
constexpr uint32_t STA_NONERP = 1u << 31;

// ApStation::counted bits: conditions counted once in the interface's counters.
constexpr uint8_t STA_COUNTED_NONERP = 0x01;
constexpr uint8_t STA_COUNTED_NO_SHORT_SLOT = 0x02;
constexpr uint8_t STA_COUNTED_NO_SHORT_PREAMBLE = 0x04;
constexpr uint8_t STA_COUNTED_HT_NO_GF = 0x08;
constexpr uint8_t STA_COUNTED_NO_HT = 0x10;
constexpr uint8_t STA_COUNTED_HT_20MHZ = 0x40;
constexpr uint8_t STA_COUNTED_NO_P2P = 0x80;

// ApStation::more_flags bits.
constexpr uint8_t STA_QOS_MAP = 0x01;
constexpr uint8_t STA_REMEDIATION = 0x02;
constexpr uint8_t STA_DEAUTH_REQUESTED = 0x04;
constexpr uint8_t STA_SESSION_TIMEOUT_SET = 0x08;
constexpr uint8_t STA_AUTH_ACKED = 0x10; // a radio acknowledged an answer to its authentication
constexpr uint8_t STA_ECSA_SUPPORTED = 0x20;
constexpr uint8_t STA_ADDED_UNASSOC = 0x40;

// The next step of a station's inactivity timer (ApStation::timeout_next).
enum ApStaTimeout : int {
    STA_NULLFUNC = 0,
    STA_DISASSOC = 1,
    STA_DEAUTH = 2,
    STA_REMOVE = 3,
    STA_DISASSOC_FROM_CLI = 4,
};

// Accounting termination causes.
constexpr int ACCT_CAUSE_USER_REQUEST = 1;
constexpr int ACCT_CAUSE_IDLE_TIMEOUT = 4;
constexpr int ACCT_CAUSE_SESSION_TIMEOUT = 5;
constexpr int ACCT_CAUSE_ADMIN_RESET = 6;

// Authentication algorithms of a station (ApStation::auth_alg).
constexpr uint16_t WLAN_AUTH_OPEN = 0;
constexpr uint16_t WLAN_AUTH_SHARED_KEY = 1;
constexpr uint16_t WLAN_AUTH_FT = 2;
constexpr uint16_t WLAN_AUTH_LEAP = 128;

constexpr size_t STA_CHALLENGE_LEN = 128;
constexpr size_t STA_SUPP_RATES_MAX = 32;

// One station of a BSS.
struct ApStation {
    ApStation* next;  // the BSS's list, newest first
    ApStation* hnext; // its hash bucket
    uint8_t addr[6];
    uint16_t aid; // 0 none, 1..2007
    uint32_t flags;
    uint8_t counted;
    uint8_t more_flags;
    uint16_t capability;
    uint16_t listen_interval;
    uint8_t supported_rates[STA_SUPP_RATES_MAX];
    int supported_rates_len;
    uint8_t qosinfo;

    int timeout_next; // ApStaTimeout
    uint16_t deauth_reason;
    uint16_t disassoc_reason;
    int acct_terminate_cause;
    uint16_t last_seq_ctrl; // 0xFFFF: none
    uint8_t last_subtype;
    uint16_t auth_alg;

    EapolAuthSession* eapol_sm;
    ByteBuffer* pending_eapol_rx; // an EAPOL frame received before the association
    OsTime pending_eapol_rx_time;
    WpaAuthStation* wpa_sm;

    uint8_t* challenge; // STA_CHALLENGE_LEN bytes of shared-key authentication
    ByteBuffer* wps_ie;
    ByteBuffer* p2p_ie;
    uint8_t p2p_dev_addr[6];
    uint8_t* ht_capabilities;  // HT_CAPABILITIES_LEN bytes, or nullptr
    uint8_t* vht_capabilities; // VHT_CAPABILITIES_LEN bytes, or nullptr
    ApPskEntry* psk;           // the station's own PSKs, or nullptr
    char* identity;
    char* radius_cui;
    char* remediation_url;
    char* session_info;
    uint8_t* supp_op_classes; // a length byte, then the classes
    uint8_t rrm_enabled_capa[5];

    int session_timeout;
    OsTime connected_time; // zero: not noted
    uint32_t ipaddr;       // network order; 0 unknown
    int vlan_id;
    ApVlanDesc vlan_desc;
    uint8_t vht_opmode;
    int acct_interim_interval;
};

// ---------------------------------------------------------------------------------------
// BSS and interface

// The states of an access-point interface.
enum ApIfaceState : int {
    AP_IFACE_UNINITIALIZED = 0,
    AP_IFACE_DISABLED = 1,
    AP_IFACE_COUNTRY_UPDATE = 2,
    AP_IFACE_ACS = 3,
    AP_IFACE_HT_SCAN = 4,
    AP_IFACE_DFS = 5,
    AP_IFACE_ENABLED = 6,
};

// ApInterface::flags bits.
constexpr uint32_t AP_IFACE_WAIT_CHANNEL_LIST = 1u << 0;
constexpr uint32_t AP_IFACE_CAC_RUNNING = 1u << 1;
constexpr uint32_t AP_IFACE_DRIVER_TEARDOWN = 1u << 2;
constexpr uint32_t AP_IFACE_NEED_SYNC = 1u << 3;
constexpr uint32_t AP_IFACE_SYNC_READY = 1u << 4;

// ApBss::flags bits.
constexpr uint32_t AP_BSS_STARTED = 1u << 0;
constexpr uint32_t AP_BSS_REENABLE_BEACON = 1u << 2;

// ApRate::flags bits.
constexpr int AP_RATE_BASIC = 0x1;

// One rate of the interface's rate table.
struct ApRate {
    int rate; // 100 kbit/s
    int flags;
};

constexpr size_t AP_LIST_RATES = 32;

// The survey of one channel: the measurements taken over from the driver's survey reports,
// and the lowest noise among them.
struct ApChanSurvey {
    int freq; // MHz
    SurveyEntry* list;
    int8_t min_nf;
};

// A neighbouring access point heard by its Beacons.
struct ApListEntry {
    ApListEntry* next; // most recent first
    ApListEntry* prev;
    ApListEntry* hnext;
    uint8_t addr[6];
    uint8_t supported_rates[AP_LIST_RATES];
    int erp; // -1: no ERP element
    int channel;
    int ht_support;
    OsTime last_beacon;
};

// A station seen recently (station tracking).
struct ApTrackEntry {
    ApTrackEntry* next; // oldest first
    ApTrackEntry* prev;
    uint8_t addr[6];
    OsTime last_seen;
};

// One entry of the neighbour-report database.
struct ApNeighbor {
    ApNeighbor* next;
    ApNeighbor* prev;
    uint8_t bssid[6];
    uint8_t ssid[AP_SSID_MAX_LEN];
    size_t ssid_len;
    ByteBuffer* nr;
    ByteBuffer* lci;
    ByteBuffer* civic;
    OsTime lci_date; // wall clock
};

// A Probe Request callback: 1 or above when it handled the request.
using ApProbeReqFn = int (*)(void* ctx, const uint8_t* sa, const uint8_t* da,
                             const uint8_t* bssid, const uint8_t* ie, size_t ie_len,
                             int ssi_signal);
struct ApProbeReqCb {
    ApProbeReqFn cb;
    void* ctx;
};

// ApBss::rrm_flags bits.
constexpr uint8_t AP_RRM_LCI_REQ_ACTIVE = 0x1;
constexpr uint8_t AP_RRM_RANGE_REQ_ACTIVE = 0x2;

// The outcome of the last WPS registration of a BSS, as its WPS events leave it.
struct ApWpsStatus {
    int status;         // 0 none, 1 success, 2 failure
    int failure_reason; // the error indication of a failure, 3 for a wrong password proof
    int pbc_status;     // 0 disabled, 1 active, 2 timed out, 3 overlap
    uint8_t peer_addr[6];
};

struct ApBss {
    ApInterface* iface;
    ApConfig* iconf;
    ApBssConfig* conf;
    uint32_t flags; // AP_BSS_*
    int interface_added;
    uint8_t own_addr[6];

    // Stations.
    int num_sta;
    ApStation* sta_list;
    ApStation* sta_hash[AP_STA_HASH_SIZE];
    uint32_t sta_aid[AP_AID_WORDS];
    int num_sta_no_p2p;

    // Driver.
    const DriverOps* driver;
    void* drv_priv;
    int (*new_assoc_sta_cb)(ApBss* bss, ApStation* sta, int reassoc);

    // Where the control-interface events go: the own interface, and the parent interface
    // when the group runs on an interface of its own.
    SuppIface* msg_ctx;
    SuppIface* msg_ctx_parent;
    int ctrl_sock;

    // Authenticators and countermeasures.
    WpaAuthenticator* wpa_auth;
    EapolAuthenticator* eapol_auth;
    int tkip_countermeasures;
    int michael_mic_failures;
    OsTime michael_mic_failure;

    // WPS and Wi-Fi Direct.
    void* acl_queries; // always empty in this system
    WscContext* wps;
    ByteBuffer* wps_beacon_ie;
    ByteBuffer* wps_probe_resp_ie;
    unsigned int ap_pin_failures;
    unsigned int ap_pin_failures_consecutive;
    unsigned int ap_pin_lockout_time;
    ApWpsStatus wps_status;
    int p2p_flag;
    P2pEngine* p2p;
    P2pGroup* p2p_group;
    ByteBuffer* p2p_beacon_ie;
    ByteBuffer* p2p_probe_resp_ie;
    SuppIface* p2p_dev; // the interface's P2P device interface
    // The group owner's periodic Notice of Absence as last set; it stays out of the driver
    // while stations without Wi-Fi Direct are associated.
    int p2p_noa_enabled;
    int p2p_noa_start;
    int p2p_noa_duration;

    // Hooks set by the glue.
    void (*public_action_cb)(void* ctx, const uint8_t* frame, size_t length, int freq);
    void* public_action_cb_ctx;
    void (*public_action_cb2)(void* ctx, const uint8_t* frame, size_t length, int freq);
    void* public_action_cb2_ctx;
    int (*vendor_action_cb)(void* ctx, const uint8_t* frame, size_t length, int freq);
    void* vendor_action_cb_ctx;
    void (*sta_authorized_cb)(void* ctx, const uint8_t* addr, int authorized,
                              const uint8_t* p2p_dev_addr);
    void* sta_authorized_cb_ctx;
    void (*setup_complete_cb)(void* ctx);
    void* setup_complete_cb_ctx;
    void (*wps_reg_success_cb)(void* ctx, const uint8_t* mac_addr, const uint8_t* uuid_e);
    void* wps_reg_success_cb_ctx;
    void (*wps_event_cb)(void* ctx, int event, const void* data);
    void* wps_event_cb_ctx;
    void (*new_psk_cb)(void* ctx, const uint8_t* mac_addr, const uint8_t* p2p_dev_addr,
                       const uint8_t* psk, size_t psk_len);
    void* new_psk_cb_ctx;
    ApProbeReqCb* probereq_cb;
    size_t num_probereq_cb;

    // Beacon.
    int beacon_set_done;
    ByteBuffer* time_adv;
    uint8_t time_update_counter;

    // Channel switch.
    FreqParams cs_freq_params;
    uint8_t cs_count;
    int cs_block_tx;
    int csa_in_progress;
    unsigned int cs_c_off_beacon;
    unsigned int cs_c_off_proberesp;
    unsigned int cs_c_off_ecsa_beacon;
    unsigned int cs_c_off_ecsa_proberesp;

    // BSS load and neighbours.
    unsigned int bss_load_update_timeout; // ms
    DlList<ApNeighbor> nr_db;
    uint8_t rrm_flags; // AP_RRM_*
    uint8_t lci_req_token;
    uint8_t range_req_token;
};

// The access-point radios of one supplicant: the hooks through which the access-point core
// reaches its owner, the list of radios and the terminate-on-error counter.
struct ApInterfaceSet {
    int (*ctrl_iface_init)(ApBss* bss);
    void (*ctrl_iface_deinit)(ApBss* bss);
    int (*driver_init)(ApInterface* iface);
    int (*for_each_interface)(ApInterfaceSet* set, int (*cb)(ApInterface* iface, void* ctx),
                              void* ctx);
    int (*reload_config)(ApInterface* iface);
    ApInterface** iface;
    size_t count;
    int terminate_on_error;
    void* ctx; // the owner's context
};

constexpr int AP_LIST_HASH_SIZE = 256;

// One radio run as an access point.
struct ApInterface {
    ApInterfaceSet* interfaces;
    void* owner; // the station daemon's interface
    ApConfig* conf;
    char phy[16];
    ApBss** bss;
    size_t num_bss;
    int state; // ApIfaceState
    uint32_t flags;      // AP_IFACE_*
    int driver_lent;     // the driver handle belongs to the owner and is never closed here

    // Driver capabilities.
    BitSet<DriverFlag> drv_flags;
    BitSet<ProbeRespOffload> probe_resp_offloads;
    unsigned int drv_max_acl_mac_addrs;
    const uint8_t* extended_capa;
    const uint8_t* extended_capa_mask;
    unsigned int extended_capa_len;

    // Hardware modes and rates.
    HwMode* hw_features;
    int num_hw_features;
    HwMode* current_mode;
    uint16_t hw_flags;
    ApRate* current_rates;
    int num_rates;
    int* basic_rates; // ended by -1
    int freq;         // MHz

    // Counters of stations over all BSSes.
    int num_sta_non_erp;
    int num_sta_no_short_slot_time;
    int num_sta_no_short_preamble;
    int num_sta_ht_no_gf;
    int num_sta_no_ht;
    int num_sta_ht_20mhz;
    int olbc; // an overlapping legacy BSS was seen
    int olbc_ht;
    uint16_t ht_op_mode;

    // Survey results.
    ApChanSurvey* chan_survey; // one per channel surveyed
    int num_chan_survey;
    int8_t lowest_nf;
    uint64_t last_channel_time;
    uint64_t last_channel_time_busy;
    uint8_t channel_utilization;

    // Channel switch and DFS.
    uint8_t cs_oper_class;
    unsigned int dfs_cac_ms;
    OsTime dfs_cac_start;

    // Neighbouring access points and tracked stations.
    DlList<ApListEntry> ap_list; // most recent first
    ApListEntry* ap_hash[AP_LIST_HASH_SIZE];
    DlList<ApTrackEntry> sta_seen;
};
