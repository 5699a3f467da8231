// The association and authentication requests the supplicant core hands a driver back-end:
// AssocParams for start_association (the whole connection for a driver that does its own
// station management, or the Association Request of the core's SME), AuthParams for
// auth_send (the SME's Authentication frame). Every pointer is valid only during the call.
#pragma once

#include "wifi/helpers/ieee80211/ieee80211_channels.h"
#include "wifi/security/wpa/wpa_defs.h"

#include <cstddef>
#include <cstdint>

// Authentication algorithm bits (AuthParams::auth_alg, AssocParams::auth_alg).
constexpr int AUTH_ALG_OPEN = 0x1;
constexpr int AUTH_ALG_SHARED_KEY = 0x2;
constexpr int AUTH_ALG_LEAP = 0x4;

// The WPS mode of an association.
enum WpsAssocMode : int { WPS_MODE_NONE = 0, WPS_MODE_OPEN = 1, WPS_MODE_PRIVACY = 2 };

constexpr int WEP_KEY_COUNT = 4;

struct AssocParams {
    const uint8_t* bssid = nullptr; // nullptr: the driver chooses
    const uint8_t* bssid_hint = nullptr;
    const uint8_t* ssid = nullptr;
    size_t ssid_len = 0;
    FreqParams freq{};
    int freq_hint = 0;
    int bg_scan_period = -1;
    int beacon_int = 0;
    const uint8_t* wpa_ie = nullptr; // own elements of the Association Request
    size_t wpa_ie_len = 0;
    WpaProtoSet wpa_proto;
    WpaCipherSet pairwise_suite;
    WpaCipherSet group_suite;
    WpaKeyMgmtSet key_mgmt_suite;
    int auth_alg = 0; // AUTH_ALG_* bits
    int mode = 0;     // the network's mode
    const uint8_t* wep_key[WEP_KEY_COUNT] = {};
    size_t wep_key_len[WEP_KEY_COUNT] = {};
    int wep_tx_keyidx = 0;
    int mgmt_frame_protection = 0; // never set
    const uint8_t* ft_ies = nullptr; // never set
    size_t ft_ies_len = 0;
    const uint8_t* ft_md = nullptr;
    const char* passphrase = nullptr; // for drivers that run the 4-way handshake themselves
    const uint8_t* psk = nullptr;
    int drop_unencrypted = 0;
    const uint8_t* prev_bssid = nullptr; // a reassociation
    int wps = WPS_MODE_NONE;
    int p2p = 0;
    int uapsd = -1;
    int fixed_bssid = 0;
    int fixed_freq = 0;
    int disable_ht = 0; // the overrides: never set
    int disable_vht = 0;
    int req_key_mgmt_offload = 0;
    int rrm_used = 0; // SME only
    int pbss = 0;
};

struct AuthParams {
    int freq = 0;
    const uint8_t* bssid = nullptr;
    const uint8_t* ssid = nullptr;
    size_t ssid_len = 0;
    int auth_alg = 0; // AUTH_ALG_* bits
    const uint8_t* ie = nullptr; // never set
    size_t ie_len = 0;
    const uint8_t* wep_key[WEP_KEY_COUNT] = {};
    size_t wep_key_len[WEP_KEY_COUNT] = {};
    int wep_tx_keyidx = 0;
    int local_state_change = 0;
    int p2p = 0;
    const uint8_t* sae_data = nullptr; // never set
    size_t sae_data_len = 0;
};
