// The PMKSA cache of one WPA key machine: the PMKs of past 802.1X authentications, kept per
// access point with their PMKIDs, so that a later association can name a PMKID and skip EAP.
// Entries are kept in order of expiry, at most 32; each is told to the driver when added and
// removed (the key machine's add- and remove-PMKID hooks), and its owner hears when one is
// freed and why. Expiry and re-authentication run on event-loop timeouts keyed on the cache.
// Opportunistic key caching clones an entry of a network for another access point of it.
//
// Times are seconds of os_clock_now. Supplicant thread only.
#pragma once

#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

struct WpaKeyMachine;

constexpr size_t PMKSA_MAX_ENTRIES = 32;
constexpr size_t PMKSA_PMK_MAX_LENGTH = 48;

struct PmkCacheEntry {
    PmkCacheEntry* next = nullptr;
    uint8_t pmkid[16] = {};
    uint8_t pmk[PMKSA_PMK_MAX_LENGTH] = {};
    size_t pmk_length = 0;
    int64_t expiration = 0; // seconds of os_clock_now
    int64_t reauth_time = 0;
    WpaKeyMgmtSet akm;
    uint8_t aa[6] = {};      // the authenticator's address
    void* network = nullptr; // the network handle
    int opportunistic = 0;   // cloned for another AP of the network, not yet accepted
};

struct PmkCache;

// Why an entry is freed.
enum class PmksaFreeReason : int { Freed = 0, Replaced = 1, Expired = 2 };
using PmksaFreeHandler = void (*)(PmkCacheEntry* entry, void* context, PmksaFreeReason reason);

// A new, empty cache for the key machine; nullptr when out of memory.
PmkCache* pmksa_cache_create(PmksaFreeHandler freed, void* context, WpaKeyMachine* machine);
// Frees every entry (without callbacks or hooks), cancels the timeouts and frees the cache;
// nullptr is fine.
void pmksa_cache_destroy(PmkCache* cache);

// Adds the PMK (at most 48 bytes) of the authenticator. The PMKID is the given one, or for an
// AKM outside Suite B the one computed from the PMK and both addresses. An entry of the same
// AP and network with the same PMK and PMKID is returned as it is; another one is replaced.
// With 32 entries the one that expires first goes, never the key machine's current one. The
// entry, or nullptr (a PMK too long, Suite B without a KCK, no memory).
PmkCacheEntry* pmksa_cache_add(PmkCache* cache, const uint8_t* pmk, size_t pmk_length,
                               const uint8_t* pmkid, const uint8_t* kck, size_t kck_length,
                               const uint8_t* aa, const uint8_t* spa, void* network,
                               WpaKeyMgmtSet akm);

// The first entry that matches every criterion given (nullptr: any), or nullptr.
PmkCacheEntry* pmksa_cache_find(PmkCache* cache, const uint8_t* aa, const uint8_t* pmkid,
                                void* network);

// Frees the entries of the network (nullptr: all) that hold the PMK (nullptr: any).
void pmksa_cache_flush(PmkCache* cache, void* network, const uint8_t* pmk, size_t pmk_length);

// Opportunistic key caching: the network's entry for the authenticator, made when missing
// from the network's first entry of another AP (its PMK and AKM, the key machine's own address,
// the PMKID recomputed), keeping that entry's expiry and marked opportunistic. nullptr when
// the network has no entry.
PmkCacheEntry* pmksa_cache_clone_for(PmkCache* cache, void* network, const uint8_t* aa);

// The table: a header, then "INDEX AA PMKID SECONDS-LEFT OPPORTUNISTIC" per entry. The length
// written; 0 when the header does not fit; it stops before the first entry that does not fit.
int pmksa_cache_text(PmkCache* cache, char* buffer, size_t size);
