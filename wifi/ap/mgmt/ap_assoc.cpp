// (Re)association requests: the checks that decide the status, the AID, the station's entry
// at the driver, and the response.
#include "wifi/ap/mgmt/ap_mgmt.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/beacon/ap_elements.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Decides whether a station may join the BSS and tells it the outcome. apmgmt_assoc_req takes the
// request of an authenticated station, check_assoc runs the checks and copies what the station
// offers into its ApStation, add_to_driver brings the driver's entry up to date, and
// send_assoc_resp reports the status, refusals included. The steps share the station's flags,
// above all STA_ADDED_UNASSOC, which says that the driver already holds an entry made during
// authentication. The driver has to know the station before the response goes out, so an accepted
// station whose response cannot be sent is removed there again.
constexpr size_t ASSOC_RESP_BUFFER = 1064;

// P2P statuses of the association response's P2P element.
constexpr uint8_t P2P_SC_FAIL_LIMIT_REACHED = 3;
constexpr uint8_t P2P_SC_FAIL_INVALID_PARAMS = 4;

// Works from a bare address, since the caller may have found no ApStation for it. 0x00C0 is
// subtype 12 (Deauthentication) in bits 4 to 7 with management type 0; our own address fills both
// the transmitter and the BSSID field.
void send_deauth(ApBss* bss, const uint8_t* addr, uint16_t reason) {
    uint8_t frame[IEEE80211_HDRLEN + 2] = {};
    ap_put_le16(frame, 0x00C0);
    memcpy(frame + 4, addr, 6);
    memcpy(frame + 10, bss->own_addr, 6);
    memcpy(frame + 16, bss->own_addr, 6);
    ap_put_le16(frame + 24, reason);
    apdrv_send_mlme(bss, frame, sizeof frame, 0);
}

// Turns the validator's result into the status of the response. A result without a case of its own
// becomes WLAN_STATUS_INVALID_IE, so a new failure code is refused and not taken for success.
uint16_t validation_status(int result) {
    switch (result) {
    case WPA_IE_OK:
        return WLAN_STATUS_SUCCESS;
    case WPA_INVALID_GROUP:
        return WLAN_STATUS_GROUP_CIPHER_NOT_VALID;
    case WPA_INVALID_PAIRWISE:
        return WLAN_STATUS_PAIRWISE_CIPHER_NOT_VALID;
    case WPA_INVALID_AKMP:
        return WLAN_STATUS_AKMP_NOT_VALID;
    case WPA_ALLOC_FAIL:
        return WLAN_STATUS_UNSPECIFIED_FAILURE;
    case WPA_INVALID_MDIE:
        return WLAN_STATUS_INVALID_MDIE;
    default:
        return WLAN_STATUS_INVALID_IE;
    }
}

// The lowest free AID (marked used), or 0 when none is left.
uint16_t aid_take(ApBss* bss) {
    for (int word = 0; word < AP_AID_WORDS; ++word) {
        // A full word is skipped whole. With word 0 full and bit 0 of word 1 taken, the next AID
        // is 1 * 32 + 1 + 1 = 34; the last + 1 keeps 0 free to mean "no AID".
        if (bss->sta_aid[word] == 0xFFFFFFFFu) continue;
        for (int bit = 0; bit < 32; ++bit) {
            if (bss->sta_aid[word] & (1u << bit)) continue;
            int aid = word * 32 + bit + 1;
            // AIDs are tried in rising order, so once the first free one is above the limit, none
            // is left below it.
            if (aid > AP_MAX_NUM_STA) return 0;
            bss->sta_aid[word] |= 1u << bit;
            return uint16_t(aid);
        }
    }
    return 0;
}

bool is_11g(const ApInterface* iface) {
    return iface->current_mode && iface->current_mode->mode == HwModeType::Ieee80211g;
}

// The ERP, slot time and preamble counters for a newly accepted station.
void count_station(ApBss* bss, ApStation* sta) {
    ApInterface* iface = bss->iface;
    if (is_11g(iface)) {
        bool erp = false;
        // Rates are in units of 500 kbit/s and the top bit marks a basic rate, so it is masked
        // off. 0x96 gives 22 (11 Mbit/s) and does not count as ERP; 0x6C gives 108 (54 Mbit/s) and
        // does.
        for (int i = 0; i < sta->supported_rates_len; ++i)
            if ((sta->supported_rates[i] & 0x7F) > 22) erp = true;
        if (erp)
            sta->flags &= ~STA_NONERP;
        else
            sta->flags |= STA_NONERP;
    }
    // The bit in `counted` keeps a station that associates again from being counted twice. Beacons
    // are rebuilt only when the counter goes from 0 to 1, since a second such station changes
    // nothing in them.
    if ((sta->flags & STA_NONERP) && !(sta->counted & STA_COUNTED_NONERP)) {
        sta->counted |= STA_COUNTED_NONERP;
        if (++iface->num_sta_non_erp == 1) apbeacon_update_all(iface);
    }
    // Stations without short slot time are counted in any mode, but the beacons are updated for
    // them only in 11g. The preamble counter below follows the same pattern.
    if (!(sta->capability & CAPAB_SHORT_SLOT_TIME) && !(sta->counted & STA_COUNTED_NO_SHORT_SLOT)) {
        sta->counted |= STA_COUNTED_NO_SHORT_SLOT;
        if (++iface->num_sta_no_short_slot_time == 1 && is_11g(iface)) apbeacon_update_all(iface);
    }
    if (sta->capability & CAPAB_SHORT_PREAMBLE)
        sta->flags |= STA_SHORT_PREAMBLE;
    else
        sta->flags &= ~STA_SHORT_PREAMBLE;
    if (!(sta->flags & STA_SHORT_PREAMBLE) && !(sta->counted & STA_COUNTED_NO_SHORT_PREAMBLE)) {
        sta->counted |= STA_COUNTED_NO_SHORT_PREAMBLE;
        if (++iface->num_sta_no_short_preamble == 1 && is_11g(iface)) apbeacon_update_all(iface);
    }
}

// The station's security from its request: the status.
uint16_t check_security(ApBss* bss, ApStation* sta, const uint8_t* ies, size_t ies_len,
                        const ParsedElements& elems) {
    ApBssConfig* conf = bss->conf;
    const uint8_t* wpa_ie = nullptr;
    size_t wpa_ie_len = 0;
    // RSN wins when the station sends both elements and both are enabled. The parsed pointer is at
    // the element's body, while the validator gets the whole element, so it steps back over the ID
    // and length bytes: a body of 20 bytes is passed as 22.
    if (conf->wpa.has(WpaProto::Rsn) && elems.rsn_ie) {
        wpa_ie = elems.rsn_ie - 2;
        wpa_ie_len = elems.rsn_ie_len + 2u;
    } else if (conf->wpa.has(WpaProto::Wpa) && elems.wpa_ie) {
        wpa_ie = elems.wpa_ie - 2;
        wpa_ie_len = elems.wpa_ie_len + 2u;
    }
    // Cleared first so that a station associating again does not keep the WPS state of its
    // previous request.
    sta->flags &= ~(STA_WPS | STA_MAYBE_WPS | STA_WPS2);
    // A WPS element takes precedence over RSN or WPA: the security element is dropped and not
    // validated, and the request ends in the no-WPA branch at the bottom. Enrolment has to work
    // before the station holds any key.
    if (conf->wps_state && elems.wps_ie) {
        sta->flags |= STA_WPS;
        bytebuf_free(sta->wps_ie);
        sta->wps_ie = ieee80211_vendor_ie_gather(ies, ies_len, OUI_TYPE_WPS);
        if (sta->wps_ie && wsc_msg_is_v2(sta->wps_ie)) sta->flags |= STA_WPS2;
        wpa_ie = nullptr;
        wpa_ie_len = 0;
    } else if (conf->wps_state && !wpa_ie) {
        // WPS is on but the station sent neither kind of element. It is let in with this mark even
        // when WPA is required, and send_assoc_resp then adds the WPS element to the response.
        sta->flags |= STA_MAYBE_WPS;
    } else if (apconf_wpa_on(conf) && !wpa_ie) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                     "No WPA/RSN IE in association request");
        return WLAN_STATUS_INVALID_IE;
    }
    if (apconf_wpa_on(conf) && wpa_ie) {
        // The state machine is created on the first protected request and reused by later ones.
        if (!sta->wpa_sm) sta->wpa_sm = wpa_auth_sta_init(bss->wpa_auth, sta->addr, nullptr);
        if (!sta->wpa_sm) return WLAN_STATUS_UNSPECIFIED_FAILURE;
        int result = wpa_auth_validate_sta_ie(bss->wpa_auth, sta->wpa_sm, wpa_ie, wpa_ie_len);
        return validation_status(result);
    }
    wpa_auth_sta_no_wpa(sta->wpa_sm);
    return WLAN_STATUS_SUCCESS;
}

// The request's checks in order: the status of the first that fails.
uint16_t check_assoc(ApBss* bss, ApStation* sta, const uint8_t* ies, size_t ies_len,
                     uint16_t capability, uint16_t listen_interval) {
    ApBssConfig* conf = bss->conf;
    // This check and the next come before the station is touched. Those further down write into it
    // as they go, so a request refused late has already replaced the capability, the rates and the
    // P2P data.
    if (bss->tkip_countermeasures) return WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION;
    if (listen_interval > conf->max_listen_interval) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "Too large Listen Interval (%d)", listen_interval);
        return WLAN_STATUS_ASSOC_DENIED_LISTEN_INT_TOO_LARGE;
    }
    sta->capability = capability;
    ParsedElements elems;
    if (ieee80211_elements_parse(ies, ies_len, &elems) == PARSE_FAILED) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                     "Station sent an invalid association request");
        return WLAN_STATUS_UNSPECIFIED_FAILURE;
    }
    if (!elems.ssid) return WLAN_STATUS_UNSPECIFIED_FAILURE;
    // Lengths are compared first because an SSID is raw bytes without a terminator, and a mere
    // prefix must not match.
    if (elems.ssid_len != conf->ssid_len || memcmp(elems.ssid, conf->ssid, conf->ssid_len) != 0) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                     "Station tried to associate with unknown SSID '%s'",
                     ssid_to_text(elems.ssid, elems.ssid_len));
        return WLAN_STATUS_UNSPECIFIED_FAILURE;
    }

    sta->flags &= ~STA_WMM;
    sta->qosinfo = 0;
    // The element's body starts with three OUI bytes and the type, so index 4 is the subtype, 5
    // the version and 6 the QoS info. The length check comes first because index 6 needs at least
    // 7 bytes.
    if (elems.wmm && apconf_wmm_on(bss)) {
        if (elems.wmm_len < 7 || elems.wmm[4] != 0 || elems.wmm[5] != 1) {
            ap_event_log(bss, sta->addr, AP_LOG_WPA, AP_LEVEL_DEBUG,
                         "invalid WMM element in association request");
            return WLAN_STATUS_UNSPECIFIED_FAILURE;
        }
        sta->flags |= STA_WMM;
        sta->qosinfo = elems.wmm[6];
    }
    if (elems.ext_capab && elems.ext_capab_len >= 1 && (elems.ext_capab[0] & 0x04))
        sta->more_flags |= STA_ECSA_SUPPORTED;

    if (!elems.supp_rates) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "No supported rates element in AssocReq");
        return WLAN_STATUS_UNSPECIFIED_FAILURE;
    }
    // The sum is checked before either copy because both lists are joined in one fixed array: 8
    // supported and 4 extended rates become 12 consecutive entries.
    if (size_t(elems.supp_rates_len) + elems.ext_supp_rates_len > STA_SUPP_RATES_MAX) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "Invalid supported rates element length %d+%d", elems.supp_rates_len,
                     elems.ext_supp_rates_len);
        return WLAN_STATUS_UNSPECIFIED_FAILURE;
    }
    memcpy(sta->supported_rates, elems.supp_rates, elems.supp_rates_len);
    if (elems.ext_supp_rates)
        memcpy(sta->supported_rates + elems.supp_rates_len, elems.ext_supp_rates,
               elems.ext_supp_rates_len);
    sta->supported_rates_len = elems.supp_rates_len + elems.ext_supp_rates_len;

    // The previous request's P2P data is replaced even when this one has none; the device address
    // then stays all zero. The raw elements are passed because P2P data can be spread over several
    // vendor elements, which are joined into one buffer.
    bytebuf_free(sta->p2p_ie);
    sta->p2p_ie = elems.p2p ? ieee80211_vendor_ie_gather(ies, ies_len, OUI_TYPE_P2P) : nullptr;
    memset(sta->p2p_dev_addr, 0, 6);
    if (sta->p2p_ie) ap_p2p().ie_copy_dev_addr(sta->p2p_ie, sta->p2p_dev_addr);

    // Security is decided before the P2P group is told, an AID is taken or the counters change, so
    // a station refused here uses up none of them.
    uint16_t status = check_security(bss, sta, ies, ies_len, elems);
    if (status != WLAN_STATUS_SUCCESS) return status;

    if (bss->p2p_group) ap_p2p().client_joined(bss->p2p_group, sta->addr, ies, ies_len);
    free(sta->supp_op_classes);
    sta->supp_op_classes = nullptr;
    // Stored with its length in front: 3 classes take 4 bytes, the first of them 3. When the
    // allocation fails the list stays null and the association goes on.
    if (elems.supp_op_classes && elems.supp_op_classes_len) {
        sta->supp_op_classes = static_cast<uint8_t*>(malloc(elems.supp_op_classes_len + 1u));
        if (sta->supp_op_classes) {
            sta->supp_op_classes[0] = elems.supp_op_classes_len;
            memcpy(sta->supp_op_classes + 1, elems.supp_op_classes, elems.supp_op_classes_len);
        }
    }
    if ((capability & CAPAB_RADIO_MEASUREMENT) && elems.rrm_enabled && elems.rrm_enabled_len >= 5)
        memcpy(sta->rrm_enabled_capa, elems.rrm_enabled, 5);

    // A station that associates again keeps the AID it has.
    if (!sta->aid) {
        sta->aid = aid_take(bss);
        if (!sta->aid) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "No room for more AIDs");
            return WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA;
        }
    }
    sta->listen_interval = listen_interval;
    count_station(bss, sta);
    ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "association OK (aid %d)",
                 sta->aid);
    // STA_ASSOC is not set in the station here: this flag only says that the request was accepted.
    sta->flags |= STA_ASSOC_REQ_OK;
    // The short life of a station that had only authenticated ends: its inactivity is
    // watched from now on.
    if (sta->timeout_next == STA_DEAUTH && !bss->iface->drv_flags.has(DriverFlag::InactivityTimer))
        apsta_inactivity_timer_set(bss, sta, unsigned(bss->conf->ap_max_inactivity));
    sta->timeout_next = STA_NULLFUNC;
    return WLAN_STATUS_SUCCESS;
}

// The station to the driver before the response: the status. A station that re-associates
// with a protected network goes in unauthorized: its new handshake authorizes it, not the
// frame, which anyone on the air can send in its name.
uint16_t add_to_driver(ApBss* bss, ApStation* sta) {
    // True when authentication already made the driver's entry; the call below then updates that
    // entry. Otherwise an older entry is removed first and a new one is added.
    bool added_before = sta->more_flags & STA_ADDED_UNASSOC;
    apsta_unauthorize_for_keys(bss, sta);
    if (!added_before) apdrv_sta_remove(bss, sta->addr);
    // STA_ASSOC goes into the argument only, not into sta->flags. The flags are read here, so the
    // authorization has to be withdrawn before this call.
    if (apdrv_sta_add(bss, sta->addr, sta->aid, sta->capability, sta->supported_rates,
                      size_t(sta->supported_rates_len), sta->listen_interval,
                      sta->ht_capabilities, sta->vht_capabilities, sta->flags | STA_ASSOC,
                      sta->qosinfo, sta->vht_opmode, sta->p2p_ie ? 1 : 0, added_before ? 1 : 0) < 0) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_NOTICE,
                     "Could not %s STA to kernel driver", added_before ? "set" : "add");
        if (added_before) {
            apdrv_sta_remove(bss, sta->addr);
            sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
        }
        return WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA;
    }
    sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    return WLAN_STATUS_SUCCESS;
}

int send_assoc_resp(ApBss* bss, ApStation* sta, uint16_t status, int reassoc) {
    uint8_t frame[ASSOC_RESP_BUFFER] = {};
    uint8_t* end = frame + sizeof frame;
    ap_put_le16(frame, reassoc ? 0x0030 : 0x0010);
    memcpy(frame + 4, sta->addr, 6);
    memcpy(frame + 10, bss->own_addr, 6);
    memcpy(frame + 16, bss->own_addr, 6);
    ap_put_le16(frame + 24, apbeacon_own_capab_info(bss));
    ap_put_le16(frame + 26, status);
    // The two top bits of the AID field are set on the air: AID 5 is sent as 0xC005.
    ap_put_le16(frame + 28, uint16_t(sta->aid | 0xC000));
    uint8_t* pos = frame + 30;
    pos = apelem_supp_rates(bss, pos, end);
    pos = apelem_ext_supp_rates(bss, pos, end);
    pos = apelem_ext_capab(bss, pos, end);
    pos = apelem_interworking_set(bss, pos, end);
    if (sta->more_flags & STA_QOS_MAP) pos = apelem_qos_map(bss, pos, end);
    if (sta->flags & STA_WMM) pos = apelem_wmm(bss, pos, end);
    if ((sta->flags & STA_WPS) ||
        ((sta->flags & STA_MAYBE_WPS) && apconf_wpa_on(bss->conf))) {
        ByteBufferPtr wps(wsc_build_assoc_response_ie());
        pos = apelem_put_buffer(pos, end, wps.get());
    }
    // The P2P element has status codes of its own: success stays success, a lack of room becomes
    // "limit reached" and any other refusal "invalid parameters".
    if (sta->p2p_ie && bss->p2p_group) {
        uint8_t p2p_status = status == WLAN_STATUS_SUCCESS ? P2P_SC_SUCCESS
                             : status == WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA
                                 ? P2P_SC_FAIL_LIMIT_REACHED
                                 : P2P_SC_FAIL_INVALID_PARAMS;
        ByteBufferPtr p2p(ap_p2p().assoc_resp_ie(bss->p2p_group, p2p_status));
        pos = apelem_put_buffer(pos, end, p2p.get());
    }
    pos = apelem_put_buffer(pos, end, bss->conf->assocresp_elements);
    return apdrv_send_mlme(bss, frame, size_t(pos - frame), 0) < 0 ? -1 : 0;
}

} // namespace

// The caller must have checked that the frame holds the header and the fixed fields, 28 bytes or
// 34 for a reassociation; with less, ies_len would wrap around to a huge value.
void apmgmt_assoc_req(ApBss* bss, const uint8_t* frame, size_t length, int reassoc) {
    const uint8_t* sa = frame + 10;
    uint16_t fc = ap_le16(frame);
    uint16_t seq_ctrl = ap_le16(frame + 22);
    uint16_t capability = ap_le16(frame + 24);
    uint16_t listen_interval = ap_le16(frame + 26);
    // A reassociation request carries the current AP's 6-byte address after the capability and
    // listen interval. An 80-byte one therefore has its elements at offset 34, 46 bytes of them.
    size_t fixed = reassoc ? 10 : 4;
    const uint8_t* ies = frame + IEEE80211_HDRLEN + fixed;
    size_t ies_len = length - IEEE80211_HDRLEN - fixed;
    uint8_t subtype = reassoc ? WLAN_FC_STYPE_REASSOC_REQ : WLAN_FC_STYPE_ASSOC_REQ;

    ApStation* sta = apsta_find(bss, sa);
    if (!sta || !(sta->flags & STA_AUTH)) {
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                     "Station tried to associate before authentication (aid=%d flags=0x%x)",
                     sta ? sta->aid : -1, sta ? sta->flags : 0);
        send_deauth(bss, sa, AP_REASON_CLASS2_FRAME_FROM_NONAUTH_STA);
        return;
    }
    // A retransmission is known by the retry bit with the same sequence control and subtype as the
    // last frame; 0xFFFF means that none is remembered. It is dropped unanswered, so the checks do
    // not run twice for one request.
    if ((fc & FC_RETRY) && sta->last_seq_ctrl != 0xFFFF && sta->last_seq_ctrl == seq_ctrl &&
        sta->last_subtype == subtype) {
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "Drop repeated association frame seq_ctrl=0x%x", seq_ctrl);
        return;
    }
    sta->last_seq_ctrl = seq_ctrl;
    sta->last_subtype = subtype;

    uint16_t status = check_assoc(bss, sta, ies, ies_len, capability, listen_interval);
    if (status == WLAN_STATUS_SUCCESS) status = add_to_driver(bss, sta);
    int sent = send_assoc_resp(bss, sta, status, reassoc);
    // add_to_driver clears STA_ADDED_UNASSOC on both its paths, so the flag is still set here only
    // when check_assoc refused a station that authentication had added. The other case is an
    // accepted station whose response was not sent.
    if ((sent < 0 && status == WLAN_STATUS_SUCCESS) || (sta->more_flags & STA_ADDED_UNASSOC)) {
        apdrv_sta_remove(bss, sta->addr);
        sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    }
}
