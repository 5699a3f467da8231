// The requests with which the supplicant core asks a driver to join a network: the
// association request of start_association and the authentication request of auth_send.
// The core fills them; a driver reads them during the call only.
#pragma once

#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

// Authentication algorithms of a request (AssocParams::auth_alg, AuthParams::auth_alg).
constexpr uint32_t AUTH_ALG_OPEN = 0x1;
constexpr uint32_t AUTH_ALG_SHARED = 0x2;
constexpr uint32_t AUTH_ALG_LEAP = 0x4;
constexpr uint32_t AUTH_ALG_FT = 0x8;
constexpr uint32_t AUTH_ALG_SAE = 0x10;

// Network modes of an association request (AssocParams::mode).
enum AssocMode : int {
    ASSOC_MODE_INFRA = 0,
    ASSOC_MODE_IBSS = 1,
    ASSOC_MODE_AP = 2,
};

constexpr int ASSOC_WEP_KEYS = 4;
constexpr size_t ASSOC_HT_CAPABILITY_LENGTH = 26;

struct AssocParams {
    const uint8_t* bssid = nullptr;      // or nullptr: the driver chooses
    const uint8_t* bssid_hint = nullptr; // or nullptr
    const uint8_t* ssid = nullptr;
    size_t ssid_len = 0;
    FreqParams freq{};               // freq.freq 0: none
    int freq_hint = 0;               // MHz, 0 for none
    int bg_scan_period = -1;         // seconds, -1 for none
    int beacon_int = 0;              // IBSS
    const uint8_t* wpa_ie = nullptr; // the own WPA or RSN element, or nullptr
    size_t wpa_ie_len = 0;
    WpaProtoSet wpa_proto{};
    WpaCipher pairwise_suite{};  // one cipher; WpaCipher{} or None for none
    WpaCipher group_suite{};     // one cipher; WpaCipher{} or None for none
    WpaKeyMgmt key_mgmt_suite{}; // one key management
    uint32_t auth_alg = 0;       // AUTH_ALG_*
    int mode = 0;                // AssocMode
    const uint8_t* wep_key[ASSOC_WEP_KEYS] = {};
    size_t wep_key_len[ASSOC_WEP_KEYS] = {};
    int wep_tx_keyidx = 0;
    int mgmt_frame_protection = 0; // 2: required
    const uint8_t* ft_ies = nullptr;
    size_t ft_ies_len = 0;
    const uint8_t* ft_md = nullptr;
    const char* passphrase = nullptr; // for drivers that run the 4-way handshake themselves
    const uint8_t* psk = nullptr;
    int drop_unencrypted = 0;
    const uint8_t* prev_bssid = nullptr; // reassociation, or nullptr
    int wps = 0;                         // 0 none, 1 open network, 2 privacy network
    int p2p = 0;
    int uapsd = -1; // -1 when not set
    int fixed_bssid = 0;
    int fixed_freq = 0;
    int disable_ht = 0;
    const uint8_t* htcaps = nullptr;      // ASSOC_HT_CAPABILITY_LENGTH bytes, or nullptr
    const uint8_t* htcaps_mask = nullptr; // ASSOC_HT_CAPABILITY_LENGTH bytes, or nullptr
    int req_key_mgmt_offload = 0;
    int rrm_used = 0;
    int pbss = 0;
};

struct AuthParams {
    int freq = 0; // MHz, 0 for none
    const uint8_t* bssid = nullptr;
    const uint8_t* ssid = nullptr;
    size_t ssid_len = 0;
    uint32_t auth_alg = 0; // AUTH_ALG_*
    const uint8_t* ie = nullptr;
    size_t ie_len = 0;
    const uint8_t* wep_key[ASSOC_WEP_KEYS] = {};
    size_t wep_key_len[ASSOC_WEP_KEYS] = {};
    int wep_tx_keyidx = 0;
    int local_state_change = 0;
    int p2p = 0;
    const uint8_t* sae_data = nullptr;
    size_t sae_data_len = 0;
};
