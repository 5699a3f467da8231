// RSN pre-authentication as the WPA key machine sees it: its state in the machine, and the
// list of candidate access points to pre-authenticate with, fed by the driver's PMKID
// candidate events and by scan results and tried one at a time once the station is connected
// with 802.1X. Pre-authentication itself (its own EAPOL supplicant over ethertype 0x88C7)
// comes with the EAPOL supplicant: until then none can start and none ever runs.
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
};

// Starts pre-authentication with the AP: 0, or -1 when one runs already, -3 when its EAPOL
// supplicant cannot be made (always, until the EAPOL supplicant exists).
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

// The running pre-authentication's EAPOL status; 0 when none runs.
int rsnpreauth_status_text(WpaKeyMachine* machine, char* buffer, size_t size, int verbose);
