// The WPA authenticator of a BSS as the access-point core reaches it: its set-up and
// teardown, its own elements, the per-station machine with its events, the validation of a
// station's security element, the group keys, TKIP countermeasures and the PMKSA cache.
//
// Until the authenticator lands these are do-nothing definitions (wpa_auth_standin.cpp): no
// authenticator is created, no station machine exists, there is no element, and a station's
// element is answered "not enabled".
#pragma once

#include <cstddef>
#include <cstdint>

struct ApBss;
struct WpaAuthStation;
struct WpaAuthenticator;

// Events of the station machine (wpa_auth_sm_event).
enum WpaAuthEvent : int {
    WPA_AUTH = 0,
    WPA_ASSOC = 1,
    WPA_DISASSOC = 2,
    WPA_DEAUTH = 3,
    WPA_REAUTH = 4,
    WPA_REAUTH_EAPOL = 5,
    WPA_ASSOC_FT = 6,
};

// Results of wpa_auth_validate_sta_ie.
enum WpaIeValidation : int {
    WPA_IE_OK = 0,
    WPA_INVALID_IE = 1,
    WPA_INVALID_GROUP = 2,
    WPA_INVALID_PAIRWISE = 3,
    WPA_INVALID_AKMP = 4,
    WPA_NOT_ENABLED = 5,
    WPA_ALLOC_FAIL = 6,
    WPA_INVALID_MDIE = 9,
    WPA_INVALID_PROTO = 10,
};

// Creates the BSS's authenticator and gives the driver its elements: 0, or -1. Tears it down
// again (with the BSS's 802.1X authenticator).
int wpa_auth_setup(ApBss* bss);
void wpa_auth_teardown(ApBss* bss);

// Starts the group keys once the Beacon is set: 0, or -1.
int wpa_auth_init_keys(WpaAuthenticator* wpa_auth);

// The authenticator's WPA/RSN elements and their length, or nullptr.
const uint8_t* wpa_auth_get_own_ie(WpaAuthenticator* wpa_auth, size_t* length);

// TKIP countermeasures: a new group key now, and one more countermeasure counted.
void wpa_auth_gtk_rekey_now(WpaAuthenticator* wpa_auth);
void wpa_auth_countermeasures_count(WpaAuthenticator* wpa_auth);

// A Michael MIC failure detected locally for the station's frames.
void wpa_auth_local_mic_failure(WpaAuthenticator* wpa_auth, const uint8_t* addr);

// A station machine: new (nullptr when none can be made), released, marked as not using WPA.
WpaAuthStation* wpa_auth_sta_init(WpaAuthenticator* wpa_auth, const uint8_t* addr,
                                  const uint8_t* p2p_dev_addr);
void wpa_auth_sta_deinit(WpaAuthStation* sm);
void wpa_auth_sta_no_wpa(WpaAuthStation* sm);

// The station associated (its machine starts), and further events of its machine.
int wpa_auth_sta_associated(WpaAuthenticator* wpa_auth, WpaAuthStation* sm);
int wpa_auth_sm_event(WpaAuthStation* sm, WpaAuthEvent event);

// Removes the station's pairwise key from the driver.
void wpa_auth_sta_remove_ptk(WpaAuthStation* sm);

// The station's security element validated against the authenticator: WpaIeValidation.
int wpa_auth_validate_sta_ie(WpaAuthenticator* wpa_auth, WpaAuthStation* sm, const uint8_t* ie,
                             size_t length, const uint8_t* mdie, size_t mdie_length);

// The station's key management bits, or -1 without a machine.
int wpa_auth_sta_akm(const WpaAuthStation* sm);

// The IPv4 address handed to the station (4 bytes): 0, or -1 when none was.
int wpa_auth_sta_p2p_ip(const WpaAuthStation* sm, uint8_t* address);

// The station's MIB lines: the length written, or a negative value.
int wpa_auth_sta_mib_text(const WpaAuthStation* sm, char* buffer, size_t size);

// The PMKSA cache: its text (the length written), and its flush.
int wpa_auth_pmksa_text(WpaAuthenticator* wpa_auth, char* buffer, size_t size);
void wpa_auth_pmksa_flush(WpaAuthenticator* wpa_auth);
