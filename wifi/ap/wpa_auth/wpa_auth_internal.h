// The WPA authenticator's records and the steps its files share (the authenticator's own view;
// the BSS uses wpa_auth.h).
#pragma once

#include "wifi/ap/ap_step_loop.h"
#include "wifi/ap/wpa_auth/wpa_auth.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct ApPmksaCache;
struct BitField;

constexpr size_t WPA_AUTH_PMK_MAX_LEN = 48;
constexpr size_t WPA_PMK_LEN = 32;
constexpr size_t WPA_GMK_LEN = 32;
constexpr size_t WPA_KEY_COUNTER_LEN = 32;
constexpr size_t WPA_KEY_RSC_LEN = 8;
constexpr size_t WPA_OWN_IE_MAX = 128;
constexpr int WPA_KEY_RETRIES = 4; // transmissions of each handshake message
constexpr uint16_t WLAN_REASON_PREV_AUTH_NOT_VALID = 2;
constexpr int WPA_IP_POOL_MAX = 1000;

// A station's WPA version.
enum WpaVersion : int { WPA_VERSION_NO_WPA = 0, WPA_VERSION_WPA = 1, WPA_VERSION_WPA2 = 2 };

enum WpaGroupState : int {
    WPA_GROUP_GTK_INIT = 0,
    WPA_GROUP_SETKEYS = 1,
    WPA_GROUP_SETKEYSDONE = 2,
    WPA_GROUP_FATAL_FAILURE = 3,
};

enum WpaPtkState : int {
    WPA_PTK_INITIALIZE = 0,
    WPA_PTK_DISCONNECT,
    WPA_PTK_DISCONNECTED,
    WPA_PTK_AUTHENTICATION,
    WPA_PTK_AUTHENTICATION2,
    WPA_PTK_INITPMK,
    WPA_PTK_INITPSK,
    WPA_PTK_PTKSTART,
    WPA_PTK_PTKCALCNEGOTIATING,
    WPA_PTK_PTKCALCNEGOTIATING2,
    WPA_PTK_PTKINITNEGOTIATING,
    WPA_PTK_PTKINITDONE,
};

enum WpaPtkGroupState : int {
    WPA_PTK_GROUP_IDLE = 0,
    WPA_PTK_GROUP_REKEYNEGOTIATING,
    WPA_PTK_GROUP_REKEYESTABLISHED,
    WPA_PTK_GROUP_KEYERROR,
};

struct WpaAuthGroup {
    WpaAuthGroup* next;
    int vlan_id;
    bool GInit;
    int GKeyDoneStations;
    bool GTKReKey;
    size_t GTK_len;
    int GN;
    int GM;
    bool GTKAuthenticator;
    uint8_t Counter[WPA_KEY_COUNTER_LEN];
    WpaGroupState wpa_group_state;
    uint8_t GMK[WPA_GMK_LEN];
    uint8_t GTK[2][WPA_GTK_MAX_LENGTH];
    uint8_t GNonce[WPA_NONCE_LENGTH];
    bool changed;
    bool first_sta_seen;
    bool reject_4way_hs_for_entropy;
    int references;
};

struct WpaAuthenticator {
    WpaAuthGroup* group;
    unsigned int dot11RSNAStatsTKIPRemoteMICFailures;
    uint32_t dot11RSNAAuthenticationSuiteSelected;
    uint32_t dot11RSNAPairwiseCipherSelected;
    uint32_t dot11RSNAGroupCipherSelected;
    uint8_t dot11RSNAPMKIDUsed[PMKID_LENGTH];
    uint32_t dot11RSNAAuthenticationSuiteRequested; // never set
    uint32_t dot11RSNAPairwiseCipherRequested;
    uint32_t dot11RSNAGroupCipherRequested;
    unsigned int dot11RSNATKIPCounterMeasuresInvoked;
    unsigned int dot11RSNA4WayHandshakeFailures;
    WpaAuthConfig conf;
    WpaAuthCallbacks cb;
    uint8_t* wpa_ie;
    size_t wpa_ie_len;
    uint8_t addr[6];
    ApPmksaCache* pmksa;
    BitField* ip_pool;
};

struct WpaKeyReplayCounter {
    uint8_t counter[WPA_REPLAY_COUNTER_LENGTH];
    bool valid;
};

constexpr int RSNA_MAX_EAPOL_RETRIES = 4;

struct WpaAuthStation {
    WpaAuthenticator* wpa_auth;
    WpaAuthGroup* group;
    uint8_t addr[6];
    uint8_t p2p_dev_addr[6];

    WpaPtkState wpa_ptk_state;
    WpaPtkGroupState wpa_ptk_group_state;

    bool Init;
    bool DeauthenticationRequest;
    bool AuthenticationRequest;
    bool ReAuthenticationRequest;
    bool Disconnect;
    int TimeoutCtr;
    int GTimeoutCtr;
    bool TimeoutEvt;
    bool EAPOLKeyReceived;
    bool EAPOLKeyPairwise;
    bool EAPOLKeyRequest;
    bool MICVerified;
    bool GUpdateStationKeys;

    uint8_t ANonce[WPA_NONCE_LENGTH];
    uint8_t SNonce[WPA_NONCE_LENGTH];
    uint8_t alt_SNonce[WPA_NONCE_LENGTH];
    uint8_t alt_replay_counter[WPA_REPLAY_COUNTER_LENGTH];

    uint8_t PMK[WPA_AUTH_PMK_MAX_LEN];
    size_t pmk_len;
    PtkKeys PTK;
    bool PTK_valid;
    bool pairwise_set;
    int keycount;
    bool Pair;

    WpaKeyReplayCounter key_replay[RSNA_MAX_EAPOL_RETRIES];
    WpaKeyReplayCounter prev_key_replay[RSNA_MAX_EAPOL_RETRIES];

    bool PInitAKeys; // WPA only
    bool PTKRequest;
    bool has_GTK;
    bool PtkGroupInit;

    uint8_t* last_rx_eapol_key; // copy of the last received EAPOL-Key frame
    size_t last_rx_eapol_key_len;

    bool changed;
    StepLoop step; // in-step-loop and pending-deinit
    bool started;
    bool mgmt_frame_prot; // never set
    bool rx_eapol_key_secure;
    bool update_snonce;
    bool alt_snonce_valid;
    bool is_wnmsleep; // never set

    uint8_t req_replay_counter[WPA_REPLAY_COUNTER_LENGTH];
    bool req_replay_counter_used;

    uint8_t* wpa_ie; // the element of the (Re)Association Request
    size_t wpa_ie_len;
    size_t wpa_ie_room;

    WpaVersion wpa;
    WpaCipherSet pairwise;
    WpaKeyMgmtSet wpa_key_mgmt;

    ApPmksaEntry* pmksa;

    unsigned int dot11RSNAStatsTKIPLocalMICFailures;
    unsigned int dot11RSNAStatsTKIPRemoteMICFailures;

    bool pending_1_of_4_timeout;

    uint8_t ip_addr[4];
};

// A log line of the authenticator about the station (or none).
void wpa_auth_logger(WpaAuthenticator* auth, const uint8_t* addr, WpaAuthLogLevel level,
                     const char* text);
void wpa_auth_vlogger(WpaAuthenticator* auth, const uint8_t* addr, WpaAuthLogLevel level,
                      const char* format, ...) __attribute__((format(printf, 4, 5)));

// The callbacks, each skipped (or answering failure) when empty.
void wpa_auth_set_eapol(WpaAuthenticator* auth, const uint8_t* addr, WpaEapolVariable variable,
                        int value);
int wpa_auth_get_eapol(WpaAuthenticator* auth, const uint8_t* addr, WpaEapolVariable variable);
const uint8_t* wpa_auth_get_psk(WpaAuthenticator* auth, const uint8_t* addr,
                                const uint8_t* p2p_dev_addr, const uint8_t* prev_psk);
int wpa_auth_set_key(WpaAuthenticator* auth, int vlan_id, KeyAlg alg, const uint8_t* addr,
                     int index, const uint8_t* key, size_t key_length);
void wpa_sta_disconnect(WpaAuthenticator* auth, const uint8_t* addr);
int wpa_auth_for_each_sta(WpaAuthenticator* auth, int (*cb)(WpaAuthStation* sm, void* ctx),
                          void* ctx);

// The station machine: a step loop over the PTK, group-key and group machines (1 when the
// station was released at its end), its parts and the timeout handlers.
int wpa_sm_step(WpaAuthStation* sm);
void wpa_ptk_sm_step(WpaAuthStation* sm);
void wpa_ptk_group_sm_step(WpaAuthStation* sm);
void wpa_group_sm_step(WpaAuthenticator* auth, WpaAuthGroup* group);
void wpa_send_eapol_timeout(void* context1, void* context2);
void wpa_sm_call_step(void* context1, void* context2);
void wpa_rekey_ptk(void* context1, void* context2);
void wpa_rekey_gtk(void* context1, void* context2);
void wpa_remove_ptk(WpaAuthStation* sm);
void wpa_request_new_ptk(WpaAuthStation* sm);
void wpa_free_sta_sm(WpaAuthStation* sm);

// The group: created with its GMK and Counter (nullptr on failure); the GMK and Counter made
// again; the next GTK; the group key installed; the first station's entropy check.
WpaAuthGroup* wpa_group_init(WpaAuthenticator* auth, int vlan_id, bool delay_init);
void wpa_group_free(WpaAuthGroup* group);
int wpa_gmk_init(WpaAuthenticator* auth, WpaAuthGroup* group);
int wpa_gtk_update(WpaAuthenticator* auth, WpaAuthGroup* group);
int wpa_group_config_group_keys(WpaAuthenticator* auth, WpaAuthGroup* group);
void wpa_group_ensure_init(WpaAuthenticator* auth, WpaAuthGroup* group);
void wpa_group_update_sta_done(WpaAuthStation* sm); // withdraws a pending update

// Sending: builds, encrypts, signs and sends one EAPOL-Key frame and arms the retransmission
// timeout.
void wpa_send_eapol(WpaAuthenticator* auth, WpaAuthStation* sm, uint16_t key_info,
                    const uint8_t* key_rsc, const uint8_t* nonce, const uint8_t* kde,
                    size_t kde_len, int keyidx, bool encr);

// 0 when the MIC of the frame (EAPOL header and body) is right under the PTK's KCK.
int wpa_verify_key_mic(WpaKeyMgmtSet akm, const PtkKeys* ptk, const uint8_t* frame, size_t length);
// Derives the station's PTK from the PMK with its ANonce and the SNonce: 0 or -1.
int wpa_derive_ptk(WpaAuthStation* sm, const uint8_t* pmk, size_t pmk_len, const uint8_t* snonce,
                   PtkKeys* ptk);

// The own elements built again: 0 or -1.
int wpa_auth_make_own_ie(WpaAuthenticator* auth);

// The client IP pool: an address for the station from its Request KDE, given back on free.
void wpa_auth_ip_alloc(WpaAuthStation* sm);
void wpa_auth_ip_release(WpaAuthStation* sm);
