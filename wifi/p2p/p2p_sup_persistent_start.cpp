// Restarting a stored persistent Wi-Fi Direct group ("P2P_GROUP_ADD persistent=<id>", an
// accepted invitation, P2PS): as group owner with the stored SSID and credentials on a
// frequency of its own choice, or as client with a temporary network that looks for the
// group owner on a known frequency. A group with that SSID that already runs is left as it is.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_sup_transport.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// Seconds a restarted client has before p2psup_formation_timeout_cb fires. start_client arms it
// and already_running arms it afresh, so a repeated request gets the full 10 s again.
constexpr int CLIENT_FORMATION_TIMEOUT_S = 10;
constexpr long GO_BSS_FRESH_S = 5;

bool network_is_go(const NetworkBlock* network) {
    return network->mode == NETWORK_MODE_P2P_GO;
}

// A running group with the stored group's SSID in the same role: true when one runs (a
// client's pending formation timeout is then re-armed).
bool already_running(SuppIface* iface, const NetworkBlock* stored) {
    SuppIface* running =
        p2psup_running_group_with_ssid(iface->global, stored->ssid, stored->ssid_len);
    if (!running) return false;
    // A group owner still in formation already counts as one in that role, so repeating the
    // request does not start it twice. A group with the same SSID in the other role is no match,
    // and the new start goes ahead.
    bool running_go = running->current_ssid->mode == NETWORK_MODE_P2P_GO ||
                      running->current_ssid->mode == NETWORK_MODE_P2P_GROUP_FORMATION;
    if (running_go != network_is_go(stored)) return false;
    // Only a timeout that is still pending is renewed. Arming one for a client that has none left
    // would let it fire on a group that is already up.
    if (!running_go && eloop_has_timeout(p2psup_formation_timeout_cb, running->p2pdev, nullptr)) {
        eloop_remove_timeouts(p2psup_formation_timeout_cb, running->p2pdev, nullptr);
        eloop_add_timeout(CLIENT_FORMATION_TIMEOUT_S, 0, p2psup_formation_timeout_cb,
                          running->p2pdev, nullptr);
    }
    return true;
}

int start_go(SuppIface* iface, const NetworkBlock* stored, int freq, int negotiated_freq, int freq2,
             bool ht40, bool vht, int max_oper_chwidth, const P2pChannels* channels,
             int connection_timeout) {
    int requested;
    // A frequency passed as freq is binding, so one that cannot be used fails the call. A
    // negotiated one is only a preference: with freq 0 and a negotiated 5180 that is not in
    // channels, requested becomes 0 and the start goes on without it.
    if (freq) {
        requested = p2psup_requested_freq(iface, freq);
        if (requested < 0) return -1;
    } else {
        requested = p2psup_requested_freq(iface, negotiated_freq);
        if (requested < 0 || (requested > 0 && !p2psup_freq_in_channels(channels, requested)))
            requested = 0;
    }
    // Bounds the passphrase copy below, which takes the terminator along: 63 characters need 64
    // bytes, and 64 characters are refused here.
    if (stored->passphrase && strlen(stored->passphrase) > P2P_MAX_PASSPHRASE_LEN) return -1;
    P2pGroupParams params;
    // Runs before the stored PSK, passphrase and SSID are copied, because params starts
    // uninitialised and the stored values have to be the ones that remain. A failure here needs no
    // wipe, as no stored secret is in params yet.
    if (p2psup_go_params_prepare(iface, &params, requested, freq2, ht40, vht, max_oper_chwidth,
                                 channels) < 0)
        return -1;
    if (stored->psk_set) {
        memcpy(params.psk, stored->psk, sizeof params.psk);
        params.psk_set = 1;
    }
    if (stored->passphrase)
        memcpy(params.passphrase, stored->passphrase, strlen(stored->passphrase) + 1);
    size_t ssid_len = stored->ssid_len < sizeof params.ssid ? stored->ssid_len : sizeof params.ssid;
    memcpy(params.ssid, stored->ssid, ssid_len);
    params.ssid_len = unsigned(ssid_len);
    params.persistent = 1;
    // The list ends with a 0 entry, so the conversion may fill at most P2P_GROUP_FREQ_LIST_SIZE -
    // 1 entries and the last slot stays free for it.
    if (channels) {
        unsigned int count =
            p2pcore_channels_to_freqs(channels, params.freq_list, P2P_GROUP_FREQ_LIST_SIZE - 1);
        params.freq_list[count] = 0;
    }
    SuppIface* group = p2psup_group_iface_get(iface, true);
    P2pSupIface* state = group ? p2psup_iface_state(group) : nullptr;
    if (!state) {
        os_wipe(&params, sizeof params);
        return -1;
    }
    // Belongs to the state of the interface that carries the group, which need not be iface, and
    // is set before the start so that it is in place when the group comes up.
    state->first_conn_timeout = connection_timeout;
    p2psup_go_start(group, &params, false);
    os_wipe(&params, sizeof params);
    return 0;
}

// The frequency a re-invoked client looks for its group owner on, or 0.
int client_freq(SuppIface* iface, const NetworkBlock* stored, int negotiated_freq,
                const P2pChannels* channels) {
    if (negotiated_freq > 0 && p2psup_freq_in_channels(channels, negotiated_freq))
        return negotiated_freq;
    // For a stored client group, bssid holds the group owner's P2P device address, hence the
    // lookup by device address.
    BssEntry* bss = wpa_bss_find_by_p2p_dev_addr(iface, stored->bssid);
    if (!bss) return 0;
    OsTime now{};
    os_clock_now(&now);
    OsTime age = os_time_diff(now, bss->last_update);
    // An entry up to exactly 5 s old counts: 5 s and 0 us is fresh, 5 s and 1 us is not. An older
    // one may name a channel the owner has left, so 0 is returned instead.
    bool fresh = age.sec < GO_BSS_FRESH_S || (age.sec == GO_BSS_FRESH_S && age.usec == 0);
    return fresh && p2psup_freq_in_channels(channels, bss->freq) ? bss->freq : 0;
}

// The temporary client network of the stored group, or nullptr.
NetworkBlock* client_network(SuppIface* group, const NetworkBlock* stored) {
    NetworkBlock* network = supp_config_network_add(group->conf);
    if (!network) return nullptr;
    // The defaults come first so that the group's own settings below override them.
    supp_config_network_defaults(network);
    network->temporary = 1;
    network->p2p_group = 1;
    network->p2p_persistent_group = 1;
    network->mode = NETWORK_MODE_INFRA;
    network->pbss = stored->pbss;
    network->proto = WpaProtoSet(WpaProto::Rsn);
    network->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Psk);
    network->pairwise_cipher = WpaCipherSet(stored->pbss == 1 ? WpaCipher::Gcmp : WpaCipher::Ccmp);
    // At least one byte is requested, so a null result can only mean that the allocation failed.
    // The network gets its own copies of SSID and passphrase because it is removed independently
    // of the stored group.
    network->ssid = static_cast<uint8_t*>(malloc(stored->ssid_len ? stored->ssid_len : 1));
    network->passphrase = stored->passphrase ? strdup(stored->passphrase) : nullptr;
    if (!network->ssid || (stored->passphrase && !network->passphrase)) {
        supp_config_network_remove(group->conf, network->id);
        return nullptr;
    }
    memcpy(network->ssid, stored->ssid, stored->ssid_len);
    network->ssid_len = stored->ssid_len;
    if (stored->psk_set) {
        memcpy(network->psk, stored->psk, sizeof network->psk);
        network->psk_set = 1;
    }
    return network;
}

int start_client(SuppIface* iface, const NetworkBlock* stored, int negotiated_freq,
                 const P2pChannels* channels) {
    // Of the frequencies given to p2psup_group_add_persistent only the negotiated one reaches a
    // client; freq, freq2 and the width settings apply to a group owner alone.
    int freq = client_freq(iface, stored, negotiated_freq, channels);
    SuppIface* group = p2psup_group_iface_get(iface, false);
    if (!group) return -1;
    group->p2p_last_4way_hs_fail = nullptr;
    // The interface may still run an access point, which has to end before it can act as a client.
    if (group->ap_iface) apmode_stop(group);
    NetworkBlock* network = client_network(group, stored);
    if (!network) return -1;
    // The invitation state is filled in and the timeout armed before supp_network_select, so that
    // both are in place once the connection attempt begins.
    group->p2p_invite_go_freq = freq;
    group->show_group_started = 1;
    group->p2p_in_invitation = 1;
    iface->global->p2p_group_formation = group;
    // Removing first leaves a single pending timeout. It is keyed by the group's p2pdev, the same
    // key already_running looks it up with.
    eloop_remove_timeouts(p2psup_formation_timeout_cb, group->p2pdev, nullptr);
    eloop_add_timeout(CLIENT_FORMATION_TIMEOUT_S, 0, p2psup_formation_timeout_cb, group->p2pdev,
                      nullptr);
    supp_network_select(group, network);
    return 0;
}

} // namespace

int p2psup_group_add_persistent(SuppIface* iface, NetworkBlock* network, int freq,
                                int negotiated_freq, int freq2, bool ht40, bool vht,
                                int max_oper_chwidth, const P2pChannels* channels,
                                int connection_timeout, bool) {
    // No connection-start time is kept on this device: nothing reads it.
    SuppGlobal* global = iface->global;
    // The disabled value is what marks a stored group. The network of a running group does not
    // carry it, so passing that network's id is refused.
    if (!network || network->disabled != NETWORK_P2P_PERSISTENT || !network->ssid ||
        !network->ssid_len || !p2p_enabled(global))
        return -1;
    if (network->mode != NETWORK_MODE_P2P_GO && network->mode != NETWORK_MODE_INFRA) return -1;
    // Checked before anything is torn down, so a repeated request leaves discovery and the connect
    // state untouched.
    if (already_running(iface, network)) return 0;
    p2psup_pending_client_psk_drop(global);
    // Discovery stops, but a group interface reserved for the invitation stays for the group.
    p2psup_find_stop_core(iface);
    // With this flag left set, a later Provision Discovery failure would make
    // p2psup_prov_disc_fail_cb fall back to GO Negotiation in the middle of the restart.
    if (P2pSupConnect* connect = p2psup_connect_state(iface))
        connect->flags &= ~P2P_CONNECT_FALLBACK;
    if (network_is_go(network))
        return start_go(iface, network, freq, negotiated_freq, freq2, ht40, vht, max_oper_chwidth,
                        channels, connection_timeout);
    return start_client(iface, network, negotiated_freq, channels);
}
