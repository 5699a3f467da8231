// SuppConfig: the configuration of one interface: its networks with their priority groups,
// the credentials for automatic network selection, named byte objects (blobs) and the
// interface's global settings. The print server fills it at run time with control commands;
// a configuration file is read only for an interface added with one (INTERFACE_ADD) and
// reread on RECONFIGURE or SIGHUP. Writing it back is not supported.
//
// The configuration owns everything it lists; secrets are wiped before they are freed.
#pragma once

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/config/network_block.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

struct ExcludedSsid {
    uint8_t ssid[SSID_MAX_LEN];
    size_t ssid_len;
};

struct RoamingPartner {
    char fqdn[128];
    int exact_match;
    unsigned int priority;
    char country[3];
};

constexpr size_t ROAMING_CONSORTIUM_MAX_LEN = 15;

// A credential for automatic network selection (the "cred={...}" blocks, ADD_CRED).
struct SuppCredential {
    SuppCredential* next;
    int id;
    int temporary;
    int priority;
    int sp_priority; // 0..255
    int pcsc;
    char* realm;
    char* username;
    char* password;   // secret
    int ext_password; // the password names an external store ("ext:...")
    char* ca_cert;
    char* client_cert;
    char* private_key;
    char* private_key_passwd; // secret
    char* imsi;
    char* milenage; // secret
    char** domain;
    size_t num_domain;
    char* domain_suffix_match;
    uint8_t roaming_consortium[ROAMING_CONSORTIUM_MAX_LEN];
    size_t roaming_consortium_len;
    uint8_t required_roaming_consortium[ROAMING_CONSORTIUM_MAX_LEN];
    size_t required_roaming_consortium_len;
    EapMethodType* eap_method; // one pair, or nullptr
    char* phase1;
    char* phase2;
    ExcludedSsid* excluded_ssid;
    size_t num_excluded_ssid;
    RoamingPartner* roaming_partner;
    size_t num_roaming_partner;
    int update_identifier;
    char* provisioning_sp;
    unsigned int min_dl_bandwidth_home;
    unsigned int min_ul_bandwidth_home;
    unsigned int min_dl_bandwidth_roaming;
    unsigned int min_ul_bandwidth_roaming;
    unsigned int max_bss_load;
    // Required connection capabilities: a protocol number each, with its ports (ended by -1).
    int* req_conn_capab_proto;
    int** req_conn_capab_port;
    size_t num_req_conn_capab;
    int ocsp;
    int sim_num;
};

// The changed-settings mask of SuppConfig::changed_parameters: a SET of a row ORs its flag
// in, and the WPS and Wi-Fi Direct layers read it.
constexpr unsigned CFG_CHANGED_DEVICE_NAME = 0x1;
constexpr unsigned CFG_CHANGED_CONFIG_METHODS = 0x2;
constexpr unsigned CFG_CHANGED_DEVICE_TYPE = 0x4;
constexpr unsigned CFG_CHANGED_OS_VERSION = 0x8;
constexpr unsigned CFG_CHANGED_UUID = 0x10;
constexpr unsigned CFG_CHANGED_COUNTRY = 0x20;
constexpr unsigned CFG_CHANGED_SEC_DEVICE_TYPE = 0x40;
constexpr unsigned CFG_CHANGED_P2P_SSID_POSTFIX = 0x80;
constexpr unsigned CFG_CHANGED_WPS_STRING = 0x100;
constexpr unsigned CFG_CHANGED_P2P_INTRA_BSS = 0x200;
constexpr unsigned CFG_CHANGED_VENDOR_EXTENSION = 0x400;
constexpr unsigned CFG_CHANGED_P2P_LISTEN_CHANNEL = 0x800;
constexpr unsigned CFG_CHANGED_P2P_OPER_CHANNEL = 0x1000;
constexpr unsigned CFG_CHANGED_P2P_PREF_CHAN = 0x2000;
constexpr unsigned CFG_CHANGED_EXT_PW_BACKEND = 0x4000;
constexpr unsigned CFG_CHANGED_NFC_PASSWORD_TOKEN = 0x8000;
constexpr unsigned CFG_CHANGED_P2P_PASSPHRASE_LEN = 0x10000;
constexpr unsigned CFG_CHANGED_SCHED_SCAN_PLANS = 0x20000;

constexpr int MAX_SEC_DEVICE_TYPES = 5;
constexpr int MAX_WPS_VENDOR_EXT = 10;
constexpr size_t WPS_DEV_TYPE_LEN = 8;

// Access categories of SuppConfig::wmm_ac_params.
enum WmmAc : int { WMM_AC_BE = 0, WMM_AC_BK = 1, WMM_AC_VI = 2, WMM_AC_VO = 3 };

// An operating class and channel pair of p2p_pref_chan.
struct P2pChannelPair {
    uint8_t op_class;
    uint8_t chan;
};

struct SuppConfig {
    NetworkBlock* ssid; // the networks, in the order they were added or read
    // The priority groups: the first network of each priority, highest priority first.
    NetworkBlock** pssid;
    size_t num_prio;
    SuppCredential* cred; // in order of addition

    // The global settings, in the order of the settings table.
    char* ctrl_interface; // a directory, or "DIR=<dir>[ GROUP=<group>]"; nullptr: none
    char* ctrl_interface_group;
    int eapol_version;
    int ap_scan;
    char* bgscan;
    int disable_scan_offload;
    int fast_reauth;
    char* opensc_engine_path;
    char* pkcs11_engine_path;
    char* pkcs11_module_path;
    char* openssl_ciphers;
    char* pcsc_reader;
    char* pcsc_pin; // secret
    int external_sim;
    char* driver_param;
    int dot11RSNAConfigPMKLifetime;
    int dot11RSNAConfigPMKReauthThreshold;
    int dot11RSNAConfigSATimeout;
    uint8_t uuid[16];
    char* device_name;
    char* manufacturer;
    char* model_name;
    char* model_number;
    char* serial_number;
    uint8_t device_type[WPS_DEV_TYPE_LEN];
    uint8_t os_version[4];
    char* config_methods;
    int wps_cred_processing;
    ByteBuffer* wps_vendor_ext_m1;
    uint8_t sec_device_type[MAX_SEC_DEVICE_TYPES][WPS_DEV_TYPE_LEN];
    int num_sec_device_types;
    int p2p_listen_reg_class;
    int p2p_listen_channel;
    int p2p_oper_reg_class;
    int p2p_oper_channel;
    int p2p_go_intent;
    char* p2p_ssid_postfix;
    int persistent_reconnect;
    int p2p_intra_bss;
    int p2p_group_idle;
    int p2p_go_freq_change_policy;
    int p2p_passphrase_len;
    P2pChannelPair* p2p_pref_chan;
    unsigned int num_p2p_pref_chan;
    FreqRangeList p2p_no_go_freq;
    int p2p_add_cli_chan;
    int p2p_optimize_listen_chan;
    int p2p_go_ht40;
    int p2p_go_vht;
    int p2p_disabled;
    int p2p_go_ctwindow;
    int p2p_no_group_iface;
    int p2p_ignore_shared_freq;
    uint8_t ip_addr_go[4];
    uint8_t ip_addr_mask[4];
    uint8_t ip_addr_start[4];
    uint8_t ip_addr_end[4];
    int p2p_cli_probe;
    char country[2];
    int bss_max_count;
    int bss_expiration_age; // seconds
    int bss_expiration_scan_count;
    int filter_ssids;
    int filter_rssi;
    int max_num_sta;
    int disassoc_low_ack;
    int interworking;
    uint8_t hessid[6];
    int access_network_type;
    int pbc_in_m1;
    char* autoscan;
    int wps_nfc_dev_pw_id;
    ByteBuffer* wps_nfc_dh_pubkey;
    ByteBuffer* wps_nfc_dh_privkey; // secret
    ByteBuffer* wps_nfc_dev_pw;     // secret
    char* ext_password_backend;
    int p2p_go_max_inactivity; // seconds
    int auto_interworking;
    int okc;
    int pmf;
    int* sae_groups; // zero-terminated, or nullptr
    int dtim_period;
    int beacon_int;
    ByteBuffer* ap_vendor_elements;
    int ignore_old_scan_res;
    int* freq_list; // zero-terminated, or nullptr
    int scan_cur_freq;
    int sched_scan_interval;
    int tdls_external_control;
    char* osu_dir;
    char* wowlan_triggers;
    int p2p_search_delay; // ms
    int mac_addr;
    int rand_addr_lifetime; // seconds
    int preassoc_mac_addr;
    int key_mgmt_offload;
    int passive_scan;
    int reassoc_same_bss_optim;
    int wps_priority;
    int wpa_rsc_relaxation;
    char* sched_scan_plans;
    int gas_address3;
    int ftm_responder;
    int ftm_initiator;

    // Besides the table.
    unsigned changed_parameters; // CFG_CHANGED_* bits
    WmmAcParam wmm_ac_params[4]; // WMM_AC_BE, WMM_AC_BK, WMM_AC_VI, WMM_AC_VO
    int wps_nfc_pw_from_config;  // the NFC password token came from the settings
    ByteBuffer* wps_vendor_ext[MAX_WPS_VENDOR_EXT];
    int update_config;
    char* config_name;

    ConfigBlob* blobs; // newest first
};

// A new configuration with the defaults of the settings table and copies of both texts
// (each may be nullptr); nullptr when out of memory.
SuppConfig* supp_config_new_empty(const char* ctrl_interface, const char* driver_param);

// Frees the configuration and everything it owns, wiping the secrets; nullptr is fine.
void supp_config_free(SuppConfig* config);

// Reads a configuration file (see config_file.cpp) into a new configuration or, when one is
// given, into that one. The configuration, or nullptr: for a missing path, a file that is not
// a regular file or cannot be opened, and for a file with errors (a configuration created
// here is then freed; one given by the caller keeps what was read).
SuppConfig* supp_config_read(const char* path, SuppConfig* config);

// Writing the configuration back is not supported: always -1.
int supp_config_save(SuppConfig* config);

// A new zeroed network with the next id (highest existing id + 1, 0 for the first), at the
// end of the list, the priority groups rebuilt; nullptr when out of memory. Defaults are
// applied separately with supp_config_network_defaults.
NetworkBlock* supp_config_network_add(SuppConfig* config);

// proto WPA and RSN, key_mgmt WPA-PSK and WPA-EAP, pairwise and group CCMP and TKIP,
// eapol_flags 3, fragment_size 1398, sim_num 1, and -1 for bg_scan_period, eap_workaround,
// proactive_key_caching and mac_addr.
void supp_config_network_defaults(NetworkBlock* network);

// Unlinks the network with that id, rebuilds the priority groups and frees it: 0, or -1 when
// no network has the id.
int supp_config_network_remove(SuppConfig* config, int id);

// The network with that id, or nullptr.
NetworkBlock* supp_config_network_by_id(SuppConfig* config, int id);

// Frees one network that is linked nowhere, wiping its secrets and the record.
void supp_network_free(NetworkBlock* network);

// PSK = PBKDF2-SHA1(passphrase, SSID, 4096 iterations, 32 bytes); marks the PSK as set.
// Nothing without a passphrase or SSID.
void supp_config_derive_psk(NetworkBlock* network);

// Rebuilds the priority groups from the list: 0, or -1 when memory ran out.
int supp_config_priority_rebuild(SuppConfig* config);

// Sets one network field by its row name from a value text (line 0 for control commands): 0
// changed, 1 the value equals the one already set, -1 for a missing argument, a name that is
// no row, or a value the row's parser refuses (network_fields.cpp gives what a refused value
// leaves behind).
int supp_config_network_set(NetworkBlock* network, const char* name, const char* value, int line);

// The row writer's text (a new heap text, free with free()), or nullptr for a name that is no
// row, an unset value or a text holding a line feed or carriage return. Keys come whole.
char* supp_config_network_get(NetworkBlock* network, const char* name);

// As supp_config_network_get, but a key row gives "*" when set and nullptr when not.
char* supp_config_network_get_hidden(NetworkBlock* network, const char* name);

// The network field table: its row count and the name of a row (nullptr past the end).
size_t supp_network_field_count();
const char* supp_network_field_name(size_t index);

// Credentials: a new zeroed credential with the next id and sim_num 1 at the end of the list
// (nullptr when out of memory); removal by id (0 or -1); lookup by id.
SuppCredential* cred_add(SuppConfig* config);
int cred_remove(SuppConfig* config, int id);
SuppCredential* cred_by_id(SuppConfig* config, int id);
void cred_free(SuppCredential* cred);

// Sets one credential field by name: 0 or -1 (cred_fields.cpp).
int cred_set(SuppCredential* cred, const char* name, const char* value, int line);

// One credential field as a new heap text, or nullptr for an unset value or an unknown name.
char* cred_get(SuppCredential* cred, const char* name);

// Blobs: add replaces a blob of the same name and puts the new one first (the configuration
// takes it over); remove by name (0 or -1); lookup by name.
void blob_add(SuppConfig* config, ConfigBlob* blob);
int blob_remove(SuppConfig* config, const char* name);
const ConfigBlob* blob_by_name(const SuppConfig* config, const char* name);
void blob_free(ConfigBlob* blob);

// One global setting from "name=value" (line -1 or 0 for control commands, the file's line
// otherwise): 0, or -1 when no row has the name or its parser refused the value.
int supp_config_global_set(SuppConfig* config, const char* text, int line);

// One setting's value alone: its length, or -1 for an unknown name, a row without a text
// form, an unset text or a buffer too small.
int supp_config_global_get(const char* name, const SuppConfig* config, char* buffer, size_t size);

// Every setting with a text form, one "name=value\n" line each in table order: the length, or
// -1 when a line does not fit.
int supp_config_globals_dump(const SuppConfig* config, char* buffer, size_t size);

// The settings table: its row count and the name of a row (nullptr past the end).
size_t supp_global_field_count();
const char* supp_global_field_name(size_t index);
