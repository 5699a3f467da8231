// The upkeep of running Wi-Fi Direct groups: cross connection between a group owner and an
// uplink station interface, and the group owner's channel re-check with its relocation by a
// channel switch or by forming the group again on a better channel.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/ap/ap_records.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int RECHECK_S = 30;
// Grace period used by check_go when the current channel has dropped out of p2pcore's set but
// p2psup_freq_disallowed does not report it; the other relocations are scheduled with no delay.
constexpr int DISALLOWED_WAIT_S = 5;
constexpr int CSA_COUNT = 7;

// An interface counts as an uplink while it runs no AP and has a completed connection to an
// infrastructure network. current_ssid is tested before its mode is read, so an idle interface
// yields false.
bool cross_connect_usable(SuppIface* uplink) {
    return !uplink->ap_iface && uplink->current_ssid &&
           uplink->current_ssid->mode == NETWORK_MODE_INFRA &&
           uplink->wpa_state == WpaState::Completed && !uplink->cross_connect_disallowed;
}

void cross_connect_enable(SuppIface* go, P2pSupIface* state) {
    state->cross_connect_in_use = 1;
    event_msg_global(go->p2pdev, MSG_INFO, "P2P-CROSS-CONNECT-ENABLE %s %s", go->ifname,
                     state->cross_connect_uplink);
}

void cross_connect_disable(SuppIface* go, P2pSupIface* state) {
    state->cross_connect_in_use = 0;
    event_msg_global(go->p2pdev, MSG_INFO, "P2P-CROSS-CONNECT-DISABLE %s %s", go->ifname,
                     state->cross_connect_uplink);
}

// Rebuilds the zero-terminated list that in_restriction walks. A failed query stores the
// terminator at index 0, so no frequency matches afterwards. The index can reach
// P2P_MAX_FREQ_LIST, so the array needs one slot more than that. Without a running group the old
// list is left as it was.
void refresh_restriction(SuppIface* iface) {
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state || !state->go_group) return;
    unsigned int count = P2P_MAX_FREQ_LIST;
    if (p2pgo_common_freqs(state->go_group, state->freq_restriction, &count) < 0) count = 0;
    state->freq_restriction[count < P2P_MAX_FREQ_LIST ? count : P2P_MAX_FREQ_LIST] = 0;
}

bool in_restriction(SuppIface* iface, int freq) {
    P2pSupIface* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state) return false;
    for (const int* entry = state->freq_restriction; *entry; ++entry)
        if (*entry == freq) return true;
    return false;
}

bool channel_switch_running(SuppIface* iface) {
    ApInterface* ap = iface->ap_iface;
    return ap && ap->num_bss && ap->bss[0]->csa_in_progress;
}

// An empty station list gives true, as nobody would be left behind by the switch.
bool all_stations_switch_extended(const ApBss* bss) {
    for (const ApStation* sta = bss->sta_list; sta; sta = sta->next)
        if (!(sta->more_flags & STA_ECSA_SUPPORTED)) return false;
    return true;
}

HwModeType current_mode(const ApInterface* ap) {
    return ap->current_mode ? ap->current_mode->mode : HwModeType::NotSupported;
}

HwModeType mode_of_freq(int freq) {
    uint8_t channel = 0;
    return ieee80211_channel_of_freq(freq, &channel);
}

// Decides whether freq is worth leaving a still permitted channel for. Policy 0 takes any
// candidate and policy 1 wants it in the common list. Policy 3 also wants the move to be painless:
// either the group has no members, or a channel switch can carry them all. A group on 2412 with
// members therefore refuses 5180 under policy 3, because the hardware modes differ. Other values
// never move.
bool better_candidate(SuppIface* iface, int freq, int policy) {
    switch (policy) {
    case 0:
        return true;
    case 1:
        return in_restriction(iface, freq);
    case 3: {
        if (!in_restriction(iface, freq)) return false;
        P2pSupIface* state = static_cast<P2pSupIface*>(iface->p2p);
        if (state && state->go_group && p2pgo_member_count(state->go_group) == 0) return true;
        ApInterface* ap = iface->ap_iface;
        if (!ap || !iface->drv_flags.has(DriverFlag::ApCsa)) return false;
        if (!ap->num_bss || !all_stations_switch_extended(ap->bss[0])) return false;
        return mode_of_freq(freq) == current_mode(ap);
    }
    default:
        return false;
    }
}

// Decides whether one group owner stays, is looked at again later or gets a relocation timer. The
// caller must have checked current_ssid, which is dereferenced here without a test.
void check_go(SuppIface* iface, const SharedFreqData* used, int count, bool triggered) {
    // A postponed check comes back through p2psup_go_channels_check_cb, which passes trigger 0, so
    // it is carried out then and not put off again.
    if (triggered) {
        eloop_add_timeout(RECHECK_S, 0, p2psup_go_channels_check_cb, iface, nullptr);
        return;
    }
    refresh_restriction(iface);
    NetworkBlock* network = iface->current_ssid;
    int own = network->frequency;
    bool own_allowed = true;
    bool own_station = false;
    bool better = false;
    for (int i = 0; i < count; i++) {
        if (used[i].freq == own) {
            own_station = used[i].flags & SHARED_FREQ_STATION;
            own_allowed = p2pcore_supported_freq_go(iface->global->p2p, unsigned(own)) != 0;
            continue;
        }
        // Channels used by neither a station nor a P2P client give no reason to move.
        if (!(used[i].flags & (SHARED_FREQ_STATION | SHARED_FREQ_P2P_CLIENT))) continue;
        if (!p2pcore_supported_freq(iface->global->p2p, unsigned(used[i].freq))) continue;
        better = better || better_candidate(iface, used[i].freq, iface->conf->p2p_go_freq_change_policy);
    }
    // Repeated outside the loop because the group's own frequency may be missing from used, for
    // example when count is 0.
    if (!p2pcore_supported_freq_go(iface->global->p2p, unsigned(own))) own_allowed = false;
    if (own_allowed) {
        // The channel is permitted, so a relocation scheduled by an earlier check no longer holds.
        // It is armed again below if a better channel still justifies it.
        eloop_remove_timeouts(p2psup_go_relocate_cb, iface, nullptr);
        if (p2psup_operation_running(iface)) {
            eloop_add_timeout(RECHECK_S, 0, p2psup_go_channels_check_cb, iface, nullptr);
            return;
        }
        // Sharing the channel with a station outweighs a better candidate. With the group on 2412,
        // a station on 5180 and policy 0, the group moves, but a station also on 2412 keeps it
        // there.
        if (!better || own_station) return;
    }
    if (channel_switch_running(iface)) return;
    unsigned int delay = 0;
    if (!own_allowed && !p2psup_freq_disallowed(iface->global, own)) delay = DISALLOWED_WAIT_S;
    // The branch above is skipped when the channel is not allowed, so the old timer is cancelled
    // here too, leaving one pending relocation at most.
    eloop_remove_timeouts(p2psup_go_relocate_cb, iface, nullptr);
    eloop_add_timeout(delay, 0, p2psup_go_relocate_cb, iface, nullptr);
}

// Returns 0 when the switch was started or the group already sits on the chosen frequency, and -1
// when the caller must fall back to reform. Needs ap_iface and current_ssid, which
// p2psup_go_relocate_cb checks first.
int csa_relocate(SuppIface* iface) {
    if (!iface->drv_flags.has(DriverFlag::ApCsa)) return -1;
    NetworkBlock* network = iface->current_ssid;
    int freq = p2psup_go_freq_choose(iface, 0, nullptr);
    if (freq < 0) return -1;
    if (freq == network->frequency) return 0;
    ApInterface* ap = iface->ap_iface;
    // A move to another hardware mode, such as from 2412 to 5180, is left to reform.
    if (mode_of_freq(freq) != current_mode(ap)) return -1;
    CsaSettings settings{};
    settings.cs_count = CSA_COUNT;
    settings.block_tx = 0;
    const ApConfig* conf = ap->conf;
    settings.freq_params.freq = freq;
    settings.freq_params.ht_enabled = conf->ieee80211n;
    settings.freq_params.sec_channel_offset = conf->secondary_channel;
    settings.freq_params.bandwidth = conf->ieee80211n ? 40 : 20;
    if (conf->ieee80211ac) {
        settings.freq_params.vht_enabled = 1;
        int width = network->max_oper_chwidth;
        settings.freq_params.bandwidth = width == 2 ? 160 : (width == 1 || width == 3) ? 80 : 40;
        // The index counts 5 MHz steps from 5000 MHz, so 42 gives 5210. Zero leaves the field
        // cleared by the initialisation of settings.
        if (conf->vht_oper_centr_freq_seg0_idx)
            settings.freq_params.center_freq1 = 5000 + 5 * conf->vht_oper_centr_freq_seg0_idx;
        if (conf->vht_oper_centr_freq_seg1_idx)
            settings.freq_params.center_freq2 = 5000 + 5 * conf->vht_oper_centr_freq_seg1_idx;
    }
    return apmode_switch_channel(iface, &settings) < 0 ? -1 : 0;
}

// Stops the AP and starts the same network block again on a new frequency, which drops the
// connected clients. The block is used after apmode_stop, so it must outlive that call.
void reform(SuppIface* iface) {
    NetworkBlock* network = iface->current_ssid;
    event_msg(iface, MSG_INFO, "P2P-REMOVE-AND-REFORM-GROUP ");
    apmode_stop(iface);
    int freq = p2psup_go_freq_choose(iface, 0, nullptr);
    // Without a permitted frequency the group cannot come back, so it is deleted and iface is not
    // touched again.
    if (freq < 0 || !p2pcore_supported_freq_go(iface->global->p2p, unsigned(freq))) {
        p2psup_group_delete(iface, P2pRemoveReason::Reform);
        return;
    }
    network->frequency = freq;
    iface->connect_without_scan = network;
    iface->reassociate = 1;
    iface->disconnected = 0;
    scan_request(iface, 0, 0);
}

} // namespace

// Binds the group owner to the first suitable interface by name, even if that one is not connected
// yet; p2psup_cross_connect_uplink_up completes the link later. P2P-capable interfaces are passed
// over unless they are the group's parent.
void p2psup_cross_connect_setup(SuppIface* go) {
    SuppGlobal* global = go->global;
    P2pSupIface* state = p2psup_iface_state(go);
    if (!global->cross_connection || !state) return;
    for (SuppIface* uplink = global->ifaces; uplink; uplink = uplink->next) {
        if (uplink == go || uplink->drv_flags.has(DriverFlag::P2pDedicatedInterface)) continue;
        if (uplink->drv_flags.has(DriverFlag::P2pCapable) && uplink != go->parent) continue;
        state->cross_connect_enabled = 1;
        snprintf(state->cross_connect_uplink, sizeof state->cross_connect_uplink, "%s", uplink->ifname);
        if (cross_connect_usable(uplink)) cross_connect_enable(go, state);
        return;
    }
}

void p2psup_cross_connect_uplink_up(SuppIface* uplink) {
    SuppGlobal* global = uplink->global;
    // Connected but unfit, for example with cross_connect_disallowed set, is handled like a lost
    // uplink so that a link in use is taken down.
    if (!cross_connect_usable(uplink) && uplink->wpa_state == WpaState::Completed) {
        p2psup_cross_connect_uplink_down(uplink);
        return;
    }
    if (!global->cross_connection || !cross_connect_usable(uplink)) return;
    for (SuppIface* go = global->ifaces; go; go = go->next) {
        P2pSupIface* state = static_cast<P2pSupIface*>(go->p2p);
        if (!state || !state->cross_connect_enabled || state->cross_connect_in_use || !go->ap_iface)
            continue;
        if (strcmp(state->cross_connect_uplink, uplink->ifname) == 0) cross_connect_enable(go, state);
    }
}

// cross_connect_enabled and the stored name stay, so the link resumes when the same uplink
// returns.
void p2psup_cross_connect_uplink_down(SuppIface* uplink) {
    for (SuppIface* go = uplink->global->ifaces; go; go = go->next) {
        P2pSupIface* state = static_cast<P2pSupIface*>(go->p2p);
        if (!state || !state->cross_connect_in_use) continue;
        if (strcmp(state->cross_connect_uplink, uplink->ifname) == 0) cross_connect_disable(go, state);
    }
}

int p2psup_set_cross_connect(SuppGlobal* global, bool enabled) {
    if (!global->p2p || global->p2p_disabled) return -1;
    global->cross_connection = enabled ? 1 : 0;
    p2pcore_set_cross_connect(global->p2p, enabled ? 1 : 0);
    if (enabled) return 0;
    for (SuppIface* go = global->ifaces; go; go = go->next) {
        P2pSupIface* state = static_cast<P2pSupIface*>(go->p2p);
        if (!state || !state->cross_connect_enabled) continue;
        // Clearing this keeps a later uplink event from reviving the link;
        // p2psup_cross_connect_setup has to run again for the group.
        state->cross_connect_enabled = 0;
        cross_connect_disable(go, state);
    }
    return 0;
}

// Checks the group owners on the whole radio, since they share its channels, or iface alone when
// it has no radio. Pending re-checks are cancelled first because this pass replaces them. Triggers
// 2 and 5 postpone the check for iface itself but not for its neighbours.
void p2psup_go_channels_check(SuppIface* iface, const SharedFreqData* used, int count, int trigger) {
    for (SuppIface* each = iface->global->ifaces; each; each = each->next)
        eloop_remove_timeouts(p2psup_go_channels_check_cb, each, nullptr);
    SuppIface* first = iface->radio ? iface->radio->ifaces : iface;
    for (SuppIface* member = first; member; member = iface->radio ? member->radio_next : nullptr) {
        NetworkBlock* network = member->current_ssid;
        if (network && network->mode == NETWORK_MODE_P2P_GO && member->ap_iface)
            check_go(member, used, count, member == iface && (trigger == 2 || trigger == 5));
        if (!iface->radio) break;
    }
}

void p2psup_go_channels_check_cb(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    SharedFreqData used[MAX_USED_FREQS] = {};
    int count = radio_shared_freqs_data(iface, used, MAX_USED_FREQS);
    // A failed query counts as no shared channels, so a move can then follow only from the group's
    // own channel being disallowed.
    p2psup_go_channels_check(iface, used, count < 0 ? 0 : count, 0);
}

void p2psup_go_relocate_cb(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    // The group may have ended while the timer was pending.
    if (!iface->ap_iface || !iface->current_ssid) return;
    refresh_restriction(iface);
    if (channel_switch_running(iface)) return;
    if (csa_relocate(iface) < 0) reform(iface);
}
