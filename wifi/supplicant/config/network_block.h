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
#include "wifi/security/eap/eap_peer_settings.h"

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
