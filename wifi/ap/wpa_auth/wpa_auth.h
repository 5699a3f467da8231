// The WPA authenticator of an access point's BSS: the authenticator side of IEEE 802.11 key
// management. It makes and rotates the group keys, runs the 4-way and group key handshakes of
// each associated station, sends and checks EAPOL-Key frames, installs keys, hands out client
// IP addresses inside message 3/4, keeps the PMKSA cache, builds the BSS's own WPA, RSN and
// OSEN elements and checks the element a station associates with.
//
// It reaches the BSS only through its callback record (WpaAuthCallbacks): it knows nothing of
// the access point's records, so that a test can wire it to a station's key machine.
// Supplicant thread only; its timeouts are event-loop timeouts keyed on the authenticator and
// the station, cancelled when their owner goes.
#pragma once

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

struct ApPmksaEntry;
struct EapolAuthSession;
struct WpaAuthStation;
struct WpaAuthenticator;

// The authenticator's configuration, copied at creation.
struct WpaAuthConfig {
    WpaProtoSet wpa;            // WPA 0x1, RSN 0x2, OSEN 0x8
    WpaKeyMgmtSet wpa_key_mgmt; // the AKMs offered
    WpaCipherSet wpa_pairwise;  // pairwise ciphers of WPA
    WpaCipherSet wpa_group;     // the group cipher
    uint32_t wpa_group_rekey;   // GTK rekey interval (s), 0 none
    uint32_t wpa_strict_rekey;  // a new GTK when a station that had it leaves
    uint32_t wpa_gmk_rekey;     // GMK rekey interval (s), 0 none
    uint32_t wpa_ptk_rekey;     // PTK rekey interval (s), 0 none
    WpaCipherSet rsn_pairwise;  // pairwise ciphers of RSN
    uint32_t rsn_preauth;
    uint32_t eapol_version;
    uint32_t peerkey;
    uint32_t wmm_enabled;
    uint32_t wmm_uapsd;
    uint32_t disable_pmksa_caching;
    uint32_t okc; // opportunistic key caching
    uint32_t tx_status; // the driver reports the transmit status of EAPOL frames
    uint32_t disable_gtk; // each station gets a random GTK of its own
    uint32_t ap_mlme;
    // Wi-Fi Direct: the group owner's address, the netmask and the client pool (network
    // order; a zero first address means no pool).
    uint8_t ip_addr_go[4];
    uint8_t ip_addr_mask[4];
    uint8_t ip_addr_start[4];
    uint8_t ip_addr_end[4];
};

// Log levels of the logger callback.
enum WpaAuthLogLevel : int { WPA_LOG_DEBUG = 0, WPA_LOG_INFO = 1, WPA_LOG_WARNING = 2 };

// The variables of a station's 802.1X session the authenticator sets and reads.
enum WpaEapolVariable : int {
    WPA_EAPOL_portEnabled = 0,
    WPA_EAPOL_portValid = 1,
    WPA_EAPOL_authorized = 2,
    WPA_EAPOL_portControl_Auto = 3,
    WPA_EAPOL_keyRun = 4,
    WPA_EAPOL_keyAvailable = 5,
    WPA_EAPOL_keyDone = 6,
    WPA_EAPOL_inc_EapolFramesTx = 7,
};

// The authenticator's view of its BSS: a context word and 14 operations, in this order.
struct WpaAuthCallbacks {
    void* ctx = nullptr;
    // 1: a log line about the station (or none).
    void (*logger)(void* ctx, const uint8_t* addr, WpaAuthLogLevel level, const char* text) =
        nullptr;
    // 2: the BSS disconnects the station with the reason.
    void (*disconnect)(void* ctx, const uint8_t* addr, uint16_t reason) = nullptr;
    // 3: a Michael MIC failure reported by the station; above 0 when it was removed.
    int (*mic_failure_report)(void* ctx, const uint8_t* addr) = nullptr;
    // 4: no PSK matched the station's message 2/4.
    void (*psk_failure_report)(void* ctx, const uint8_t* addr) = nullptr;
    // 5, 6: a variable of the station's 802.1X session; get answers -1 without one.
    void (*set_eapol)(void* ctx, const uint8_t* addr, WpaEapolVariable variable, int value) =
        nullptr;
    int (*get_eapol)(void* ctx, const uint8_t* addr, WpaEapolVariable variable) = nullptr;
    // 7: the next 32-byte PSK for the station after prev_psk (nullptr: the first); nullptr
    // when there is no further one.
    const uint8_t* (*get_psk)(void* ctx, const uint8_t* addr, const uint8_t* p2p_dev_addr,
                              const uint8_t* prev_psk) = nullptr;
    // 8: the station's MSK, *length in: room, out: its length; 0 or -1.
    int (*get_msk)(void* ctx, const uint8_t* addr, uint8_t* msk, size_t* length) = nullptr;
    // 9: installs a key (KeyAlg::None removes the station's key); 0 or negative.
    int (*set_key)(void* ctx, int vlan_id, KeyAlg alg, const uint8_t* addr, int index,
                   const uint8_t* key, size_t key_length) = nullptr;
    // 10: the transmit sequence counter of a key (8 bytes); 0 or negative.
    int (*get_seqnum)(void* ctx, const uint8_t* addr, int index, uint8_t* seq) = nullptr;
    // 11: sends an EAPOL frame to the station; encrypt tells that its pairwise key is set.
    int (*send_eapol)(void* ctx, const uint8_t* addr, const uint8_t* frame, size_t length,
                      int encrypt) = nullptr;
    // 12: calls cb for every station with a WPA machine; 1 at the first non-zero result.
    int (*for_each_sta)(void* ctx, int (*cb)(WpaAuthStation* sm, void* cb_ctx),
                        void* cb_ctx) = nullptr;
    // 13: calls cb for the authenticator of every BSS of the access point; 1 at the first
    // non-zero result, -1 when there is no such walk.
    int (*for_each_auth)(void* ctx, int (*cb)(WpaAuthenticator* auth, void* cb_ctx),
                         void* cb_ctx) = nullptr;
    // 14: sends an Ethernet frame; -1 when it cannot.
    int (*send_ether)(void* ctx, const uint8_t* dst, uint16_t ethertype, const uint8_t* data,
                      size_t length) = nullptr;
};

// Events of a station (wpa_auth_sm_event).
enum WpaAuthEvent : int {
    WPA_AUTH = 0,
    WPA_ASSOC = 1,
    WPA_DISASSOC = 2,
    WPA_DEAUTH = 3,
    WPA_REAUTH = 4,
    WPA_REAUTH_EAPOL = 5,
    WPA_ASSOC_FT = 6, // taken as WPA_ASSOC: fast transition is not built
};

// Results of wpa_auth_validate_sta_ie (7-9 are not produced; 9 is named for the association
// code's table).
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

// The authenticator: copies the configuration and callbacks, builds the own elements, makes
// the group (its keys start with wpa_auth_init_keys), the PMKSA cache, the client IP pool and
// the rekey timers. nullptr on any failure.
WpaAuthenticator* wpa_auth_create(const uint8_t* addr, const WpaAuthConfig* conf,
                                  const WpaAuthCallbacks* cb);
// Starts the group key machine (once the Beacon is set): 0, or -1 when it ends in
// FATAL_FAILURE.
int wpa_auth_init_keys(WpaAuthenticator* auth);
// Cancels the rekey timers and frees the cache, the pool, the elements and the groups. The
// stations must be gone.
void wpa_auth_destroy(WpaAuthenticator* auth);

// TKIP countermeasures: two GTK changes in a row, and one more countermeasure counted.
void wpa_auth_gtk_rekey_now(WpaAuthenticator* auth);
void wpa_auth_countermeasures_count(WpaAuthenticator* auth);

// The own WPA/RSN/OSEN elements and their length (nullptr without an authenticator).
const uint8_t* wpa_auth_get_own_ie(WpaAuthenticator* auth, size_t* length);

// A station machine for the address: nullptr when out of memory or when the group is in
// FATAL_FAILURE. Released with wpa_auth_sta_deinit (deferred while its step loop runs).
WpaAuthStation* wpa_auth_sta_init(WpaAuthenticator* auth, const uint8_t* addr,
                                  const uint8_t* p2p_dev_addr);
void wpa_auth_sta_deinit(WpaAuthStation* sm);
// The station associated without WPA: its AKM is cleared.
void wpa_auth_sta_no_wpa(WpaAuthStation* sm);

// The station associated: its machine starts (or re-authenticates). 1 when the station was
// released meanwhile, 0, or -1 without authenticator or station.
int wpa_auth_sta_associated(WpaAuthenticator* auth, WpaAuthStation* sm);
// An event of the station: 1 when it was released meanwhile, 0, -1 without a station.
int wpa_auth_sm_event(WpaAuthStation* sm, WpaAuthEvent event);
// The 802.1X session's key flags changed: the station is stepped from a zero timeout.
void wpa_auth_notify_eapol_change(WpaAuthenticator* auth, WpaAuthStation* sm);

// A received EAPOL-Key frame (EAPOL header and body) of the station.
void wpa_auth_rx_eapol_key(WpaAuthenticator* auth, WpaAuthStation* sm, const uint8_t* frame,
                           size_t length);
// The driver's transmit status of an EAPOL-Key frame to the station.
void wpa_auth_eapol_tx_status(WpaAuthenticator* auth, WpaAuthStation* sm, int ack);
// A Michael MIC failure detected in a frame of the station: counted.
void wpa_auth_local_mic_failure(WpaAuthenticator* auth, const uint8_t* addr);
// Removes the station's pairwise key from the driver.
void wpa_auth_sta_remove_ptk(WpaAuthStation* sm);

// The station's state: 1 when its pairwise key is installed; its AKM bits (-1 without a
// station); its PMKSA cache entry (nullptr); the IPv4 address it was given (4 bytes: 0, or
// -1 when none).
int wpa_auth_sta_pairwise_set(const WpaAuthStation* sm);
int wpa_auth_sta_akm(const WpaAuthStation* sm);
ApPmksaEntry* wpa_auth_sta_pmksa(const WpaAuthStation* sm);
int wpa_auth_sta_p2p_ip(const WpaAuthStation* sm, uint8_t* address);
// Forgets the station's cache entry: 0, or -1 when it is not the station's entry.
int wpa_auth_sta_clear_pmksa(WpaAuthStation* sm, const ApPmksaEntry* entry);

// A PMKSA entry for the station after a successful 802.1X authentication (WPA2, caching not
// disabled; the PMK trimmed to 32 bytes, 48 for Suite B 192-bit): 0, or -1 when none was
// added.
int wpa_auth_pmksa_add(WpaAuthStation* sm, const uint8_t* pmk, size_t length, int session_timeout,
                       const EapolAuthSession* session);
// The PMKSA cache as text (its length), and emptied.
int wpa_auth_pmksa_text(WpaAuthenticator* auth, char* buffer, size_t size);
void wpa_auth_pmksa_flush(WpaAuthenticator* auth);

// The station's RSNA MIB lines: the length, 0 without a pairwise suite or when the first part
// does not fit.
int wpa_auth_sta_mib_text(const WpaAuthStation* sm, char* buffer, size_t size);

// Checks the WPA or RSN element of a (Re)Association Request and fixes the station's
// protocol, pairwise cipher, AKM and PMKSA entry from it: WpaIeValidation.
int wpa_auth_validate_sta_ie(WpaAuthenticator* auth, WpaAuthStation* sm, const uint8_t* element,
                             size_t length);

// The key data of an EAPOL-Key frame as the authenticator reads it. Pointers point into the
// parsed bytes; absent parts are nullptr.
struct WpaAuthKde {
    const uint8_t* rsn_ie = nullptr; // whole elements
    size_t rsn_ie_length = 0;
    const uint8_t* wpa_ie = nullptr;
    size_t wpa_ie_length = 0;
    const uint8_t* osen = nullptr;
    size_t osen_length = 0;
    const uint8_t* pmkid = nullptr; // 16 bytes
    const uint8_t* gtk = nullptr;   // the KDE's payload after the selector
    size_t gtk_length = 0;
    const uint8_t* mac_addr = nullptr;
    size_t mac_addr_length = 0;
    const uint8_t* ip_addr_req = nullptr;   // 1 byte
    const uint8_t* ip_addr_alloc = nullptr; // client address, netmask, group owner (12 bytes)
};
// 0, or -1 when an element runs past the end; a vendor element of length 0 (padding) ends it.
int wpa_auth_kde_parse(const uint8_t* data, size_t length, WpaAuthKde* out);

// Writes a KDE (element 221, selector, data, second data) at pos; the position after it.
uint8_t* wpa_auth_add_kde(uint8_t* pos, uint32_t selector, const uint8_t* data, size_t length,
                          const uint8_t* data2, size_t length2);
