// RSN pre-authentication as the WPA key machine sees it: its state in the machine and the
// calls the machine makes. Until pre-authentication comes with the PMKSA caching work, none
// ever runs and the calls do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct EapolSuppMachine;
struct WpaKeyMachine;

struct RsnPreauthState {
    uint8_t target[6] = {};            // the AP being pre-authenticated with, zero for none
    EapolSuppMachine* eapol = nullptr; // its EAPOL supplicant while one runs
};

// Ends a running pre-authentication; nothing when none runs.
void rsnpreauth_stop(WpaKeyMachine* machine);

// Tries the next candidate of the list.
void rsnpreauth_process_candidates(WpaKeyMachine* machine);

// The status lines of a running pre-authentication: the length written, 0 when none runs.
int rsnpreauth_status_text(WpaKeyMachine* machine, char* buffer, size_t size, int verbose);

// Frees the candidate list.
void rsnpreauth_clear_candidates(WpaKeyMachine* machine);
