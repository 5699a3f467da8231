// RSN pre-authentication: a second, independent EAPOL supplicant of the WPA key machine that
// authenticates over the wired side's ethertype 0x88C7 with an access point the station is
// not associated with, so that a PMKSA for it exists before the station roams. Candidates
// come from the driver's PMKID candidate events and from scan results and are tried one at
// a time once the station is connected with 802.1X; a success adds the MSK's first 32 bytes
// to the PMKSA cache for that AP. Supplicant thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct EapolSuppMachine;
struct WpaKeyMachine;

// A candidate AP; a lower priority is tried first.
struct RsnPreauthCandidate {
    RsnPreauthCandidate* next = nullptr;
    uint8_t aa[6] = {};
    int priority = 0;
};

struct RsnPreauthState {
    uint8_t target[6] = {};            // the AP being pre-authenticated with, zero for none
    EapolSuppMachine* eapol = nullptr; // its EAPOL supplicant while one runs
    RsnPreauthCandidate* candidates = nullptr;
    int sock = -1;        // packet socket for 0x88C7 on the interface
    int bridge_sock = -1; // and on the bridge interface, when one is set
    int outcome = -1;     // the EAPOL supplicant's result, handled from the loop; -1 none
};

constexpr uint16_t ETH_P_RSN_PREAUTH = 0x88C7;

// Starts pre-authentication with the AP (the network's EAP settings, EapPeerSettings): 0, or
// -1 when one runs already, -2 when a packet socket cannot be opened, -3 when the EAPOL
// supplicant cannot be made, -4 when memory runs out (what was opened is closed again). It
// ends in success, failure or after dot11RSNAConfigSATimeout seconds, then the next
// candidate is tried.
int rsnpreauth_start(WpaKeyMachine* machine, const uint8_t* aa, void* eap_settings);

// Ends a running pre-authentication; nothing when none runs.
void rsnpreauth_stop(WpaKeyMachine* machine);

// A candidate (the driver's PMKID candidate events, scan results). With proactive key caching
// the network's PMKSA entry is first cloned for the AP. Only with allowed set is the AP listed:
// a known AP takes the new priority when it is below 1000 (a scan never lowers a driver's
// choice), and goes before every candidate of the same or a higher priority (the newest of
// equals first). Then the list is processed.
void rsnpreauth_add_candidate(WpaKeyMachine* machine, const uint8_t* aa, int priority, int allowed);

// Scan results: begin empties the list (-1 and nothing done when the machine has no SSID);
// each entry (its SSID and RSN elements with their headers, or nullptr) of the network, other
// than the current AP, becomes a candidate of priority 1000 when the cache has no entry for it,
// or only an opportunistic one and it allows pre-authentication.
int rsnpreauth_scan_begin(WpaKeyMachine* machine);
void rsnpreauth_scan_entry(WpaKeyMachine* machine, const uint8_t* bssid, const uint8_t* ssid_ie,
                           const uint8_t* rsn_ie);

// Tries the next candidate: the first that still needs pre-authentication is taken from the
// list and started; those that no longer need it are dropped (their PMKID given to the
// driver). Nothing unless the station is COMPLETED on RSN with an 802.1X AKM and no
// pre-authentication runs.
void rsnpreauth_process_candidates(WpaKeyMachine* machine);

// Frees the candidate list.
void rsnpreauth_clear_candidates(WpaKeyMachine* machine);

// "Pre-authentication EAPOL state machines:" and the running pre-authentication's EAPOL
// status; 0 when none runs (or nothing fits).
int rsnpreauth_status_text(WpaKeyMachine* machine, char* buffer, size_t size, int verbose);
