// The configuration of an access point: the radio's record (ApConfig) and each BSS's
// (ApBssConfig) with their defaults, the security policy derived from the settings, the
// consistency check run before the radio is (re-)enabled, the pre-shared keys (with the
// optional PSK file), the MAC access list and the small lookups of rates and VLANs.
//
// There is no configuration file: the access-point glue creates the records with their
// defaults and overwrites what a network asks for.
#pragma once

#include "wifi/ap/ap_records.h"

#include <cstddef>
#include <cstdint>

// A new radio configuration with one BSS configuration, both with their defaults; nullptr
// when an allocation fails (nothing is left behind).
ApConfig* apconf_new_defaults();

// Fills a zeroed BSS configuration with its defaults.
void apbssconf_defaults(ApBssConfig* bss);

// Free everything the record owns (lists, buffers, texts; passphrase, keys and PIN wiped),
// then the record. nullptr is fine.
void apconf_free(ApConfig* conf);
void apbssconf_free(ApBssConfig* conf);

// Wipes and frees every entry of the list; the head becomes empty.
void apconf_psk_list_clear(ApPskEntry** head);

// Derives the security policy and the ciphers from the settings; `full` when the whole
// configuration is applied (the key management is then set as well).
void apbssconf_security_derive(ApBssConfig* bss, int full);

// Checks the radio's configuration and every BSS's: 0, or -1 at the first inconsistency.
// With `full` it also switches WPS off where it cannot run (not an error).
int apconf_check(ApConfig* conf, int full);

// Prepares the PSK list: the passphrase's PSK, then the PSK file's entries in front of it.
// 0, or -1 (a file that cannot be read, a bad line, no memory; entries read so far stay).
int apconf_psk_setup(ApBssConfig* conf);

// The next PSK for the station after `prev` (nullptr: the first): a group entry, an entry of
// the station's address, or, when a P2P device address other than all zeros is given, an
// entry of that device address. nullptr when none is left.
const uint8_t* apconf_psk_get(const ApBssConfig* conf, const uint8_t* addr,
                              const uint8_t* p2p_dev_addr, const uint8_t* prev_psk);

// The address in a list sorted by address: 1 (the VLAN copied when asked), or 0.
int apconf_maclist_find(const ApMacAclEntry* list, int count, const uint8_t* addr,
                        ApVlanDesc* vlan_id);

// Sorts a list by address, for the binary search.
void apconf_maclist_sort(ApMacAclEntry* list, int count);

// The access list's verdict on an address.
enum ApAclResult : int { AP_ACL_REJECT = 0, AP_ACL_ACCEPT = 1, AP_ACL_PENDING = 2 };
int apacl_check(const ApBss* bss, const uint8_t* addr, ApVlanDesc* vlan_id);

// What the access list hands an accepted station (all cleared; there is no RADIUS here).
struct ApAclOutputs {
    uint32_t session_timeout;
    uint32_t acct_interim_interval;
    ApVlanDesc vlan_id;
    ApPskEntry* psk;
    char* identity;
    char* radius_cui;
};

// apacl_check for a frame from the address, with a pending verdict taken as a rejection; the
// outputs (may be nullptr) are cleared. AP_ACL_ACCEPT or AP_ACL_REJECT.
int apacl_allowed_address(ApBss* bss, const uint8_t* addr, const uint8_t* frame, size_t length,
                          ApAclOutputs* outputs);

// 1 when the rate (100 kbit/s) is in the list before its -1 end, else 0.
int apconf_rate_listed(const int* list, int rate);

// 1 when the VLAN description is valid and a VLAN list is configured, else 0.
int apconf_vlan_valid(const ApVlan* list, const ApVlanDesc* vlan);

// The interface name of the VLAN with that id, or nullptr.
const char* apconf_vlan_ifname(const ApVlan* list, int vlan_id);

// 1 when the BSS runs WPA or RSN (any protocol bit), else 0.
inline int apconf_wpa_on(const ApBssConfig* conf) {
    return conf->wpa.empty() ? 0 : 1;
}

// 1 when only IEEE 802.1X or the 4-way handshake authorizes the BSS's stations (802.1X, WPA or
// OSEN on), else 0: an open network authorizes a station at its association.
inline int apconf_keys_authorize(const ApBssConfig* conf) {
    return conf->ieee802_1x || apconf_wpa_on(conf) || conf->osen ? 1 : 0;
}

// 1 when WMM is on for the BSS (a negative setting follows 802.11n).
int apconf_wmm_on(const ApBss* bss);
