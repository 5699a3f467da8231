// NetworkBlock: one configured network of an interface (the "network={...}" blocks of a
// configuration file and what ADD_NETWORK and SET_NETWORK build), with its EAP peer settings
// and its per-peer PSKs. The settable fields are the rows of the network field table
// (network_fields.cpp); the rest is run-time state that other modules keep in the block.
//
// A block owns every text, list and key it points to. Secrets (passphrase, PSK, WEP keys, the
// EAP password, PINs, private-key passphrases, the per-peer PSKs and the record itself) are
// wiped before they are freed.
#pragma once

#include "wifi/helpers/ieee80211/wpa_defs.h"
#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <cstdint>

constexpr size_t SSID_MAX_LEN = 32;
constexpr size_t PMK_LEN = 32;
constexpr int NUM_WEP_KEYS = 4;
constexpr size_t WEP_KEY_MAX_LEN = 16;

// Authentication algorithms of a network (the auth_alg row).
enum class AuthAlg : uint32_t {
    Open = 0x1,
    Shared = 0x2,
    Leap = 0x4,
};
constexpr bool bit_set_enum(AuthAlg) {
    return true;
}
using AuthAlgSet = BitSet<AuthAlg>;

// Network modes (the mode row).
enum NetworkMode : int {
    NETWORK_MODE_INFRA = 0,
    NETWORK_MODE_IBSS = 1,
    NETWORK_MODE_AP = 2,
    NETWORK_MODE_P2P_GO = 3,
    NETWORK_MODE_P2P_GROUP_FORMATION = 4,
    NETWORK_MODE_MESH = 5,
};

// The disabled row: 0 enabled, 1 disabled, 2 a stored Wi-Fi Direct persistent group.
constexpr int NETWORK_ENABLED = 0;
constexpr int NETWORK_DISABLED = 1;
constexpr int NETWORK_P2P_PERSISTENT = 2;

// The eapol_flags row: dynamic WEP keys required for unicast and broadcast (both by default).
constexpr int EAPOL_FLAG_REQUIRE_KEY_UNICAST = 0x1;
constexpr int EAPOL_FLAG_REQUIRE_KEY_BROADCAST = 0x2;
constexpr int EAPOL_FLAGS_DEFAULT =
    EAPOL_FLAG_REQUIRE_KEY_UNICAST | EAPOL_FLAG_REQUIRE_KEY_BROADCAST;

// One EAP method: vendor and type; a list ends with (0, 0).
struct EapMethodType {
    int vendor;
    uint32_t method;
};

// EapPeerSettings::flags bits.
constexpr int EAP_CONFIG_FLAGS_PASSWORD_NTHASH = 0x1;
constexpr int EAP_CONFIG_FLAGS_EXT_PASSWORD = 0x2;

// The EAP part of a network: what the EAP peer and its methods read (and partly write)
// through the EAPOL machine's settings handle. Texts are NUL-terminated heap copies, or
// nullptr when unset.
struct EapPeerSettings {
    uint8_t* identity;
    size_t identity_len;
    uint8_t* anonymous_identity;
    size_t anonymous_identity_len;
    uint8_t* password; // secret
    size_t password_len;
    char* ca_cert;
    char* ca_path;
    char* client_cert;
    char* private_key;
    char* private_key_passwd; // secret
    char* dh_file;
    char* subject_match;
    char* altsubject_match;
    char* domain_suffix_match;
    char* domain_match;
    // The same ten for the connection inside a tunnel.
    char* ca_cert2;
    char* ca_path2;
    char* client_cert2;
    char* private_key2;
    char* private_key2_passwd; // secret
    char* dh_file2;
    char* subject_match2;
    char* altsubject_match2;
    char* domain_suffix_match2;
    char* domain_match2;
    EapMethodType* eap_methods; // ended by (0, 0); nullptr: every method
    char* phase1;
    char* phase2;
    char* pcsc;
    char* pin; // secret
    int engine;
    char* engine_id;
    int engine2;
    char* pin2; // secret
    char* engine2_id;
    char* key_id;
    char* cert_id;
    char* ca_cert_id;
    char* key2_id;
    char* cert2_id;
    char* ca_cert2_id;
    uint8_t* otp; // secret
    size_t otp_len;
    // Credentials the EAP peer is waiting for (counts of requests sent), and the one-time
    // password challenge it showed.
    int pending_req_identity;
    int pending_req_password;
    int pending_req_pin;
    int pending_req_new_password;
    int pending_req_passphrase;
    char* pending_req_otp;
    size_t pending_req_otp_len;
    char* pac_file;
    int mschapv2_retry;
    uint8_t* new_password; // secret
    size_t new_password_len;
    int fragment_size;
    int flags; // EAP_CONFIG_FLAGS_*
    int ocsp;  // 0..3
    char* openssl_ciphers;
    int erp;
    int sim_num;
    // The user's answer to an external certificate check: 0 none, 1 asked, 2 good, 3 bad.
    int pending_ext_cert_check;
    char* external_sim_resp; // secret: the user's answer for an external SIM
};

// A BSSID with its mask (the bssid_blacklist and bssid_whitelist rows): 12 bytes.
struct BssidMaskEntry {
    uint8_t address[6];
    uint8_t mask[6];
};

// A PSK for one Wi-Fi Direct peer (the psk_list row), newest first.
struct PskListEntry {
    PskListEntry* next;
    int p2p;
    uint8_t address[6];
    uint8_t psk[PMK_LEN]; // secret
};

struct NetworkBlock {
    // Links: the configuration's list, and the chain of networks of one priority.
    NetworkBlock* next;
    NetworkBlock* pnext;
    int id; // unique within the configuration
    int priority;

    uint8_t* ssid; // 0..32 bytes, any bytes
    size_t ssid_len;
    uint8_t bssid[6];
    int bssid_set;
    BssidMaskEntry* bssid_blacklist;
    size_t num_bssid_blacklist;
    BssidMaskEntry* bssid_whitelist;
    size_t num_bssid_whitelist;
    uint8_t go_p2p_dev_addr[6]; // a Wi-Fi Direct group owner's device address

    uint8_t psk[PMK_LEN]; // secret
    int psk_set;
    char* passphrase; // secret; 8..63 characters
    int mem_only_psk; // the PSK is kept in memory only
    int ext_psk;      // the PSK is held in an external store
    int export_keys;

    WpaProtoSet proto;
    WpaKeyMgmtSet key_mgmt;
    WpaCipherSet pairwise_cipher;
    WpaCipherSet group_cipher;
    AuthAlgSet auth_alg;
    int bg_scan_period; // -1: not set for this network
    int eapol_flags;
    int eap_workaround;        // -1: not set for this network
    int proactive_key_caching; // -1: not set for this network
    int leap;                  // LEAP methods seen when the eap list was set
    int non_leap;              // other EAP methods seen
    EapPeerSettings eap;

    uint8_t wep_key[NUM_WEP_KEYS][WEP_KEY_MAX_LEN]; // secret
    size_t wep_key_len[NUM_WEP_KEYS];
    int wep_tx_keyidx;

    int mode;     // NetworkMode
    int disabled; // NETWORK_ENABLED, NETWORK_DISABLED, NETWORK_P2P_PERSISTENT
    int disabled_for_connect;
    char* id_str;
    int peerkey;
    int mixed_cell;
    int frequency; // MHz
    int fixed_freq;
    int ht40;
    int vht;
    int max_oper_chwidth;
    int vht_center_freq2;
    int* scan_freq; // zero-terminated, or nullptr
    int* freq_list; // zero-terminated, or nullptr
    char* bgscan;
    int wpa_ptk_rekey;
    int group_rekey;
    int ignore_broadcast_ssid;
    int ap_max_inactivity;
    int dtim_period;
    int beacon_int;
    int mac_addr; // -1: the configuration's setting
    int pbss;     // 0, 1, or 2 for either
    int wps_disabled;
    int scan_ssid;

    // Wi-Fi Direct.
    int p2p_group; // the network is a Wi-Fi Direct group
    int p2p_persistent_group;
    int temporary;            // made by WPS or Wi-Fi Direct, never stored
    uint8_t* p2p_client_list; // 6 bytes per address
    size_t num_p2p_clients;
    PskListEntry* psk_list;
    int wps_run;

    // The credential this network was made from (-1: none).
    int parent_cred_id;

    // Run-time state of the failure handling: disabled until this time (zero: not
    // temporarily disabled), and the counted authentication failures.
    OsTime disabled_until;
    int auth_failures;
};
