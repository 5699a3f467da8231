// The PMKSA cache of pmksa_cache.h.
#include "wifi/security/pmksa/pmksa_cache.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstdio>
#include <cstring>
#include <new>

// Holds pairwise master keys in a singly linked list sorted by expiry, so the head alone decides
// when the expiry timeout fires. Added and cloned entries both go through add_entry, which settles
// duplicates, makes room, links in order and tells the driver. Removal takes two steps: the entry
// is unlinked first, then free_entry reports it, wipes it and deletes it. When the head changes,
// the timeouts are set again from the list. The machine pointer supplies the hooks, the lifetimes
// and the current entry, and the code copes with it being null.
struct PmkCache {
    PmkCacheEntry* entries = nullptr; // in order of expiry
    // Raised by add_entry and lowered by free_entry; unlink_entry leaves it alone, so each unlink
    // needs its free_entry to keep the count right.
    size_t count = 0;
    WpaKeyMachine* machine = nullptr;
    PmksaFreeHandler freed = nullptr;
    void* context = nullptr;
};

namespace {

int64_t seconds_now() {
    OsTime now;
    os_clock_now(&now);
    return now.sec;
}

// The entry must already be out of the list, or the list would keep a pointer to deleted memory.
// The hook and the handler run before the wipe because they are given the entry's address, PMKID
// and contents; the pointer is dead once this returns.
void free_entry(PmkCache* cache, PmkCacheEntry* entry, PmksaFreeReason reason) {
    WpaKeyMachineHooks* hooks = cache->machine ? cache->machine->hooks : nullptr;
    if (hooks && hooks->remove_pmkid) hooks->remove_pmkid(hooks->ctx, entry->aa, entry->pmkid);
    cache->count--;
    if (cache->freed) cache->freed(entry, cache->context, reason);
    os_wipe(entry, sizeof(*entry));
    delete entry;
}

// Takes the entry out of the list (it must be in it).
void unlink_entry(PmkCache* cache, PmkCacheEntry* entry) {
    // Walks the links rather than the entries, so the head needs no special case.
    for (PmkCacheEntry** place = &cache->entries; *place; place = &(*place)->next) {
        if (*place == entry) {
            *place = entry->next;
            entry->next = nullptr;
            return;
        }
    }
}

void on_expire(void* context, void*);
void on_reauth(void* context, void*);

// Both timeouts again from the first entry: expiry, and re-authentication while the key
// machine uses an entry (its current one, or the one of the AP it is associated with).
void set_timeouts(PmkCache* cache) {
    // Cancelling first leaves at most one timeout of each kind pending, and none when the cache is
    // empty.
    eloop_remove_timeouts(on_expire, cache, nullptr);
    eloop_remove_timeouts(on_reauth, cache, nullptr);
    if (!cache->entries) return;
    const int64_t now = seconds_now();
    // One second is added so that the entry is surely past its time when the timeout fires:
    // expiring at 5100 with the clock at 5000 gives 101 seconds. An overdue entry still waits 1
    // second.
    int64_t seconds = cache->entries->expiration - now + 1;
    eloop_add_timeout(unsigned(seconds < 1 ? 1 : seconds), 0, on_expire, cache, nullptr);
    WpaKeyMachine* sm = cache->machine;
    if (!sm) return;
    PmkCacheEntry* used =
        sm->cur_pmksa ? sm->cur_pmksa : pmksa_cache_find(cache, sm->bssid, nullptr, nullptr);
    if (!used) return;
    // A re-authentication time already past gives 0, so the timeout is due at once.
    seconds = used->reauth_time - now;
    eloop_add_timeout(unsigned(seconds < 0 ? 0 : seconds), 0, on_reauth, cache, nullptr);
}

void on_expire(void* context, void*) {
    auto* cache = static_cast<PmkCache*>(context);
    const int64_t now = seconds_now();
    // The order of expiry lets the loop stop at the first entry still alive. The head moves on
    // before free_entry, so the handler and the hook meet a list without the dying entry.
    while (cache->entries && cache->entries->expiration <= now) {
        PmkCacheEntry* entry = cache->entries;
        cache->entries = entry->next;
        free_entry(cache, entry, PmksaFreeReason::Expired);
    }
    // Needed for the next head, and also when nothing had expired yet, since the timeout that
    // fired is used up.
    set_timeouts(cache);
}

void on_reauth(void* context, void*) {
    auto* cache = static_cast<PmkCache*>(context);
    if (!cache->machine) return;
    // Only the pointer is dropped. The entry stays in the list and can be found until it expires.
    cache->machine->cur_pmksa = nullptr;
    eapolsupp_request_reauth(cache->machine->eapol);
}

// The lengths are compared first, so the second comparison stays within the bytes both entries
// use.
bool same_pmk(const PmkCacheEntry* a, const PmkCacheEntry* b) {
    return a->pmk_length == b->pmk_length &&
           os_compare_consttime(a->pmk, b->pmk, a->pmk_length) == 0;
}

// Frees the entries of the network that hold the PMK, except one.
void flush_clones(PmkCache* cache, const PmkCacheEntry* of) {
    // The link advances only when nothing was removed; after a removal it already points at the
    // next entry, which would otherwise be skipped.
    for (PmkCacheEntry** place = &cache->entries; *place;) {
        PmkCacheEntry* entry = *place;
        if (entry != of && entry->network == of->network && same_pmk(entry, of)) {
            *place = entry->next;
            free_entry(cache, entry, PmksaFreeReason::Freed);
        } else {
            place = &entry->next;
        }
    }
}

// The first entry to expire that is not the key machine's current one.
PmkCacheEntry* eviction_victim(PmkCache* cache) {
    // With the current entry at the head, the second entry is the victim. The result is null only
    // if the list is empty or holds nothing but the current entry.
    PmkCacheEntry* current = cache->machine ? cache->machine->cur_pmksa : nullptr;
    for (PmkCacheEntry* entry = cache->entries; entry; entry = entry->next)
        if (entry != current) return entry;
    return nullptr;
}

// Links a prepared entry into the cache (steps of pmksa_cache_add after the entry is made):
// the cached entry, which is the given one unless an equal one was already there.
PmkCacheEntry* add_entry(PmkCache* cache, PmkCacheEntry* entry) {
    PmkCacheEntry* existing = pmksa_cache_find(cache, entry->aa, nullptr, entry->network);
    if (existing) {
        // The given entry is deleted here, so the caller must go on with the returned pointer. The
        // old entry keeps its expiry; adding the same key again does not prolong it.
        if (same_pmk(existing, entry) &&
            os_compare_consttime(existing->pmkid, entry->pmkid, PMKID_LENGTH) == 0) {
            os_wipe(entry, sizeof(*entry));
            delete entry;
            return existing;
        }
        // Read before the unlinking, which moves the head.
        bool was_first = cache->entries == existing;
        // Unlinked now but freed last, because flush_clones still reads its PMK and network.
        unlink_entry(cache, existing);
        // A replaced PMK takes its opportunistic copies for other APs along.
        if (!existing->opportunistic) flush_clones(cache, existing);
        free_entry(cache, existing, PmksaFreeReason::Replaced);
        // The pending timeouts were counted from the old head. With an empty list this call
        // cancels them.
        if (was_first || !cache->entries) set_timeouts(cache);
    }
    // Checked after the replacement, so renewing an AP's entry in a full cache goes from 32 to 31
    // and back to 32 without evicting another.
    if (cache->count >= PMKSA_MAX_ENTRIES) {
        PmkCacheEntry* victim = eviction_victim(cache);
        if (victim) {
            bool was_first = cache->entries == victim;
            unlink_entry(cache, victim);
            free_entry(cache, victim, PmksaFreeReason::Freed);
            if (was_first) set_timeouts(cache);
        }
    }
    PmkCacheEntry** place = &cache->entries;
    // An equal expiry goes behind the entries already there, so a clone lands after its source.
    // on_expire and eviction_victim both depend on this order.
    while (*place && (*place)->expiration <= entry->expiration)
        place = &(*place)->next;
    entry->next = *place;
    *place = entry;
    cache->count++;
    if (cache->entries == entry) set_timeouts(cache);
    WpaKeyMachineHooks* hooks = cache->machine ? cache->machine->hooks : nullptr;
    // Comes after the removals, so for a replaced entry the driver hears remove before add for the
    // same address.
    if (hooks && hooks->add_pmkid) hooks->add_pmkid(hooks->ctx, entry->aa, entry->pmkid);
    return entry;
}

} // namespace

PmkCache* pmksa_cache_create(PmksaFreeHandler freed, void* context, WpaKeyMachine* machine) {
    // The braces follow the order of the fields, where machine comes before the handler, unlike in
    // the parameters.
    return new (std::nothrow) PmkCache{nullptr, 0, machine, freed, context};
}

void pmksa_cache_destroy(PmkCache* cache) {
    if (!cache) return;
    // Both timeouts carry the cache pointer, so they must go before the cache does.
    eloop_remove_timeouts(on_expire, cache, nullptr);
    eloop_remove_timeouts(on_reauth, cache, nullptr);
    while (PmkCacheEntry* entry = cache->entries) {
        cache->entries = entry->next;
        os_wipe(entry, sizeof(*entry));
        delete entry;
    }
    delete cache;
}

PmkCacheEntry* pmksa_cache_add(PmkCache* cache, const uint8_t* pmk, size_t pmk_length,
                               const uint8_t* pmkid, const uint8_t* kck, size_t, const uint8_t* aa,
                               const uint8_t* spa, void* network, WpaKeyMgmtSet akm) {
    const bool suite_b = akm.any(WPA_AKM_SUITE_B_FAMILY);
    if (!cache || !pmk || !aa || pmk_length > PMKSA_PMK_MAX_LENGTH || (suite_b && !kck))
        return nullptr;
    auto* entry = new (std::nothrow) PmkCacheEntry;
    if (!entry) return nullptr;
    memcpy(entry->pmk, pmk, pmk_length);
    entry->pmk_length = pmk_length;
    if (pmkid) {
        memcpy(entry->pmkid, pmkid, PMKID_LENGTH);
    } else if (!suite_b &&
               (!spa || rsn_compute_pmkid(pmk, pmk_length, aa, spa, entry->pmkid) < 0)) {
        os_wipe(entry, sizeof(*entry));
        delete entry;
        return nullptr;
    }
    const int64_t now = seconds_now();
    const unsigned lifetime = cache->machine ? cache->machine->dot11RSNAConfigPMKLifetime : 43200;
    const unsigned threshold =
        cache->machine ? cache->machine->dot11RSNAConfigPMKReauthThreshold : 70;
    entry->expiration = now + lifetime;
    // Widened before the multiplication so that a long lifetime cannot overflow. The defaults give
    // 43200 * 70 / 100 = 30240 seconds until re-authentication.
    entry->reauth_time = now + int64_t(lifetime) * threshold / 100;
    entry->akm = akm;
    memcpy(entry->aa, aa, sizeof(entry->aa));
    entry->network = network;
    // This can return an older, equal entry instead of the one built here.
    return add_entry(cache, entry);
}

PmkCacheEntry* pmksa_cache_find(PmkCache* cache, const uint8_t* aa, const uint8_t* pmkid,
                                void* network) {
    if (!cache) return nullptr;
    // The list order makes the match the one that expires first.
    for (PmkCacheEntry* entry = cache->entries; entry; entry = entry->next)
        if ((!aa || memcmp(entry->aa, aa, sizeof(entry->aa)) == 0) &&
            (!pmkid || memcmp(entry->pmkid, pmkid, PMKID_LENGTH) == 0) &&
            (!network || entry->network == network))
            return entry;
    return nullptr;
}

void pmksa_cache_flush(PmkCache* cache, void* network, const uint8_t* pmk, size_t pmk_length) {
    if (!cache) return;
    bool removed = false;
    for (PmkCacheEntry** place = &cache->entries; *place;) {
        PmkCacheEntry* entry = *place;
        if ((!network || entry->network == network) &&
            (!pmk || (entry->pmk_length == pmk_length &&
                      os_compare_consttime(entry->pmk, pmk, pmk_length) == 0))) {
            *place = entry->next;
            free_entry(cache, entry, PmksaFreeReason::Freed);
            removed = true;
        } else {
            place = &entry->next;
        }
    }
    // The timeouts are set once after the whole pass, and stay as they are when nothing matched.
    if (removed) set_timeouts(cache);
}

PmkCacheEntry* pmksa_cache_clone_for(PmkCache* cache, void* network, const uint8_t* aa) {
    if (!cache || !aa) return nullptr;
    if (PmkCacheEntry* existing = pmksa_cache_find(cache, aa, nullptr, network)) return existing;
    const PmkCacheEntry* source = nullptr;
    // Takes the network's entry that expires first.
    for (const PmkCacheEntry* entry = cache->entries; entry && !source; entry = entry->next)
        if (entry->network == network) source = entry;
    if (!source || !cache->machine) return nullptr;
    auto* clone = new (std::nothrow) PmkCacheEntry;
    if (!clone) return nullptr;
    memcpy(clone->pmk, source->pmk, source->pmk_length);
    clone->pmk_length = source->pmk_length;
    // The PMKID covers the AP's address, so the source's cannot be copied.
    if (rsn_compute_pmkid(source->pmk, source->pmk_length, aa, cache->machine->own_addr,
                          clone->pmkid) < 0) {
        os_wipe(clone, sizeof(*clone));
        delete clone;
        return nullptr;
    }
    // Copying the times keeps the clone from outliving the PMK it shares.
    clone->expiration = source->expiration;
    clone->reauth_time = source->reauth_time;
    clone->akm = source->akm;
    memcpy(clone->aa, aa, sizeof(clone->aa));
    clone->network = network;
    clone->opportunistic = 1;
    return add_entry(cache, clone);
}

int pmksa_cache_text(PmkCache* cache, char* buffer, size_t size) {
    static const char HEADER[] = "Index / AA / PMKID / expiration (in seconds) / opportunistic\n";
    // The header needs its length plus one byte for the terminator, which the copy below includes,
    // so an empty cache still yields a finished string.
    if (!cache || !buffer || size <= sizeof(HEADER) - 1) return 0;
    memcpy(buffer, HEADER, sizeof(HEADER));
    size_t length = sizeof(HEADER) - 1;
    const int64_t now = seconds_now();
    int index = 0;
    for (const PmkCacheEntry* entry = cache->entries; entry; entry = entry->next) {
        char pmkid[2 * PMKID_LENGTH + 1];
        hex_to_text(pmkid, sizeof(pmkid), entry->pmkid, PMKID_LENGTH);
        int n = snprintf(buffer + length, size - length, "%d " MAC_FMT " %s %d %d\n", ++index,
                         MAC_ARGS(entry->aa), pmkid, int(entry->expiration - now),
                         entry->opportunistic);
        // snprintf reports the full length wanted, so a result equal to the room left means the
        // line was cut. The terminator goes back to the end of the last whole line.
        if (n < 0 || size_t(n) >= size - length) {
            buffer[length] = '\0';
            break;
        }
        length += size_t(n);
    }
    return int(length);
}
