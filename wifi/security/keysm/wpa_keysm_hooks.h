// What the WPA key machine needs of its interface: the hook record the interface code builds
// (the machine owns and frees it), the connection states it sets, and the network settings it
// is given.
#pragma once

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

struct ConfigBlob;
struct SuppIface;

// The interface's connection states.
enum class WpaState : int {
    Disconnected = 0,
    InterfaceDisabled = 1,
    Inactive = 2,
    Scanning = 3,
    Authenticating = 4,
    Associating = 5,
    Associated = 6,
    FourWayHandshake = 7,
    GroupHandshake = 8,
    Completed = 9,
};

// Management frame protection as the driver sets it.
enum MlmeProtection : int {
    MLME_PROTECT_NONE = 0,
    MLME_PROTECT_RX = 1,
    MLME_PROTECT_TX = 2,
    MLME_PROTECT_RX_TX = 3,
};
enum MlmeKeyType : int { MLME_KEY_GROUP = 0, MLME_KEY_PAIRWISE = 1 };

// Reason codes the machine deauthenticates with.
constexpr uint16_t WLAN_REASON_UNSPECIFIED = 1;
constexpr uint16_t WLAN_REASON_IE_IN_4WAY_DIFFERS = 17;

// 22 words. ctx is given back to every hook. Slots 2-11 are always filled; the others may be
// empty and are then skipped (rekey offload, the PMK) or their step is left out.
struct WpaKeyMachineHooks {
    void* ctx = nullptr;          // 0: the owner (the interface)
    SuppIface* msg_ctx = nullptr; // 1: whose monitors the machine's events go to
    void (*set_state)(void* ctx, WpaState state) = nullptr; // 2
    WpaState (*get_state)(void* ctx) = nullptr;             // 3
    // 4: ends the association (and schedules a scan).
    void (*deauthenticate)(void* ctx, uint16_t reason_code) = nullptr;
    // 5: the driver's install_key; a negative result is a failure.
    int (*install_key)(void* ctx, KeyAlg alg, const uint8_t* address, int key_index, int set_tx,
                       const uint8_t* seq, size_t seq_length, const uint8_t* key,
                       size_t key_length) = nullptr;
    void* (*get_network)(void* ctx) = nullptr;             // 6: nullptr without one
    int (*get_bssid)(void* ctx, uint8_t* bssid) = nullptr; // 7: 0 or -1
    // 8: sends a frame on the interface's EAPOL packet socket; negative on failure.
    int (*ether_send)(void* ctx, const uint8_t* destination, uint16_t ethertype,
                      const uint8_t* frame, size_t length) = nullptr;
    // 9: stores the current AP's WPA and RSN elements from the scan results: 0 or -1.
    int (*get_beacon_ie)(void* ctx) = nullptr;
    void (*cancel_auth_timeout)(void* ctx) = nullptr; // 10
    // 11: a new EAPOL frame (malloc'ed; the machine wipes and frees it) of the type with the
    // body (nullptr: zeros), its total length and where its body starts; nullptr when out of
    // memory.
    uint8_t* (*alloc_eapol)(void* ctx, uint8_t type, const void* body, uint16_t body_length,
                            size_t* frame_length, void** body_position) = nullptr;
    int (*add_pmkid)(void* ctx, const uint8_t* bssid, const uint8_t* pmkid) = nullptr;    // 12
    int (*remove_pmkid)(void* ctx, const uint8_t* bssid, const uint8_t* pmkid) = nullptr; // 13
    void (*set_config_blob)(void* ctx, ConfigBlob* blob) = nullptr;                       // 14
    const ConfigBlob* (*get_config_blob)(void* ctx, const char* name) = nullptr;          // 15
    int (*mlme_setprotection)(void* ctx, const uint8_t* address, int protection,
                              int key_type) = nullptr; // 16
    void* reserved_17 = nullptr;
    void* reserved_18 = nullptr;
    void* reserved_19 = nullptr;
    // 20: hands the driver what it needs to answer group rekeys itself.
    void (*set_rekey_offload)(void* ctx, const uint8_t* kek, size_t kek_length, const uint8_t* kck,
                              size_t kck_length, const uint8_t* replay_counter) = nullptr;
    // 21: the PMK, to a driver that runs the 4-way handshake itself.
    int (*key_mgmt_set_pmk)(void* ctx, const uint8_t* pmk, size_t pmk_length) = nullptr;
};

// The network settings the machine works with.
struct WpaKeyNetConfig {
    void* network = nullptr; // the network handle
    int peerkey_enabled = 0;
    WpaCipherSet allowed_pairwise_cipher;
    int proactive_key_caching = 0;
    int eap_workaround = 0;
    void* eap_settings = nullptr;
    uint8_t ssid[32] = {};
    size_t ssid_length = 0;
    int ptk_rekey_seconds = 0; // 0: no PTK rekeying
    int p2p = 0;
    int rsc_relaxation = 0; // ignore a bogus Key RSC of a 6-byte counter
};
