// Removing an interface: its modules torn down in order, its radio left, its driver closed
// and its control socket removed.
#include "wifi/supplicant/supp_iface.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/ctrl/ctrl_iface.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/radio/gas_query.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/radio/rrm.h"
#include "wifi/supplicant/radio/wmm_ac.h"
#include "wifi/supplicant/scan/bgscan.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/wps/wsc_sta.h"

#include <cstdlib>

namespace {

// Takes the interface off its radio; the last member frees the radio.
void leave_radio(SuppIface* iface) {
    SharedRadio* radio = iface->radio;
    // A build that stopped before join_radio has no radio to leave.
    if (!radio) return;
    // Walks the links rather than the members, so the first member is unlinked in the same way as
    // one further down.
    for (SuppIface** link = &radio->ifaces; *link; link = &(*link)->radio_next) {
        if (*link == iface) {
            *link = iface->radio_next;
            break;
        }
    }
    iface->radio_next = nullptr;
    radio_work_remove_all(iface, nullptr, 0);
    iface->radio = nullptr;
    // Other interfaces are still on this radio and go on using it.
    if (radio->ifaces) return;
    // A pending run of the work queue has the radio as its context and would otherwise fire on
    // freed memory.
    eloop_remove_timeouts(radio_work_run_next, radio, ELOOP_ALL_CTX);
    delete radio;
}

// Step 2: interfaces that hang from this one lose it.
void release_children(SuppIface* iface, int terminate) {
    SuppGlobal* global = iface->global;
    bool removed = true;
    // Removing a child frees it and, through its own teardown, its children as well, so the walk
    // cannot go on from there. It starts again from the head until a whole pass removes nothing.
    while (removed) {
        removed = false;
        for (SuppIface* other = global->ifaces; other; other = other->next) {
            // An interface that only used this one as its Wi-Fi Direct device survives and falls
            // back to its own parent.
            if (other->p2pdev == iface) other->p2pdev = other->parent;
            if (other != iface && other->parent == iface) {
                supp_iface_remove(global, other, terminate);
                removed = true;
                break;
            }
        }
    }
}

void free_lists(SuppIface* iface) {
    free(iface->next_scan_freqs);
    free(iface->manual_scan_freqs);
    free(iface->manual_sched_scan_freqs);
    iface->next_scan_freqs = iface->manual_scan_freqs = nullptr;
    iface->manual_sched_scan_freqs = nullptr;
    iface->mac_addr_rand_enable = 0;
    free(iface->bssid_filter);
    free(iface->disallow_aps_bssid);
    free(iface->disallow_aps_ssid);
    iface->bssid_filter = iface->disallow_aps_bssid = nullptr;
    iface->disallow_aps_ssid = nullptr;
    // The counts are zeroed along with their arrays, since some modules are still shut down after
    // this and must not find a length without data.
    iface->bssid_filter_count = iface->disallow_aps_bssid_count = 0;
    iface->disallow_aps_ssid_count = 0;
    iface->ext_pw_in_use = 0;
    bytebuf_free(iface->last_gas_resp);
    bytebuf_free(iface->prev_gas_resp);
    iface->last_gas_resp = iface->prev_gas_resp = nullptr;
    // The reference to the pointer lets the slot itself be nulled, not a copy of it.
    for (ByteBuffer*& elements : iface->vendor_elem) {
        bytebuf_free(elements);
        elements = nullptr;
    }
    free(iface->sched_scan_plans);
    iface->sched_scan_plans = nullptr;
    // Each entry is unlinked before it is deleted, and an empty list ends the loop.
    while (TmpDisallowedBss* entry = iface->bss_tmp_disallowed.pop_front())
        delete entry;
    bytebuf_free(iface->lci);
    iface->lci = nullptr;
}

} // namespace

int supp_iface_remove(SuppGlobal* global, SuppIface* iface, int terminate) {
    SuppIface** link = &global->ifaces;
    // The pointer is only compared until it is found in the list, so asking again for an interface
    // that is already gone gives -1 without touching its memory.
    while (*link && *link != iface)
        link = &(*link)->next;
    if (!*link) return -1;
    *link = iface->next;
    iface->next = nullptr;
    // The global context must not keep pointers to an interface that is about to be freed.
    if (global->p2p_group_formation == iface) global->p2p_group_formation = nullptr;
    if (global->p2p_invite_group == iface) global->p2p_invite_group = nullptr;
    supp_iface_deinit(iface, 1, terminate);
    return 0;
}

// Works on complete and half-built interfaces alike, and deletes the object at the end. The caller
// must have unlinked it from the global list, or never linked it. What needs the driver comes
// before iface_close, and what must still reach the monitors comes before the control socket is
// closed.
void supp_iface_deinit(SuppIface* iface, int notify, int terminate) {
    // An interface whose build failed (never listed) runs no group, made no connection and
    // installed no key: the groups in the list are other interfaces', and the keys on its
    // radio may be theirs too.
    if (iface->parent == iface && iface->listed) supp_p2p().group_remove(iface, "*");
    // Children hold pointers to this interface, so they go while it is still whole.
    release_children(iface, terminate);
    iface->disconnected = 1;
    if (iface->drv_priv && iface->listed) {
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        if (iface->driver->tkip_countermeasures)
            iface->driver->tkip_countermeasures(iface->drv_priv, 0);
        supp_clear_keys(iface, nullptr);
    }

    bgscan_deinit(iface);
    // The key machine and the EAPOL machine may both be null here, when the build stopped early.
    wpa_keysm_set_smartcard(iface->wpa, nullptr);
    eapolsupp_set_smartcard(iface->eapol, nullptr);
    // The sockets deliver EAPOL frames with this interface as their context, so they are closed
    // before the machines that would handle the frames are destroyed.
    l2sock_close(iface->l2);
    l2sock_close(iface->l2_br);
    iface->l2 = iface->l2_br = nullptr;
    // conf is null when loading the configuration failed.
    if (iface->conf)
        for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
            notify_network_removed(iface, network);
    free(iface->confname);
    free(iface->confanother);
    free(iface->param_ctrl_interface);
    free(iface->param_driver_param);
    iface->confname = iface->confanother = nullptr;
    iface->param_ctrl_interface = iface->param_driver_param = nullptr;

    // The key machine lets go of the EAPOL machine before that is destroyed. It is itself
    // destroyed only after preauthentication and its candidates, which are still reached through
    // it.
    wpa_keysm_attach_eapol(iface->wpa, nullptr);
    eapolsupp_destroy(iface->eapol);
    iface->eapol = nullptr;
    rsnpreauth_stop(iface->wpa);
    wmm_ac_saved_free(iface);
    rsnpreauth_clear_candidates(iface->wpa);
    wpa_keysm_destroy(iface->wpa);
    iface->wpa = nullptr;
    blacklist_clear(iface);
    wpa_bss_deinit(iface);

    // Scan requests and timeouts registered with this interface as context are cancelled before
    // the object is deleted.
    scan_cancel_delayed_sched_scan(iface);
    scan_request_cancel(iface);
    supp_auth_timeout_cancel(iface);
    eloop_remove_timeouts(tkip_countermeasures_stop, iface, nullptr);
    eloop_remove_timeouts(supp_network_reenabled_handler, iface, nullptr);

    wsc_sta_shutdown(iface);
    bytebuf_free_wiped(iface->pending_eapol_rx);
    iface->pending_eapol_rx = nullptr;
    sme_teardown(iface);
    apmode_stop(iface);
    supp_p2p().iface_deinit(iface);
    offchannel_deinit(iface);
    rrm_deinit(iface);
    scan_deinit(iface);

    // Queued gas-query work goes first, while iface->gas still exists.
    radio_work_remove_all(iface, "gas-query", 0);
    gas_query_deinit(iface->gas);
    iface->gas = nullptr;
    supp_hw_modes_free(iface);
    wmm_ac_on_disassoc(iface);
    free_lists(iface);

    supp_p2p().global_deinit(iface);
    ctrl_ext_work_flush(iface);
    leave_radio(iface);
    // drv_priv is tested first because driver may be null when none was ever selected. The close
    // comes after the radio has dropped the interface's remaining work.
    if (iface->drv_priv && iface->driver->iface_close) iface->driver->iface_close(iface->drv_priv);
    iface->drv_priv = nullptr;

    if (notify) notify_iface_removed(iface);
    // Sent while the control socket is still open, as the monitors attached to it would not get
    // the message otherwise.
    if (terminate) event_msg(iface, MSG_INFO, "CTRL-EVENT-TERMINATING ");
    ctrl_iface_close(iface->ctrl_iface);
    iface->ctrl_iface = nullptr;
    // The configuration outlives the control socket and the removal notice, and is freed only once
    // both are done.
    supp_config_free(iface->conf);
    iface->conf = nullptr;
    free(iface->ssids_from_scan_req);
    delete iface;
}
