// The PMKSA cache of one WPA key machine: the PMKs of past 802.1X authentications, kept per
// access point so that a later association can skip EAP. Until the cache itself comes with
// the PMKSA caching work, a cache is made empty and stays empty: nothing is added, lookups
// find nothing.
#pragma once

#include "wifi/security/wpa/wpa_defs.h"

#include <cstddef>
#include <cstdint>

struct WpaKeyMachine;

struct PmkCacheEntry {
    PmkCacheEntry* next = nullptr;
    uint8_t pmkid[16] = {};
    uint8_t pmk[48] = {};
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
// Frees the cache and every entry (without callbacks); nullptr is fine.
void pmksa_cache_destroy(PmkCache* cache);

// A new (or reused) entry for the PMK at the authenticator, or nullptr.
PmkCacheEntry* pmksa_cache_add(PmkCache* cache, const uint8_t* pmk, size_t pmk_length,
                               const uint8_t* pmkid, const uint8_t* kck, size_t kck_length,
                               const uint8_t* aa, const uint8_t* spa, void* network,
                               WpaKeyMgmtSet akm);

// The first entry that matches every criterion given (nullptr: any), or nullptr.
PmkCacheEntry* pmksa_cache_find(PmkCache* cache, const uint8_t* aa, const uint8_t* pmkid,
                                void* network);

// Drops the entries of the network (nullptr: every entry), telling the free handler.
void pmksa_cache_flush(PmkCache* cache, void* network);

// The table as text: its length, 0 when nothing fits.
int pmksa_cache_text(PmkCache* cache, char* buffer, size_t size);
