// Stored persistent Wi-Fi Direct groups: storing a group that has started (SSID, credentials,
// the group owner's device address and the pending client PSK), finding one by peer and SSID,
// the client list of a stored group owner, and the running groups the invitation code asks
// about.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

bool same_ssid(const NetworkBlock* network, const uint8_t* ssid, size_t ssid_len) {
    // A network without an SSID matches nothing, which also keeps memcmp away from a null pointer.
    return network->ssid && network->ssid_len == ssid_len &&
           memcmp(network->ssid, ssid, ssid_len) == 0;
}

bool same_passphrase(const char* a, const char* b) {
    // Two missing passphrases are equal; one missing and one present are not.
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}

// The index of the address in the client list, or -1.
long client_index(const NetworkBlock* network, const uint8_t* address) {
    for (size_t i = 0; i < network->num_p2p_clients; i++)
        if (memcmp(network->p2p_client_list + 6 * i, address, 6) == 0) return long(i);
    return -1;
}

void client_drop_at(NetworkBlock* network, size_t index) {
    uint8_t* entry = network->p2p_client_list + 6 * index;
    // The entries behind the dropped one move down and keep their order, which client_append
    // relies on for age. The memory keeps its size.
    memmove(entry, entry + 6, 6 * (network->num_p2p_clients - index - 1));
    network->num_p2p_clients--;
}

// Puts the address at the end of the list: 0, or -1 when memory runs out.
int client_append(NetworkBlock* network, const uint8_t* address) {
    // The list runs from oldest to newest. A known client is taken out and added again, so A, B, C
    // becomes B, C, A when A connects; this needs no new memory.
    long index = client_index(network, address);
    if (index >= 0) {
        client_drop_at(network, size_t(index));
    } else if (network->num_p2p_clients >= P2P_MAX_STORED_CLIENTS) {
        // At 100 entries the oldest gives up its place, and the buffer already has room for the
        // new one.
        client_drop_at(network, 0);
    } else {
        auto* grown = static_cast<uint8_t*>(
            realloc(network->p2p_client_list, 6 * (network->num_p2p_clients + 1)));
        // On failure the old list is still valid and unchanged, because realloc's result goes to a
        // separate pointer first.
        if (!grown) return -1;
        network->p2p_client_list = grown;
    }
    memcpy(network->p2p_client_list + 6 * network->num_p2p_clients, address, 6);
    network->num_p2p_clients++;
    return 0;
}

bool is_go_network(const NetworkBlock* network) {
    return network && network->mode == NETWORK_MODE_P2P_GO;
}

unsigned group_members_of(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    return state && state->go_group ? p2pgo_member_count(state->go_group) : 0;
}

// Moves the pending client PSK to the front of the stored group's list: true when one moved.
bool take_pending_psk(SuppGlobal* global, NetworkBlock* stored) {
    auto* pending = reinterpret_cast<P2pPendingClientPsk*>(global->add_psk);
    // No pending PSK is a normal case, not an error.
    if (!pending) return false;
    auto* entry = static_cast<PskListEntry*>(calloc(1, sizeof(PskListEntry)));
    if (entry) {
        entry->p2p = pending->p2p;
        memcpy(entry->address, pending->address, 6);
        memcpy(entry->psk, pending->psk, sizeof entry->psk);
        entry->next = stored->psk_list;
        stored->psk_list = entry;
    }
    // Dropped even when the entry could not be allocated, so the secret does not stay behind for a
    // later group.
    p2psup_pending_client_psk_drop(global);
    return entry != nullptr;
}

// Copies the group's SSID and credentials into the stored network: 0, or -1.
int take_credentials(NetworkBlock* stored, const NetworkBlock* group) {
    if (!same_ssid(stored, group->ssid, group->ssid_len)) {
        // The copy is made before the old SSID is freed, so running out of memory leaves the
        // stored one intact. At least one byte is requested because malloc(0) may return null.
        auto* ssid = static_cast<uint8_t*>(malloc(group->ssid_len ? group->ssid_len : 1));
        if (!ssid) return -1;
        memcpy(ssid, group->ssid, group->ssid_len);
        free(stored->ssid);
        stored->ssid = ssid;
        stored->ssid_len = group->ssid_len;
    }
    if (group->passphrase && !same_passphrase(stored->passphrase, group->passphrase)) {
        char* copy = strdup(group->passphrase);
        if (!copy) return -1;
        // The old passphrase is wiped as it is freed, and only once its replacement exists.
        os_free_string_wiped(stored->passphrase);
        stored->passphrase = copy;
    }
    // A ready PSK is copied as it is. Otherwise it is derived from the passphrase, which must come
    // after the SSID update above because a WPA PSK depends on both.
    if (group->psk_set) {
        memcpy(stored->psk, group->psk, sizeof stored->psk);
        stored->psk_set = 1;
    } else if (stored->passphrase) {
        supp_config_derive_psk(stored);
    }
    return 0;
}

} // namespace

void p2psup_stored_groups_save(SuppIface* iface) {
    // Writing the configuration back is not supported here: the stored groups stay in memory.
    if (iface->conf->update_config) supp_config_save(iface->conf);
}

void p2psup_pending_client_psk_drop(SuppGlobal* global) {
    if (!global->add_psk) return;
    // The wipe covers the whole pending record, not just the PSK.
    os_free_wiped(global->add_psk, sizeof(P2pPendingClientPsk));
    global->add_psk = nullptr;
}

// A group is the same one if group owner address and SSID both match; it is then updated in place
// and keeps its id, otherwise a new network is added. All settings are written again in either
// case.
int p2psup_persistent_group_store(SuppIface* p2pdev, const NetworkBlock* group,
                                  const uint8_t go_dev_addr[6]) {
    SuppConfig* conf = p2pdev->conf;
    NetworkBlock* stored = nullptr;
    for (NetworkBlock* network = conf->ssid; network && !stored; network = network->next)
        if (network->disabled == NETWORK_P2P_PERSISTENT &&
            memcmp(network->bssid, go_dev_addr, 6) == 0 &&
            same_ssid(network, group->ssid, group->ssid_len))
            stored = network;
    bool created = !stored;
    // Compared before take_credentials overwrites the stored passphrase; afterwards the two would
    // look equal.
    bool changed = created || !same_passphrase(stored->passphrase, group->passphrase);
    if (created) {
        stored = supp_config_network_add(conf);
        if (!stored) return -1;
        supp_config_network_defaults(stored);
        notify_p2p_persistent_group_added(p2pdev, stored);
    }
    // A group still in formation counts as owned by this device and is stored in its final group
    // owner mode.
    bool go = group->mode == NETWORK_MODE_P2P_GO || group->mode == NETWORK_MODE_P2P_GROUP_FORMATION;
    stored->p2p_group = 1;
    stored->p2p_persistent_group = 1;
    stored->temporary = 0;
    stored->disabled = NETWORK_P2P_PERSISTENT;
    stored->mode = go ? NETWORK_MODE_P2P_GO : NETWORK_MODE_INFRA;
    memcpy(stored->bssid, go_dev_addr, 6);
    stored->bssid_set = 1;
    stored->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Psk);
    stored->proto = WpaProtoSet(WpaProto::Rsn);
    stored->auth_alg = AuthAlgSet(AuthAlg::Open);
    stored->pbss = group->pbss;
    // A PBSS group, used in the 60 GHz band, takes GCMP; the others take CCMP.
    stored->pairwise_cipher = WpaCipherSet(group->pbss == 1 ? WpaCipher::Gcmp : WpaCipher::Ccmp);
    if (take_credentials(stored, group) < 0) {
        // A half-made new group would be found with the wrong credentials.
        if (created) supp_config_network_remove(conf, stored->id);
        return -1;
    }
    // Only a group owner takes the PSK; for a client group the test stops at go and the pending
    // PSK is left alone.
    bool took_psk = go && take_pending_psk(p2pdev->global, stored);
    if (changed || took_psk) p2psup_stored_groups_save(p2pdev);
    return stored->id;
}

// A null SSID matches any group. Without an address the first group owner network is returned;
// with one, the address may be the group owner's or, in a group this device owns, a listed
// client's.
NetworkBlock* p2psup_find_persistent(SuppIface* iface, const uint8_t* address, const uint8_t* ssid,
                                     size_t ssid_len) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (network->disabled != NETWORK_P2P_PERSISTENT) continue;
        if (ssid && !same_ssid(network, ssid, ssid_len)) continue;
        if (!address) {
            if (is_go_network(network)) return network;
            continue;
        }
        if (memcmp(network->bssid, address, 6) == 0) return network;
        if (is_go_network(network) && client_index(network, address) >= 0) return network;
    }
    return nullptr;
}

void p2psup_persistent_client_connected(SuppIface* go_iface, const uint8_t* p2p_dev_addr) {
    const NetworkBlock* group = go_iface->current_ssid;
    if (!p2p_dev_addr || !is_go_network(group) || !group->p2p_persistent_group) return;
    // The stored groups belong to the P2P device interface, not to the interface running the
    // group.
    SuppIface* p2pdev = go_iface->p2pdev ? go_iface->p2pdev : go_iface;
    // No address is given, so only a group this device owns can match the SSID.
    NetworkBlock* stored = p2psup_find_persistent(p2pdev, nullptr, group->ssid, group->ssid_len);
    if (!stored || client_append(stored, p2p_dev_addr) < 0) return;
    p2psup_stored_groups_save(p2pdev);
}

void p2psup_persistent_group_remove_client(SuppIface* iface, NetworkBlock* stored,
                                           const uint8_t address[6]) {
    long index = client_index(stored, address);
    // A listed client is just taken out, and the group stays even if its list is now empty.
    if (index >= 0) {
        client_drop_at(stored, size_t(index));
        p2psup_stored_groups_save(iface);
        return;
    }
    // A group owned by this device, or one with another owner, is left as it is when the address
    // is not listed.
    if (stored->mode != NETWORK_MODE_INFRA || memcmp(stored->bssid, address, 6) != 0) return;
    // The notice goes out while the network still exists; after the removal the caller's stored
    // pointer must not be used.
    notify_network_removed(iface, stored);
    supp_config_network_remove(iface->conf, stored->id);
    p2psup_stored_groups_save(iface);
}

SuppIface* p2psup_find_running_persistent_go(SuppGlobal* global) {
    SuppIface* found = nullptr;
    for (SuppIface* each = global->ifaces; each; each = each->next) {
        const NetworkBlock* network = each->current_ssid;
        if (!is_go_network(network) || !network->p2p_persistent_group) continue;
        // A group with members wins at once; the first empty one is only remembered in case none
        // has any.
        if (group_members_of(each) > 0) return each;
        if (!found) found = each;
    }
    return found;
}

SuppIface* p2psup_running_group_with_ssid(SuppGlobal* global, const uint8_t* ssid,
                                          size_t ssid_len) {
    for (SuppIface* each = global->ifaces; each; each = each->next) {
        const NetworkBlock* network = each->current_ssid;
        // Matches groups in either role, as the test is on p2p_group and not on the mode.
        if (network && network->p2p_group && same_ssid(network, ssid, ssid_len)) return each;
    }
    return nullptr;
}

int p2psup_persistent_go_address(SuppIface* iface, uint8_t address[6]) {
    if (p2psup_wants_group_iface(iface)) {
        // The reservation provides the address copied below, so it has to succeed first.
        if (p2psup_group_iface_reserve(iface, IfaceKind::P2pGo) < 0) return -1;
        memcpy(address, iface->pending_interface_addr, 6);
        return 0;
    }
    // A dedicated P2P device runs the group on its parent interface, so the parent's address is
    // the one to give; without a separate parent it falls back to its own.
    const SuppIface* own =
        iface->p2p_mgmt && iface->parent && iface->parent != iface ? iface->parent : iface;
    memcpy(address, own->own_addr, 6);
    return 0;
}

bool p2psup_freq_in_channels(const P2pChannels* channels, int freq) {
    // Zero and negative frequencies are refused even without a list, which also keeps the
    // conversion to unsigned from turning them into large values.
    return freq > 0 && (!channels || p2pcore_channels_includes_freq(channels, unsigned(freq)));
}
