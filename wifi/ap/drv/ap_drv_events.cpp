// What the driver reports about the access point: stations it associated or lost, low
// acknowledgement, its channel switch, refused stations, Probe Requests and survey results.
#include "wifi/ap/drv/ap_drv.h"

#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/chan/ap_chan.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/iface/ap_iface.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/crypto/entropy.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wps/attr/wsc_ie.h"

#include <cstdlib>
#include <cstring>

namespace {

// Refuses a station the driver associated: a Disassociation with the reason, and it is freed.
int refuse(ApBss* bss, ApStation* sta, uint16_t reason) {
    // The Disassociation is sent first because it reads the address from the station, which
    // apsta_free then releases. Callers must not touch the station after this returns.
    apdrv_sta_disassoc(bss, sta->addr, reason);
    apsta_free(bss, sta);
    return -1;
}

// The WPS bits of a station from the WPS elements of its request.
void wps_from_request(ApStation* sta, const uint8_t* ies, size_t length) {
    // STA_WPS is set even if gathering the elements fails; the version 2 bit needs the gathered
    // message.
    sta->flags |= STA_WPS;
    ByteBufferPtr wps(ieee80211_vendor_ie_gather(ies, length, OUI_TYPE_WPS));
    if (wps && wsc_msg_is_v2(wps.get())) sta->flags |= STA_WPS2;
}

// A WPS vendor element (id 221, at least 4 bytes, OUI 00:50:F2 type 4).
bool is_wps_element(const uint8_t* ie, size_t length) {
    return length >= 6 && ie[0] == EID_VENDOR_SPECIFIC && ie[1] >= 4 && ie[2] == 0x00 &&
           ie[3] == 0x50 && ie[4] == 0xF2 && ie[5] == 0x04;
}

// Translates the authenticator's verdict on a security element into the reason code sent to the
// station. Results without a case of their own are reported as an invalid element.
uint16_t validation_reason(int result) {
    switch (result) {
    case WPA_INVALID_GROUP:
        return AP_REASON_GROUP_CIPHER_NOT_VALID;
    case WPA_INVALID_PAIRWISE:
        return AP_REASON_PAIRWISE_CIPHER_NOT_VALID;
    case WPA_INVALID_AKMP:
        return AP_REASON_AKMP_NOT_VALID;
    default:
        return AP_REASON_INVALID_IE;
    }
}

void store_op_classes(ApStation* sta, const ParsedElements& elems) {
    // The old list goes first, so a re-association without the element, or a failed allocation,
    // leaves no stale classes behind.
    free(sta->supp_op_classes);
    sta->supp_op_classes = nullptr;
    if (!elems.supp_op_classes || !elems.supp_op_classes_len) return;
    sta->supp_op_classes = static_cast<uint8_t*>(malloc(elems.supp_op_classes_len + 1u));
    if (!sta->supp_op_classes) return;
    // The first byte holds the count of those that follow: classes 81 and 115 are stored as 2, 81,
    // 115.
    sta->supp_op_classes[0] = elems.supp_op_classes_len;
    memcpy(sta->supp_op_classes + 1, elems.supp_op_classes, elems.supp_op_classes_len);
}

// The survey record of the channel, made on first use; nullptr when out of memory.
ApChanSurvey* chan_survey_of(ApInterface* iface, int freq) {
    for (int i = 0; i < iface->num_chan_survey; ++i)
        if (iface->chan_survey[i].freq == freq) return &iface->chan_survey[i];
    // Growing the array may move it, so a record pointer obtained earlier must not be used after a
    // call that adds a channel.
    auto* grown = static_cast<ApChanSurvey*>(
        os_realloc_n(iface->chan_survey, size_t(iface->num_chan_survey) + 1, sizeof(ApChanSurvey)));
    if (!grown) return nullptr;
    iface->chan_survey = grown;
    ApChanSurvey* survey = &grown[iface->num_chan_survey++];
    *survey = ApChanSurvey{freq, nullptr, 0};
    return survey;
}

} // namespace

// Frees both the entries that apevent_survey_results took from the driver's lists and the
// per-channel records holding them. Pointer and count are reset, so a second call does nothing and
// a later survey starts with an empty array.
void apevent_survey_free(ApInterface* iface) {
    for (int i = 0; i < iface->num_chan_survey; ++i) {
        SurveyEntry* entry = iface->chan_survey[i].list;
        while (entry) {
            // The successor is read before the entry holding it is freed.
            SurveyEntry* next = entry->next;
            free(entry);
            entry = next;
        }
    }
    free(iface->chan_survey);
    iface->chan_survey = nullptr;
    iface->num_chan_survey = 0;
}

// Takes over an association the driver has already completed. The station is found or added, then
// checked against the address list and the security settings; a failed check goes through refuse,
// so the driver drops the station too. Only after these checks are the flags set and the WPA and
// 802.1X state machines told.
int apevent_sta_assoc(ApBss* bss, const uint8_t* addr, const uint8_t* req_ies,
                      size_t req_ies_len, int reassoc) {
    if (!addr) return -1;
    entropy_add_event(addr, 6);
    ap_event_log(bss, addr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "associated");

    ParsedElements elems{};
    const uint8_t* ie = nullptr;
    size_t ie_len = 0;
    if (req_ies) {
        ieee80211_elements_parse(req_ies, req_ies_len, &elems);
        if (elems.wps_ie) {
            // The parser's pointer refers to the element's body; stepping back two bytes includes
            // the id and length, which is_wps_element reads. WPS is preferred over RSN, and RSN
            // over WPA.
            ie = elems.wps_ie - 2;
            ie_len = elems.wps_ie_len + 2u;
        } else if (elems.rsn_ie) {
            ie = elems.rsn_ie - 2;
            ie_len = elems.rsn_ie_len + 2u;
        } else if (elems.wpa_ie) {
            ie = elems.wpa_ie - 2;
            ie_len = elems.wpa_ie_len + 2u;
        }
    }

    ApStation* sta = apsta_find(bss, addr);
    if (sta) {
        // A known station is reused: its session timeout is dropped and the inactivity sequence
        // goes back to its null-function step.
        apsta_session_timeout_clear(bss, sta);
        sta->timeout_next = STA_NULLFUNC;
    } else {
        sta = apsta_add(bss, addr);
        if (!sta) {
            apdrv_sta_disassoc(bss, addr, AP_REASON_DISASSOC_AP_BUSY);
            return -1;
        }
    }
    // These bits describe one request, so those of an earlier association are removed before this
    // one is judged.
    sta->flags &= ~(STA_WPS | STA_MAYBE_WPS | STA_WPS2);

    // The address list is checked here only when the driver reports no room for a list of its own.
    if (!bss->iface->drv_max_acl_mac_addrs &&
        apacl_allowed_address(bss, addr, nullptr, 0, nullptr) != AP_ACL_ACCEPT)
        return refuse(bss, sta, AP_REASON_UNSPECIFIED);

    if (elems.p2p) {
        bytebuf_free(sta->p2p_ie);
        sta->p2p_ie = ieee80211_vendor_ie_gather(req_ies, req_ies_len, OUI_TYPE_P2P);
        if (sta->p2p_ie) ap_p2p().ie_copy_dev_addr(sta->p2p_ie, sta->p2p_dev_addr);
    }
    store_op_classes(sta, elems);

    ApBssConfig* conf = bss->conf;
    if (apconf_wpa_on(conf)) {
        // A WPS request in a WPA network bypasses validation of the security element, as the
        // station is joining to obtain its credentials.
        if (ie && is_wps_element(ie, ie_len) && conf->wps_state) {
            wps_from_request(sta, req_ies, req_ies_len);
        } else if (ie) {
            if (!sta->wpa_sm) sta->wpa_sm = wpa_auth_sta_init(bss->wpa_auth, sta->addr, nullptr);
            // A station the authenticator cannot take would stay associated at the driver:
            // it is refused like one whose element is invalid.
            if (!sta->wpa_sm) return refuse(bss, sta, AP_REASON_INVALID_IE);
            int result = wpa_auth_validate_sta_ie(bss->wpa_auth, sta->wpa_sm, ie, ie_len);
            if (result != WPA_IE_OK) return refuse(bss, sta, validation_reason(result));
        } else if (conf->wps_state) {
            // Without any element the station may still begin WPS later, so it is let in as a
            // possible WPS client instead of being refused.
            sta->flags |= STA_MAYBE_WPS;
        } else {
            // Without a security element a WPA network cannot take the station; it is not
            // left associated at the driver.
            return refuse(bss, sta, AP_REASON_INVALID_IE);
        }
    } else if (conf->wps_state) {
        if (elems.wps_ie)
            wps_from_request(sta, req_ies, req_ies_len);
        else
            sta->flags |= STA_MAYBE_WPS;
    }

    // The old state must be read before STA_ASSOC is set below; afterwards each station would look
    // like a returning one.
    int was_assoc = (sta->flags & STA_ASSOC) ? 1 : 0;
    apsta_unauthorize_for_keys(bss, sta);
    sta->flags |= STA_AUTH | STA_ASSOC;
    sta->flags &= ~STA_WNM_SLEEP_MODE;
    apdrv_set_sta_flags(bss, sta);
    // The fast-transition event needs both a reassociation and FT authentication; any other case
    // is reported as a plain association.
    wpa_auth_sm_event(sta->wpa_sm, reassoc && sta->auth_alg == WLAN_AUTH_FT ? WPA_ASSOC_FT
                                                                             : WPA_ASSOC);
    // The last argument says whether the station was already associated here, which can differ
    // from the driver's reassoc: a station roaming in from another access point reassociates but
    // is new to this BSS.
    apsta_new_assoc(bss, sta, was_assoc);
    ap8021x_port_enabled(sta->eapol_sm, 1);
    if (req_ies && bss->p2p_group)
        ap_p2p().client_joined(bss->p2p_group, sta->addr, req_ies, req_ies_len);
    return 0;
}

int apsta_new_assoc(ApBss* bss, ApStation* sta, int reassoc) {
    // During TKIP countermeasures no station may join, so it is deauthenticated before any
    // counter, timer or state machine is touched.
    if (bss->tkip_countermeasures) {
        apdrv_sta_deauth(bss, sta->addr, AP_REASON_MICHAEL_MIC_FAILURE);
        return 0;
    }
    apsta_prune_other_bss(bss, sta->addr);
    apsta_clear_disconnect_timeouts(bss, sta);
    // The mark in counted makes a station count once, however often it re-associates. The hook is
    // called only when the count goes from 0 to 1.
    if (!sta->p2p_ie && !(sta->counted & STA_COUNTED_NO_P2P)) {
        sta->counted |= STA_COUNTED_NO_P2P;
        if (++bss->num_sta_no_p2p == 1) ap_p2p().legacy_sta_joined(bss);
    }
    // When no key exchange or 802.1X decides on authorization, association alone is enough and the
    // connection time starts now.
    if (!apconf_keys_authorize(bss->conf)) {
        apsta_set_authorized(bss, sta, 1);
        os_clock_now(&sta->connected_time);
    }
    ap8021x_new_station(bss, sta);
    if (reassoc) {
        // A returning station has its keys renegotiated, except after FT authentication or when it
        // is a WPS or possible WPS client.
        if (sta->auth_alg != WLAN_AUTH_FT && !(sta->flags & (STA_WPS | STA_MAYBE_WPS)))
            wpa_auth_sm_event(sta->wpa_sm, WPA_REAUTH);
    } else {
        wpa_auth_sta_associated(bss->wpa_auth, sta->wpa_sm);
    }
    // The access point times inactivity itself only if the driver does not.
    if (!bss->iface->drv_flags.has(DriverFlag::InactivityTimer))
        apsta_inactivity_timer_set(bss, sta, unsigned(bss->conf->ap_max_inactivity));
    return 0;
}

void apevent_sta_disassoc(ApBss* bss, const uint8_t* addr) {
    if (!addr) return;
    ap_event_log(bss, addr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "disassociated");
    ApStation* sta = apsta_find(bss, addr);
    if (!sta) return;
    // Authorization is withdrawn and the state machines are notified while the station still
    // exists; apsta_free has to stay last.
    apsta_set_authorized(bss, sta, 0);
    sta->flags &= ~(STA_AUTH | STA_ASSOC);
    wpa_auth_sm_event(sta->wpa_sm, WPA_DISASSOC);
    sta->acct_terminate_cause = ACCT_CAUSE_USER_REQUEST;
    ap8021x_port_enabled(sta->eapol_sm, 0);
    apsta_free(bss, sta);
}

void apevent_sta_low_ack(ApBss* bss, const uint8_t* addr) {
    ApStation* sta = apsta_find(bss, addr);
    // Missing acknowledgements have an effect only for a known station and with disassoc_low_ack
    // configured; otherwise the report is dropped without a log entry.
    if (!sta || !bss->conf->disassoc_low_ack) return;
    ap_event_log(bss, addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                 "disconnected due to excessive missing ACKs");
    apdrv_sta_disassoc(bss, addr, AP_REASON_DISASSOC_LOW_ACK);
    apsta_disassociate(bss, sta, AP_REASON_DISASSOC_LOW_ACK);
}

void apevent_ch_switch(ApBss* bss, int freq, int ht, int offset, int width, int cf1, int cf2) {
    ApInterface* iface = bss->iface;
    ApConfig* iconf = bss->iconf;
    ap_event_log(bss, nullptr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                 "driver had channel switch: freq=%d, ht=%d, offset=%d, width=%d (%s), cf1=%d, "
                 "cf2=%d",
                 freq, ht, offset, width, chan_width_name(width), cf1, cf2);
    // The frequency is stored before the channel lookup, so it follows the driver even when the
    // channel is rejected below. The configuration is changed only for a channel found in the
    // current mode.
    iface->freq = freq;
    int channel = iface->current_mode ? hw_mode_channel_of_freq(iface->current_mode, freq) : 0;
    if (!channel) {
        ap_event_log(bss, nullptr, AP_LOG_IEEE80211, AP_LEVEL_WARNING,
                     "driver switched to bad channel!");
        return;
    }
    // Widths of 20 and 40 MHz both stay 0; the secondary channel offset tells them apart.
    int vht_width = 0;
    if (width == CHAN_WIDTH_80)
        vht_width = 1;
    else if (width == CHAN_WIDTH_80P80)
        vht_width = 3;
    else if (width == CHAN_WIDTH_160)
        vht_width = 2;
    auto segment = [&](int cf) {
        // In 5 GHz the centre frequency is converted directly: 5210 gives (5210 - 5000) / 5 = 42.
        // An unused centre of 0 gives 0. The mode pointer is known to be set, since a null one
        // leaves channel at 0 and returns above.
        if (iface->current_mode->mode == HwModeType::Ieee80211a) return cf > 5000 ? (cf - 5000) / 5 : 0;
        uint8_t number = 0;
        ieee80211_channel_of_freq(cf, &number);
        return int(number);
    };
    iconf->channel = channel;
    iconf->ieee80211n = ht;
    // VHT builds on HT, so it cannot stay on when the new channel runs without HT.
    if (!ht) iconf->ieee80211ac = 0;
    iconf->secondary_channel = offset;
    iconf->vht_oper_chwidth = vht_width;
    iconf->vht_oper_centr_freq_seg0_idx = segment(cf1);
    iconf->vht_oper_centr_freq_seg1_idx = segment(cf2);

    int dfs = ieee80211_freq_is_radar(freq);
    // Only arrival on the requested frequency completes a pending switch. While one is pending, a
    // report for another frequency updates the configuration but announces nothing.
    if (bss->csa_in_progress && bss->cs_freq_params.freq == freq) {
        apbss_csa_clear(bss);
        apbeacon_update(bss);
        event_msg(bss->msg_ctx, MSG_INFO, "AP-CSA-FINISHED freq=%d dfs=%d", freq, dfs);
    } else if (!bss->csa_in_progress && iface->drv_flags.has(DriverFlag::DfsOffload)) {
        event_msg(bss->msg_ctx, MSG_INFO, "AP-CSA-FINISHED freq=%d dfs=%d", freq, dfs);
    }
}

void apevent_connect_failed(ApBss* bss, const uint8_t* addr, int code) {
    if (code == 0)
        event_msg(bss->msg_ctx, MSG_INFO, "AP-REJECTED-MAX-STA " MAC_FMT, MAC_ARGS(addr));
    else if (code == 1)
        event_msg(bss->msg_ctx, MSG_INFO, "AP-REJECTED-BLOCKED-STA " MAC_FMT, MAC_ARGS(addr));
}

int apevent_probe_req_rx(ApBss* bss, const uint8_t* sa, const uint8_t* da, const uint8_t* bssid,
                         const uint8_t* ie, size_t ie_len, int ssi_signal) {
    // Both values are needed: the address feeds the entropy pool and the callbacks expect the
    // elements.
    if (!sa || !ie) return -1;
    entropy_add_event(sa, 6);
    for (size_t i = 0; i < bss->num_probereq_cb; ++i) {
        ApProbeReqCb& entry = bss->probereq_cb[i];
        // The first callback to return a positive value ends the walk; zero or a negative value
        // passes the request on to the next.
        if (entry.cb(entry.ctx, sa, da, bssid, ie, ie_len, ssi_signal) > 0) return 1;
    }
    return 0;
}

// Handles two kinds of result. With a frequency filter only the first entry is read, to derive the
// channel's utilization, and the list stays as it is. Without one, entries of usable channels move
// into the interface's per-channel lists, which apevent_survey_free later releases.
void apevent_survey_results(ApInterface* iface, driver_event::SurveyResults* results) {
    if (!results || !results->survey_list || !iface->current_mode) return;
    if (results->freq_filter) {
        SurveyEntry* entry = results->survey_list;
        HwChannel* chan = hw_mode_channel_by_freq(iface->current_mode, int(entry->freq), nullptr);
        if (!chan || (chan->flag & HW_CHANNEL_DISABLED)) return;
        uint64_t time = entry->channel_time;
        uint64_t busy = entry->channel_time_busy;
        // The counters are cumulative, so the load comes from the differences. These tests prevent
        // division by zero and unsigned wraparound when a counter has restarted.
        if (time > iface->last_channel_time && time > busy &&
            busy >= iface->last_channel_time_busy) {
            // The scale is 0 to 255. Going from time 1000, busy 200 to time 1100, busy 250 gives
            // 50 * 255 / 100 = 127.
            uint64_t utilization = (busy - iface->last_channel_time_busy) * 255 /
                                   (time - iface->last_channel_time);
            iface->channel_utilization = uint8_t(utilization > 255 ? 255 : utilization);
        }
        // The baseline moves even when no utilization was computed, so after a counter restart the
        // next report can be compared again.
        iface->last_channel_time = time;
        iface->last_channel_time_busy = busy;
        return;
    }
    bool first = true;
    // link points at the pointer that leads to the current entry, so removing the head needs no
    // special case and updates survey_list itself.
    SurveyEntry** link = &results->survey_list;
    while (*link) {
        SurveyEntry* entry = *link;
        HwChannel* chan = hw_mode_channel_by_freq(iface->current_mode, int(entry->freq), nullptr);
        ApChanSurvey* survey =
            chan && !(chan->flag & HW_CHANNEL_DISABLED) ? chan_survey_of(iface, chan->freq) : nullptr;
        // Entries of unknown or disabled channels, or without memory for a record, are stepped
        // over and remain in the driver's list.
        if (!survey) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        // Both directions are repaired, so the entries left behind still form a consistent list.
        // link itself is not advanced: it already points at the next entry.
        if (entry->next) entry->next->prev = entry->prev;
        // lowest_nf starts afresh with the first entry taken over in each call. If channel A
        // reports -92 and then B -95, lowest_nf ends at -95 while A's min_nf stays -92.
        if (first) {
            survey->min_nf = entry->nf;
            iface->lowest_nf = entry->nf;
            first = false;
        } else {
            if (!survey->list || entry->nf < survey->min_nf) survey->min_nf = entry->nf;
            if (entry->nf < iface->lowest_nf) iface->lowest_nf = entry->nf;
        }
        // The entry becomes the head of the channel's list, newest first. Its links are rewritten
        // only now, after its neighbours in the old list were joined.
        entry->prev = nullptr;
        entry->next = survey->list;
        if (survey->list) survey->list->prev = entry;
        survey->list = entry;
    }
}
