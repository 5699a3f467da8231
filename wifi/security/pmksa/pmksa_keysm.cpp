// The key machine's operations on its PMKSA cache and current entry.
#include "wifi/security/keysm/wpa_keysm.h"

#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/pmksa/pmksa_cache.h"

// Fills cur_pmksa, which the functions below return or clear, from the most exact match to the
// loosest: the PMKID, then the BSSID, then an entry cloned for this BSSID if the caller permits
// it. The old choice is cleared first, so a failed pick returns -1 with no stale entry left
// behind.
int wpa_keysm_pick_cached_pmk(WpaKeyMachine* sm, const uint8_t* pmkid, const uint8_t* bssid,
                              void* network, int try_opportunistic) {
    if (!sm) return -1;
    sm->cur_pmksa = nullptr;
    if (pmkid) sm->cur_pmksa = pmksa_cache_find(sm->pmksa, nullptr, pmkid, network);
    if (!sm->cur_pmksa && bssid)
        sm->cur_pmksa = pmksa_cache_find(sm->pmksa, bssid, nullptr, network);
    if (!sm->cur_pmksa && bssid && try_opportunistic)
        sm->cur_pmksa = pmksa_cache_clone_for(sm->pmksa, network, bssid);
    return sm->cur_pmksa ? 0 : -1;
}

PmkCacheEntry* wpa_keysm_current_pmk_entry(WpaKeyMachine* sm) {
    return sm ? sm->cur_pmksa : nullptr;
}

// Only the pointer is cleared; nothing here removes the entry from the cache, so a later pick can
// look for it again.
void wpa_keysm_drop_current_pmk(WpaKeyMachine* sm) {
    if (sm) sm->cur_pmksa = nullptr;
}

void wpa_keysm_cancel_cached_pmk_try(WpaKeyMachine* sm) {
    if (sm) sm->cur_pmksa = nullptr;
}

void wpa_keysm_pmk_cache_flush(WpaKeyMachine* sm, void* network) {
    if (sm) pmksa_cache_flush(sm->pmksa, network, nullptr, 0);
}
