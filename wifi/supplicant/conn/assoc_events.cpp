// The association events of the driver: an association with its elements, the SME's
// authentication answers and timeouts, refusals, received EAPOL frames, PMKSA candidates and
// the driver's group rekey. Disassociation and Michael MIC failures have files of their own.
#include "wifi/supplicant/conn/assoc_events.h"

#include "wifi/crypto/entropy.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/radio/wmm_ac_assoc.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_assoc.h"

#include <cstring>

namespace {

// Turns the driver's association reports into interface state, key-machine input and EAPOL port
// changes. An association hands its elements to the key machine, reads the BSSID back from the
// driver, settles which network is in use, and then either completes at once or waits under the
// authentication timeout. The order matters: the BSSID must be stored before a held EAPOL frame is
// replayed, and the closing step looks at the state the earlier ones left. On an access-point
// interface the same event means a station joined. Refusals and timeouts go to the SME where the
// driver uses it.
constexpr int ASSOC_AUTH_TIMEOUT_SECONDS = 10;
constexpr int64_t PENDING_EAPOL_MAX_AGE_US = 100000;
constexpr size_t OWN_IE_ROOM = 80;
// Compared with the bytes after the two-byte element header, so a match needs an element of at
// least 2 + 6 = 8 bytes.
const uint8_t WPA_BODY_START[] = {0x00, 0x50, 0xf2, 0x01, 0x01, 0x00};
const uint8_t OSEN_BODY_START[] = {0x50, 0x6f, 0x9a, 0x12};

// Equality, not membership: a set holding this method together with another one does not match.
// Use the set's own has() to ask for membership.
bool has(WpaKeyMgmtSet set, WpaKeyMgmt one) {
    return set == WpaKeyMgmtSet(one);
}

// The elements of a list with their headers, within its bounds, handed to fn until it
// returns true.
template <typename Fn> void each_element(const uint8_t* list, size_t length, Fn fn) {
    // The header is checked before its length byte is read, then the body against the end. With
    // length 5 and a body of 3, the first element ends exactly at 5 and is handed over; the next
    // header would need 7, so the walk stops. A truncated last element is dropped, and a null list
    // yields nothing.
    size_t at = 0;
    while (list && at + 2 <= length && at + 2 + list[at + 1] <= length) {
        if (fn(list + at, size_t(2) + list[at + 1])) return;
        at += 2 + list[at + 1];
    }
}

bool is_wpa_element(const uint8_t* element, size_t length) {
    return element[0] == EID_VENDOR_SPECIFIC && length >= 2 + sizeof WPA_BODY_START &&
           memcmp(element + 2, WPA_BODY_START, sizeof WPA_BODY_START) == 0;
}

bool is_rsn_element(const uint8_t* element, size_t length) {
    // The length counts the header, so 4 means at least the two version bytes follow it.
    return element[0] == EID_RSN && length >= 4;
}

bool is_osen_element(const uint8_t* element, size_t length) {
    return element[0] == EID_VENDOR_SPECIFIC && length >= 2 + sizeof OSEN_BODY_START &&
           memcmp(element + 2, OSEN_BODY_START, sizeof OSEN_BODY_START) == 0;
}

// The static WEP keys stay in the driver for an open network and for 802.1X without WPA
// without dynamic keys.
bool keeps_static_keys(const SuppIface* iface) {
    // The interface's key_mgmt is an exact match here, and for 802.1X without WPA a missing
    // current network means the keys are not kept.
    WpaKeyMgmtSet key_mgmt = iface->key_mgmt;
    return has(key_mgmt, WpaKeyMgmt::None) || has(key_mgmt, WpaKeyMgmt::WpaNone) ||
           (has(key_mgmt, WpaKeyMgmt::Ieee8021xNoWpa) && iface->current_ssid &&
            !(iface->current_ssid->eapol_flags & EAPOL_FLAGS_DEFAULT));
}

// The network of an association the driver made by itself, made current: false when none
// may be used (the interface deauthenticated).
bool take_driver_network(SuppIface* iface, const uint8_t* bssid) {
    NetworkBlock* network = supp_network_of_driver_assoc(iface);
    if (!network) {
        event_msg(iface, MSG_ERROR, "No network configuration found for the current AP");
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        return false;
    }
    // Being found is not enough: a network that is not enabled, is temporarily disabled, or whose
    // BSSID or SSID is disallowed also ends in a deauthentication.
    if (network->disabled != NETWORK_ENABLED || supp_bssid_disallowed(iface, bssid) ||
        supp_ssid_disallowed(iface, network->ssid, network->ssid_len) ||
        network_disabled_remaining(iface, network) > 0) {
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        return false;
    }
    if (network->key_mgmt.any(WPA_AKM_WPA_FAMILY) || network->key_mgmt.has(WpaKeyMgmt::WpaNone)) {
        // The element written here is dropped. The call is made for the suites it selects on the
        // interface, with no BSS to choose them from.
        uint8_t own[OWN_IE_ROOM];
        size_t length = sizeof own;
        supp_set_suites(iface, nullptr, network, own, &length);
    } else {
        supp_set_non_wpa_policy(iface, network);
    }
    // Kept before current_ssid is overwritten, because both the session check and the final
    // notification compare the old network with the new one. A cached EAP session must not carry
    // over to another network.
    NetworkBlock* old = iface->current_ssid;
    if (old && old != network) eapolsupp_drop_cached_session(iface->eapol);
    iface->current_ssid = network;
    supp_current_bss_refresh(iface);
    supp_wpa_net_config(iface, network);
    supp_eapol_start_config(iface, network);
    if (old != network) notify_network_changed(iface);
    return true;
}

// A new BSSID for the association (ASSOC step 5): false ends the handling at its end.
bool new_bssid(SuppIface* iface, const uint8_t* bssid) {
    entropy_add_event(bssid, 6);
    memcpy(iface->bssid, bssid, 6);
    // The attempt has become the association, so the pending address is cleared;
    // supp_event_associnfo prefers it over bssid for as long as it is set.
    memset(iface->pending_bssid, 0, 6);
    notify_bssid_changed(iface);
    if (!keeps_static_keys(iface)) supp_clear_keys(iface, bssid);
    NetworkBlock* network = iface->current_ssid;
    // With ap_scan 1 a network was already chosen, so it stays unless the driver reports another
    // SSID. With other ap_scan values, or no current network, control falls through to
    // take_driver_network.
    if (iface->conf->ap_scan == 1 && network) {
        supp_current_bss_refresh(iface);
        if (network->ssid_len == 0) return true;
        uint8_t ssid[32];
        // The buffer holds the 32 bytes an SSID may have. A driver without the query counts as a
        // failed read, and a failed read keeps the current network instead of ending the
        // association.
        int length = iface->driver->query_ssid
                         ? iface->driver->query_ssid(iface->drv_priv, ssid)
                         : -1;
        if (length < 0 || length > 32) {
            event_msg(iface, MSG_ERROR, "Failed to read SSID from driver");
            return true;
        }
        if (size_t(length) == network->ssid_len && memcmp(ssid, network->ssid, size_t(length)) == 0)
            return true;
        event_msg(iface, MSG_DEBUG, "Driver-initiated BSS selection changed the SSID to %s",
                  ssid_to_text(ssid, size_t(length)));
    }
    return take_driver_network(iface, bssid);
}

// Replays the EAPOL frame held before the association when it is fresh and from the BSSID;
// the buffer goes either way.
void replay_pending_eapol(SuppIface* iface) {
    ByteBuffer* pending = iface->pending_eapol_rx;
    if (!pending) return;
    // Detached before the frame is handled, so code reached from supp_rx_eapol finds no held
    // frame; the local pointer owns the buffer until it is freed below.
    iface->pending_eapol_rx = nullptr;
    OsTime now;
    os_clock_now(&now);
    OsTime age = os_time_diff(now, iface->pending_eapol_rx_time);
    // In microseconds: a frame held for 0 s and 40000 us is replayed, one held for exactly 100000
    // us is not, as the comparison is strict.
    int64_t age_us = age.sec * 1000000 + age.usec;
    if (age_us < PENDING_EAPOL_MAX_AGE_US && memcmp(iface->pending_eapol_rx_src, iface->bssid, 6) == 0)
        supp_rx_eapol(iface, iface->pending_eapol_rx_src, pending->data, pending->used);
    bytebuf_free_wiped(pending);
}

// ASSOC steps 12 and 13: a driver that ran the handshake itself, and the subnet status.
void assoc_end(SuppIface* iface, DriverEventData* data) {
    if (!data) return;
    const driver_event::AssocInfo& info = data->assoc_info;
    if (info.authorized) {
        // An open network, or a PSK handshake done by the driver, is already Completed by now and
        // skips this. The replay counter and keys below are passed on whatever the state.
        if (iface->wpa_state == WpaState::Associated) {
            supp_auth_timeout_cancel(iface);
            supp_state_set(iface, WpaState::Completed);
            eapolsupp_set_port_valid(iface->eapol, true);
            eapolsupp_set_eap_success(iface->eapol, true);
        }
        if (info.key_replay_ctr) wpa_keysm_set_replay_counter(iface->wpa, info.key_replay_ctr);
        if (info.ptk_kck && info.ptk_kek)
            wpa_keysm_set_kck_kek(iface->wpa, info.ptk_kck, info.ptk_kck_len, info.ptk_kek,
                                  info.ptk_kek_len);
    }
    event_msg(iface, MSG_INFO, "CTRL-EVENT-SUBNET-STATUS-UPDATE status=%u",
              unsigned(info.subnet_status));
}

} // namespace

// The record must not be null; supp_event_assoc checks that before calling. Elements go to the key
// machine first, then cached PMKs are looked up, then the access point's elements and the
// frequency are taken over.
int supp_event_associnfo(SuppIface* iface, DriverEventData* data) {
    const driver_event::AssocInfo& info = data->assoc_info;
    // The first RSN, WPA or OSEN element in the request wins; later ones are not looked at.
    const uint8_t* own = nullptr;
    size_t own_length = 0;
    each_element(info.req_ies, info.req_ies_len, [&](const uint8_t* element, size_t length) {
        if (!is_rsn_element(element, length) && !is_wpa_element(element, length) &&
            !is_osen_element(element, length))
            return false;
        own = element;
        own_length = length;
        return true;
    });
    // A driver that reports no request elements (an SME driver's association answer) keeps
    // the own element set when the request was sent; elements without one clear it.
    if ((own || info.req_ies) && wpa_keysm_set_own_ie(iface->wpa, own, own_length) < 0) return -1;
    WpaIeInfo parsed;
    if (own && wpaie_parse_any(own, own_length, &parsed) == 0) {
        // During an ASSOC this runs before new_bssid stores the address, so a pending BSSID, when
        // set, names the access point better than bssid, which may still hold the previous one.
        const uint8_t* aa = mac_is_zero(iface->pending_bssid) ? iface->bssid : iface->pending_bssid;
        // PMKIDs lie back to back at 16 bytes each, so the second starts at offset 16. The first
        // one with a cached PMK ends the search, and EAPOL is told once.
        for (uint32_t i = 0; i < parsed.num_pmkid; ++i) {
            if (wpa_keysm_pick_cached_pmk(iface->wpa, parsed.pmkid + 16 * i, aa,
                                          iface->current_ssid, 0) == 0) {
                eapolsupp_notify_cached_pmk_used(iface->eapol);
                break;
            }
        }
    }

    if (info.beacon_ies && info.beacon_ies_len) {
        // Whichever of the two is absent is passed as null with length 0, replacing what an
        // earlier access point left. The second byte counts the body alone: a body of 20 gives a
        // length of 22.
        const uint8_t* wpa = nullptr;
        const uint8_t* rsn = nullptr;
        each_element(info.beacon_ies, info.beacon_ies_len,
                     [&](const uint8_t* element, size_t length) {
                         if (!wpa && is_wpa_element(element, length)) wpa = element;
                         if (!rsn && is_rsn_element(element, length)) rsn = element;
                         return wpa && rsn;
                     });
        if (wpa_keysm_set_ap_wpa_ie(iface->wpa, wpa, wpa ? size_t(2) + wpa[1] : 0) < 0 ||
            wpa_keysm_set_ap_rsn_ie(iface->wpa, rsn, rsn ? size_t(2) + rsn[1] : 0) < 0)
            return -1;
        if (wpa || rsn) iface->ap_ies_from_associnfo = 1;
    }
    // Compared before the new value is stored. A zero on either side means unknown: 2412 to 2437
    // refreshes the scan results, 0 to 2412 does not.
    if (iface->assoc_freq && info.freq && int(info.freq) != iface->assoc_freq)
        scan_results_update(iface);
    iface->assoc_freq = int(info.freq);
    return 0;
}

void supp_event_assoc(SuppIface* iface, DriverEventData* data) {
    if (iface->ap_iface) {
        if (!data) return;
        apevent_sta_assoc(iface, data->assoc_info.addr, data->assoc_info.req_ies,
                          data->assoc_info.req_ies_len, data->assoc_info.reassoc);
        assoc_end(iface, data);
        return;
    }
    eloop_remove_timeouts(supp_network_reenabled_handler, iface, nullptr);
    // A negative result stops here, before the state changes and without the subnet status report.
    if (data && supp_event_associnfo(iface, data) < 0) return;
    uint8_t bssid[6];
    // The event itself is not relied on for the address. Without a BSSID from the driver the
    // association cannot be kept and is ended.
    if (!iface->driver->query_bssid || iface->driver->query_bssid(iface->drv_priv, bssid) < 0) {
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        assoc_end(iface, data);
        return;
    }
    supp_state_set(iface, WpaState::Associated);
    // Must be taken before new_bssid, which overwrites the stored address.
    bool changed = memcmp(bssid, iface->bssid, 6) != 0;
    if (changed && !new_bssid(iface, bssid)) {
        assoc_end(iface, data);
        return;
    }
    // Here the driver picks the access point, so the key machine's WPA and RSN elements are
    // renewed from the current BSS entry. The warning is limited to a changed BSSID.
    if (iface->conf->ap_scan == 1 && iface->drv_flags.has(DriverFlag::BssSelection)) {
        BssEntry* bss = iface->current_bss;
        bool updated = false;
        if (bss && iface->current_ssid &&
            (iface->current_ssid->key_mgmt.any(WPA_AKM_WPA_FAMILY) ||
             iface->current_ssid->key_mgmt.has(WpaKeyMgmt::WpaNone))) {
            const uint8_t* wpa = wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA);
            const uint8_t* rsn = wpa_bss_find_ie(bss, EID_RSN);
            updated =
                wpa_keysm_set_ap_wpa_ie(iface->wpa, wpa, wpa ? size_t(2) + wpa[1] : 0) == 0 &&
                wpa_keysm_set_ap_rsn_ie(iface->wpa, rsn, rsn ? size_t(2) + rsn[1] : 0) == 0;
        }
        if (!updated && changed) event_msg(iface, MSG_WARNING, "WPA/RSN IEs not updated");
    }
    memcpy(iface->sme.prev_bssid, bssid, 6);
    iface->sme.prev_bssid_set = 1;
    event_msg(iface, MSG_INFO, "Associated with " MAC_FMT, MAC_ARGS(bssid));
    wpa_keysm_on_assoc(iface->wpa, bssid);
    if (iface->l2) l2sock_auth_start(iface->l2);

    bool authorized = data && data->assoc_info.authorized;
    // Switching the port off here and on again below gives the EAPOL machine a fresh start for
    // this association. An authorized driver has finished the authentication, so the port is not
    // dropped.
    if (!authorized) {
        eapolsupp_set_port_enabled(iface->eapol, false);
        eapolsupp_set_port_valid(iface->eapol, false);
    }
    // Clears a success left from an earlier association. For an authorized one, assoc_end sets it
    // again while the state is still Associated.
    if (iface->key_mgmt.any(WPA_AKM_PSK_FAMILY) || authorized)
        eapolsupp_set_eap_success(iface->eapol, false);
    eapolsupp_set_port_enabled(iface->eapol, true);
    iface->eapol_received = 0;

    NetworkBlock* network = iface->current_ssid;
    // These cases have no authentication to wait for and complete at once; the others get 10
    // seconds.
    if (has(iface->key_mgmt, WpaKeyMgmt::WpaNone) || has(iface->key_mgmt, WpaKeyMgmt::None) ||
        (network && network->mode == NETWORK_MODE_IBSS)) {
        if (has(iface->key_mgmt, WpaKeyMgmt::WpaNone) && network &&
            iface->drv_flags.has(DriverFlag::SetKeysAfterAssocDone))
            supp_set_wpa_none_key(iface, network);
        supp_auth_timeout_cancel(iface);
        supp_state_set(iface, WpaState::Completed);
    } else {
        supp_auth_timeout_set(iface, ASSOC_AUTH_TIMEOUT_SECONDS, 0);
    }
    scan_request_cancel(iface);

    // The driver runs the four-way handshake itself. With a PSK nothing is left to do, so the
    // timeout goes; with 802.1X the EAP exchange is still ahead, so the timeout keeps running.
    if (iface->drv_flags.has(DriverFlag::FourWayHandshake)) {
        if (iface->key_mgmt.any(WPA_AKM_PSK_FAMILY)) {
            supp_auth_timeout_cancel(iface);
            supp_state_set(iface, WpaState::Completed);
            eapolsupp_set_port_valid(iface->eapol, true);
            eapolsupp_set_eap_success(iface->eapol, true);
        } else if (iface->key_mgmt.any(WPA_AKM_8021X_FAMILY)) {
            eapolsupp_set_port_valid(iface->eapol, true);
        }
    }
    iface->last_eapol_matches_bssid = 0;
    // Needs bssid already stored, since the frame's source is compared with it, and the EAPOL port
    // already enabled.
    replay_pending_eapol(iface);
    if ((has(iface->key_mgmt, WpaKeyMgmt::None) ||
         has(iface->key_mgmt, WpaKeyMgmt::Ieee8021xNoWpa)) &&
        iface->current_ssid && iface->drv_flags.has(DriverFlag::SetKeysAfterAssocDone))
        supp_set_wep_keys(iface, iface->current_ssid);
    wsc_sta_note_assoc_attempt(iface, bssid);
    if (data) {
        const driver_event::AssocInfo& info = data->assoc_info;
        wmm_ac_notify_assoc(iface, info.resp_ies, info.resp_ies_len, info.wmm_params_info,
                            info.wmm_uapsd_queues);
        if (iface->reassoc_same_bss) wmm_ac_restore_streams(iface);
    }
    assoc_end(iface, data);
}

void supp_event_assoc_reject(SuppIface* iface, DriverEventData* data) {
    const driver_event::AssocReject* reject = data ? &data->assoc_reject : nullptr;
    // Without a record the status is reported and stored as 0.
    uint16_t status = reject ? reject->status_code : 0;
    const char* timeout = reject && reject->timed_out ? " timeout" : "";
    if (reject && reject->bssid)
        event_msg(iface, MSG_INFO, "CTRL-EVENT-ASSOC-REJECT bssid=" MAC_FMT " status_code=%u%s",
                  MAC_ARGS(reject->bssid), unsigned(status), timeout);
    else
        event_msg(iface, MSG_INFO, "CTRL-EVENT-ASSOC-REJECT status_code=%u%s", unsigned(status),
                  timeout);
    iface->assoc_status_code = status;
    notify_assoc_status(iface);
    // The SME does its own failure handling, so the steps below are for drivers that associate
    // themselves.
    if (iface->drv_flags.has(DriverFlag::Sme)) {
        sme_on_assoc_reject(iface);
        return;
    }
    // A local copy, so the address stays the same even if pending_bssid changes during the failure
    // handling. A missing or all-zero reported BSSID falls back to the one being attempted.
    uint8_t bssid[6];
    memcpy(bssid,
           reject && reject->bssid && !mac_is_zero(reject->bssid) ? reject->bssid
                                                              : iface->pending_bssid,
           6);
    supp_connection_failed(iface, bssid);
    supp_mark_disassoc(iface);
}

void supp_event_auth(SuppIface* iface, DriverEventData* data) {
    if (data) sme_on_auth(iface, &data->auth);
}

void supp_event_auth_timed_out(SuppIface* iface, DriverEventData*) {
    // A mesh network has no single access point whose answer could time out, so the SME is not
    // told.
    if (iface->current_ssid && iface->current_ssid->mode == NETWORK_MODE_MESH) return;
    if (iface->drv_flags.has(DriverFlag::Sme)) sme_on_auth_timed_out(iface);
}

void supp_event_assoc_timed_out(SuppIface* iface, DriverEventData*) {
    if (iface->current_ssid && iface->current_ssid->mode == NETWORK_MODE_MESH) return;
    if (iface->drv_flags.has(DriverFlag::Sme)) sme_on_assoc_timed_out(iface);
}

void supp_event_eapol_rx(SuppIface* iface, DriverEventData* data) {
    if (data && data->eapol_rx.src && data->eapol_rx.data)
        supp_rx_eapol(iface, data->eapol_rx.src, data->eapol_rx.data, data->eapol_rx.data_len);
}

void supp_event_pmkid_candidate(SuppIface* iface, DriverEventData* data) {
    if (!data) return;
    const driver_event::PmkidCandidate& candidate = data->pmkid_candidate;
    rsnpreauth_add_candidate(iface->wpa, candidate.bssid, candidate.index, candidate.preauth);
}

void supp_event_driver_gtk_rekey(SuppIface* iface, DriverEventData* data) {
    // A counter from any other BSSID, such as a late event after roaming, would not belong to the
    // current keys and is ignored.
    if (!data || !data->driver_gtk_rekey.bssid || !data->driver_gtk_rekey.replay_ctr ||
        !iface->wpa || memcmp(data->driver_gtk_rekey.bssid, iface->bssid, 6) != 0)
        return;
    wpa_keysm_update_replay_counter(iface->wpa, data->driver_gtk_rekey.replay_ctr);
}
