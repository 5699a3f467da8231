// The access point's PMKSA cache: the PMKs of stations that completed IEEE 802.1X, found
// again by PMKID when a station re-associates, so that it skips EAP. At most 1024 entries in a
// list ordered by expiry and 128 hash buckets by PMKID; an expiry timer frees what is due.
// Expiry runs on os_clock_now. Supplicant thread only. (The station's own cache is PmkCache,
// another record.)
#pragma once

#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct EapolAuthSession;

constexpr int AP_PMKSA_MAX_ENTRIES = 1024;
constexpr int AP_PMKSA_HASH_SIZE = 128;
constexpr int AP_PMKSA_DEFAULT_LIFETIME = 43200;

// A station's VLAN assignment as the cache copies it.
struct VlanDescription {
    int notempty;
    int untagged;
    int tagged_count;
};

struct ApPmksaEntry {
    ApPmksaEntry* next;  // the list, in order of increasing expiry
    ApPmksaEntry* hnext; // the hash bucket
    uint8_t pmkid[16];
    uint8_t pmk[48];
    size_t pmk_len;
    int64_t expiration; // seconds of os_clock_now
    WpaKeyMgmtSet akmp;
    uint8_t spa[6];
    uint8_t* identity;
    size_t identity_len;
    ByteBuffer* cui; // chargeable user identity
    int eap_type_authsrv;
    VlanDescription* vlan_desc;
    int opportunistic;
    uint64_t acct_multi_session_id;
};

// Told of every entry freed through the normal path (not at destroy).
using ApPmksaFreeCb = void (*)(ApPmksaEntry* entry, void* ctx);

struct ApPmksaCache;

// A new, empty cache; nullptr when out of memory.
ApPmksaCache* ap_pmksa_create(ApPmksaFreeCb free_cb, void* ctx);
// Frees every entry without callbacks, cancels the timer and frees the cache.
void ap_pmksa_destroy(ApPmksaCache* cache);

// Adds an entry for the station (replacing its earlier one; at 1024 entries the one that
// expires first goes). The PMKID is the given one, else (outside Suite B) computed from the
// PMK and the addresses, for Suite B from the KCK. Expiry: now + the session timeout, or
// 12 hours without one. Identity, chargeable user identity, EAP type and multi-session id
// come from the 802.1X session when given. nullptr (nothing added) for a PMK above 48 bytes,
// Suite B without a KCK, or out of memory.
ApPmksaEntry* ap_pmksa_add(ApPmksaCache* cache, const uint8_t* pmk, size_t pmk_len,
                           const uint8_t* pmkid, const uint8_t* kck, size_t kck_len,
                           const uint8_t* aa, const uint8_t* spa, int session_timeout,
                           const EapolAuthSession* session, WpaKeyMgmtSet akmp);

// With a PMKID: the entry of that PMKID (and station, when given); without: the station's
// entry (the first one without a station).
ApPmksaEntry* ap_pmksa_find(ApPmksaCache* cache, const uint8_t* spa, const uint8_t* pmkid);

// The station's entry whose PMKID, computed again with the authenticator address aa, is the
// given one (opportunistic key caching); nullptr when none.
ApPmksaEntry* ap_pmksa_find_okc(ApPmksaCache* cache, const uint8_t* aa, const uint8_t* spa,
                                const uint8_t* pmkid);

// A copy of another BSS's entry under the PMKID, marked opportunistic; nullptr when out of
// memory.
ApPmksaEntry* ap_pmksa_add_okc(ApPmksaCache* cache, const ApPmksaEntry* old_entry,
                               const uint8_t* aa, const uint8_t* pmkid);

// Frees every entry through the normal path (the free callback runs for each).
void ap_pmksa_flush(ApPmksaCache* cache);

// Copies the entry's identity, chargeable user identity, EAP type and multi-session id into
// the 802.1X session that uses it.
void ap_pmksa_to_session(const ApPmksaEntry* entry, EapolAuthSession* session);

// "Index / SPA / PMKID / expiration (in seconds) / opportunistic" and one row per entry,
// numbered from 1: the length, 0 when the header does not fit; stops before a row that does
// not fit.
int ap_pmksa_text(ApPmksaCache* cache, char* buffer, size_t size);

// The number of entries.
int ap_pmksa_count(const ApPmksaCache* cache);
