// Joining a running Wi-Fi Direct group: the scans for its owner (straight to the driver),
// what their results decide (a Provision Discovery first, a fallback to GO Negotiation, a
// frequency conflict, or the join), the fallback when that Provision Discovery goes
// unacknowledged, the give-up after too many scans, the client's WPS
// toward the owner, and the group's SSID and frequencies for the scans of a forming group.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_wps_method.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/supplicant/wps/wsc_sta_start.h"

#include <cstring>
#include <new>

namespace {

// Spelled out as bytes so that there is no terminating zero: sizeof gives 7, the exact length of
// the wildcard SSID that P2P group owners answer to.
constexpr uint8_t DIRECT_SSID[] = {'D', 'I', 'R', 'E', 'C', 'T', '-'};
constexpr int WPS_REQ_ENROLLEE = 1;
constexpr int JOIN_FORMATION_TIMEOUT_S = 60;

// Strict order: equal times are not "before", so a BSS entry updated at the very moment the join
// began still counts as fresh in p2psup_peer_go_seen.
bool before(const OsTime& a, const OsTime& b) {
    return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec);
}

// Removing the old timer first keeps at most one retry pending. The attempt is counted here, so a
// refused scan and a scan that left the frequency unknown use up the same allowance; once it is
// spent, no timer is set and the join ends.
void schedule_retry(SuppIface* iface) {
    eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
    if (p2psup_join_scan_count(iface)) return;
    eloop_add_timeout(1, 0, p2psup_join_scan_retry_cb, iface, nullptr);
}

// Hands the results to the engine as a discovery scan's.
void feed_engine(P2pEngine* engine, const ScanResults* results) {
    for (size_t i = 0; i < results->num; i++) {
        const ScanResult* result = results->res[i];
        const uint8_t* ies = scan_result_ies(result);
        size_t length = result->ie_len;
        // An entry without IEs of its own may still carry those of a beacon, and the engine needs
        // one of the two sets to recognise a P2P device.
        if (length == 0) {
            ies = scan_result_beacon_ies(result);
            length = result->beacon_ie_len;
        }
        p2pcore_scan_result(engine, result->bssid, result->freq, &results->fetch_time, result->level,
                            ies, length);
    }
    // Comes after the loop so that the engine has taken in the whole batch before it treats the
    // scan as finished.
    p2pcore_scan_done(engine);
}

void pd_failure_na(SuppIface* iface, const uint8_t* peer) {
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-FAILURE p2p_dev_addr=" MAC_FMT " status=N/A",
                     MAC_ARGS(peer));
}

// The Provision Discovery of "P2P_PROV_DISC ... auto" once the peer's group is known (or
// not): rescans while it was seen only earlier.
void auto_pd(SuppIface* iface, P2pSupConnect* state) {
    int seen = p2psup_peer_go_seen(iface, state->join_dev_addr);
    // Zero means the BSS entry predates this attempt, so the group may be gone. The rescan goes to
    // that entry's frequency alone, and its results come back here through join_scan_results until
    // the peer turns up fresh or the rescans run out.
    if (seen == 0 && state->pd_rescans < P2P_MAX_PD_RESCANS) {
        if (BssEntry* bss = wpa_bss_find_by_p2p_dev_addr(iface, state->join_dev_addr)) {
            state->pd_rescans++;
            p2psup_join_scan(iface, bss->freq, nullptr, 0);
            return;
        }
    }
    // The decision is final from here on. A peer still at 0 after the last rescan is handled like
    // one at -1: recorded as not seen, and asked without the join argument.
    state->flags &= ~P2P_CONNECT_AUTO_PD;
    state->peer_go = seen > 0 ? P2P_PEER_GO_SEEN : P2P_PEER_GO_NOT_SEEN;
    if (p2pcore_prov_disc_req(iface->global->p2p, state->join_dev_addr, nullptr, state->pd_config_method,
                              seen > 0 ? 1 : 0, 0, (state->flags & P2P_CONNECT_USER_PD) ? 1 : 0) < 0)
        pd_failure_na(iface, state->join_dev_addr);
}

// The frequency of the group owner being joined, correcting the join addresses from what
// the engine and the BSS table know; 0 when unknown.
int join_freq(SuppIface* iface, P2pSupConnect* state) {
    P2pEngine* engine = iface->global->p2p;
    int freq = p2pcore_get_oper_freq(engine, state->join_iface_addr);
    uint8_t address[6];
    if (freq < 0 && p2pcore_get_interface_addr(engine, state->join_dev_addr, address) == 0 &&
        memcmp(address, state->join_iface_addr, 6) != 0 &&
        !wpa_bss_find_newest_by_bssid(iface, address)) {
        memcpy(state->join_iface_addr, address, 6);
        freq = p2pcore_get_oper_freq(engine, address);
    }
    // One BSSID can have several entries with different SSIDs, so a known SSID takes part in the
    // lookup; otherwise the newest entry for the address is used.
    BssEntry* bss = state->join_ssid_len
                        ? wpa_bss_find(iface, state->join_iface_addr, state->join_ssid, state->join_ssid_len)
                        : wpa_bss_find_newest_by_bssid(iface, state->join_iface_addr);
    // The scanned entry outranks the engine's frequency. Its IEs also name the owner's device
    // address, which replaces a differing one, since the later Provision Discovery and freshness
    // checks go by join_dev_addr.
    if (bss) {
        freq = bss->freq;
        if (p2pcore_ies_copy_dev_addr(bss_ies(bss), bss->ie_len, address) == 0 &&
            memcmp(address, state->join_dev_addr, 6) != 0)
            memcpy(state->join_dev_addr, address, 6);
    }
    // The engine reports an unknown frequency as a negative number. With -1 from it and no BSS
    // entry the result is 0, which makes join_scan_results schedule another scan.
    return freq > 0 ? freq : 0;
}

void join_scan_results(SuppIface* iface, ScanResults* results) {
    eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
    P2pEngine* engine = iface->global->p2p;
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!engine || !state) return;
    // Null results are tolerated: the steps below work from the engine and the BSS table, which
    // may already know the owner.
    if (results) feed_engine(engine, results);

    if (state->flags & P2P_CONNECT_AUTO_PD) {
        auto_pd(iface, state);
        return;
    }
    if (state->flags & P2P_CONNECT_AUTO_JOIN) {
        int seen = p2psup_peer_go_seen(iface, state->join_dev_addr);
        // No BSS entry at all, so there is no group to join and the stored connect parameters are
        // run again.
        if (seen < 0) {
            event_msg_global(iface->p2pdev, MSG_INFO, "P2P-FALLBACK-TO-GO-NEG reason=peer-not-running-GO");
            p2psup_connect_rerun(iface);
            return;
        }
        // An old entry is not proof either way. The join goes on, but the flag lets
        // p2psup_join_pd_not_acked or p2psup_join_go_not_found turn back to GO Negotiation later.
        if (seen == 0) {
            event_msg_global(iface->p2pdev, MSG_INFO, "P2P-FALLBACK-TO-GO-NEG-ENABLED ");
            state->flags |= P2P_CONNECT_FALLBACK;
        }
    }
    int freq = join_freq(iface, state);
    if (freq <= 0) {
        schedule_retry(iface);
        return;
    }
    // Having no free channel is no obstacle when the radio already operates on the owner's
    // frequency, as the group can share it. In a real conflict no retry is scheduled.
    if (!p2psup_radio_has_free_channel(iface) && !p2psup_radio_uses_freq(iface, freq)) {
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GROUP-FORMATION-FAILURE reason=FREQ_CONFLICT");
        return;
    }
    // Raised before the request is sent because p2psup_join_pd_not_acked ignores a TX status while
    // it is 0.
    state->pd_before_join = 1;
    uint16_t method = p2psup_join_pd_config_method(state->join_wps_method);
    // A peer already provisioned with this same method is not asked again. Returning after a
    // successful request leaves the join waiting for its outcome; a request the engine refuses
    // falls through and the join starts at once.
    if (p2pcore_prov_info_get(engine, state->join_dev_addr) != method &&
        p2pcore_prov_disc_req(engine, state->join_dev_addr, nullptr, method, 1, freq,
                              (state->flags & P2P_CONNECT_USER_PD) ? 1 : 0) == 0)
        return;
    state->pd_before_join = 0;
    p2psup_join_start(iface, nullptr, 0, 0);
}

} // namespace

// Frequency 0 makes p2psup_join_scan ask the engine again, which may have learned the channel
// since. The stored SSID is passed back in, or cleared again if its length is 0.
void p2psup_join_scan_retry_cb(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (state) p2psup_join_scan(iface, 0, state->join_ssid, state->join_ssid_len);
}

// Returns true if a join scan was still awaiting results. The scan itself is not aborted: its
// results go to the handler that drops them, so they cannot restart a cancelled join.
bool p2psup_join_scan_handler_cancel(SuppIface* iface) {
    eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
    if (iface->scan_res_handler != join_scan_results) return false;
    iface->scan_res_handler = p2psup_scan_results_ignored;
    return true;
}

void p2psup_scan_results_ignored(SuppIface*, ScanResults*) {}

// Returns true when the caller must stop. The count rises before the comparison, so a limit of 3
// would let three calls pass and end the join on the fourth. Missing state also means stop.
bool p2psup_join_scan_count(SuppIface* iface) {
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state) return true;
    if (++state->join_scan_count <= P2P_MAX_JOIN_SCANS) return false;
    eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
    // Here the scans served a Provision Discovery and not a join, so that is the failure to
    // report. Clearing the flag ends the request.
    if (state->flags & P2P_CONNECT_AUTO_PD) {
        state->flags &= ~P2P_CONNECT_AUTO_PD;
        pd_failure_na(iface, state->join_dev_addr);
    } else {
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GROUP-FORMATION-FAILURE ");
    }
    return true;
}

// Three answers: -1 when no BSS entry has this device address, 0 when the entry was last updated
// before auto_join_start, 1 when it is current. Without connect state there is no start time to
// compare with, and an existing entry counts as current.
int p2psup_peer_go_seen(SuppIface* iface, const uint8_t* dev_addr) {
    BssEntry* bss = wpa_bss_find_by_p2p_dev_addr(iface, dev_addr);
    if (!bss) return -1;
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (state && before(bss->last_update, state->auto_join_start)) return 0;
    return 1;
}

void p2psup_join_scan(SuppIface* iface, int freq, const uint8_t* ssid, size_t ssid_len) {
    P2pSupConnect* state = p2psup_connect_state(iface);
    P2pEngine* engine = iface->global->p2p;
    if (!state || !engine) return;
    if (ssid && ssid_len) {
        // Cuts an overlong SSID to the size of the buffer before copying.
        if (ssid_len > sizeof state->join_ssid) ssid_len = sizeof state->join_ssid;
        // The retry callback passes join_ssid itself as the source, so source and destination can
        // be the same memory, which memcpy does not allow.
        memmove(state->join_ssid, ssid, ssid_len);
        state->join_ssid_len = ssid_len;
    } else {
        state->join_ssid_len = 0;
    }
    ScanParams params{};
    params.ssids[0].ssid = state->join_ssid_len ? state->join_ssid : DIRECT_SSID;
    params.ssids[0].ssid_len = state->join_ssid_len ? state->join_ssid_len : sizeof DIRECT_SSID;
    params.num_ssids = 1;
    // If the engine does not know the frequency either, params.freqs stays null and the scan is
    // not limited to one channel.
    if (freq <= 0) freq = p2pcore_get_oper_freq(engine, state->join_iface_addr);
    // The second element is the zero that ends the list.
    int freqs[2] = {freq > 0 ? freq : 0, 0};
    params.freqs = freq > 0 ? freqs : nullptr;
    params.flags |= ScanFlag::P2pProbe;

    ByteBuffer* ies = wsc_sta_probe_request_ie(iface, p2pcore_wps_method_pw_id(state->join_wps_method),
                                               WPS_REQ_ENROLLEE);
    if (!ies) {
        schedule_retry(iface);
        return;
    }
    // If the buffer cannot grow, the scan still goes out with the WPS element but without the P2P
    // one.
    if (bytebuf_grow(&ies, p2pcore_scan_ie_size(engine)) == 0)
        p2pcore_probe_req_ie(engine, ies, nullptr, supp_bands_of_freqs(iface, params.freqs));
    // Read only after the growth, which takes the pointer's address and may move the buffer.
    params.extra_ies = ies->data;
    params.extra_ies_len = ies->used;
    int result = iface->driver->scan_start ? iface->driver->scan_start(iface->drv_priv, &params) : -1;
    // Freed on success and failure alike. The driver gets pointers to this buffer and to local
    // arrays, so they are valid only during the scan_start call.
    bytebuf_free(ies);
    if (result != 0) {
        schedule_retry(iface);
        return;
    }
    // Reached only once the driver has accepted the scan; after a refusal the previous result
    // handler stays in place.
    os_clock_now(&iface->scan_trigger_time);
    iface->scan_res_handler = join_scan_results;
    iface->own_scan_requested = 1;
}

int p2psup_join_start(SuppIface* iface, const uint8_t* ssid, size_t ssid_len, int freq) {
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state) return -1;
    SuppIface* group = p2psup_group_iface_get(iface, false);
    if (!group) return -1;
    SuppGlobal* global = iface->global;
    P2pSupConnect* group_state = p2psup_connect_state(group);
    if (!group_state) return -1;
    // With a separate group interface the join details must be copied over, because
    // p2psup_client_wps_start reads the PIN from the group's own state.
    if (group != iface) {
        memcpy(group_state->pin, state->pin, sizeof state->pin);
        group_state->wps_method = state->wps_method;
        memcpy(group_state->join_dev_addr, state->join_dev_addr, 6);
        memcpy(group_state->join_iface_addr, state->join_iface_addr, 6);
        group_state->auto_join_start = state->auto_join_start;
    } else {
        global->p2p_group_formation = iface;
    }
    // Starts the count that p2psup_join_go_not_found compares with 5 before it gives up on the
    // owner.
    group->p2p_in_provisioning = 1;
    // Carries over the fallback bit alone, set or clear, and keeps the group's other flags.
    group_state->flags = (group_state->flags & ~P2P_CONNECT_FALLBACK) | (state->flags & P2P_CONNECT_FALLBACK);

    P2pGroupParams params{};
    memcpy(params.peer_interface_addr, state->join_iface_addr, 6);
    memcpy(params.peer_device_addr, state->join_dev_addr, 6);
    params.wps_method = state->join_wps_method;
    // A scanned entry gives the SSID and frequency as last heard. The caller's values serve when
    // there is none; if those are missing or too long, both stay zero and the WPS start has just
    // the addresses.
    BssEntry* bss = wpa_bss_find_newest_by_bssid(iface, state->join_iface_addr);
    if (bss) {
        params.freq = bss->freq;
        params.ssid_len = unsigned(bss->ssid_len);
        memcpy(params.ssid, bss->ssid, bss->ssid_len);
    } else if (ssid && ssid_len <= sizeof params.ssid) {
        params.freq = freq;
        params.ssid_len = unsigned(ssid_len);
        memcpy(params.ssid, ssid, ssid_len);
    }
    p2psup_roc_cancel(iface);
    p2psup_client_wps_start(group, &params);
    // Restarts the limit, so the full 60 seconds run from this WPS start and not from an earlier
    // one.
    eloop_remove_timeouts(p2psup_formation_timeout_cb, group->p2pdev, nullptr);
    eloop_add_timeout(JOIN_FORMATION_TIMEOUT_S, 0, p2psup_formation_timeout_cb, group->p2pdev, nullptr);
    return 0;
}

// The params must not be the stored go_params, which are dropped before the copy is made.
void p2psup_client_wps_start(SuppIface* iface, const P2pGroupParams* params) {
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state) return;
    iface->p2p_group_formation_reported = 0;
    if (iface->ap_iface) apmode_stop(iface);
    p2psup_go_params_drop(iface);
    // The state owns this copy. If the allocation fails it is null, WPS starts all the same, and
    // p2psup_group_scan_params returns -1.
    state->go_params = new (std::nothrow) P2pGroupParams(*params);
    if (params->wps_method == int(P2pWpsMethod::PushButton)) {
        wsc_sta_start_pushbutton(iface, params->peer_interface_addr, WscP2pGroup::Yes);
        return;
    }
    // The password ID tells the owner whose PIN is in use. Keypad means the PIN was typed in here,
    // so it is the registrar's; methods other than Keypad and P2ps use the default ID.
    uint16_t password_id = params->wps_method == int(P2pWpsMethod::P2ps)     ? uint16_t(DEV_PW_P2PS_DEFAULT)
                           : params->wps_method == int(P2pWpsMethod::Keypad) ? uint16_t(DEV_PW_REGISTRAR_SPECIFIED)
                                                                            : uint16_t(DEV_PW_DEFAULT);
    wsc_sta_start_pin(iface, params->peer_interface_addr, state->connect.pin, WscP2pGroup::Yes,
                      password_id);
}

void p2psup_join_pd_not_acked(SuppIface* iface, const uint8_t* dst) {
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state || !state->pd_before_join || !(state->flags & P2P_CONNECT_FALLBACK)) return;
    // Either address may have been the destination, so both are compared; a status for another
    // peer leaves the join as it is.
    if (memcmp(dst, state->join_dev_addr, 6) != 0 && memcmp(dst, state->join_iface_addr, 6) != 0)
        return;
    // Cleared first, so a further failed status for the same request cannot start a second
    // fallback.
    state->pd_before_join = 0;
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-FALLBACK-TO-GO-NEG reason=no-ACK-to-PD-Req");
    p2psup_fallback_to_go_neg(iface, false);
}

// Returns 0 to keep looking, 1 after a fallback, and 2 when p2psup_fallback_to_go_neg itself
// returned 1. The count starts at 1, so it must reach 6 before the fallback is considered.
int p2psup_join_go_not_found(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state || !(state->connect.flags & P2P_CONNECT_FALLBACK) || iface->p2p_in_provisioning <= 5)
        return 0;
    // Only a current entry holds the fallback back; a stale one counts as not found.
    if (p2psup_peer_go_seen(iface, state->connect.join_dev_addr) > 0) return 0;
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-FALLBACK-TO-GO-NEG reason=GO-not-found");
    return p2psup_fallback_to_go_neg(iface, true) == 1 ? 2 : 1;
}

// On success the pointers lead into go_params and hold until it is dropped or replaced; on -1 the
// outputs are untouched. A list whose first frequency is 0 is empty and is handed out as null.
int p2psup_group_scan_params(SuppIface* iface, const uint8_t** ssid, size_t* ssid_length,
                             int* preferred_freq, const int** common_freqs) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state || !state->go_params) return -1;
    const P2pGroupParams* params = state->go_params;
    *ssid = params->ssid;
    *ssid_length = params->ssid_len;
    *preferred_freq = params->freq;
    *common_freqs = params->freq_list[0] ? params->freq_list : nullptr;
    return 0;
}
