/*
 * Keeps PMKs for re-use by linking each entry twice, into a list sorted by expiry and into a hash
 * bucket chosen by its PMKID. Adding fills an entry completely before linking it, and the normal
 * removal takes it out of both structures before wiping it. One event loop timeout, armed for the
 * head of the list, frees what is due and arms itself again for the next head. Entry pointers
 * handed to callers are borrowed: an expiry, eviction, replacement or flush ends them.
 */
#include "wifi/ap/wpa_auth/ap_pmksa.h"

#include "wifi/ap/eapol_auth/eapol_auth.h"
#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The cache owns its linked entries. Outside destroy, pmksa_count equals the list's length, except
// while free_cb runs, when it is already one lower.
struct ApPmksaCache {
    ApPmksaEntry* pmkid[AP_PMKSA_HASH_SIZE];
    ApPmksaEntry* pmksa; // in order of increasing expiry
    int pmksa_count;
    ApPmksaFreeCb free_cb;
    void* ctx;
};

namespace {

// The mask acts as a remainder only because the bucket count is a power of two: a first byte of
// 0xc5 gives 0xc5 & 0x7f = 69.
int hash_of(const uint8_t* pmkid) {
    return pmkid[0] & (AP_PMKSA_HASH_SIZE - 1);
}

int64_t now_seconds() {
    OsTime now;
    os_clock_now(&now);
    return now.sec;
}

// Also fits entries that were never linked, such as a failed one in ap_pmksa_add. The owned
// buffers go first because the wipe, which clears the PMK, overwrites the pointers to them too.
void free_entry_data(ApPmksaEntry* entry) {
    os_free_wiped(entry->identity, entry->identity_len);
    bytebuf_free(entry->cui);
    free(entry->vlan_desc);
    os_wipe(entry, sizeof(*entry));
    delete entry;
}

void expire(void* context1, void* context2);

void set_expiry_timer(ApPmksaCache* cache) {
    eloop_remove_timeouts(expire, cache, nullptr);
    if (!cache->pmksa) return;
    // The extra second puts the firing past the expiry: expiry 20060 at time 20000 gives 61 s. An
    // overdue entry gives zero or less, raised to 1 because a negative value cast to unsigned
    // would become a huge delay.
    int64_t seconds = cache->pmksa->expiration - now_seconds() + 1;
    if (seconds < 1) seconds = 1;
    eloop_add_timeout(unsigned(seconds), 0, expire, cache, nullptr);
}

// The bucket is derived again from the PMKID, so that must not change while the entry is linked.
// Walking the link fields instead of the entries lets a head be removed like any other.
void unlink_entry(ApPmksaCache* cache, ApPmksaEntry* entry) {
    for (ApPmksaEntry** link = &cache->pmkid[hash_of(entry->pmkid)]; *link;
         link = &(*link)->hnext) {
        if (*link == entry) {
            *link = entry->hnext;
            break;
        }
    }
    for (ApPmksaEntry** link = &cache->pmksa; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
}

// The normal path: counted down, the owner told, unlinked, wiped.
void free_entry(ApPmksaCache* cache, ApPmksaEntry* entry) {
    cache->pmksa_count--;
    // The callback sees the entry still linked and intact, and must not free it: unlinking and
    // wiping follow.
    if (cache->free_cb) cache->free_cb(entry, cache->ctx);
    unlink_entry(cache, entry);
    free_entry_data(entry);
}

void expire(void* context1, void*) {
    auto* cache = static_cast<ApPmksaCache*>(context1);
    const int64_t now = now_seconds();
    while (cache->pmksa && cache->pmksa->expiration <= now)
        free_entry(cache, cache->pmksa);
    set_expiry_timer(cache);
}

// Links the entry behind every entry that expires no later, and at its bucket's head.
void link_entry(ApPmksaCache* cache, ApPmksaEntry* entry) {
    // Room is made before the insertion, so the entry nearest its expiry goes even if the new one
    // would expire sooner.
    if (cache->pmksa_count >= AP_PMKSA_MAX_ENTRIES && cache->pmksa) free_entry(cache, cache->pmksa);
    ApPmksaEntry** link = &cache->pmksa;
    while (*link && (*link)->expiration <= entry->expiration)
        link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    const int bucket = hash_of(entry->pmkid);
    entry->hnext = cache->pmkid[bucket];
    cache->pmkid[bucket] = entry;
    cache->pmksa_count++;
    // Only a new head can need an earlier firing. After the removal of a head the old timeout may
    // fire too soon; expire then frees nothing and arms it for the current head.
    if (cache->pmksa == entry) set_expiry_timer(cache);
}

// An empty input still gets one byte, so null means a null input or a failed allocation, not
// length zero. The caller owns the copy.
uint8_t* duplicate_bytes(const uint8_t* bytes, size_t length) {
    if (!bytes) return nullptr;
    auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (copy) memcpy(copy, bytes, length);
    return copy;
}

// The attributes the 802.1X authentication gave the station.
void copy_attributes(ApPmksaEntry* entry, const uint8_t* identity, size_t identity_len,
                     const ByteBuffer* cui, int eap_type, const VlanDescription* vlan,
                     uint64_t multi_session_id) {
    // A failed allocation is tolerated: the attribute stays null and the entry is still used.
    // identity_len drops to 0 with it because the later wipe goes by that length.
    entry->identity = duplicate_bytes(identity, identity_len);
    entry->identity_len = entry->identity ? identity_len : 0;
    entry->cui = cui ? bytebuf_clone(cui) : nullptr;
    entry->eap_type_authsrv = eap_type;
    if (vlan && vlan->notempty) {
        entry->vlan_desc = static_cast<VlanDescription*>(malloc(sizeof(VlanDescription)));
        if (entry->vlan_desc) *entry->vlan_desc = *vlan;
    }
    entry->acct_multi_session_id = multi_session_id;
}

// The PMKID of a Suite B AKM: HMAC-SHA-256 over the same text with the KCK as key.
int suite_b_pmkid(const uint8_t* kck, size_t kck_len, const uint8_t* aa, const uint8_t* spa,
                  uint8_t* pmkid) {
    static const char label[] = "PMK Name";
    // These 20 bytes are the label's eight characters without its terminating zero, then aa at
    // offset 8 and spa at 14. Of the 32-byte hash the first 16 bytes are kept.
    uint8_t data[8 + 6 + 6];
    memcpy(data, label, 8);
    memcpy(data + 8, aa, 6);
    memcpy(data + 14, spa, 6);
    uint8_t hash[CRYPT_SHA256_LENGTH];
    if (crypt_hmac_sha256(kck, kck_len, data, sizeof(data), hash) < 0) return -1;
    memcpy(pmkid, hash, PMKID_LENGTH);
    return 0;
}

} // namespace

ApPmksaCache* ap_pmksa_create(ApPmksaFreeCb free_cb, void* ctx) {
    auto* cache = new (std::nothrow) ApPmksaCache{};
    if (!cache) return nullptr;
    cache->free_cb = free_cb;
    cache->ctx = ctx;
    return cache;
}

void ap_pmksa_destroy(ApPmksaCache* cache) {
    if (!cache) return;
    // The list reaches every entry, so the buckets are left stale; the cache itself is deleted
    // next.
    while (ApPmksaEntry* entry = cache->pmksa) {
        cache->pmksa = entry->next;
        free_entry_data(entry);
    }
    // The timeout holds the cache pointer and has to be gone before the delete.
    eloop_remove_timeouts(expire, cache, nullptr);
    delete cache;
}

ApPmksaEntry* ap_pmksa_add(ApPmksaCache* cache, const uint8_t* pmk, size_t pmk_len,
                           const uint8_t* pmkid, const uint8_t* kck, size_t kck_len,
                           const uint8_t* aa, const uint8_t* spa, int session_timeout,
                           const EapolAuthSession* session, WpaKeyMgmtSet akmp) {
    if (!cache || !pmk || pmk_len > sizeof(ApPmksaEntry::pmk)) return nullptr;
    const bool suite_b = akmp.any(WPA_AKM_SUITE_B_FAMILY);
    if (suite_b && !kck) return nullptr;
    auto* entry = new (std::nothrow) ApPmksaEntry{};
    if (!entry) return nullptr;
    int result = 0;
    if (pmkid)
        memcpy(entry->pmkid, pmkid, PMKID_LENGTH);
    else if (!suite_b)
        result = rsn_compute_pmkid(pmk, pmk_len, aa, spa, entry->pmkid);
    else if (akmp.has(WpaKeyMgmt::Ieee8021xSuiteB))
        result = suite_b_pmkid(kck, kck_len, aa, spa, entry->pmkid);
    else
        result = -1; // Suite B 192-bit names its PMK with HMAC-SHA-384, which is not here
    if (result < 0) {
        // The entry is neither linked nor counted yet; free_entry would lower the count and report
        // an entry the owner never had.
        free_entry_data(entry);
        return nullptr;
    }
    memcpy(entry->pmk, pmk, pmk_len);
    entry->pmk_len = pmk_len;
    // At time 20000 a timeout of 3600 gives 23600, while zero or a negative one gives 63200.
    entry->expiration =
        now_seconds() + (session_timeout > 0 ? session_timeout : AP_PMKSA_DEFAULT_LIFETIME);
    entry->akmp = akmp;
    memcpy(entry->spa, spa, 6);
    if (session)
        copy_attributes(entry, session->identity, session->identity_len, session->radius_cui,
                        session->eap_type_authsrv, nullptr, session->acct_multi_session_id);
    // A station has one entry: a new one replaces the old.
    if (ApPmksaEntry* old = ap_pmksa_find(cache, spa, nullptr)) free_entry(cache, old);
    // With the old entry gone first, a full cache falls from 1024 to 1023 and no other station's
    // entry is evicted.
    link_entry(cache, entry);
    return entry;
}

ApPmksaEntry* ap_pmksa_find(ApPmksaCache* cache, const uint8_t* spa, const uint8_t* pmkid) {
    if (!cache) return nullptr;
    if (pmkid) {
        for (ApPmksaEntry* entry = cache->pmkid[hash_of(pmkid)]; entry; entry = entry->hnext)
            if ((!spa || memcmp(entry->spa, spa, 6) == 0) &&
                memcmp(entry->pmkid, pmkid, PMKID_LENGTH) == 0)
                return entry;
        return nullptr;
    }
    // The list order makes this the entry that expires first where several match.
    for (ApPmksaEntry* entry = cache->pmksa; entry; entry = entry->next)
        if (!spa || memcmp(entry->spa, spa, 6) == 0) return entry;
    return nullptr;
}

ApPmksaEntry* ap_pmksa_find_okc(ApPmksaCache* cache, const uint8_t* aa, const uint8_t* spa,
                                const uint8_t* pmkid) {
    if (!cache) return nullptr;
    // The buckets are no help, as a stored PMKID may belong to another authenticator address; the
    // station's entries are tried one by one.
    for (ApPmksaEntry* entry = cache->pmksa; entry; entry = entry->next) {
        if (memcmp(entry->spa, spa, 6) != 0) continue;
        uint8_t computed[PMKID_LENGTH];
        if (rsn_compute_pmkid(entry->pmk, entry->pmk_len, aa, spa, computed) < 0) continue;
        if (memcmp(computed, pmkid, PMKID_LENGTH) == 0) return entry;
    }
    return nullptr;
}

ApPmksaEntry* ap_pmksa_add_okc(ApPmksaCache* cache, const ApPmksaEntry* old_entry,
                               const uint8_t* aa, const uint8_t* pmkid) {
    (void)aa;
    if (!cache || !old_entry) return nullptr;
    auto* entry = new (std::nothrow) ApPmksaEntry{};
    if (!entry) return nullptr;
    memcpy(entry->pmkid, pmkid, PMKID_LENGTH);
    memcpy(entry->pmk, old_entry->pmk, old_entry->pmk_len);
    entry->pmk_len = old_entry->pmk_len;
    // The expiry is taken over, so copying does not prolong the PMK's lifetime.
    entry->expiration = old_entry->expiration;
    entry->akmp = old_entry->akmp;
    memcpy(entry->spa, old_entry->spa, 6);
    copy_attributes(entry, old_entry->identity, old_entry->identity_len, old_entry->cui,
                    old_entry->eap_type_authsrv, old_entry->vlan_desc,
                    old_entry->acct_multi_session_id);
    entry->opportunistic = 1;
    // Linking comes last because it may evict old_entry itself when that is in the same cache;
    // everything needed from it has been copied by now.
    link_entry(cache, entry);
    return entry;
}

void ap_pmksa_flush(ApPmksaCache* cache) {
    if (!cache) return;
    while (cache->pmksa)
        free_entry(cache, cache->pmksa);
    eloop_remove_timeouts(expire, cache, nullptr);
}

void ap_pmksa_to_session(const ApPmksaEntry* entry, EapolAuthSession* session) {
    if (!entry || !session) return;
    // An attribute the entry lacks leaves the session's own in place. The session gets copies, so
    // it may outlive the entry.
    if (entry->identity) {
        os_free_wiped(session->identity, session->identity_len);
        session->identity = duplicate_bytes(entry->identity, entry->identity_len);
        session->identity_len = session->identity ? entry->identity_len : 0;
    }
    if (entry->cui) {
        bytebuf_free(session->radius_cui);
        session->radius_cui = bytebuf_clone(entry->cui);
    }
    session->eap_type_authsrv = uint8_t(entry->eap_type_authsrv);
    session->acct_multi_session_id = entry->acct_multi_session_id;
}

int ap_pmksa_text(ApPmksaCache* cache, char* buffer, size_t size) {
    if (!cache || !buffer || size == 0) return 0;
    int n = snprintf(buffer, size, "Index / SPA / PMKID / expiration (in seconds) / opportunistic\n");
    // snprintf returns the length it wanted without the terminator, so a result equal to size
    // already means truncation.
    if (n < 0 || size_t(n) >= size) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = size_t(n);
    const int64_t now = now_seconds();
    int index = 1;
    for (const ApPmksaEntry* entry = cache->pmksa; entry; entry = entry->next, ++index) {
        char pmkid[2 * PMKID_LENGTH + 1];
        for (size_t i = 0; i < PMKID_LENGTH; ++i)
            snprintf(pmkid + 2 * i, 3, "%02x", entry->pmkid[i]);
        const uint8_t* a = entry->spa;
        // The remaining seconds can be zero or negative for an entry that is due but not yet freed
        // by the timer.
        int row = snprintf(buffer + used, size - used, "%d %02x:%02x:%02x:%02x:%02x:%02x %s %d %d\n",
                           index, a[0], a[1], a[2], a[3], a[4], a[5], pmkid,
                           int(entry->expiration - now), entry->opportunistic);
        if (row < 0 || size_t(row) >= size - used) {
            // Cuts off the partly written row, so the text ends after the last whole one.
            buffer[used] = '\0';
            break;
        }
        used += size_t(row);
    }
    return int(used);
}

int ap_pmksa_count(const ApPmksaCache* cache) {
    return cache ? cache->pmksa_count : 0;
}
