// Action frames: the hooks of Public and vendor frames, radio measurement, WMM admission
// control (ADDTS with the TSPEC evaluation), and the return of unknown categories.
#include "wifi/ap/mgmt/ap_mgmt.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Handles the Action frames a BSS receives. apmgmt_action drops short frames, strangers and
// repeats, then passes the rest by category to the hooks, to radio measurement or to wmm_action;
// what none of them takes goes to return_frame. wmm_action answers an ADDTS request with a copy of
// its TSPEC, into which apwmm_tspec_eval has written the granted medium time. The station's
// last_seq_ctrl and last_subtype carry the memory of the previous frame from one call to the next.
constexpr uint8_t WLAN_ACTION_PROTECTED_DUAL = 9;
constexpr uint8_t WMM_ACTION_CODE_ADDTS_REQ = 0;
constexpr uint8_t WMM_ACTION_CODE_ADDTS_RESP = 1;
constexpr uint8_t WMM_ADDTS_STATUS_ADMISSION_ACCEPTED = 0;
constexpr uint8_t WMM_ADDTS_STATUS_INVALID_PARAMETERS = 1;
constexpr size_t WMM_TSPEC_BODY_LEN = 61;    // OUI, type, subtype, version and the TSPEC
constexpr size_t WMM_ACTION_HDR_LEN = 4;     // category, action, dialog token, status
constexpr size_t WMM_TSPEC_FIELDS_OFFSET = 6; // the TSPEC fields after OUI, type, subtype, version

// Stays silent on a malformed request, but a well-formed one is answered even when the evaluation
// refuses it, with the status saying so.
void wmm_action(ApBss* bss, ApStation* sta, const uint8_t* frame, size_t length) {
    if (!sta || !(sta->flags & STA_ASSOC) || !(sta->flags & STA_WMM)) {
        ap_event_log(bss, frame + 10, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "wmm action received is not from associated wmm station");
        return;
    }
    // The caller vouches for just one byte after the header, while the token at offset 26 and the
    // elements from 28 are read below.
    if (length < IEEE80211_HDRLEN + WMM_ACTION_HDR_LEN) return;
    const uint8_t* ies = frame + IEEE80211_HDRLEN + WMM_ACTION_HDR_LEN;
    size_t ies_len = length - IEEE80211_HDRLEN - WMM_ACTION_HDR_LEN;
    ParsedElements elems;
    if (ieee80211_elements_parse(ies, ies_len, &elems) == PARSE_FAILED) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "ap_wmm_action - could not parse wmm action");
        return;
    }
    // The length must match exactly, because the copy below takes a fixed 61 bytes.
    if (!elems.wmm_tspec || elems.wmm_tspec_len != WMM_TSPEC_BODY_LEN) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "ap_wmm_action - missing or wrong length tspec");
        return;
    }
    uint8_t action = frame[IEEE80211_HDRLEN + 1];
    if (action != WMM_ACTION_CODE_ADDTS_REQ) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "ap_wmm_action - unknown action code %d", action);
        return;
    }

    // A writable copy, as the received frame is const and the evaluation stores its result in the
    // fields.
    uint8_t tspec[2 + WMM_TSPEC_BODY_LEN];
    tspec[0] = EID_VENDOR_SPECIFIC;
    tspec[1] = WMM_TSPEC_BODY_LEN;
    memcpy(tspec + 2, elems.wmm_tspec, WMM_TSPEC_BODY_LEN);
    int status = apwmm_tspec_eval(tspec + 2 + WMM_TSPEC_FIELDS_OFFSET);
    ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "action response - reason %d",
                 status);

    // 24 + 4 + 63 = 91 bytes. Zeroing leaves duration and sequence control at 0.
    uint8_t reply[IEEE80211_HDRLEN + WMM_ACTION_HDR_LEN + sizeof tspec] = {};
    // Frame control of a management frame with the Action subtype.
    reply[0] = 0xD0;
    memcpy(reply + 4, sta->addr, 6);
    memcpy(reply + 10, bss->own_addr, 6);
    memcpy(reply + 16, bss->own_addr, 6);
    reply[24] = WLAN_ACTION_WMM;
    reply[25] = WMM_ACTION_CODE_ADDTS_RESP;
    reply[26] = frame[IEEE80211_HDRLEN + 2]; // dialog token
    reply[27] = uint8_t(status);
    memcpy(reply + 28, tspec, sizeof tspec);
    apdrv_send_mlme(bss, reply, sizeof reply, 0);
}

// Sends an unknown Action frame back with the category's error bit set.
void return_frame(ApBss* bss, const uint8_t* frame, size_t length) {
    auto* copy = static_cast<uint8_t*>(malloc(length));
    if (!copy) return;
    memcpy(copy, frame, length);
    // Taken from the received frame, since the next line overwrites the sender in the copy.
    memcpy(copy + 4, frame + 10, 6);
    memcpy(copy + 10, bss->own_addr, 6);
    memcpy(copy + 16, bss->own_addr, 6);
    copy[IEEE80211_HDRLEN] |= 0x80;
    apdrv_send_mlme(bss, copy, length, 0);
    free(copy);
}

} // namespace

// Needs 55 writable bytes. The medium time at 53 and 54 is written only on acceptance; a refusal
// leaves the fields as they came.
int apwmm_tspec_eval(uint8_t* tspec) {
    // Bit 15 of the nominal MSDU size says the size is fixed; it is no part of the size.
    uint32_t msdu_size = ap_le16(tspec + 3) & 0x7FFF;
    uint32_t mean_data_rate = ap_le32(tspec + 31);
    uint32_t min_phy_rate = ap_le32(tspec + 47);
    uint16_t surplus = ap_le16(tspec + 51);
    // This check and the next also keep the divisors below from being 0.
    if (msdu_size == 0) return WMM_ADDTS_STATUS_INVALID_PARAMETERS;
    if (min_phy_rate < 1000000) return WMM_ADDTS_STATUS_INVALID_PARAMETERS;
    if (surplus <= 0x2000) return WMM_ADDTS_STATUS_INVALID_PARAMETERS; // 13 fraction bits: <= 1.0

    // Packets per second, rounded up: 1200000 bit/s are 150000 bytes, or 100 packets of 1500.
    uint64_t packets = (uint64_t(mean_data_rate / 8) + msdu_size - 1) / msdu_size;
    // Microseconds per packet, with 50 added as overhead: 12000 bits at 6 Mbit/s give 2000 + 50 =
    // 2050. The rate is cut to whole Mbit/s.
    uint64_t duration = uint64_t(msdu_size) * 8 / (min_phy_rate / 1000000) + 50;
    // In 64 bits, because the product can pass 32. A surplus of 0x3000 is 1.5, so 100 packets of
    // 2050 us give 307500 us.
    uint64_t medium_time = uint64_t(surplus) * packets * duration / 8192;
    // The field counts in units of 32 us: 307500 becomes 9609. Larger results are capped, not
    // wrapped, to fit 16 bits.
    uint64_t units = medium_time / 32;
    uint16_t field = units > 0xFFFF ? 0xFFFF : uint16_t(units);
    tspec[53] = uint8_t(field & 0xFF);
    tspec[54] = uint8_t(field >> 8);
    return WMM_ADDTS_STATUS_ADMISSION_ACCEPTED;
}

int apmgmt_action(ApBss* bss, const uint8_t* frame, size_t length) {
    const uint8_t* sa = frame + 10;
    // At least the category byte must follow the header.
    if (length <= IEEE80211_HDRLEN) {
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "handle_action - too short payload (len=%lu)",
                     static_cast<unsigned long>(length));
        return 0;
    }
    uint8_t category = frame[IEEE80211_HDRLEN];
    ApStation* sta = apsta_find(bss, sa);
    // Public frames may come from stations that are not associated, so sta can be null from here
    // on, but only for that category.
    if (category != WLAN_ACTION_PUBLIC && (!sta || !(sta->flags & STA_ASSOC))) return 0;
    if (sta) {
        uint16_t fc = ap_le16(frame);
        uint16_t seq_ctrl = ap_le16(frame + 22);
        // A repeat needs the retry bit as well as the same number and subtype. 0xFFFF counts as no
        // number stored. A repeat is reported as handled, so it is neither acted on nor returned.
        if ((fc & FC_RETRY) && sta->last_seq_ctrl != 0xFFFF && sta->last_seq_ctrl == seq_ctrl &&
            sta->last_subtype == WLAN_FC_STYPE_ACTION) {
            ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                         "Drop repeated action frame seq_ctrl=0x%x", seq_ctrl);
            return 1;
        }
        sta->last_seq_ctrl = seq_ctrl;
        sta->last_subtype = WLAN_FC_STYPE_ACTION;
    }

    int freq = bss->iface->freq;
    switch (category) {
    case WLAN_ACTION_PUBLIC:
    case WLAN_ACTION_PROTECTED_DUAL:
        // Both hooks get the frame, and their presence alone counts as handling it.
        if (bss->public_action_cb || bss->public_action_cb2) {
            if (bss->public_action_cb)
                bss->public_action_cb(bss->public_action_cb_ctx, frame, length, freq);
            if (bss->public_action_cb2)
                bss->public_action_cb2(bss->public_action_cb2_ctx, frame, length, freq);
            return 1;
        }
        break;
    case WLAN_ACTION_RADIO_MEASUREMENT:
        aprrm_handle(bss, frame, length);
        return 1;
    case WLAN_ACTION_WMM:
        wmm_action(bss, sta, frame, length);
        return 1;
    case WLAN_ACTION_VENDOR_SPECIFIC:
        // The vendor hook decides: anything but 0 sends the frame on to be returned.
        if (bss->vendor_action_cb &&
            bss->vendor_action_cb(bss->vendor_action_cb_ctx, frame, length, freq) == 0)
            return 1;
        break;
    default:
        break;
    }

    ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                 "handle_action - unknown action category %d or invalid frame", category);
    // A category with the error bit is itself a return, so sending it back could bounce for ever:
    // 0x7E goes back as 0xFE, 0x85 does not. Group addresses on either side are left out too.
    if (!ap_addr_is_group(frame + 4) && !(category & 0x80) && !ap_addr_is_group(sa)) return_frame(bss, frame, length);
    return 1;
}
