// Probe Responses and the rules that decide whether a Probe Request is answered.
#include "wifi/ap/beacon/ap_beacon.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/ap/beacon/ap_elements.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Decides whether a Probe Request is answered, then builds and sends the Probe Response. A request
// is first noted for station tracking and offered to the callbacks, then has to pass the element,
// channel, P2P, SSID and load checks; failing one drops it silently. The response is assembled in
// a zeroed buffer by passing one position through the element builders. The channel-switch
// builders leave their count offsets in the BSS, and the receive path hands these to the driver
// with the frame.
constexpr size_t PROBE_RESP_BASE = 768;
constexpr size_t VENDOR_VHT_ROOM = 26;

// The kind of match matters beyond yes or no: a wildcard match to a broadcast request is answered
// without acknowledgement.
enum SsidMatch { NO_SSID_MATCH, EXACT_SSID_MATCH, WILDCARD_SSID_MATCH };

bool is_go(const ApBss* bss) {
    return bss->conf->p2p & AP_P2P_GROUP_OWNER;
}

SsidMatch ssid_match(ApBss* bss, const uint8_t* ssid, size_t ssid_len, const uint8_t* list,
                     size_t list_len) {
    const ApBssConfig* conf = bss->conf;
    if (ssid_len == conf->ssid_len && memcmp(ssid, conf->ssid, ssid_len) == 0)
        return EXACT_SSID_MATCH;
    SsidMatch result = NO_SSID_MATCH;
    const uint8_t* pos = list;
    const uint8_t* end = list ? list + list_len : nullptr;
    while (pos && end - pos >= 1) {
        size_t length = pos[0];
        if (size_t(end - pos - 1) < length) break; // a truncated entry ends the list
        // A wildcard is only noted and the scan goes on, since an exact match later in the list
        // takes precedence.
        if (length == 0) {
            result = WILDCARD_SSID_MATCH;
        } else if (length == conf->ssid_len && memcmp(pos + 1, conf->ssid, length) == 0) {
            return EXACT_SSID_MATCH;
        }
        pos += 1 + length;
    }
    // Tested after the list, so that an empty SSID does not hide an exact match found there.
    if (ssid_len == 0) return WILDCARD_SSID_MATCH;
    return result;
}

// The Probe Request callbacks: true when one took the request.
bool offer_to_callbacks(ApBss* bss, const uint8_t* frame, size_t length, int ssi_signal) {
    // The callbacks are asked in order and the first positive result ends the round, so later ones
    // do not see that request. They get the source, destination and BSSID addresses, then the
    // elements without the header.
    for (size_t i = 0; i < bss->num_probereq_cb; ++i) {
        ApProbeReqCb& entry = bss->probereq_cb[i];
        if (entry.cb(entry.ctx, frame + 10, frame + 4, frame + 16, frame + MGMT_HEADER_LEN,
                     length - MGMT_HEADER_LEN, ssi_signal) > 0)
            return true;
    }
    return false;
}

// The group owner's device type and device ID filters: true when the request passes.
bool p2p_filters_pass(ApBss* bss, const uint8_t* ies, size_t ies_len,
                      const ParsedElements& elems) {
    // The filters concern only a group owner with a running group; any other BSS lets the request
    // through.
    if (!bss->p2p_group || !is_go(bss)) return true;
    if (elems.wps_ie) {
        // The matcher gets the contents gathered from the raw elements, as one vendor element may
        // be split over several. If gathering yields nothing, the filter is skipped.
        ByteBufferPtr wps(ieee80211_vendor_ie_gather(ies, ies_len, OUI_TYPE_WPS));
        if (wps && !ap_p2p().match_dev_type(bss->p2p_group, wps.get())) return false;
    }
    if (elems.p2p) {
        ByteBufferPtr p2p(ieee80211_vendor_ie_gather(ies, ies_len, OUI_TYPE_P2P));
        if (p2p && !ap_p2p().match_dev_id(bss->p2p_group, p2p.get())) return false;
    }
    return true;
}

} // namespace

// Returns a frame that the caller must free, or nullptr when memory runs out. request and
// request_sa may be null: the destination then stays zero and the P2P element is left out.
uint8_t* apbeacon_probe_resp_build(ApBss* bss, const ParsedElements* request,
                                   const uint8_t* request_sa, int p2p, size_t* length) {
    const ApBssConfig* conf = bss->conf;
    // The fixed base serves the header and the ordinary elements; buffers of variable size are
    // added on top. A new variable-sized element needs its length added here, or it may be dropped
    // for lack of room.
    size_t size = PROBE_RESP_BASE + apelem_buffer_length(conf->vendor_elements);
    if (conf->wps_state) size += apelem_buffer_length(bss->wps_probe_resp_ie);
    size += apelem_buffer_length(bss->p2p_probe_resp_ie);
    if (conf->vendor_vht) size += VENDOR_VHT_ROOM;
    auto* frame = static_cast<uint8_t*>(os_alloc_zeroed(size));
    if (!frame) return nullptr;
    uint8_t* end = frame + size;

    frame[0] = 0x50; // Probe Response
    if (request_sa) memcpy(frame + 4, request_sa, 6);
    memcpy(frame + 10, bss->own_addr, 6);
    memcpy(frame + 16, bss->own_addr, 6);
    uint8_t* pos = frame + MGMT_HEADER_LEN + 8; // the timestamp stays zero
    uint16_t beacon_int = bss->iconf->beacon_int;
    uint16_t capab = apbeacon_own_capab_info(bss);
    *pos++ = uint8_t(beacon_int & 0xFF);
    *pos++ = uint8_t(beacon_int >> 8);
    *pos++ = uint8_t(capab & 0xFF);
    *pos++ = uint8_t(capab >> 8);

    // The real SSID is sent even if the BSS hides it in its Beacons, because the SSID rules were
    // applied before the build.
    pos = apelem_ssid(bss, pos, end, NO_SSID_HIDING);
    pos = apelem_supp_rates(bss, pos, end);
    pos = apelem_ds_params(bss, pos, end);
    pos = apelem_country(bss, pos, end);
    pos = apelem_pwr_constraint(bss, pos, end);
    // Offsets are counted from the start of the frame, the base the driver receives them against.
    pos = apelem_csa(bss, pos, end, frame, &bss->cs_c_off_proberesp);
    pos = apelem_erp_info(bss, pos, end);
    pos = apelem_ext_supp_rates(bss, pos, end);
    pos = apelem_wpa(bss, pos, end);
    pos = apelem_bss_load(bss, pos, end);
    pos = apelem_rm_enabled(bss, pos, end);
    pos = apelem_ecsa(bss, pos, end, frame, &bss->cs_c_off_ecsa_proberesp);
    pos = apelem_supported_op_classes(bss, pos, end);
    pos = apelem_ext_capab(bss, pos, end);
    pos = apelem_time_adv(bss, pos, end);
    pos = apelem_time_zone(bss, pos, end);
    pos = apelem_interworking_set(bss, pos, end);
    pos = apelem_wmm(bss, pos, end);
    if (conf->wps_state) pos = apelem_put_buffer(pos, end, bss->wps_probe_resp_ie);
    // The P2P element is sent only if the caller allows it, the request carried one itself and P2P
    // is enabled.
    if (p2p && request && request->p2p && (conf->p2p & AP_P2P_ENABLED))
        pos = apelem_put_buffer(pos, end, bss->p2p_probe_resp_ie);
    pos = apelem_put_buffer(pos, end, conf->vendor_elements);
    *length = size_t(pos - frame);
    return frame;
}

void apbeacon_probe_req_rx(ApBss* bss, const uint8_t* frame, size_t length, int ssi_signal) {
    // Guards the fixed address offsets below and keeps the element length from wrapping around in
    // the subtraction.
    if (length < MGMT_HEADER_LEN) return;
    ApInterface* iface = bss->iface;
    const uint8_t* da = frame + 4;
    const uint8_t* sa = frame + 10;
    const uint8_t* bssid = frame + 16;
    // Tracking comes before any check that can drop the request, so stations this BSS does not
    // answer are known to apsta_track_seen_on too.
    if (bss->iconf->track_sta_max_num) apsta_track_add(iface, sa);
    if (offer_to_callbacks(bss, frame, length, ssi_signal)) return;
    if (!bss->iconf->send_probe_response) return;

    const uint8_t* ies = frame + MGMT_HEADER_LEN;
    size_t ies_len = length - MGMT_HEADER_LEN;
    ParsedElements elems;
    if (ieee80211_elements_parse(ies, ies_len, &elems) == PARSE_FAILED) return;
    if (!elems.ssid || !elems.supp_rates) return;

    HwModeType mode = iface->current_mode ? iface->current_mode->mode : HwModeType::NotSupported;
    // 2.4 GHz channels overlap, so a request sent on channel 1 may be heard on channel 2; its DS
    // Parameter element tells them apart.
    if ((mode == HwModeType::Ieee80211b || mode == HwModeType::Ieee80211g) && elems.ds_params &&
        elems.ds_params[0] != bss->iconf->channel)
        return;
    if (!p2p_filters_pass(bss, ies, ies_len, elems)) return;
    // A BSS hiding its SSID ignores requests that name no network, neither directly nor in a list.
    if (bss->conf->ignore_broadcast_ssid && elems.ssid_len == 0 && !elems.ssid_list) return;

    size_t ssid_len = elems.ssid_len;
    // The P2P wildcard SSID becomes an empty one, so ssid_match treats it as a wildcard.
    if (is_go(bss) && ssid_len == P2P_WILDCARD_SSID_LEN &&
        memcmp(elems.ssid, P2P_WILDCARD_SSID, P2P_WILDCARD_SSID_LEN) == 0)
        ssid_len = 0;
    SsidMatch match = ssid_match(bss, elems.ssid, ssid_len, elems.ssid_list, elems.ssid_list_len);
    if (match == NO_SSID_MATCH) return;
    if (is_go(bss) && ieee80211_is_11b_only(&elems)) return;

    // The two rules below hold back answers to undirected scans only; a request addressed to a
    // single access point is still answered.
    if (ap_addr_is_group(da) && ap_addr_is_group(bssid)) {
        const ApBssConfig* conf = bss->conf;
        // An empty name turns this rule off. Otherwise the BSS stays silent if the station was
        // seen on the radio of the named interface.
        if (conf->no_probe_resp_if_seen_on[0] &&
            apsta_track_seen_on(iface, sa, conf->no_probe_resp_if_seen_on))
            return;
        // A full BSS stays silent towards strangers but still answers stations it already knows.
        if (conf->no_probe_resp_if_max_sta && bss->num_sta >= conf->max_num_sta &&
            !apsta_find(bss, sa))
            return;
    }

    size_t resp_len = 0;
    uint8_t* resp = apbeacon_probe_resp_build(bss, &elems, sa, 1, &resp_len);
    if (!resp) return;
    // Broadcast wildcard scans draw many answers, so these go out without waiting for an
    // acknowledgement; an exact match keeps it.
    int noack = match == WILDCARD_SSID_MATCH && ap_addr_is_broadcast(da);
    uint16_t offsets[2];
    size_t count = 0;
    // The stored offsets outlive the frame they were set for, so they count only during a switch,
    // and 0 means none was recorded. With both elements present, the driver gets two offsets, the
    // CSA one first.
    if (bss->csa_in_progress) {
        if (bss->cs_c_off_proberesp) offsets[count++] = uint16_t(bss->cs_c_off_proberesp);
        if (bss->cs_c_off_ecsa_proberesp) offsets[count++] = uint16_t(bss->cs_c_off_ecsa_proberesp);
    }
    apdrv_send_mlme_csa(bss, resp, resp_len, noack, count ? offsets : nullptr, count);
    free(resp);
}
