// Driver events about the interface itself: added and removed, enabled and disabled, its
// channel list and regulatory domain, channel switches, best and avoided frequencies.
#include "wifi/supplicant/driver_event.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstdlib>
#include <cstring>

namespace {

// The values go to the refresh_channel_list hook as its cause, a plain int there, so nothing
// checks that both sides agree on the numbers.
constexpr int P2P_REFRESH_REGDOM = 1;
constexpr int P2P_REFRESH_AVOID = 3;
constexpr int P2P_REFRESH_CHANNEL_SWITCH = 5;

// A code outside 0 to 4, such as the -1 used for an event without data, gives "?". The array
// reference makes the compiler insist on a table of exactly five entries.
const char* text_of(int code, const char* const (&texts)[5]) {
    return code >= 0 && code < 5 ? texts[code] : "?";
}

// The name in the event is read only up to the size of its field, so it need not be terminated.
// Comparing lengths first keeps "wlan0" from matching "wlan01".
bool names_iface(const SuppIface* iface, const DriverEventData* data) {
    const char* name = data->interface_status.ifname;
    size_t length = strnlen(name, sizeof data->interface_status.ifname);
    return length == strlen(iface->ifname) && memcmp(name, iface->ifname, length) == 0;
}

// Either sign is enough: the interface's own group mark, or a current network that is a P2P group
// in group owner mode. The second test copes with an interface that has no network.
bool p2p_group_owner(const SuppIface* iface) {
    const NetworkBlock* network = iface->current_ssid;
    return iface->p2p_group_interface == 1 ||
           (network && network->p2p_group && network->mode == NETWORK_MODE_P2P_GO);
}

} // namespace

// Handles losing and regaining the interface. Any status other than INTERFACE_ADDED takes the
// removal path, and an event naming another interface is ignored.
void supp_event_interface_status(SuppIface* iface, DriverEventData* data) {
    if (!data || !names_iface(iface, data)) return;
    SuppGlobal* global = iface->global;
    if (data->interface_status.ievent == driver_event::INTERFACE_ADDED) {
        // Only an interface marked as removed is brought back, so an added event for one that was
        // never lost does not initialize the driver a second time.
        if (!iface->interface_removed) return;
        iface->interface_removed = 0;
        if (supp_driver_init(iface) < 0)
            event_msg(iface, MSG_INFO, "Failed to initialize the driver after interface was added");
        // The dedicated P2P device interface is created only while no engine exists, and only if
        // neither the global context nor this interface's configuration turns Wi-Fi Direct off.
        if (!global->p2p && !global->p2p_disabled && !iface->conf->p2p_disabled &&
            iface->drv_flags.has(DriverFlag::DedicatedP2pDevice))
            supp_p2p().add_p2p_dev_iface(iface, global->conf_p2p_dev);
        return;
    }
    iface->interface_removed = 1;
    supp_mark_disassoc(iface);
    supp_state_set(iface, WpaState::InterfaceDisabled);
    l2sock_close(iface->l2);
    // Cleared at once so that no later code uses the closed socket.
    iface->l2 = nullptr;
    SuppIface* device = iface->p2pdev;
    // The P2P device interface goes too, but only if it is a separate one created under this
    // interface. An interface that is its own p2pdev must not be removed from inside its own
    // handler.
    if (global->p2p && device && device != iface && device->parent == iface &&
        iface->drv_flags.has(DriverFlag::DedicatedP2pDevice))
        supp_iface_remove(global, device, 0);
}

// Acts only when leaving InterfaceDisabled, so a repeated enabled event cannot disturb a running
// connection. A management interface becomes Disconnected without a scan, an access point returns
// to Completed, and a station scans without delay.
void supp_event_interface_enabled(SuppIface* iface) {
    if (iface->wpa_state != WpaState::InterfaceDisabled) return;
    // The address may have changed while the interface was down, so it is refreshed before the new
    // state is announced or a scan is requested.
    supp_update_mac_addr(iface);
    if (iface->p2p_mgmt) {
        supp_state_set(iface, WpaState::Disconnected);
    } else if (iface->ap_iface) {
        supp_state_set(iface, WpaState::Completed);
    } else {
        supp_state_set(iface, WpaState::Disconnected);
        iface->scan_req = NORMAL_SCAN_REQ;
        scan_request(iface, 0, 0);
    }
}

void supp_event_interface_disabled(SuppIface* iface) {
    // A group owner has no station connection to tear down, so it takes this path and returns
    // early. A current network marked as a P2P group leads to iface_unavailable; otherwise the
    // interface's own mark leads to group_disconnect.
    if (p2p_group_owner(iface)) {
        supp_state_set(iface, WpaState::InterfaceDisabled);
        if (iface->current_ssid && iface->current_ssid->p2p_group)
            supp_p2p().iface_unavailable(iface);
        else
            supp_p2p().group_disconnect(iface);
        return;
    }
    // The engine must exist before it may be asked. Above 1 means searching; an engine that is
    // merely busy (1) is left alone.
    if (iface->p2p_scan_work && iface->global->p2p &&
        supp_p2p().engine_operation_running(iface->global->p2p) > 1)
        supp_p2p().stop_find(iface->global->p2p);
    // The state is tested before the last step overwrites it with InterfaceDisabled, so a
    // connection under way or complete is still reported as lost.
    if (iface->wpa_state >= WpaState::Authenticating)
        supp_report_disconnected(iface, WLAN_REASON_DEAUTH_LEAVING, 1);
    supp_mark_disassoc(iface);
    wpa_bss_flush(iface);
    radio_work_remove_all(iface, nullptr, 0);
    supp_state_set(iface, WpaState::InterfaceDisabled);
}

void supp_event_channel_list_changed(SuppIface* iface, DriverEventData* data) {
    static const char* const INITIATORS[5] = {"CORE", "USER", "DRIVER", "COUNTRY_IE",
                                              "BEACON_HINT"};
    static const char* const TYPES[5] = {"UNKNOWN", "COUNTRY", "WORLD", "CUSTOM_WORLD",
                                         "INTERSECTION"};
    // The message goes to the topmost interface. An interface can be its own parent, and without
    // the second test the climb would never end there.
    SuppIface* top = iface;
    while (top->parent && top->parent != top)
        top = top->parent;
    int initiator = data ? data->channel_list_changed.initiator : -1;
    int type = data ? data->channel_list_changed.type : -1;
    // Two letters are copied into three zeroed bytes, which leaves the terminator in place. "DE"
    // is printed as " alpha2=DE"; without a code the whole field is left out.
    char alpha2[3] = {};
    if (data) memcpy(alpha2, data->channel_list_changed.alpha2, 2);
    event_msg(top, MSG_INFO, "CTRL-EVENT-REGDOM-CHANGE init=%s type=%s%s%s",
              text_of(initiator, INITIATORS), text_of(type, TYPES), alpha2[0] ? " alpha2=" : "",
              alpha2[0] ? alpha2 : "");
    if (iface->drv_priv && iface->radio) {
        // The interfaces of one radio share its channels, so each of them gets a fresh mode list
        // and not just the one that received the event.
        for (SuppIface* member = iface->radio->ifaces; member; member = member->radio_next) {
            supp_hw_modes_free(member);
            if (member->driver->query_hw_modes) {
                member->hw_modes = member->driver->query_hw_modes(
                    member->drv_priv, &member->num_hw_modes, &member->hw_mode_flags);
                // A failed query must not leave the old count beside a null list, or loops over
                // the modes would read through null.
                if (!member->hw_modes) member->num_hw_modes = 0;
            }
            // A scan already handed to the driver was set up with the old channels. PNO is stopped
            // and started again; another scheduled scan is aborted unless pno_sched_pending is
            // set.
            if (member->pno) {
                pno_stop(member);
                pno_start(member);
            } else if (member->sched_scanning && !member->pno_sched_pending) {
                sched_scan_abort(member);
            }
        }
    }
    // Runs after the loop so that Wi-Fi Direct works from the new mode lists.
    supp_p2p().refresh_channel_list(iface, P2P_REFRESH_REGDOM);
}

void supp_event_best_channel(SuppIface* iface, DriverEventData* data) {
    if (!data) return;
    iface->p2p_best_24_freq = data->best_chan.freq_24;
    iface->p2p_best_5_freq = data->best_chan.freq_5;
    iface->p2p_best_overall_freq = data->best_chan.freq_overall;
    supp_p2p().set_best_channels(iface, data->best_chan.freq_24, data->best_chan.freq_5,
                                 data->best_chan.freq_overall);
}

void supp_event_avoid_frequencies(SuppIface* iface, DriverEventData* data) {
    FreqRangeList ranges;
    if (data) {
        ranges.range = data->freq_range.range;
        ranges.count = data->freq_range.count;
    }
    // An empty list, or a conversion that returns null, is reported as empty ranges. The text
    // belongs to this function, and free accepts null.
    char* text = ranges.count ? freq_ranges_to_text(&ranges) : nullptr;
    event_msg(iface, MSG_INFO, "CTRL-EVENT-AVOID-FREQ ranges=%s", text ? text : "");
    free(text);
    // The hook returns 0 when it took the list, and only then is a refresh needed. Without Wi-Fi
    // Direct it returns -1 and the refresh is skipped.
    if (supp_p2p().avoid_freqs_set(iface, &ranges) == 0)
        supp_p2p().refresh_channel_list(iface, P2P_REFRESH_AVOID);
}

void supp_event_ch_switch(SuppIface* iface, DriverEventData* data) {
    NetworkBlock* network = iface->current_ssid;
    if (!data || !network) return;
    const driver_event::ChSwitch& change = data->ch_switch;
    event_msg(iface, MSG_INFO,
              "CTRL-EVENT-CHANNEL-SWITCH freq=%d ht_enabled=%d ch_offset=%d ch_width=%s cf1=%d "
              "cf2=%d",
              change.freq, change.ht_enabled, change.ch_offset, chan_width_name(change.ch_width),
              change.cf1, change.cf2);
    // Both records of the frequency are updated before the calls below, so those already see the
    // new channel.
    iface->assoc_freq = change.freq;
    network->frequency = change.freq;
    // In these three modes the interface runs the access point itself, which has to follow the
    // switch. In other modes only the frequency is recorded.
    if (network->mode == NETWORK_MODE_AP || network->mode == NETWORK_MODE_P2P_GO ||
        network->mode == NETWORK_MODE_P2P_GROUP_FORMATION)
        apmode_channel_switched(iface, change.freq, change.ht_enabled, change.ch_offset,
                                change.ch_width, change.cf1, change.cf2);
    supp_p2p().refresh_channel_list(iface, P2P_REFRESH_CHANNEL_SWITCH);
}
