// The WPA key machine's record and the steps its files share (the security code's view; the
// interface code uses wpa_keysm.h).
#pragma once

#include "wifi/helpers/event_msg.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/security/wpa/eapol_key.h"
#include "wifi/security/wpa/wpa_ie.h"

#include <cstddef>
#include <cstdint>

struct PmkCache;
struct PmkCacheEntry;

constexpr size_t WPA_PMK_MAX_LENGTH = 48;
constexpr size_t IFNAME_MAX = 16;

// The GTK last given to the driver, so that a repeated message does not install it again
// (which would reset its receive counter).
struct InstalledGtk {
    uint8_t key[WPA_GTK_MAX_LENGTH];
    size_t length;
    int index;
};

// A plain record: trivially destructible, so that it can be wiped whole before it is freed.
struct WpaKeyMachine {
    uint8_t pmk[WPA_PMK_MAX_LENGTH];
    size_t pmk_length;
    PtkKeys ptk;
    int ptk_set;
    // Message 1/4 carries no MIC, so anybody on the air can send any number of them in the
    // access point's name, and the station answers each with message 2/4 under the one
    // SNonce of the handshake. Nothing of a message 1/4 is kept but that the SNonce went out
    // (and the ANonce of the latest): message 3/4 carries the access point's ANonce, and the
    // PTK of that ANonce and the SNonce is derived and checked against its MIC.
    bool snonce_sent;                      // no message 3/4 has proved a PTK of it yet
    uint8_t last_anonce[WPA_NONCE_LENGTH]; // of the latest message 1/4 answered
    bool msg_3_of_4_ok; // a message 3/4 was processed: group messages are taken
    bool tk_to_set;     // the TK of the PTK is still to be installed (set when a message
                        // proved a new PTK)
    uint8_t snonce[WPA_NONCE_LENGTH];
    uint8_t anonce[WPA_NONCE_LENGTH]; // of the PTK
    int renew_snonce;
    uint8_t rx_replay_counter[WPA_REPLAY_COUNTER_LENGTH];
    int rx_replay_counter_set;
    uint8_t request_counter[WPA_REPLAY_COUNTER_LENGTH];
    EapolSuppMachine* eapol;
    PmkCache* pmksa;
    PmkCacheEntry* cur_pmksa;
    RsnPreauthState preauth;
    WpaKeyMachineHooks* hooks;
    void* smartcard;
    int fast_reauth;
    WpaKeyNetConfig net;
    uint8_t own_addr[6];
    char ifname[IFNAME_MAX + 1];
    char bridge_ifname[IFNAME_MAX + 1];
    uint8_t bssid[6];
    unsigned int dot11RSNAConfigPMKLifetime;
    unsigned int dot11RSNAConfigPMKReauthThreshold;
    unsigned int dot11RSNAConfigSATimeout;
    unsigned int dot11RSNA4WayHandshakeFailures;
    WpaProtoSet proto;
    WpaCipherSet pairwise_cipher;
    WpaCipherSet group_cipher;
    WpaKeyMgmtSet key_mgmt;
    int rsn_enabled;
    int mfp;
    uint8_t* assoc_wpa_ie; // the own element as sent in the association
    size_t assoc_wpa_ie_length;
    uint8_t* ap_wpa_ie;
    size_t ap_wpa_ie_length;
    uint8_t* ap_rsn_ie;
    size_t ap_rsn_ie_length;
    uint8_t p2p_ip_addr[12]; // client address, netmask, group owner address
    InstalledGtk installed_gtk;
};

// A received EAPOL-Key frame as the handlers see it: the machine's own copy, the body, the
// layout, the Key Information and the (decrypted) key data.
struct RxKeyFrame {
    uint8_t* frame;
    size_t length;
    uint8_t* body;
    EapolKeyLayout layout;
    uint16_t key_info;
    int version;
    uint8_t* key_data;
    size_t key_data_length;
};

// Events to the interface's monitors.
#define keysm_event(machine, level, ...) event_msg((machine)->hooks->msg_ctx, (level), __VA_ARGS__)

// The protocol uses the RSN descriptor (RSN and OSEN).
bool keysm_rsn_descriptor(const WpaKeyMachine* machine);

// The PTK of the ANonce with the handshake's SNonce, the PMK and both addresses (the TKIP
// Michael keys in the station's order): 0, or -1 (the keys wiped).
int keysm_derive_ptk(WpaKeyMachine* machine, const uint8_t* anonce, PtkKeys* keys);
// Forgets the handshake's offer: the SNonce sent and the latest ANonce.
void keysm_offer_clear(WpaKeyMachine* machine);

// A failed handshake step: deauthenticates with reason 1.
void keysm_fail(WpaKeyMachine* machine);

// Swaps the two Michael keys of a 32-byte TKIP key (bytes 16-23 and 24-31): the station
// receives with the key the AP transmits with.
void keysm_swap_michael_keys(uint8_t* key);

// (Re)starts the PTK rekey timer when the network asks for one; schedules the processing of
// pre-authentication candidates one second from now.
void keysm_schedule_ptk_rekey(WpaKeyMachine* machine);
void keysm_schedule_preauth(WpaKeyMachine* machine);

// The handlers (wpa_keysm_pairwise.cpp, wpa_keysm_group.cpp).
void keysm_process_1_of_4(WpaKeyMachine* machine, const uint8_t* source, const RxKeyFrame& key);
void keysm_process_3_of_4(WpaKeyMachine* machine, const uint8_t* source, const RxKeyFrame& key);
void keysm_process_1_of_2(WpaKeyMachine* machine, const uint8_t* source, const RxKeyFrame& key);

// Installs a group key unless it is the one installed last at that index: 0 or -1.
int keysm_install_gtk(WpaKeyMachine* machine, const uint8_t* gtk, size_t gtk_length, int index,
                      int set_tx, const uint8_t* rsc, size_t rsc_length, KeyAlg alg);
// Checks the group cipher against the key length: its algorithm and counter length, or -1.
int keysm_check_group_cipher(WpaKeyMachine* machine, size_t key_length, size_t max_key_length,
                             KeyAlg* alg, size_t* rsc_length);
// The transmit flag of a GTK, cleared while pairwise keys are used.
int keysm_gtk_tx_flag(WpaKeyMachine* machine, bool tx);
// The end of a successful key negotiation.
void keysm_negotiation_complete(WpaKeyMachine* machine, bool secure);
// Hands the driver the rekey-offload data when it takes it.
void keysm_rekey_offload(WpaKeyMachine* machine);

// Frames out (wpa_keysm_send.cpp): 0, or -1 when nothing was sent.
int keysm_send_2_of_4(WpaKeyMachine* machine, const uint8_t* destination, const RxKeyFrame& key,
                      const PtkKeys& tptk);
int keysm_send_4_of_4(WpaKeyMachine* machine, const uint8_t* destination, const RxKeyFrame& key);
int keysm_send_2_of_2(WpaKeyMachine* machine, const uint8_t* destination, const RxKeyFrame& key);
int keysm_send_eapol_start(WpaKeyMachine* machine);
