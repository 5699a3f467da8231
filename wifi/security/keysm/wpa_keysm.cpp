// The key machine's life cycle, configuration, stored elements, PMK and association events.
#include "wifi/security/keysm/wpa_keysm.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/pmksa/pmksa_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// wpa_keysm_destroy wipes the whole record before deleting it, so no member may have a destructor
// that would then run on zeroed bytes.
static_assert(std::is_trivially_destructible_v<WpaKeyMachine>);
// Pins the hook record at 22 pointer-sized slots; adding or removing a hook means changing this
// count as well.
static_assert(sizeof(WpaKeyMachineHooks) == 22 * sizeof(void*));

namespace {

// Drops the PMK, the PTK, the nonce state and the record of the installed GTK together, so that
// nothing of an ended association is used in the next one.
void wipe_keys(WpaKeyMachine* sm) {
    os_wipe(sm->pmk, sizeof(sm->pmk));
    sm->pmk_length = 0;
    os_wipe(&sm->ptk, sizeof(sm->ptk));
    keysm_offer_clear(sm);
    sm->ptk_set = 0;
    os_wipe(&sm->installed_gtk, sizeof(sm->installed_gtk));
}

void free_element(uint8_t** element, size_t* length) {
    free(*element);
    *element = nullptr;
    *length = 0;
}

// Replaces a stored element with a copy of the bytes. Null or empty input just clears it and
// counts as success; after -1 no element is stored. The old copy is freed first, so bytes must not
// point into it.
int store_element(uint8_t** element, size_t* length, const uint8_t* bytes, size_t n) {
    free_element(element, length);
    if (!bytes || n == 0) return 0;
    *element = static_cast<uint8_t*>(malloc(n));
    if (!*element) return -1;
    memcpy(*element, bytes, n);
    *length = n;
    return 0;
}

// The PMKSA cache frees an entry: the machine forgets it, and ends the association when the
// PMK in use went with it.
void on_pmksa_freed(PmkCacheEntry* entry, void* context, PmksaFreeReason reason) {
    auto* sm = static_cast<WpaKeyMachine*>(context);
    bool deauthenticate = false;
    if (sm->cur_pmksa == entry) {
        sm->cur_pmksa = nullptr;
        // A replaced entry only loses the pointer: the association goes on with the PMK the
        // machine holds.
        deauthenticate = reason != PmksaFreeReason::Replaced;
    } else if (reason == PmksaFreeReason::Expired && sm->pmk_length == entry->pmk_length &&
               os_compare_consttime(sm->pmk, entry->pmk, sm->pmk_length) == 0) {
        deauthenticate = true;
    }
    if (!deauthenticate) return;
    os_wipe(sm->pmk, sizeof(sm->pmk));
    sm->pmk_length = 0;
    sm->hooks->deauthenticate(sm->hooks->ctx, WLAN_REASON_UNSPECIFIED);
}

void on_ptk_rekey(void* context, void*) {
    wpa_keysm_send_key_request(static_cast<WpaKeyMachine*>(context), 0, 1);
}

void on_preauth_start(void* context, void*) {
    rsnpreauth_process_candidates(static_cast<WpaKeyMachine*>(context));
}

// Both timeouts carry the machine as their context, so they must be gone before it is freed.
void cancel_timers(WpaKeyMachine* sm) {
    eloop_remove_timeouts(on_preauth_start, sm, nullptr);
    eloop_remove_timeouts(on_ptk_rekey, sm, nullptr);
}

} // namespace

// Runs at association and whenever the keys are wiped, so the sent-SNonce flag and the ANonce it
// goes with are always reset as a pair.
void keysm_offer_clear(WpaKeyMachine* sm) {
    sm->snonce_sent = false;
    os_wipe(sm->last_anonce, sizeof(sm->last_anonce));
}

// Tests for equality, not membership: a set that holds both WPA and RSN gives false, so the
// protocol must have been narrowed to one before this is asked.
bool keysm_rsn_descriptor(const WpaKeyMachine* sm) {
    return sm->proto == WpaProtoSet(WpaProto::Rsn) || sm->proto == WpaProtoSet(WpaProto::Osen);
}

void keysm_fail(WpaKeyMachine* sm) {
    sm->hooks->deauthenticate(sm->hooks->ctx, WLAN_REASON_UNSPECIFIED);
}

// Exchanges bytes 16 to 23 with bytes 24 to 31 in place, so the key must have 32 bytes. Running it
// twice restores the original order.
void keysm_swap_michael_keys(uint8_t* key) {
    uint8_t swapped[8];
    memcpy(swapped, key + 16, 8);
    memcpy(key + 16, key + 24, 8);
    memcpy(key + 24, swapped, 8);
    // The temporary copy is key material and is wiped before the stack space is reused.
    os_wipe(swapped, sizeof(swapped));
}

void keysm_schedule_ptk_rekey(WpaKeyMachine* sm) {
    // Removing the old timeout first leaves at most one pending and restarts the period from now.
    // With a period of 0 or less the rekey is just cancelled.
    eloop_remove_timeouts(on_ptk_rekey, sm, nullptr);
    if (sm->net.ptk_rekey_seconds > 0)
        eloop_add_timeout(unsigned(sm->net.ptk_rekey_seconds), 0, on_ptk_rekey, sm, nullptr);
}

void keysm_schedule_preauth(WpaKeyMachine* sm) {
    // Calls in quick succession push the start back, so a burst of them leads to one run, a second
    // after the last.
    eloop_remove_timeouts(on_preauth_start, sm, nullptr);
    eloop_add_timeout(1, 0, on_preauth_start, sm, nullptr);
}

// Takes the hooks over on both outcomes: when it returns nullptr they have been deleted, and the
// caller must not free them.
WpaKeyMachine* wpa_keysm_create(WpaKeyMachineHooks* hooks) {
    auto* sm = new (std::nothrow) WpaKeyMachine{};
    if (!sm) {
        delete hooks;
        return nullptr;
    }
    sm->hooks = hooks;
    sm->renew_snonce = 1;
    // The lifetime is in seconds, 12 hours here; the threshold below is a percentage of it, so
    // reauthentication falls due after 30240 seconds.
    sm->dot11RSNAConfigPMKLifetime = 43200;
    sm->dot11RSNAConfigPMKReauthThreshold = 70;
    sm->dot11RSNAConfigSATimeout = 60;
    // The machine is the callback's context, so the cache must not outlive it.
    sm->pmksa = pmksa_cache_create(on_pmksa_freed, sm, sm);
    if (!sm->pmksa) {
        // The message context is read from the hooks, so the event has to go out before they are
        // deleted.
        event_msg(hooks->msg_ctx, MSG_ERROR, "RSN: PMKSA cache initialization failed");
        delete hooks;
        delete sm;
        return nullptr;
    }
    return sm;
}

// Tears down from the users to the used: pre-authentication and the PMKSA cache go while the hooks
// are still there, because on_pmksa_freed may call deauthenticate through them. The attached EAPOL
// machine is not freed here.
void wpa_keysm_destroy(WpaKeyMachine* sm) {
    if (!sm) return;
    rsnpreauth_stop(sm);
    rsnpreauth_clear_candidates(sm);
    pmksa_cache_destroy(sm->pmksa);
    cancel_timers(sm);
    free_element(&sm->assoc_wpa_ie, &sm->assoc_wpa_ie_length);
    free_element(&sm->ap_wpa_ie, &sm->ap_wpa_ie_length);
    free_element(&sm->ap_rsn_ie, &sm->ap_rsn_ie_length);
    delete sm->hooks;
    // Every key goes with the record.
    os_wipe(sm, sizeof(*sm));
    delete sm;
}

void wpa_keysm_attach_eapol(WpaKeyMachine* sm, EapolSuppMachine* eapol) {
    if (sm) sm->eapol = eapol;
}

void wpa_keysm_set_own_addr(WpaKeyMachine* sm, const uint8_t* address) {
    if (sm) memcpy(sm->own_addr, address, sizeof(sm->own_addr));
}

void wpa_keysm_set_ifnames(WpaKeyMachine* sm, const char* ifname, const char* bridge_ifname) {
    if (!sm) return;
    // A missing name is stored as an empty string, so readers need no null check.
    os_strcpy_bounded(sm->ifname, ifname ? ifname : "", sizeof(sm->ifname));
    os_strcpy_bounded(sm->bridge_ifname, bridge_ifname ? bridge_ifname : "",
                      sizeof(sm->bridge_ifname));
}

void wpa_keysm_set_fast_reauth(WpaKeyMachine* sm, int fast_reauth) {
    if (sm) sm->fast_reauth = fast_reauth;
}

void wpa_keysm_set_smartcard(WpaKeyMachine* sm, void* smartcard) {
    if (!sm) return;
    sm->smartcard = smartcard;
    // A running pre-authentication has an EAPOL machine of its own, which must learn of the new
    // context as well.
    if (sm->preauth.eapol) eapolsupp_set_smartcard(sm->preauth.eapol, smartcard);
}

void wpa_keysm_set_net_config(WpaKeyMachine* sm, const WpaKeyNetConfig* config) {
    if (!sm) return;
    // The settings are copied by value, and nullptr puts the defaults back. Pointers inside them,
    // such as the network, are copied as pointers only.
    sm->net = config ? *config : WpaKeyNetConfig{};
    // Clamped so that later readers of the SSID stay inside its array.
    if (sm->net.ssid_length > sizeof(sm->net.ssid)) sm->net.ssid_length = sizeof(sm->net.ssid);
}

// Out-of-range values give -1 and leave the old setting in place. The protocol, cipher and key
// management words are converted into sets without a range check here.
int wpa_keysm_set_param(WpaKeyMachine* sm, WpaParam param, unsigned int value) {
    if (!sm) return -1;
    switch (param) {
    case WpaParam::PmkLifetime:
        if (value == 0) return -1;
        sm->dot11RSNAConfigPMKLifetime = value;
        return 0;
    case WpaParam::PmkReauthThreshold:
        // A percentage: 1 and 100 are accepted, 0 and 101 are not.
        if (value < 1 || value > 100) return -1;
        sm->dot11RSNAConfigPMKReauthThreshold = value;
        return 0;
    case WpaParam::SaTimeout:
        if (value == 0) return -1;
        sm->dot11RSNAConfigSATimeout = value;
        return 0;
    case WpaParam::Proto:
        sm->proto = WpaProtoSet::from_word(value);
        return 0;
    case WpaParam::Pairwise:
        sm->pairwise_cipher = WpaCipherSet::from_word(value);
        return 0;
    case WpaParam::Group:
        sm->group_cipher = WpaCipherSet::from_word(value);
        return 0;
    case WpaParam::KeyMgmt:
        sm->key_mgmt = WpaKeyMgmtSet::from_word(value);
        return 0;
    case WpaParam::RsnEnabled:
        sm->rsn_enabled = int(value);
        return 0;
    case WpaParam::Mfp:
        sm->mfp = int(value);
        return 0;
    case WpaParam::MgmtGroup:
    default:
        return 0;
    }
}

int wpa_keysm_set_own_ie(WpaKeyMachine* sm, const uint8_t* element, size_t length) {
    if (!sm) return -1;
    return store_element(&sm->assoc_wpa_ie, &sm->assoc_wpa_ie_length, element, length);
}

int wpa_keysm_set_ap_wpa_ie(WpaKeyMachine* sm, const uint8_t* element, size_t length) {
    if (!sm) return -1;
    return store_element(&sm->ap_wpa_ie, &sm->ap_wpa_ie_length, element, length);
}

int wpa_keysm_set_ap_rsn_ie(WpaKeyMachine* sm, const uint8_t* element, size_t length) {
    if (!sm) return -1;
    return store_element(&sm->ap_rsn_ie, &sm->ap_rsn_ie_length, element, length);
}

// On entry length is the buffer's capacity, on success the bytes written. The protocol, ciphers
// and key management must be set first, since the element is built from them.
int wpa_keysm_make_own_ie(WpaKeyMachine* sm, uint8_t* buffer, size_t* length) {
    if (!sm) return -1;
    // A PMKID is offered only while a cache entry is current, so that entry has to be chosen
    // before the element is made.
    OwnIeParams params{sm->proto, sm->pairwise_cipher, sm->group_cipher, sm->key_mgmt,
                       sm->cur_pmksa ? sm->cur_pmksa->pmkid : nullptr};
    int written = wpaie_make_own(params, buffer, *length);
    if (written < 0) return -1;
    *length = size_t(written);
    // An element that is already stored stays, even though the buffer receives the newly built
    // one; clearing it through wpa_keysm_set_own_ie lets the next call store again.
    if (!sm->assoc_wpa_ie &&
        store_element(&sm->assoc_wpa_ie, &sm->assoc_wpa_ie_length, buffer, size_t(written)) < 0)
        return -1;
    return 0;
}

// Tells a missing element (-1, also for no machine) from one that cannot be parsed (-2).
int wpa_keysm_parse_own_ie(WpaKeyMachine* sm, WpaIeInfo* info) {
    if (!sm || !sm->assoc_wpa_ie) return -1;
    return wpaie_parse_any(sm->assoc_wpa_ie, sm->assoc_wpa_ie_length, info) < 0 ? -2 : 0;
}

void wpa_keysm_set_pmk(WpaKeyMachine* sm, const uint8_t* pmk, size_t length, const uint8_t* pmkid,
                       const uint8_t* bssid) {
    // A PMK that does not fit is ignored as a whole, and the previous one stays.
    if (!sm || length > sizeof(sm->pmk)) return;
    // The wipe keeps the tail of a longer old PMK from lingering behind a shorter new one. It
    // comes before the copy, so pmk must not point at the machine's own field.
    os_wipe(sm->pmk, sizeof(sm->pmk));
    memcpy(sm->pmk, pmk, length);
    sm->pmk_length = length;
    // Only a PMK tied to an access point goes into the cache; without a BSSID it lives in the
    // machine alone.
    if (bssid)
        pmksa_cache_add(sm->pmksa, pmk, length, pmkid, nullptr, 0, bssid, sm->own_addr,
                        sm->net.network, sm->key_mgmt);
}

void wpa_keysm_pmk_from_cache(WpaKeyMachine* sm) {
    if (!sm) return;
    os_wipe(sm->pmk, sizeof(sm->pmk));
    // The key is copied out of the entry, so the machine's PMK does not depend on the entry's
    // memory afterwards.
    if (sm->cur_pmksa) {
        sm->pmk_length = sm->cur_pmksa->pmk_length;
        memcpy(sm->pmk, sm->cur_pmksa->pmk, sm->pmk_length);
    } else {
        sm->pmk_length = 32;
    }
}

// Resets what belongs to one association: replay counter, nonces, PTK and GTK record. The PMK is
// left alone, so it may be set before this call.
void wpa_keysm_on_assoc(WpaKeyMachine* sm, const uint8_t* bssid) {
    if (!sm) return;
    memcpy(sm->bssid, bssid, sizeof(sm->bssid));
    memset(sm->rx_replay_counter, 0, sizeof(sm->rx_replay_counter));
    // With the flag clear the stored counter is not marked as coming from a received frame, as the
    // new association starts its own count.
    sm->rx_replay_counter_set = 0;
    sm->renew_snonce = 1;
    // Pre-authentication with the access point just joined has lost its purpose; one aimed at
    // another access point goes on.
    if (memcmp(sm->preauth.target, bssid, sizeof(sm->bssid)) == 0) rsnpreauth_stop(sm);
    os_wipe(&sm->ptk, sizeof(sm->ptk));
    keysm_offer_clear(sm);
    sm->ptk_set = 0;
    // The driver drops its keys with the association: the next GTK is a new installation.
    os_wipe(&sm->installed_gtk, sizeof(sm->installed_gtk));
    memset(sm->p2p_ip_addr, 0, sizeof(sm->p2p_ip_addr));
}

// Ends the association's timers, pre-authentication and keys. The PMK is wiped too, so the next
// association needs it set again or taken from the cache.
void wpa_keysm_on_disassoc(WpaKeyMachine* sm) {
    if (!sm) return;
    cancel_timers(sm);
    rsnpreauth_stop(sm);
    sm->cur_pmksa = nullptr;
    // Losing the link in the middle of the 4-way handshake counts as a failed handshake.
    if (sm->hooks->get_state(sm->hooks->ctx) == WpaState::FourWayHandshake)
        sm->dot11RSNA4WayHandshakeFailures++;
    wipe_keys(sm);
    sm->msg_3_of_4_ok = false;
}

// Stores the counter and marks it as set, unlike wpa_keysm_update_replay_counter, which changes
// the bytes and leaves the mark as it was.
void wpa_keysm_set_replay_counter(WpaKeyMachine* sm, const uint8_t* counter) {
    if (!sm) return;
    memcpy(sm->rx_replay_counter, counter, WPA_REPLAY_COUNTER_LENGTH);
    sm->rx_replay_counter_set = 1;
}

void wpa_keysm_update_replay_counter(WpaKeyMachine* sm, const uint8_t* counter) {
    if (sm) memcpy(sm->rx_replay_counter, counter, WPA_REPLAY_COUNTER_LENGTH);
}

void wpa_keysm_set_kck_kek(WpaKeyMachine* sm, const uint8_t* kck, size_t kck_length,
                           const uint8_t* kek, size_t kek_length) {
    if (!sm) return;
    // The two keys are checked separately: one that is too long is skipped and keeps its old value
    // and length, while the other is still stored. The TK is not touched.
    if (kck_length <= sizeof(sm->ptk.kck)) {
        memcpy(sm->ptk.kck, kck, kck_length);
        sm->ptk.kck_length = uint32_t(kck_length);
    }
    if (kek_length <= sizeof(sm->ptk.kek)) {
        memcpy(sm->ptk.kek, kek, kek_length);
        sm->ptk.kek_length = uint32_t(kek_length);
    }
    sm->ptk_set = 1;
}

int wpa_keysm_get_p2p_ip_alloc(WpaKeyMachine* sm, uint8_t* out) {
    static const uint8_t zero[4] = {};
    // Four leading zero bytes mean that no address was assigned, which is the state
    // wpa_keysm_on_assoc restores; out is then left unwritten.
    if (!sm || memcmp(sm->p2p_ip_addr, zero, sizeof(zero)) == 0) return -1;
    memcpy(out, sm->p2p_ip_addr, sizeof(sm->p2p_ip_addr));
    return 0;
}

int wpa_keysm_pmk_cache_text(WpaKeyMachine* sm, char* buffer, size_t size) {
    if (!sm) return 0;
    return pmksa_cache_text(sm->pmksa, buffer, size);
}
