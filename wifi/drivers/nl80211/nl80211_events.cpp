// The kernel's events on the global event socket: finding the BSS a message is for, and the
// command table that turns each message into a driver event or a change of the driver's
// state. Management frames, the deauthentication rules and the scan report are in
// nl80211_mlme_events.cpp.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include <cstring>

namespace {

// Sends to drv->ctx, the driver-wide context; handlers whose event belongs to one BSS call
// nl80211_report with bss->ctx instead. A null data suits events that carry nothing, such as
// SCAN_STARTED. Many handlers put pointers into the netlink message in data, so those fields are
// valid only while that message lives.
void report(Nl80211Driver* drv, DriverEvent event, DriverEventData* data = nullptr) {
    nl80211_report(drv->ctx, event, data);
}

// An absent attribute reads as 0, so a caller cannot tell it from a stored 0: a CONNECT without a
// status code counts as success. The cast only drops const for libnl's getter; the attribute is
// read, not written.
uint16_t attr_u16(const nlattr* attr) {
    return attr ? nla_get_u16(const_cast<nlattr*>(attr)) : 0;
}

// The connect result (CONNECT and ROAM) of a driver without SME.
void connect_event(Nl80211Driver* drv, uint8_t cmd, nlattr** tb) {
    // With the Sme flag the association result arrives as AUTHENTICATE and ASSOCIATE messages,
    // which go to nl80211_mlme_event. Handling the connect result as well would report one
    // association twice.
    if (drv->capa.flags.has(DriverFlag::Sme)) return;
    // Cleared for success and failure alike, and even when the message is then dropped as an older
    // answer.
    drv->prev_bssid_sent = false;
    const uint16_t status = attr_u16(tb[NL80211_ATTR_STATUS_CODE]);
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    DriverEventData event{};
    // Only a CONNECT can be a refusal; a ROAM goes on to the success path whatever its status. A
    // CONNECT with status 17 becomes ASSOC_REJECT carrying 17.
    if (cmd == NL80211_CMD_CONNECT && status != 0) {
        // The flag works for one message: it is spent here whichever way the address comparison
        // goes, so a second refusal is reported normally.
        if (drv->ignore_next_local_disconnect) {
            drv->ignore_next_local_disconnect = false;
            // The answer to an attempt given up already, unless it is for the current one.
            if (!mac || memcmp(mac, drv->auth_attempt_bssid, 6) != 0) return;
        }
        // May be null when the message carries no usable address. It points into the message and
        // is not a copy.
        event.assoc_reject.bssid = mac;
        if (tb[NL80211_ATTR_RESP_IE]) {
            event.assoc_reject.resp_ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_RESP_IE]));
            event.assoc_reject.resp_ies_len = size_t(nla_len(tb[NL80211_ATTR_RESP_IE]));
        }
        event.assoc_reject.status_code = status;
        // A flag attribute has no payload; its presence is the value.
        event.assoc_reject.timed_out = tb[NL80211_ATTR_TIMED_OUT] != nullptr;
        report(drv, DriverEvent::ASSOC_REJECT, &event);
        return;
    }
    // The driver's state is brought up to date before the report, so that code running inside the
    // report sees the new association.
    drv->associated = true;
    // Both addresses come from the same message. Without a usable one they keep their earlier
    // values, while associated is true all the same.
    if (mac) {
        memcpy(drv->bssid, mac, 6);
        memcpy(drv->prev_bssid, mac, 6);
    }
    if (tb[NL80211_ATTR_REQ_IE]) {
        const uint8_t* ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_REQ_IE]));
        size_t length = size_t(nla_len(tb[NL80211_ATTR_REQ_IE]));
        event.assoc_info.req_ies = ies;
        event.assoc_info.req_ies_len = length;
        // On a roam the choice of network was not made by a connect request from here, so the SSID
        // is taken from the request elements. A CONNECT leaves drv->ssid alone.
        if (cmd == NL80211_CMD_ROAM) {
            const uint8_t* ssid = ieee80211_find_element(ies, length, EID_SSID);
            // An element is an id byte, a length byte and then the data, hence ssid[1] and ssid +
            // 2: {0, 4, 'r', 'o', 'a', 'm'} stores length 4 and "roam". An empty SSID, or one
            // longer than NL80211_SSID_MAX, keeps the old value; the upper bound also limits the
            // memcpy.
            if (ssid && ssid[1] > 0 && ssid[1] <= NL80211_SSID_MAX) {
                drv->ssid_len = ssid[1];
                memcpy(drv->ssid, ssid + 2, drv->ssid_len);
            }
        }
    }
    if (tb[NL80211_ATTR_RESP_IE]) {
        event.assoc_info.resp_ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_RESP_IE]));
        event.assoc_info.resp_ies_len = size_t(nla_len(tb[NL80211_ATTR_RESP_IE]));
    }
    // The frequency is not taken from this message but looked up, which can mean a query to the
    // kernel in the middle of event handling.
    event.assoc_info.freq = nl80211_get_assoc_freq(drv);
    report(drv, DriverEvent::ASSOC, &event);
}

// Turns the DISCONNECT of a driver without SME into the same DEAUTH event that a deauthentication
// frame gives, so the core has one path for losing the link.
void disconnect_event(Nl80211Driver* drv, nlattr** tb) {
    if (drv->capa.flags.has(DriverFlag::Sme)) return;
    const bool by_ap = tb[NL80211_ATTR_DISCONNECTED_BY_AP] != nullptr;
    // Swallows the echo of a disconnect the driver asked for itself. The flag is spent by the
    // first DISCONNECT of either origin, but one caused by the AP is reported all the same.
    if (drv->ignore_next_local_disconnect) {
        drv->ignore_next_local_disconnect = false;
        if (!by_ap) return;
    }
    // Done before the report: done after it, it could wipe out an association that the core starts
    // from inside the report.
    nl80211_mark_disconnected(drv);
    DriverEventData event{};
    event.deauth_info.reason_code = attr_u16(tb[NL80211_ATTR_REASON_CODE]);
    event.deauth_info.locally_generated = !by_ap;
    report(drv, DriverEvent::DEAUTH, &event);
}

// Handles both the start and the end of a stay on a channel; cancel says which. The cookie must
// equal the one kept in the driver, so an event for another request, or one without a cookie,
// changes nothing and is not reported.
void remain_on_channel_event(Nl80211Driver* drv, bool cancel, nlattr** tb) {
    if (!tb[NL80211_ATTR_COOKIE] || nla_get_u64(tb[NL80211_ATTR_COOKIE]) != drv->remain_on_chan_cookie)
        return;
    // Only the end of the stay clears the flag; the start leaves it as it is.
    if (cancel) drv->pending_remain_on_chan = false;
    DriverEventData event{};
    if (tb[NL80211_ATTR_WIPHY_FREQ])
        event.remain_on_channel.freq = nla_get_u32(tb[NL80211_ATTR_WIPHY_FREQ]);
    if (tb[NL80211_ATTR_DURATION])
        event.remain_on_channel.duration = nla_get_u32(tb[NL80211_ATTR_DURATION]);
    report(drv, cancel ? DriverEvent::CANCEL_REMAIN_ON_CHANNEL : DriverEvent::REMAIN_ON_CHANNEL,
           &event);
}

// Splits a connection quality notice into one of two events: packet loss towards a station, or the
// signal crossing the configured threshold. A notice with neither attribute raises nothing.
void cqm_event(Nl80211Driver* drv, nlattr** tb) {
    // Built once, on the first call. C++ has no designated initializers for arrays, so the
    // constructor fills the entries by index; the others stay zero and are not checked. NLA_U32
    // makes the parse fail on a value shorter than four bytes, which the nla_get_u32 below relies
    // on.
    static const struct Policy {
        nla_policy entries[NL80211_ATTR_CQM_MAX + 1] = {};
        Policy() {
            entries[NL80211_ATTR_CQM_RSSI_THRESHOLD_EVENT].type = NLA_U32;
            entries[NL80211_ATTR_CQM_PKT_LOSS_EVENT].type = NLA_U32;
        }
    } policy;
    nlattr* cqm[NL80211_ATTR_CQM_MAX + 1];
    if (!tb[NL80211_ATTR_CQM] ||
        !nl80211_parse_nested(cqm, NL80211_ATTR_CQM_MAX, tb[NL80211_ATTR_CQM], policy.entries))
        return;
    DriverEventData event{};
    // Tested first, so a message with both attributes gives only STATION_LOW_ACK. The station's
    // address is in the outer message, not in the nest, and the packet count is not passed on.
    if (cqm[NL80211_ATTR_CQM_PKT_LOSS_EVENT]) {
        const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
        if (!mac) return;
        memcpy(event.low_ack.addr, mac, 6);
        report(drv, DriverEvent::STATION_LOW_ACK, &event);
        return;
    }
    if (!cqm[NL80211_ATTR_CQM_RSSI_THRESHOLD_EVENT]) return;
    uint32_t threshold = nla_get_u32(cqm[NL80211_ATTR_CQM_RSSI_THRESHOLD_EVENT]);
    // above_threshold has two states, so a value that is neither low nor high is dropped and not
    // forced into one of them.
    if (threshold != NL80211_CQM_RSSI_THRESHOLD_EVENT_LOW &&
        threshold != NL80211_CQM_RSSI_THRESHOLD_EVENT_HIGH)
        return;
    SignalInfo& signal = event.signal_change;
    signal.above_threshold = threshold == NL80211_CQM_RSSI_THRESHOLD_EVENT_HIGH;
    // The notice is used only for the side of the threshold; the figures are queried separately.
    // If the query fails the event still goes out, with the signal and rate at their initial
    // values.
    SignalInfo station{};
    if (nl80211_station_signal(drv, drv->bssid, &station) == 0) {
        signal.current_signal = station.current_signal;
        signal.current_txrate = station.current_txrate;
    }
    // A second record, so that the survey cannot overwrite the station's figures. A noise of 9999
    // is not passed on; current_noise then keeps its initial value, as it does when the query
    // fails.
    SignalInfo survey{};
    if (nl80211_survey_noise(drv, drv->assoc_freq, &survey) == 0 && survey.current_noise != 9999)
        signal.current_noise = survey.current_noise;
    report(drv, DriverEvent::SIGNAL_CHANGE, &event);
}

void rekey_event(Nl80211Driver* drv, nlattr** tb) {
    static const struct Policy {
        nla_policy entries[MAX_NL80211_REKEY_DATA + 1] = {};
        // The core receives a bare pointer with no length, so the eight bytes must be guaranteed
        // here. A four-byte counter makes the parse fail and the event is dropped.
        Policy() { entries[NL80211_REKEY_DATA_REPLAY_CTR].minlen = 8; }
    } policy;
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    nlattr* rekey[MAX_NL80211_REKEY_DATA + 1];
    if (!mac || !tb[NL80211_ATTR_REKEY_DATA] ||
        !nl80211_parse_nested(rekey, MAX_NL80211_REKEY_DATA, tb[NL80211_ATTR_REKEY_DATA],
                              policy.entries) ||
        !rekey[NL80211_REKEY_DATA_REPLAY_CTR])
        return;
    DriverEventData event{};
    // The address and the counter both stay in the message; a receiver that needs them after the
    // report must copy them.
    event.driver_gtk_rekey.bssid = mac;
    event.driver_gtk_rekey.replay_ctr =
        static_cast<const uint8_t*>(nla_data(rekey[NL80211_REKEY_DATA_REPLAY_CTR]));
    report(drv, DriverEvent::DRIVER_GTK_REKEY, &event);
}

void pmksa_candidate_event(Nl80211Driver* drv, nlattr** tb) {
    static const struct Policy {
        nla_policy entries[MAX_NL80211_PMKSA_CANDIDATE + 1] = {};
        Policy() {
            entries[NL80211_PMKSA_CANDIDATE_INDEX].type = NLA_U32;
            // Backs the six-byte memcpy below; a shorter address fails the parse. PREAUTH has no
            // entry because only its presence is looked at.
            entries[NL80211_PMKSA_CANDIDATE_BSSID].minlen = 6;
        }
    } policy;
    nlattr* candidate[MAX_NL80211_PMKSA_CANDIDATE + 1];
    if (!tb[NL80211_ATTR_PMKSA_CANDIDATE] ||
        !nl80211_parse_nested(candidate, MAX_NL80211_PMKSA_CANDIDATE,
                              tb[NL80211_ATTR_PMKSA_CANDIDATE], policy.entries) ||
        !candidate[NL80211_PMKSA_CANDIDATE_INDEX] || !candidate[NL80211_PMKSA_CANDIDATE_BSSID])
        return;
    DriverEventData event{};
    memcpy(event.pmkid_candidate.bssid, nla_data(candidate[NL80211_PMKSA_CANDIDATE_BSSID]), 6);
    event.pmkid_candidate.index = int(nla_get_u32(candidate[NL80211_PMKSA_CANDIDATE_INDEX]));
    event.pmkid_candidate.preauth = candidate[NL80211_PMKSA_CANDIDATE_PREAUTH] != nullptr;
    report(drv, DriverEvent::PMKID_CANDIDATE, &event);
}

void tdls_event(Nl80211Driver* drv, nlattr** tb) {
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    if (!mac || !tb[NL80211_ATTR_TDLS_OPERATION]) return;
    DriverEventData event{};
    // Translates the kernel's operations into the core's 0, 1 and 2. Others, such as
    // NL80211_TDLS_ENABLE_LINK, raise no event.
    switch (nla_get_u8(tb[NL80211_ATTR_TDLS_OPERATION])) {
    case NL80211_TDLS_SETUP: event.tdls.oper = 0; break;
    case NL80211_TDLS_TEARDOWN: event.tdls.oper = 1; break;
    case NL80211_TDLS_DISCOVERY_REQ: event.tdls.oper = 2; break;
    default: return;
    }
    memcpy(event.tdls.peer, mac, 6);
    event.tdls.reason_code = attr_u16(tb[NL80211_ATTR_REASON_CODE]);
    report(drv, DriverEvent::TDLS, &event);
}

void conn_failed_event(Nl80211Driver* drv, nlattr** tb) {
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    if (!mac || !tb[NL80211_ATTR_CONN_FAILED_REASON]) return;
    uint32_t reason = nla_get_u32(tb[NL80211_ATTR_CONN_FAILED_REASON]);
    // Lets through only the two reasons the core is told about; the kernel's number is then passed
    // on unchanged.
    if (reason != NL80211_CONN_FAIL_MAX_CLIENTS && reason != NL80211_CONN_FAIL_BLOCKED_CLIENT) return;
    DriverEventData event{};
    memcpy(event.connect_failed_reason.addr, mac, 6);
    event.connect_failed_reason.code = int(reason);
    report(drv, DriverEvent::CONNECT_FAILED_REASON, &event);
}

// No attribute is required here: the event goes out even if all are absent, with those fields at
// their initial values. The elements are pointers into the message, while the target address is
// copied.
void ft_event(Nl80211Driver* drv, nlattr** tb) {
    DriverEventData event{};
    if (tb[NL80211_ATTR_IE]) {
        event.ft_ies.ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_IE]));
        event.ft_ies.ies_len = size_t(nla_len(tb[NL80211_ATTR_IE]));
    }
    if (const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6))
        memcpy(event.ft_ies.target_ap, mac, 6);
    if (tb[NL80211_ATTR_IE_RIC]) {
        event.ft_ies.ric_ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_IE_RIC]));
        event.ft_ies.ric_ies_len = size_t(nla_len(tb[NL80211_ATTR_IE_RIC]));
    }
    report(drv, DriverEvent::FT_RESPONSE, &event);
}

// Chooses the event by the interface's mode and reports it to the BSS, not to the driver-wide
// context, since one driver can have several BSSs.
void station_event(Nl80211Bss* bss, bool added, nlattr** tb) {
    Nl80211Driver* drv = bss->drv;
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    if (!mac) return;
    DriverEventData event{};
    // An access point reports stations from here only when the device runs the AP's SME itself. In
    // other AP setups the message is ignored, as it is in modes other than IBSS.
    if (nl80211_is_ap(drv->nlmode) && drv->device_ap_sme) {
        if (added) {
            if (tb[NL80211_ATTR_IE]) {
                event.assoc_info.req_ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_IE]));
                event.assoc_info.req_ies_len = size_t(nla_len(tb[NL80211_ATTR_IE]));
            }
            event.assoc_info.addr = mac;
            nl80211_report(bss->ctx, DriverEvent::ASSOC, &event);
        } else {
            event.disassoc_info.addr = mac;
            nl80211_report(bss->ctx, DriverEvent::DISASSOC, &event);
        }
    } else if (drv->nlmode == NL80211_IFTYPE_ADHOC) {
        if (added) {
            memcpy(event.ibss_rsn_start.peer, mac, 6);
            nl80211_report(bss->ctx, DriverEvent::IBSS_RSN_START, &event);
        } else {
            memcpy(event.ibss_peer_lost.peer, mac, 6);
            nl80211_report(bss->ctx, DriverEvent::IBSS_PEER_LOST, &event);
        }
    }
}

void reg_change_event(Nl80211Driver* drv, nlattr** tb) {
    if (!tb[NL80211_ATTR_REG_INITIATOR]) return;
    DriverEventData event{};
    auto& change = event.channel_list_changed;
    change.initiator = nla_get_u8(tb[NL80211_ATTR_REG_INITIATOR]);
    if (tb[NL80211_ATTR_REG_TYPE]) {
        // The kernel's numbering starts with 0 for a country, so the types are shifted to 1 to 4.
        // That leaves 0 for an absent or unlisted type.
        switch (nla_get_u8(tb[NL80211_ATTR_REG_TYPE])) {
        case NL80211_REGDOM_TYPE_COUNTRY: change.type = 1; break;
        case NL80211_REGDOM_TYPE_WORLD: change.type = 2; break;
        case NL80211_REGDOM_TYPE_CUSTOM_WORLD: change.type = 3; break;
        case NL80211_REGDOM_TYPE_INTERSECTION: change.type = 4; break;
        default: break;
        }
    }
    if (tb[NL80211_ATTR_REG_ALPHA2]) {
        const char* alpha2 = nla_get_string(tb[NL80211_ATTR_REG_ALPHA2]);
        // strncpy writes no terminator once it has copied two characters, so the third byte is set
        // by hand.
        strncpy(change.alpha2, alpha2, 2);
        change.alpha2[2] = '\0';
    }
    report(drv, DriverEvent::CHANNEL_LIST_CHANGED, &event);
}

void join_ibss_event(Nl80211Bss* bss, nlattr** tb) {
    Nl80211Driver* drv = bss->drv;
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    if (!mac) return;
    memcpy(drv->bssid, mac, 6);
    drv->associated = true;
    unsigned freq = nl80211_get_assoc_freq(drv);
    // A frequency of 0 means that none was found: bss->freq keeps its value, but ASSOC is still
    // reported, with 0.
    if (freq) bss->freq = int(freq);
    DriverEventData event{};
    event.assoc_info.freq = freq;
    report(drv, DriverEvent::ASSOC, &event);
}

} // namespace

// Fills a channel record for a channel switch or a radar event. NL80211_ATTR_WIPHY_FREQ must be
// present, as it is read unchecked; both callers test for it. Other fields are written only when
// their attributes allow, so out must come in initialized. switch_notify decides how the HT fields
// are derived when the message has no channel type.
void nl80211_channel_record(nlattr** tb, bool switch_notify, driver_event::ChSwitch* out) {
    out->freq = int(nla_get_u32(tb[NL80211_ATTR_WIPHY_FREQ]));
    if (tb[NL80211_ATTR_CHANNEL_WIDTH]) {
        uint32_t width = nla_get_u32(tb[NL80211_ATTR_CHANNEL_WIDTH]);
        // Widths up to 160 MHz share their numbers with the core's values and pass straight
        // through; anything above becomes CHAN_WIDTH_UNKNOWN.
        out->ch_width = width <= NL80211_CHAN_WIDTH_160 ? int(width) : CHAN_WIDTH_UNKNOWN;
    }
    if (tb[NL80211_ATTR_CENTER_FREQ1]) out->cf1 = int(nla_get_u32(tb[NL80211_ATTR_CENTER_FREQ1]));
    if (tb[NL80211_ATTR_CENTER_FREQ2]) out->cf2 = int(nla_get_u32(tb[NL80211_ATTR_CENTER_FREQ2]));
    // A channel type states HT use and the side of the secondary channel directly, so it takes
    // precedence over any calculation.
    if (tb[NL80211_ATTR_WIPHY_CHANNEL_TYPE]) {
        uint32_t type = nla_get_u32(tb[NL80211_ATTR_WIPHY_CHANNEL_TYPE]);
        out->ht_enabled = type != NL80211_CHAN_NO_HT;
        out->ch_offset = type == NL80211_CHAN_HT40MINUS ? -1 : type == NL80211_CHAN_HT40PLUS ? 1 : 0;
    } else if (switch_notify && tb[NL80211_ATTR_CHANNEL_WIDTH] && tb[NL80211_ATTR_CENTER_FREQ1]) {
        out->ht_enabled = 1;
        // Becomes the centre of the lowest 20 MHz channel in the block: half the width less 10 MHz
        // below cf1. An 80 MHz block around 5210 gives 5180. It stays 0 for other widths, and
        // ch_offset is then left alone.
        int lowered = 0;
        switch (nla_get_u32(tb[NL80211_ATTR_CHANNEL_WIDTH])) {
        case NL80211_CHAN_WIDTH_40: lowered = out->cf1 - 10; break;
        case NL80211_CHAN_WIDTH_80: lowered = out->cf1 - 30; break;
        case NL80211_CHAN_WIDTH_160: lowered = out->cf1 - 70; break;
        default: break;
        }
        if (lowered) {
            // Counts 20 MHz steps from the lowest channel. An odd count is the upper half of a 40
            // MHz pair, so the secondary lies below. With 5180 as the lowest, 5200 is one step and
            // gives -1, while 5180 and 5220 are zero and two steps and give 1.
            int distance = out->freq > lowered ? out->freq - lowered : lowered - out->freq;
            out->ch_offset = ((distance / 20) & 1) ? -1 : 1;
        }
    } else {
        // With too little to derive the offset from, a switch is taken to be HT and a radar event
        // is not; ch_offset is left alone.
        out->ht_enabled = switch_notify ? 1 : 0;
    }
}

namespace {

void ch_switch_event(Nl80211Driver* drv, nlattr** tb) {
    if (!tb[NL80211_ATTR_WIPHY_FREQ] || !tb[NL80211_ATTR_IFINDEX]) return;
    // Looks the BSS up by the index in the message, within this driver, and so does not rely on
    // the one the dispatcher found. An unknown index drops the event.
    Nl80211Bss* bss = nl80211_bss_by_ifindex(drv, int(nla_get_u32(tb[NL80211_ATTR_IFINDEX])));
    if (!bss) return;
    DriverEventData event{};
    nl80211_channel_record(tb, true, &event.ch_switch);
    // Stored before the report, so the BSS already has its new frequency when the core reacts.
    bss->freq = event.ch_switch.freq;
    nl80211_report(bss->ctx, DriverEvent::CH_SWITCH, &event);
}

void radar_event(Nl80211Driver* drv, nlattr** tb) {
    if (!tb[NL80211_ATTR_WIPHY_FREQ] || !tb[NL80211_ATTR_RADAR_EVENT]) return;
    DriverEventData event{};
    // False: without a channel type the record says that HT is off, even if a width is given.
    nl80211_channel_record(tb, false, &event.dfs_event);
    switch (nla_get_u32(tb[NL80211_ATTR_RADAR_EVENT])) {
    case NL80211_RADAR_DETECTED: report(drv, DriverEvent::DFS_RADAR_DETECTED, &event); break;
    case NL80211_RADAR_CAC_FINISHED: report(drv, DriverEvent::DFS_CAC_FINISHED, &event); break;
    case NL80211_RADAR_CAC_ABORTED: report(drv, DriverEvent::DFS_CAC_ABORTED, &event); break;
    case NL80211_RADAR_NOP_FINISHED: report(drv, DriverEvent::DFS_NOP_FINISHED, &event); break;
    default: break;
    }
}

void new_peer_candidate_event(Nl80211Driver* drv, nlattr** tb) {
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    // Peers matter only on a mesh interface, and a candidate is of use to the core only with its
    // elements; otherwise nothing is reported.
    if (drv->nlmode != NL80211_IFTYPE_MESH_POINT || !mac || !tb[NL80211_ATTR_IE]) return;
    DriverEventData event{};
    event.mesh_peer.peer = mac;
    event.mesh_peer.ies = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_IE]));
    event.mesh_peer.ie_len = size_t(nla_len(tb[NL80211_ATTR_IE]));
    report(drv, DriverEvent::NEW_PEER_CANDIDATE, &event);
}

void probe_client_event(Nl80211Driver* drv, nlattr** tb) {
    const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    // Without the acknowledgement nothing is raised, so the core hears only of clients that
    // answered and must notice silence by itself.
    if (!mac || !tb[NL80211_ATTR_ACK]) return;
    DriverEventData event{};
    memcpy(event.client_poll.addr, mac, 6);
    report(drv, DriverEvent::DRIVER_CLIENT_POLL_OK, &event);
}

void michael_mic_failure_event(Nl80211Bss* bss, nlattr** tb) {
    DriverEventData event{};
    // May be null, since the event is reported even without an address. A failure of unstated key
    // type counts as pairwise.
    event.michael_mic_failure.src = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    event.michael_mic_failure.unicast =
        tb[NL80211_ATTR_KEY_TYPE] ? nla_get_u32(tb[NL80211_ATTR_KEY_TYPE]) == NL80211_KEYTYPE_PAIRWISE
                                  : 1;
    nl80211_report(bss->ctx, DriverEvent::MICHAEL_MIC_FAILURE, &event);
}

// One event for the BSS it names.
void process_drv_event(Nl80211Bss* bss, uint8_t cmd, nlattr** tb) {
    Nl80211Driver* drv = bss->drv;
    // Dropped before connect_event is reached, so neither the stored BSSID nor the SSID moves and
    // no ASSOC is raised.
    if (cmd == NL80211_CMD_ROAM && drv->capa.flags.has(DriverFlag::KeyMgmtOffload)) return;
    // ap_scan_as_station holds the mode to return to after a scan, or UNSPECIFIED when there is
    // none. Both ways a scan can end must restore it, or the interface would stay in the scanning
    // mode. Clearing it keeps a later scan from switching again.
    if ((cmd == NL80211_CMD_NEW_SCAN_RESULTS || cmd == NL80211_CMD_SCAN_ABORTED) &&
        drv->ap_scan_as_station != NL80211_IFTYPE_UNSPECIFIED) {
        nl80211_set_mode(bss, drv->ap_scan_as_station);
        drv->ap_scan_as_station = NL80211_IFTYPE_UNSPECIFIED;
    }
    switch (cmd) {
    case NL80211_CMD_STOP_AP: report(drv, DriverEvent::INTERFACE_UNAVAILABLE); break;
    case NL80211_CMD_NEW_STATION: station_event(bss, true, tb); break;
    case NL80211_CMD_DEL_STATION: station_event(bss, false, tb); break;
    case NL80211_CMD_TRIGGER_SCAN:
        drv->scan_state = ScanState::ScanStarted;
        // A scan made only to authenticate is kept from the core; the state above is recorded
        // either way.
        if (!drv->scan_for_auth) report(drv, DriverEvent::SCAN_STARTED);
        break;
    case NL80211_CMD_NEW_SCAN_RESULTS:
        // Remembers that this driver does announce finished scans. An aborted scan does not set
        // it.
        drv->scan_complete_events = true;
        nl80211_scan_report(drv, cmd, false, tb);
        break;
    case NL80211_CMD_SCAN_ABORTED: nl80211_scan_report(drv, cmd, true, tb); break;
    case NL80211_CMD_REG_CHANGE: reg_change_event(drv, tb); break;
    case NL80211_CMD_REG_BEACON_HINT: {
        DriverEventData event{};
        // A beacon hint is reported with this fixed initiator; the message's attributes are not
        // read.
        event.channel_list_changed.initiator = 4;
        report(drv, DriverEvent::CHANNEL_LIST_CHANGED, &event);
        break;
    }
    case NL80211_CMD_AUTHENTICATE:
    case NL80211_CMD_ASSOCIATE:
    case NL80211_CMD_DEAUTHENTICATE:
    case NL80211_CMD_DISASSOCIATE:
    case NL80211_CMD_FRAME_TX_STATUS:
    case NL80211_CMD_UNPROT_DEAUTHENTICATE:
    case NL80211_CMD_UNPROT_DISASSOCIATE: nl80211_mlme_event(bss, cmd, tb); break;
    case NL80211_CMD_MICHAEL_MIC_FAILURE: michael_mic_failure_event(bss, tb); break;
    case NL80211_CMD_JOIN_IBSS: join_ibss_event(bss, tb); break;
    case NL80211_CMD_CONNECT:
    case NL80211_CMD_ROAM: connect_event(drv, cmd, tb); break;
    case NL80211_CMD_DISCONNECT: disconnect_event(drv, tb); break;
    case NL80211_CMD_REMAIN_ON_CHANNEL: remain_on_channel_event(drv, false, tb); break;
    case NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL: remain_on_channel_event(drv, true, tb); break;
    case NL80211_CMD_NOTIFY_CQM: cqm_event(drv, tb); break;
    case NL80211_CMD_NEW_PEER_CANDIDATE: new_peer_candidate_event(drv, tb); break;
    // Only the state changes; the core is not told that a scheduled scan has started.
    case NL80211_CMD_START_SCHED_SCAN: drv->scan_state = ScanState::SchedScanStarted; break;
    case NL80211_CMD_SCHED_SCAN_RESULTS:
        drv->scan_state = ScanState::SchedScanResults;
        nl80211_scan_report(drv, cmd, false, tb);
        break;
    case NL80211_CMD_SCHED_SCAN_STOPPED:
        drv->scan_state = ScanState::SchedScanStopped;
        report(drv, DriverEvent::SCHED_SCAN_STOPPED);
        break;
    case NL80211_CMD_SET_REKEY_OFFLOAD: rekey_event(drv, tb); break;
    case NL80211_CMD_PMKSA_CANDIDATE: pmksa_candidate_event(drv, tb); break;
    case NL80211_CMD_TDLS_OPER: tdls_event(drv, tb); break;
    case NL80211_CMD_PROBE_CLIENT: probe_client_event(drv, tb); break;
    case NL80211_CMD_CH_SWITCH_NOTIFY: ch_switch_event(drv, tb); break;
    case NL80211_CMD_CONN_FAILED: conn_failed_event(drv, tb); break;
    case NL80211_CMD_RADAR_DETECT: radar_event(drv, tb); break;
    case NL80211_CMD_FT_EVENT: ft_event(drv, tb); break;
    default: break;
    }
}

} // namespace

// A libnl message callback; arg must be the Nl80211Global whose drivers are searched. It returns
// NL_SKIP on every path, so a message that cannot be parsed or matches no BSS does not stop the
// reading of later ones.
int nl80211_process_global_event(nl_msg* msg, void* arg) {
    auto* global = static_cast<Nl80211Global*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    uint8_t cmd = 0;
    if (!nl80211_parse(msg, tb, &cmd)) return NL_SKIP;
    // -1 stands for no index. The wireless device id is read only when the index is absent, so the
    // index wins if a message has both.
    int ifindex = -1;
    bool wdev_set = false;
    uint64_t wdev_id = 0;
    if (tb[NL80211_ATTR_IFINDEX]) {
        ifindex = int(nla_get_u32(tb[NL80211_ATTR_IFINDEX]));
    } else if (tb[NL80211_ATTR_WDEV]) {
        wdev_id = nla_get_u64(tb[NL80211_ATTR_WDEV]);
        wdev_set = true;
    }
    // The first match takes the message. One that names neither an index nor a device goes to the
    // first BSS of the first driver that has one. wdev_id_set keeps an id that was never filled in
    // from matching.
    for (Nl80211Driver* drv = global->interfaces; drv; drv = drv->next)
        for (Nl80211Bss* bss = drv->first_bss; bss; bss = bss->next)
            if ((ifindex == -1 && !wdev_set) || ifindex == bss->ifindex ||
                (wdev_set && bss->wdev_id_set && wdev_id == bss->wdev_id)) {
                process_drv_event(bss, cmd, tb);
                // The walk ends here, so drv and bss are not read again after a handler whose
                // report may have changed the lists.
                return NL_SKIP;
            }
    return NL_SKIP;
}
