// The WPA key machine: the station side of WPA and WPA2 (RSN) key management for one
// interface. It turns a PMK (a PSK, or an MSK from 802.1X) into a pairwise transient key
// through the 4-way handshake, takes the group key from message 3/4 or the group key
// handshake, installs both, and reports the connection states 4WAY_HANDSHAKE,
// GROUP_HANDSHAKE and COMPLETED. It reaches its interface only through its hook record.
//
// Every operation takes a missing machine and then does nothing (or returns -1).
#pragma once

#include "wifi/security/keysm/wpa_keysm_hooks.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstddef>
#include <cstdint>

struct EapolSuppMachine;
struct PmkCacheEntry;
struct WpaKeyMachine;

// Life cycle. create takes the hook record (allocated with new) in every case; nullptr when
// out of memory or when the PMKSA cache cannot be made ("RSN: PMKSA cache initialization
// failed").
WpaKeyMachine* wpa_keysm_create(WpaKeyMachineHooks* hooks);
void wpa_keysm_destroy(WpaKeyMachine* machine);

// Configuration.
void wpa_keysm_attach_eapol(WpaKeyMachine* machine, EapolSuppMachine* eapol);
void wpa_keysm_set_own_addr(WpaKeyMachine* machine, const uint8_t* address);
void wpa_keysm_set_ifnames(WpaKeyMachine* machine, const char* ifname, const char* bridge_ifname);
void wpa_keysm_set_fast_reauth(WpaKeyMachine* machine, int fast_reauth);
void wpa_keysm_set_smartcard(WpaKeyMachine* machine, void* smartcard);
// Copies the settings; nullptr clears them.
void wpa_keysm_set_net_config(WpaKeyMachine* machine, const WpaKeyNetConfig* config);

enum class WpaParam : int {
    PmkLifetime = 0,    // seconds, not 0
    PmkReauthThreshold, // percent, 1..100
    SaTimeout,          // seconds, not 0
    Proto,              // WpaProto bits
    Pairwise,           // WpaCipher bit
    Group,              // WpaCipher bit
    KeyMgmt,            // WpaKeyMgmt bit
    MgmtGroup,          // accepted and ignored
    RsnEnabled,
    Mfp, // management frame protection, 0 off
};
// 0, or -1 for a refused value. Unknown codes are accepted and ignored.
int wpa_keysm_set_param(WpaKeyMachine* machine, WpaParam param, unsigned int value);

// The stored elements (with their headers): the station's own association element and the
// AP's WPA and RSN elements. nullptr or length 0 clears; -1 when out of memory.
int wpa_keysm_set_own_ie(WpaKeyMachine* machine, const uint8_t* element, size_t length);
int wpa_keysm_set_ap_wpa_ie(WpaKeyMachine* machine, const uint8_t* element, size_t length);
int wpa_keysm_set_ap_rsn_ie(WpaKeyMachine* machine, const uint8_t* element, size_t length);
// Writes the own element for the configured protocol, ciphers and AKM (with the current PMKSA
// entry's PMKID) into the buffer, *length in: room, out: length; keeps a copy unless one is
// stored. 0 or -1.
int wpa_keysm_make_own_ie(WpaKeyMachine* machine, uint8_t* buffer, size_t* length);
// 0 when the stored own element parses; -2 when it does not, -1 without one.
int wpa_keysm_parse_own_ie(WpaKeyMachine* machine, WpaIeInfo* info);

// The PMK (at most 48 bytes); with an AP address also a PMKSA entry for it.
void wpa_keysm_set_pmk(WpaKeyMachine* machine, const uint8_t* pmk, size_t length,
                       const uint8_t* pmkid, const uint8_t* bssid);
// The current PMKSA entry's PMK, or a zeroed 32-byte PMK without one.
void wpa_keysm_pmk_from_cache(WpaKeyMachine* machine);

// The PMKSA cache entry the machine uses (the current one). pick: the entry with the PMKID
// (and network), else the AP's entry of the network, else with opportunistic set a clone of
// another entry of the network for the AP; 0 when one became current, else -1. drop and
// cancel forget the current entry; flush frees the network's entries (nullptr: all).
int wpa_keysm_pick_cached_pmk(WpaKeyMachine* machine, const uint8_t* pmkid, const uint8_t* bssid,
                              void* network, int try_opportunistic);
PmkCacheEntry* wpa_keysm_current_pmk_entry(WpaKeyMachine* machine);
void wpa_keysm_drop_current_pmk(WpaKeyMachine* machine);
void wpa_keysm_cancel_cached_pmk_try(WpaKeyMachine* machine);
void wpa_keysm_pmk_cache_flush(WpaKeyMachine* machine, void* network);

// Association events.
void wpa_keysm_on_assoc(WpaKeyMachine* machine, const uint8_t* bssid);
void wpa_keysm_on_disassoc(WpaKeyMachine* machine);

// A received EAPOL frame: 0 when it is not an EAPOL-Key frame for this machine, -1 when it
// was dropped, 1 when it was processed (a failed handshake step deauthenticates).
int wpa_keysm_rx_eapol_key(WpaKeyMachine* machine, const uint8_t* source, const uint8_t* frame,
                           size_t length);

// An EAPOL-Key Request to the AP: with the error flag it reports a Michael MIC failure (of
// the pairwise key with the pairwise flag), without it asks for a PTK rekey.
void wpa_keysm_send_key_request(WpaKeyMachine* machine, int error, int pairwise);

// What a driver that ran or refreshed the handshake itself hands over.
void wpa_keysm_set_replay_counter(WpaKeyMachine* machine, const uint8_t* counter);
void wpa_keysm_update_replay_counter(WpaKeyMachine* machine, const uint8_t* counter);
void wpa_keysm_set_kck_kek(WpaKeyMachine* machine, const uint8_t* kck, size_t kck_length,
                           const uint8_t* kek, size_t kek_length);

// "pairwise_cipher=...", "group_cipher=...", "key_mgmt=..." and "pmf=..." lines; the MIB's
// RSNA variables; the PMKSA table. Each returns the length written, 0 when nothing fits.
int wpa_keysm_status_text(WpaKeyMachine* machine, char* buffer, size_t size, int verbose);
int wpa_keysm_mib_text(WpaKeyMachine* machine, char* buffer, size_t size);
int wpa_keysm_pmk_cache_text(WpaKeyMachine* machine, char* buffer, size_t size);
// 1 when management frame protection is on for the association, else 0.
int wpa_keysm_mgmt_protection_on(WpaKeyMachine* machine);
// The P2P address allocation of message 3/4 (client address, netmask, group owner address):
// 0, or -1 when none came.
int wpa_keysm_get_p2p_ip_alloc(WpaKeyMachine* machine, uint8_t* out);
