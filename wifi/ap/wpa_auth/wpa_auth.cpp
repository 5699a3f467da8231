// The WPA authenticator's life: creation and release, its callbacks, the rekey timers, the
// client IP pool and what the BSS asks about its stations.
#include "wifi/ap/wpa_auth/wpa_auth.h"

#include "wifi/ap/ctrl/ap_bitset.h"
#include "wifi/ap/wpa_auth/ap_pmksa.h"
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

uint32_t ipv4_of(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void ipv4_put(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

// Replaces the GMK of each group but no GTK: the group key in use stays until the next
// wpa_gtk_update derives one from the new GMK.
void wpa_rekey_gmk(void* context1, void*) {
    auto* auth = static_cast<WpaAuthenticator*>(context1);
    for (WpaAuthGroup* group = auth->group; group; group = group->next)
        if (entropy_get_bytes(group->GMK, WPA_GMK_LEN) == 0)
            wpa_auth_logger(auth, nullptr, WPA_LOG_DEBUG, "GMK rekeyd");
    // The timeout fires once, so the handler arms the next one itself, with the same context pair
    // that wpa_auth_destroy cancels.
    if (auth->conf.wpa_gmk_rekey)
        eloop_add_timeout(auth->conf.wpa_gmk_rekey, 0, wpa_rekey_gmk, auth, nullptr);
}

// Every station's reference to a cache entry that is freed goes.
int clear_pmksa_reference(WpaAuthStation* sm, void* ctx) {
    if (sm->pmksa == ctx) sm->pmksa = nullptr;
    // Zero keeps the walk going, since several stations may hold the same entry.
    return 0;
}

// The cache's callback, registered in wpa_auth_create with the authenticator as context. Without
// it a station's pmksa would go on pointing at freed memory.
void pmksa_entry_freed(ApPmksaEntry* entry, void* ctx) {
    wpa_auth_for_each_sta(static_cast<WpaAuthenticator*>(ctx), clear_pmksa_reference, entry);
}

struct LocalMicFailure {
    const uint8_t* addr;
};

int count_local_mic_failure(WpaAuthStation* sm, void* ctx) {
    if (memcmp(sm->addr, static_cast<LocalMicFailure*>(ctx)->addr, 6) != 0) return 0;
    sm->dot11RSNAStatsTKIPLocalMICFailures++;
    // Non-zero ends the walk at the station with this address.
    return 1;
}

} // namespace

void wpa_auth_logger(WpaAuthenticator* auth, const uint8_t* addr, WpaAuthLogLevel level,
                     const char* text) {
    if (auth && auth->cb.logger) auth->cb.logger(auth->cb.ctx, addr, level, text);
}

void wpa_auth_vlogger(WpaAuthenticator* auth, const uint8_t* addr, WpaAuthLogLevel level,
                      const char* format, ...) {
    if (!auth || !auth->cb.logger) return;
    // Longer lines are cut to 511 characters and a terminator by vsnprintf.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    auth->cb.logger(auth->cb.ctx, addr, level, text);
}

void wpa_auth_set_eapol(WpaAuthenticator* auth, const uint8_t* addr, WpaEapolVariable variable,
                        int value) {
    if (auth->cb.set_eapol) auth->cb.set_eapol(auth->cb.ctx, addr, variable, value);
}

int wpa_auth_get_eapol(WpaAuthenticator* auth, const uint8_t* addr, WpaEapolVariable variable) {
    // Without the callback the answer is -1, which is non-zero: a caller that tests for plain
    // truth would take it as set.
    if (!auth->cb.get_eapol) return -1;
    return auth->cb.get_eapol(auth->cb.ctx, addr, variable);
}

const uint8_t* wpa_auth_get_psk(WpaAuthenticator* auth, const uint8_t* addr,
                                const uint8_t* p2p_dev_addr, const uint8_t* prev_psk) {
    if (!auth->cb.get_psk) return nullptr;
    return auth->cb.get_psk(auth->cb.ctx, addr, p2p_dev_addr, prev_psk);
}

int wpa_auth_set_key(WpaAuthenticator* auth, int vlan_id, KeyAlg alg, const uint8_t* addr,
                     int index, const uint8_t* key, size_t key_length) {
    // A missing callback counts as a failed installation, so wpa_group_config_group_keys fails too
    // and the group ends in FATAL_FAILURE.
    if (!auth->cb.set_key) return -1;
    return auth->cb.set_key(auth->cb.ctx, vlan_id, alg, addr, index, key, key_length);
}

void wpa_sta_disconnect(WpaAuthenticator* auth, const uint8_t* addr) {
    if (auth->cb.disconnect)
        auth->cb.disconnect(auth->cb.ctx, addr, WLAN_REASON_PREV_AUTH_NOT_VALID);
}

int wpa_auth_for_each_sta(WpaAuthenticator* auth, int (*cb)(WpaAuthStation* sm, void* ctx),
                          void* ctx) {
    if (!auth->cb.for_each_sta) return 0;
    return auth->cb.for_each_sta(auth->cb.ctx, cb, ctx);
}

WpaAuthenticator* wpa_auth_create(const uint8_t* addr, const WpaAuthConfig* conf,
                                  const WpaAuthCallbacks* cb) {
    if (!addr || !conf || !cb) return nullptr;
    auto* auth = new (std::nothrow) WpaAuthenticator{};
    if (!auth) return nullptr;
    memcpy(auth->addr, addr, 6);
    auth->conf = *conf;
    auth->cb = *cb;
    // The element writer and wpa_group_init read auth->conf and auth->addr, so both are copied
    // before this point. The record starts zeroed, which lets each failure path hand a half-built
    // authenticator to wpa_auth_destroy.
    if (wpa_auth_make_own_ie(auth) < 0) {
        wpa_auth_destroy(auth);
        return nullptr;
    }
    // The delayed start makes only the GMK and the Counter and leaves GInit set. No key reaches
    // the driver before wpa_auth_init_keys.
    auth->group = wpa_group_init(auth, 0, true);
    auth->pmksa = auth->group ? ap_pmksa_create(pmksa_entry_freed, auth) : nullptr;
    if (!auth->pmksa) {
        wpa_auth_destroy(auth);
        return nullptr;
    }
    if (auth->conf.wpa_gmk_rekey)
        eloop_add_timeout(auth->conf.wpa_gmk_rekey, 0, wpa_rekey_gmk, auth, nullptr);
    if (auth->conf.wpa_group_rekey)
        eloop_add_timeout(auth->conf.wpa_group_rekey, 0, wpa_rekey_gtk, auth, nullptr);
    const uint32_t start = ipv4_of(auth->conf.ip_addr_start);
    const uint32_t end = ipv4_of(auth->conf.ip_addr_end);
    // A zero first byte or an end below the start means no pool, and creation still succeeds. Both
    // ends are included: .2 to .20 gives 20 - 2 + 1 = 19 addresses, one bit each, and a larger
    // range is cut to WPA_IP_POOL_MAX.
    if (auth->conf.ip_addr_start[0] && end >= start) {
        uint32_t count = end - start + 1;
        if (count == 0 || count > WPA_IP_POOL_MAX) count = WPA_IP_POOL_MAX;
        auth->ip_pool = bitset_new(count);
        if (!auth->ip_pool) {
            wpa_auth_destroy(auth);
            return nullptr;
        }
    }
    return auth;
}

int wpa_auth_init_keys(WpaAuthenticator* auth) {
    if (!auth || !auth->group) return -1;
    WpaAuthGroup* group = auth->group;
    // With GInit set, the first step enters GTK_INIT and makes the first GTK. GInit must be
    // cleared before the second step, or that would enter GTK_INIT again instead of going on to
    // SETKEYSDONE, where the key is installed.
    wpa_group_sm_step(auth, group);
    group->GInit = false;
    wpa_group_sm_step(auth, group);
    return group->wpa_group_state == WPA_GROUP_FATAL_FAILURE ? -1 : 0;
}

// Timers go first, so that none can fire on a released record. The cache holds auth as its
// callback context and the group list hangs from it, so both are released before the record is
// wiped.
void wpa_auth_destroy(WpaAuthenticator* auth) {
    if (!auth) return;
    eloop_remove_timeouts(wpa_rekey_gmk, auth, nullptr);
    eloop_remove_timeouts(wpa_rekey_gtk, auth, nullptr);
    ap_pmksa_destroy(auth->pmksa);
    bitset_free(auth->ip_pool);
    free(auth->wpa_ie);
    while (WpaAuthGroup* group = auth->group) {
        auth->group = group->next;
        wpa_group_free(group);
    }
    os_wipe(auth, sizeof(*auth));
    delete auth;
}

void wpa_auth_gtk_rekey_now(WpaAuthenticator* auth) {
    if (!auth) return;
    for (WpaAuthGroup* group = auth->group; group; group = group->next) {
        // Each round swaps GN and GM, then makes and installs a key at the new GN. From GN 1 the
        // rounds replace key 2 and then key 1, so neither old GTK survives and GN ends where it
        // began. No station is marked for a group key handshake here.
        for (int round = 0; round < 2; ++round) {
            const int gn = group->GN;
            group->GN = group->GM;
            group->GM = gn;
            wpa_gtk_update(auth, group);
            wpa_group_config_group_keys(auth, group);
        }
    }
}

void wpa_auth_countermeasures_count(WpaAuthenticator* auth) {
    if (auth) auth->dot11RSNATKIPCounterMeasuresInvoked++;
}

const uint8_t* wpa_auth_get_own_ie(WpaAuthenticator* auth, size_t* length) {
    if (!auth) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = auth->wpa_ie_len;
    // The elements stay the authenticator's property; the pointer holds until wpa_auth_make_own_ie
    // replaces them or the authenticator is destroyed.
    return auth->wpa_ie;
}

void wpa_auth_local_mic_failure(WpaAuthenticator* auth, const uint8_t* addr) {
    if (!auth || !addr) return;
    LocalMicFailure failure{addr};
    wpa_auth_for_each_sta(auth, count_local_mic_failure, &failure);
}

int wpa_auth_sta_pairwise_set(const WpaAuthStation* sm) {
    return sm && sm->pairwise_set ? 1 : 0;
}

int wpa_auth_sta_akm(const WpaAuthStation* sm) {
    if (!sm) return -1;
    return int(sm->wpa_key_mgmt.word());
}

ApPmksaEntry* wpa_auth_sta_pmksa(const WpaAuthStation* sm) {
    return sm ? sm->pmksa : nullptr;
}

int wpa_auth_sta_clear_pmksa(WpaAuthStation* sm, const ApPmksaEntry* entry) {
    // The comparison protects a newer entry from a caller that still holds an older one.
    if (!sm || sm->pmksa != entry) return -1;
    sm->pmksa = nullptr;
    return 0;
}

int wpa_auth_sta_p2p_ip(const WpaAuthStation* sm, uint8_t* address) {
    static const uint8_t none[4] = {};
    // An all-zero address marks a station without a lease; the caller's buffer is then left
    // untouched.
    if (!sm || memcmp(sm->ip_addr, none, 4) == 0) return -1;
    memcpy(address, sm->ip_addr, 4);
    return 0;
}

int wpa_auth_pmksa_add(WpaAuthStation* sm, const uint8_t* pmk, size_t length, int session_timeout,
                       const EapolAuthSession* session) {
    if (!sm || sm->wpa != WPA_VERSION_WPA2) return -1;
    WpaAuthenticator* auth = sm->wpa_auth;
    if (auth->conf.disable_pmksa_caching) return -1;
    // A longer key is trimmed to its first pmk_len bytes, while a shorter one is refused rather
    // than padded.
    const size_t pmk_len =
        sm->wpa_key_mgmt.has(WpaKeyMgmt::Ieee8021xSuiteB192) ? 48 : WPA_PMK_LEN;
    if (length < pmk_len) return -1;
    // The KCK exists only once the PTK is valid; until then the cache gets nullptr and length 0.
    const uint8_t* kck = sm->PTK_valid ? sm->PTK.kck : nullptr;
    const size_t kck_len = sm->PTK_valid ? sm->PTK.kck_length : 0;
    return ap_pmksa_add(auth->pmksa, pmk, pmk_len, nullptr, kck, kck_len, auth->addr, sm->addr,
                        session_timeout, session, sm->wpa_key_mgmt)
               ? 0
               : -1;
}

int wpa_auth_pmksa_text(WpaAuthenticator* auth, char* buffer, size_t size) {
    if (!auth) return 0;
    return ap_pmksa_text(auth->pmksa, buffer, size);
}

void wpa_auth_pmksa_flush(WpaAuthenticator* auth) {
    if (auth) ap_pmksa_flush(auth->pmksa);
}

void wpa_auth_ip_alloc(WpaAuthStation* sm) {
    WpaAuthenticator* auth = sm->wpa_auth;
    static const uint8_t none[4] = {};
    if (!auth->ip_pool || memcmp(sm->ip_addr, none, 4) != 0) return;
    const int index = bitset_first_zero(auth->ip_pool);
    if (index < 0) return;
    bitset_set(auth->ip_pool, size_t(index));
    ipv4_put(sm->ip_addr, ipv4_of(auth->conf.ip_addr_start) + uint32_t(index));
}

void wpa_auth_ip_release(WpaAuthStation* sm) {
    WpaAuthenticator* auth = sm->wpa_auth;
    static const uint8_t none[4] = {};
    if (!auth->ip_pool || memcmp(sm->ip_addr, none, 4) == 0) return;
    // Undoes the sum in wpa_auth_ip_alloc: .5 less a start of .2 is bit 3. The address is zeroed
    // afterwards, so that a second release cannot clear a bit since given to another station.
    const uint32_t index = ipv4_of(sm->ip_addr) - ipv4_of(auth->conf.ip_addr_start);
    bitset_clear(auth->ip_pool, index);
    memset(sm->ip_addr, 0, 4);
}
