// The per-client PSKs of a persistent Wi-Fi Direct group owner: a client's new PSK kept while
// the group forms and then stored with the group, or stored at once on a running persistent
// group owner (at most 101 entries, newest first); the stored PSKs handed to the access point
// when the group starts again; and "P2P_REMOVE_CLIENT", which forgets a client everywhere and
// sends it away.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/ap/ap_records.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t PSK_LEN = 32;

// The entry holds a key, so the whole struct is wiped before its memory is released.
void psk_entry_free(PskListEntry* entry) {
    os_free_wiped(entry, sizeof *entry);
}

// Removes the entries of that address and kind: true when any went.
bool psk_list_remove(NetworkBlock* network, const uint8_t* address, int p2p) {
    bool removed = false;
    // link is the address of the pointer that leads to the current entry, so the head is unlinked
    // like any later entry. After a removal link stays put, because it already leads to the next
    // candidate.
    PskListEntry** link = &network->psk_list;
    while (PskListEntry* entry = *link) {
        if (entry->p2p == p2p && memcmp(entry->address, address, 6) == 0) {
            *link = entry->next;
            psk_entry_free(entry);
            removed = true;
        } else {
            link = &entry->next;
        }
    }
    return removed;
}

// Drops the oldest (last) entry when more than the limit are stored.
void psk_list_trim(NetworkBlock* network) {
    size_t count = 0;
    PskListEntry** last = nullptr;
    for (PskListEntry** link = &network->psk_list; *link; link = &(*link)->next) {
        count++;
        last = link;
    }
    // One call drops one entry at most. The caller trims before it links the new entry, so a full
    // list settles at P2P_MAX_STORED_PSKS plus one.
    if (count <= P2P_MAX_STORED_PSKS || !last) return;
    psk_entry_free(*last);
    *last = nullptr;
}

// There is a single pending record in the global state: a second PSK during the same formation
// overwrites the first. When the allocation fails the PSK is simply not kept.
void pending_psk_set(SuppGlobal* global, const uint8_t* addr, const uint8_t* p2p_dev_addr,
                     const uint8_t* psk) {
    if (!global->add_psk) {
        global->add_psk = static_cast<uint8_t*>(calloc(1, sizeof(P2pPendingClientPsk)));
        if (!global->add_psk) return;
    }
    auto* pending = reinterpret_cast<P2pPendingClientPsk*>(global->add_psk);
    pending->p2p = p2p_dev_addr ? 1 : 0;
    memcpy(pending->address, p2p_dev_addr ? p2p_dev_addr : addr, 6);
    memcpy(pending->psk, psk, PSK_LEN);
}

// Drops the access point's PSKs of the address (an interface or a P2P device address).
void ap_psks_remove(ApBssConfig* conf, const uint8_t* address, bool iface_addr) {
    ApPskEntry** link = &conf->wpa_psk;
    while (ApPskEntry* entry = *link) {
        const uint8_t* own = iface_addr ? entry->addr : entry->p2p_dev_addr;
        // Entries marked as group are kept even when their address matches.
        if (!entry->group && memcmp(own, address, 6) == 0) {
            *link = entry->next;
            os_free_wiped(entry, sizeof *entry);
        } else {
            link = &entry->next;
        }
    }
}

// The PSKs go first and without regard to the station lookup, so a client that is not associated
// loses its key too. The deauthentication uses sta->addr because address may be a P2P device
// address.
void ap_client_remove(ApBss* bss, const uint8_t* address, bool iface_addr) {
    ap_psks_remove(bss->conf, address, iface_addr);
    ApStation* sta =
        iface_addr ? apsta_find(bss, address) : apsta_find_by_p2p_dev_addr(bss, address);
    if (!sta) return;
    apdrv_sta_deauth(bss, sta->addr, REASON_DEAUTH_LEAVING);
    apsta_deauthenticate(bss, sta, REASON_DEAUTH_LEAVING);
}

// A group that is still forming has another mode and does not count here.
bool runs_go(const SuppIface* iface) {
    return iface->ap_iface && iface->current_ssid &&
           iface->current_ssid->mode == NETWORK_MODE_P2P_GO;
}

} // namespace

// Takes one of two paths by the mode of the current network: during formation the PSK is held in
// the global state, on a running persistent group owner it goes into the stored group with the
// same SSID. Other modes, a PSK that is not 32 bytes long and a group without a stored block are
// ignored.
void p2psup_store_client_psk(SuppIface* iface, const uint8_t* addr, const uint8_t* p2p_dev_addr,
                             const uint8_t* psk, size_t psk_len) {
    NetworkBlock* group = iface->current_ssid;
    if (psk_len != PSK_LEN || !psk || !addr || !group) return;
    // An all-zero device address counts as none, so the PSK is filed under the interface address
    // with p2p 0.
    if (p2p_dev_addr && mac_is_zero(p2p_dev_addr)) p2p_dev_addr = nullptr;
    if (group->mode == NETWORK_MODE_P2P_GROUP_FORMATION) {
        pending_psk_set(iface->global, addr, p2p_dev_addr, psk);
        return;
    }
    if (group->mode != NETWORK_MODE_P2P_GO || !group->p2p_persistent_group) return;
    SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    NetworkBlock* stored = p2psup_find_persistent(p2pdev, nullptr, group->ssid, group->ssid_len);
    if (!stored) return;
    // Allocated before the list is touched, so a failure here leaves the stored PSKs as they were.
    auto* entry = static_cast<PskListEntry*>(calloc(1, sizeof(PskListEntry)));
    if (!entry) return;
    entry->p2p = p2p_dev_addr ? 1 : 0;
    memcpy(entry->address, p2p_dev_addr ? p2p_dev_addr : addr, 6);
    memcpy(entry->psk, psk, PSK_LEN);
    // Removing the client's old entry before trimming keeps one entry per address and kind, and a
    // returning client does not push out the oldest one.
    psk_list_remove(stored, entry->address, entry->p2p);
    psk_list_trim(stored);
    entry->next = stored->psk_list;
    stored->psk_list = entry;
    p2psup_stored_groups_save(p2pdev);
}

// Stores the group on the P2P device interface first, then copies the PSKs of that stored block
// into the first BSS. A negative id means the group was not stored, and nothing is copied.
void p2psup_persistent_go_started(SuppIface* go_iface) {
    const NetworkBlock* group = go_iface->current_ssid;
    if (!group || !group->p2p_persistent_group) return;
    SuppIface* p2pdev = go_iface->p2pdev ? go_iface->p2pdev : go_iface;
    int id = p2psup_persistent_group_store(p2pdev, group, go_iface->global->p2p_dev_addr);
    NetworkBlock* stored = id < 0 ? nullptr : supp_config_network_by_id(p2pdev->conf, id);
    ApInterface* ap = go_iface->ap_iface;
    if (!stored || !ap || !ap->num_bss) return;
    ApBssConfig* conf = ap->bss[0]->conf;
    for (const PskListEntry* psk = stored->psk_list; psk; psk = psk->next) {
        auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
        if (!entry) return;
        // The other address stays zero from the allocation, so the entry names the client in one
        // way.
        memcpy(psk->p2p ? entry->p2p_dev_addr : entry->addr, psk->address, 6);
        memcpy(entry->psk, psk->psk, sizeof entry->psk);
        // Prepending reverses the order: stored A, B, C become C, B, A ahead of the entries
        // already there.
        entry->next = conf->wpa_psk;
        conf->wpa_psk = entry;
    }
}

void p2psup_remove_client(SuppIface* iface, const uint8_t address[6], bool iface_addr) {
    SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    SuppConfig* conf = p2pdev->conf;
    if (!iface_addr) {
        NetworkBlock* next = nullptr;
        for (NetworkBlock* network = conf->ssid; network; network = next) {
            // Read before the call, so the walk does not depend on the block surviving it.
            next = network->next;
            if (network->disabled == NETWORK_P2P_PERSISTENT && network->mode == NETWORK_MODE_P2P_GO)
                p2psup_persistent_group_remove_client(p2pdev, network, address);
        }
    }
    bool removed = false;
    for (NetworkBlock* network = conf->ssid; network; network = network->next)
        if (network->disabled == NETWORK_P2P_PERSISTENT && network->mode == NETWORK_MODE_P2P_GO)
            removed = psk_list_remove(network, address, iface_addr ? 0 : 1) || removed;
    if (removed) p2psup_stored_groups_save(p2pdev);
    for (SuppIface* each = iface->global->ifaces; each; each = each->next) {
        if (!runs_go(each)) continue;
        ApInterface* ap = each->ap_iface;
        for (size_t i = 0; i < ap->num_bss; i++)
            ap_client_remove(ap->bss[i], address, iface_addr);
    }
}
