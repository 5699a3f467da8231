// The authenticator's group: GMK, Counter and GTK, the group state machine (GTK_INIT,
// SETKEYS, SETKEYSDONE, FATAL_FAILURE) and the GTK rekey timer.
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>
#include <new>

namespace {


// Where a group starts: GN is the index in use and GM the other one, and the key of index n lies
// in GTK[n - 1]. changed stays false because GInit remains set: a loop that steps while changed is
// true would otherwise enter this state forever.
void group_enter_gtk_init(WpaAuthenticator* auth, WpaAuthGroup* group) {
    group->changed = false; // an entry made with GInit set, which is not cleared here
    group->wpa_group_state = WPA_GROUP_GTK_INIT;
    memset(group->GTK, 0, sizeof(group->GTK));
    group->GN = 1;
    group->GM = 2;
    wpa_gtk_update(auth, group);
}

// Zero is returned for members and strangers alike, so the walk reaches every member of the failed
// group.
int disconnect_member(WpaAuthStation* sm, void* ctx) {
    if (sm->group != ctx) return 0;
    sm->Disconnect = true;
    wpa_sm_step(sm);
    return 0;
}

// Installs the key at GN. A driver failure turns the state into FATAL_FAILURE before the members
// are stepped, so their machines already see the failed group. changed stays true, which costs a
// stepping loop one more pass that does nothing.
void group_enter_setkeysdone(WpaAuthenticator* auth, WpaAuthGroup* group) {
    group->changed = true;
    group->wpa_group_state = WPA_GROUP_SETKEYSDONE;
    if (wpa_group_config_group_keys(auth, group) == 0) return;
    wpa_auth_logger(auth, nullptr, WPA_LOG_DEBUG, "group state machine entering FATAL_FAILURE");
    group->wpa_group_state = WPA_GROUP_FATAL_FAILURE;
    wpa_auth_for_each_sta(auth, disconnect_member, group);
}

// Marks one station for the new GTK: only a station that has finished its 4-way handshake
// takes part in the group key handshake.
int mark_for_group_update(WpaAuthStation* sm, void* ctx) {
    auto* group = static_cast<WpaAuthGroup*>(ctx);
    if (sm->group != group) return 0;
    if (sm->wpa_ptk_state != WPA_PTK_PTKINITDONE) {
        wpa_auth_logger(sm->wpa_auth, sm->addr, WPA_LOG_DEBUG,
                        "Not in PTKINITDONE; skip Group Key update");
        sm->GUpdateStationKeys = false;
        return 0;
    }
    if (sm->GUpdateStationKeys)
        wpa_auth_logger(sm->wpa_auth, sm->addr, WPA_LOG_DEBUG,
                        "GUpdateStationKeys was already set when marking station for GTK "
                        "rekeying");
    if (sm->is_wnmsleep) return 0;
    // The flag and the count are set together before the station is stepped, because its machine
    // may run at once. wpa_group_update_sta_done takes the same pair back.
    sm->GUpdateStationKeys = true;
    group->GKeyDoneStations++;
    wpa_sm_step(sm);
    return 0;
}

// Makes the next GTK beside the one in use. With GN 1 and GM 2 the swap gives GN 2, so the new key
// goes to GTK[1] while GTK[0] keeps the old one; the driver gets the new key only in SETKEYSDONE,
// after the marked stations are done.
void group_enter_setkeys(WpaAuthenticator* auth, WpaAuthGroup* group) {
    group->changed = true;
    group->wpa_group_state = WPA_GROUP_SETKEYS;
    // Cleared before the stations are stepped, so that a rekey asked for meanwhile is not lost.
    group->GTKReKey = false;
    const int gn = group->GN;
    group->GN = group->GM;
    group->GM = gn;
    wpa_gtk_update(auth, group);
    // Despite its name this counts the stations still to finish. It restarts from zero before the
    // walk, so a station left marked from an earlier round is counted once.
    group->GKeyDoneStations = 0;
    wpa_auth_for_each_sta(auth, mark_for_group_update, group);
}

} // namespace

int wpa_gmk_init(WpaAuthenticator* auth, WpaAuthGroup* group) {
    if (entropy_get_bytes(group->GMK, WPA_GMK_LEN) < 0) return -1;
    // The Counter starts from fresh random bytes, the BSS address, the time and the group.
    uint8_t key[32];
    // Bytes 0 to 5 hold the address, 6 to 13 the time and 14 to 17 the low 32 bits of the group's
    // own memory address, which tells groups of one BSS apart.
    uint8_t data[6 + 8 + 4];
    memcpy(data, auth->addr, 6);
    ntp_timestamp_now(data + 6);
    const auto id = uint32_t(reinterpret_cast<uintptr_t>(group));
    memcpy(data + 14, &id, 4);
    int result = entropy_get_bytes(key, sizeof(key)) < 0 ? -1 : 0;
    if (result == 0 && crypt_sha1_prf(key, sizeof(key), "Init Counter", data, sizeof(data),
                                      group->Counter, WPA_KEY_COUNTER_LEN) < 0)
        result = -1;
    // The seed is wiped on success and on failure alike.
    os_wipe(key, sizeof(key));
    return result;
}

// Derives a GTK from the GMK into the slot of GN without installing it. Callers therefore choose
// GN first and call wpa_group_config_group_keys when the driver should have the key.
int wpa_gtk_update(WpaAuthenticator* auth, WpaAuthGroup* group) {
    memcpy(group->GNonce, group->Counter, WPA_NONCE_LENGTH);
    // The Counter moves on right after it is copied, so that the next GTK gets a different nonce.
    bytes_increment_be(group->Counter, WPA_KEY_COUNTER_LEN);
    uint8_t data[6 + WPA_NONCE_LENGTH + 8 + 16];
    memcpy(data, auth->addr, 6);
    memcpy(data + 6, group->GNonce, WPA_NONCE_LENGTH);
    ntp_timestamp_now(data + 6 + WPA_NONCE_LENGTH);
    int result = entropy_get_bytes(data + 6 + WPA_NONCE_LENGTH + 8, 16) < 0 ? -1 : 0;
    if (crypt_sha1_prf(group->GMK, WPA_GMK_LEN, "Group key expansion", data, sizeof(data),
                       group->GTK[group->GN - 1], group->GTK_len) < 0)
        result = -1;
    os_wipe(data, sizeof(data));
    return result;
}

int wpa_group_config_group_keys(WpaAuthenticator* auth, WpaAuthGroup* group) {
    // The index and the slot must move together: GN 2 installs GTK[1] under key index 2.
    return wpa_auth_set_key(auth, group->vlan_id, rsn_cipher_to_key_alg(auth->conf.wpa_group),
                            BROADCAST, group->GN, group->GTK[group->GN - 1], group->GTK_len) < 0
               ? -1
               : 0;
}

// Returns a group that is not yet linked into auth->group; that is left to the caller. With
// delay_init the caller must also do the two steps around clearing GInit, as wpa_auth_init_keys
// does.
WpaAuthGroup* wpa_group_init(WpaAuthenticator* auth, int vlan_id, bool delay_init) {
    auto* group = new (std::nothrow) WpaAuthGroup{};
    if (!group) return nullptr;
    group->GTKAuthenticator = true;
    group->vlan_id = vlan_id;
    group->GTK_len = rsn_cipher_key_length(auth->conf.wpa_group);
    // Asked so that the pool starts collecting; the answer is looked at with the first station.
    entropy_pool_ready();
    if (wpa_gmk_init(auth, group) < 0) {
        wpa_group_free(group);
        return nullptr;
    }
    group->GInit = true;
    if (!delay_init) {
        wpa_group_sm_step(auth, group);
        group->GInit = false;
        wpa_group_sm_step(auth, group);
    }
    return group;
}

void wpa_group_free(WpaAuthGroup* group) {
    if (!group) return;
    os_wipe(group, sizeof(*group));
    delete group;
}

void wpa_group_ensure_init(WpaAuthenticator* auth, WpaAuthGroup* group) {
    // Once the keys were remade from a ready pool, later stations leave them alone. Until then
    // each call makes them again.
    if (group->first_sta_seen) return;
    // The keys made at start came before the pool had seen much; make them again now.
    if (entropy_pool_ready() != 1) {
        wpa_auth_logger(auth, nullptr, WPA_LOG_WARNING,
                        "Not enough entropy in random pool to proceed - reject first 4-way "
                        "handshake");
        group->reject_4way_hs_for_entropy = true;
    } else {
        group->first_sta_seen = true;
        group->reject_4way_hs_for_entropy = false;
    }
    // The order matters: the GTK is derived from the new GMK, and only then installed. A failure
    // at any point stops the chain and takes first_sta_seen back, so that the next call tries
    // again.
    if (wpa_gmk_init(auth, group) < 0 || wpa_gtk_update(auth, group) < 0 ||
        wpa_group_config_group_keys(auth, group) < 0) {
        wpa_auth_logger(auth, nullptr, WPA_LOG_INFO, "Failed to re-initialize group keys");
        group->first_sta_seen = false;
        group->reject_4way_hs_for_entropy = true;
    }
}

void wpa_group_update_sta_done(WpaAuthStation* sm) {
    // The flag guards the count: a station that finishes or leaves twice lowers it once. The group
    // itself is not stepped here.
    if (!sm->GUpdateStationKeys) return;
    sm->group->GKeyDoneStations--;
    sm->GUpdateStationKeys = false;
}

// Makes at most one transition a call, so callers repeat it while changed is true. GInit is tested
// first and overrides any state, FATAL_FAILURE included.
void wpa_group_sm_step(WpaAuthenticator* auth, WpaAuthGroup* group) {
    if (group->GInit) {
        group_enter_gtk_init(auth, group);
    } else if (group->wpa_group_state == WPA_GROUP_FATAL_FAILURE) {
        // A group that cannot install its key admits nobody.
    } else if (group->wpa_group_state == WPA_GROUP_GTK_INIT && group->GTKAuthenticator) {
        group_enter_setkeysdone(auth, group);
    } else if (group->wpa_group_state == WPA_GROUP_SETKEYSDONE && group->GTKReKey) {
        group_enter_setkeys(auth, group);
    } else if (group->wpa_group_state == WPA_GROUP_SETKEYS) {
        if (group->GKeyDoneStations == 0)
            group_enter_setkeysdone(auth, group);
        else if (group->GTKReKey)
            group_enter_setkeys(auth, group);
    }
}

void wpa_rekey_gtk(void* context1, void*) {
    auto* auth = static_cast<WpaAuthenticator*>(context1);
    wpa_auth_logger(auth, nullptr, WPA_LOG_DEBUG, "rekeying GTK");
    for (WpaAuthGroup* group = auth->group; group; group = group->next) {
        // From SETKEYSDONE the loop enters SETKEYS and marks the stations. With none to wait for,
        // the next pass goes back to SETKEYSDONE and the one after changes nothing, which ends it.
        // With two stations pending it stops in SETKEYS, to be stepped again when they are done.
        group->GTKReKey = true;
        do {
            group->changed = false;
            wpa_group_sm_step(auth, group);
        } while (group->changed);
    }
    if (auth->conf.wpa_group_rekey)
        eloop_add_timeout(auth->conf.wpa_group_rekey, 0, wpa_rekey_gtk, auth, nullptr);
}
