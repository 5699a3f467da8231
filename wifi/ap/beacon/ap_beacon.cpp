// The Beacon: head and tail, the access-point parameters for the driver, the extra element
// sets, and the Beacon data of a channel switch.
#include "wifi/ap/beacon/ap_beacon.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/beacon/ap_elements.h"
#include "wifi/ap/chan/ap_chan.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// The header and fixed fields take 36 bytes, which leaves 220 for the three elements the head
// carries.
constexpr size_t BEACON_HEAD_MAX = 256;
// Room for the elements written from settings; tail_size() adds the configured buffers, whose
// length has no fixed bound here.
constexpr size_t BEACON_TAIL_BASE = 512;


// A radio without a current mode matches no mode, so the rules for 802.11g and 802.11a are both
// off until one is set.
bool mode_is(const ApInterface* iface, HwModeType mode) {
    return iface->current_mode && iface->current_mode->mode == mode;
}

// Values outside 0 to 2 fall back to no hiding, so a setting of 3 or -1 shows the name.
int hide_mode(const ApBss* bss) {
    int hide = bss->conf->ignore_broadcast_ssid;
    return hide >= 0 && hide <= 2 ? hide : NO_SSID_HIDING;
}

// The station count belongs to the radio, so a single station without short preamble turns it off
// for each BSS on that radio.
bool short_preamble_on(const ApBss* bss) {
    return bss->iface->num_sta_no_short_preamble == 0 && bss->iconf->preamble == 1;
}

// 802.1X alone does not set privacy: it also needs a default or individual WEP key length, since
// without one no key would protect the data.
bool privacy_on(const ApBss* bss) {
    const ApBssConfig* conf = bss->conf;
    if (conf->wep_keys_set || apconf_wpa_on(conf)) return true;
    return conf->ieee802_1x && (conf->default_wep_key_len || conf->individual_wep_key_len);
}

bool wps_on(const ApBss* bss) {
    return bss->conf->wps_state != 0;
}

// The Beacon head into the buffer; its length.
size_t beacon_head(ApBss* bss, uint8_t* head) {
    uint8_t* pos = head;
    uint8_t* end = head + BEACON_HEAD_MAX;
    // Clearing the header and the 12 fixed bytes leaves duration, sequence number and timestamp at
    // zero; only the fields set below differ.
    memset(pos, 0, MGMT_HEADER_LEN + 12);
    // Stored low byte first, so the frame starts with 0x80: management type, subtype 8, a Beacon.
    ap_put_le16(pos, 0x0080);
    // The three addresses lie at offsets 4, 10 and 16: broadcast as destination, then our own
    // address as both source and BSSID.
    memset(pos + 4, 0xFF, 6);
    memcpy(pos + 10, bss->own_addr, 6);
    memcpy(pos + 16, bss->own_addr, 6);
    // With a 24-byte header this lands on offset 32, so the interval is at 32, the capabilities at
    // 34 and the first element at 36.
    pos += MGMT_HEADER_LEN + 8; // header and timestamp
    ap_put_le16(pos, bss->iconf->beacon_int);
    ap_put_le16(pos + 2, apbeacon_own_capab_info(bss));
    pos += 4;
    pos = apelem_ssid(bss, pos, end, hide_mode(bss));
    pos = apelem_supp_rates(bss, pos, end);
    pos = apelem_ds_params(bss, pos, end);
    return size_t(pos - head);
}

// An upper bound, not the exact length: the P2P buffer is counted even when beacon_tail() leaves
// it out because P2P is off. A buffer added to the tail must be counted here too.
size_t tail_size(const ApBss* bss) {
    size_t size = BEACON_TAIL_BASE + apelem_buffer_length(bss->conf->vendor_elements);
    if (wps_on(bss)) size += apelem_buffer_length(bss->wps_beacon_ie);
    size += apelem_buffer_length(bss->p2p_beacon_ie);
    return size;
}

// The Beacon tail into the buffer of tail_size(); its length.
size_t beacon_tail(ApBss* bss, uint8_t* tail, size_t size) {
    // Each writer takes the write position and returns the next one, so the order of the calls is
    // the order of the elements in the frame.
    uint8_t* pos = tail;
    uint8_t* end = tail + size;
    pos = apelem_country(bss, pos, end);
    pos = apelem_pwr_constraint(bss, pos, end);
    // This writer also gets the start of the tail and a field for the countdown offset; the
    // extended announcement below has a field of its own, so neither overwrites the other.
    pos = apelem_csa(bss, pos, end, tail, &bss->cs_c_off_beacon);
    pos = apelem_erp_info(bss, pos, end);
    pos = apelem_ext_supp_rates(bss, pos, end);
    pos = apelem_wpa(bss, pos, end);
    pos = apelem_rm_enabled(bss, pos, end);
    pos = apelem_bss_load(bss, pos, end);
    pos = apelem_ecsa(bss, pos, end, tail, &bss->cs_c_off_ecsa_beacon);
    pos = apelem_supported_op_classes(bss, pos, end);
    pos = apelem_ext_capab(bss, pos, end);
    pos = apelem_time_adv(bss, pos, end);
    pos = apelem_interworking_set(bss, pos, end);
    pos = apelem_wmm(bss, pos, end);
    if (wps_on(bss)) pos = apelem_put_buffer(pos, end, bss->wps_beacon_ie);
    if (bss->conf->p2p & AP_P2P_ENABLED) pos = apelem_put_buffer(pos, end, bss->p2p_beacon_ie);
    pos = apelem_put_buffer(pos, end, bss->conf->vendor_elements);
    return size_t(pos - tail);
}

// The frequency parameters of the configured channel, when a mode exists and they can be
// built.
bool freq_params_of(ApBss* bss, FreqParams* freq) {
    ApInterface* iface = bss->iface;
    ApConfig* iconf = bss->iconf;
    // The mode is dereferenced below for its VHT capabilities, so this test must come first. On
    // false the caller sends no frequency parameters.
    if (!iface->current_mode) return false;
    return ieee80211_freq_params_set(freq, iconf->hw_mode, iface->freq, iconf->channel,
                                     iconf->ieee80211n, iconf->ieee80211ac,
                                     iconf->secondary_channel, iconf->vht_oper_chwidth,
                                     iconf->vht_oper_centr_freq_seg0_idx,
                                     iconf->vht_oper_centr_freq_seg1_idx,
                                     iface->current_mode->vht_capab) == 0;
}

// One extra element set.
ByteBuffer* extra_set(ApBss* bss, int which) {
    const ApBssConfig* conf = bss->conf;
    // One bound serves all three sets, so it sums buffers that a given set does not use.
    size_t size = 600 + apelem_buffer_length(conf->vendor_elements) +
                  apelem_buffer_length(conf->assocresp_elements) + apelem_buffer_length(bss->wps_beacon_ie) +
                  apelem_buffer_length(bss->wps_probe_resp_ie) + apelem_buffer_length(bss->p2p_beacon_ie) +
                  apelem_buffer_length(bss->p2p_probe_resp_ie) +
                  (conf->time_zone ? strlen(conf->time_zone) : 0);
    ByteBuffer* buffer = bytebuf_new(size);
    // Null means failure only; a set without elements is a valid buffer whose used length is 0.
    if (!buffer) return nullptr;
    uint8_t* start = buffer->data;
    uint8_t* pos = start;
    uint8_t* end = start + size;
    if (which == 0) { // Beacon
        pos = apelem_time_adv(bss, pos, end);
        pos = apelem_ext_capab(bss, pos, end);
        pos = apelem_interworking_set(bss, pos, end);
        if (wps_on(bss)) pos = apelem_put_buffer(pos, end, bss->wps_beacon_ie);
        // Unlike in beacon_tail(), the P2P buffer is added here without looking at the P2P
        // setting.
        pos = apelem_put_buffer(pos, end, bss->p2p_beacon_ie);
        pos = apelem_put_buffer(pos, end, conf->vendor_elements);
    } else if (which == 1) { // Probe Response
        pos = apelem_time_adv(bss, pos, end);
        // Only this set carries the time zone, which is why its text length is part of the size
        // above.
        pos = apelem_time_zone(bss, pos, end);
        pos = apelem_ext_capab(bss, pos, end);
        pos = apelem_interworking_set(bss, pos, end);
        if (wps_on(bss)) pos = apelem_put_buffer(pos, end, bss->wps_probe_resp_ie);
        pos = apelem_put_buffer(pos, end, bss->p2p_probe_resp_ie);
        pos = apelem_put_buffer(pos, end, conf->vendor_elements);
    } else { // (Re)Association Response
        pos = apelem_ext_capab(bss, pos, end);
        pos = apelem_interworking_set(bss, pos, end);
        if (wps_on(bss)) {
            // The owning pointer releases the WPS element once its bytes are copied. The set
            // itself is a raw pointer, so the failure path has to free it by hand.
            ByteBufferPtr wps(wsc_build_assoc_response_ie());
            if (!wps) {
                bytebuf_free(buffer);
                return nullptr;
            }
            pos = apelem_put_buffer(pos, end, wps.get());
        }
        pos = apelem_put_buffer(pos, end, conf->assocresp_elements);
    }
    // The writers fill the memory directly and the buffer does not see it, so the used length must
    // be set here or the set would look empty.
    buffer->used = size_t(pos - start);
    return buffer;
}

// Null can mean no input, zero length or failed allocation; apbeacon_data_build() tells them apart
// by the source's used length.
uint8_t* copy_bytes(const uint8_t* bytes, size_t length) {
    if (!bytes || !length) return nullptr;
    auto* copy = static_cast<uint8_t*>(malloc(length));
    if (copy) memcpy(copy, bytes, length);
    return copy;
}

} // namespace

// Recomputed from the present station counts at each call, so a Beacon built after a station joins
// or leaves can carry other bits. An open 802.11g BSS with long preamble gives 0x0401: ESS and
// short slot time.
uint16_t apbeacon_own_capab_info(ApBss* bss) {
    ApInterface* iface = bss->iface;
    uint16_t capab = CAPAB_ESS;
    if (short_preamble_on(bss)) capab |= CAPAB_SHORT_PREAMBLE;
    if (privacy_on(bss)) capab |= CAPAB_PRIVACY;
    // One station on the radio without short slot support clears the bit.
    if (mode_is(iface, HwModeType::Ieee80211g) && iface->num_sta_no_short_slot_time == 0)
        capab |= CAPAB_SHORT_SLOT_TIME;
    if (mode_is(iface, HwModeType::Ieee80211a) &&
        (bss->iconf->spectrum_mgmt_required || apdfs_required(iface) > 0))
        capab |= CAPAB_SPECTRUM_MGMT;
    // A single non-zero byte in the measurement set is enough, so the search stops there.
    for (uint8_t byte : bss->conf->radio_measurements)
        if (byte) {
            capab |= CAPAB_RADIO_MEASUREMENT;
            break;
        }
    return capab;
}

// The parameters are reset first, and each failure leaves them empty, so after -1 the caller has
// nothing to release. On success the caller owns head, tail and the Probe Response.
int apbeacon_params_build(ApBss* bss, ApParams* params) {
    ApInterface* iface = bss->iface;
    ApConfig* iconf = bss->iconf;
    ApBssConfig* conf = bss->conf;
    *params = ApParams{};
    auto* head = static_cast<uint8_t*>(os_alloc_zeroed(BEACON_HEAD_MAX));
    size_t size = tail_size(bss);
    auto* tail = static_cast<uint8_t*>(os_alloc_zeroed(size));
    // Either allocation may have succeeded alone; free() accepts the null one.
    if (!head || !tail) {
        free(head);
        free(tail);
        return -1;
    }
    // The buffers are handed to the parameters before the template is built, so that its failure
    // path can release them through apbeacon_params_free().
    params->head = head;
    params->head_len = beacon_head(bss, head);
    params->tail = tail;
    params->tail_len = beacon_tail(bss, tail, size);
    // A driver that answers Probe Requests itself needs a ready answer, so the template is built
    // without a request, and failing to build it fails the whole call.
    if (iface->drv_flags.has(DriverFlag::ProbeRespOffload)) {
        params->proberesp =
            apbeacon_probe_resp_build(bss, nullptr, nullptr, 0, &params->proberesp_len);
        if (!params->proberesp) {
            apbeacon_params_free(params);
            return -1;
        }
    }
    params->dtim_period = conf->dtim_period;
    params->beacon_int = iconf->beacon_int;
    params->basic_rates = iface->basic_rates;
    params->ssid = conf->ssid;
    params->ssid_len = conf->ssid_len;
    params->hide_ssid = hide_mode(bss);
    // The reset left this at zero, so with both protocols on the result is the union of the two
    // cipher sets, and with neither it stays zero.
    if (conf->wpa.has(WpaProto::Wpa)) params->pairwise_ciphers |= conf->wpa_pairwise;
    if (conf->wpa.has(WpaProto::Rsn)) params->pairwise_ciphers |= conf->rsn_pairwise;
    params->group_cipher = conf->wpa_group;
    params->key_mgmt_suites = conf->wpa_key_mgmt;
    params->auth_algs = conf->auth_algs;
    params->wpa_version = conf->wpa;
    params->privacy = privacy_on(bss) ? 1 : 0;
    params->isolate = conf->isolate;
    // The two bits keep their place in the capability field: both set gives 0x0c, not 3.
    params->smps_mode = iconf->ht_capab & 0x000c;
    bool is_g = mode_is(iface, HwModeType::Ieee80211g);
    // Protection is for 802.11g only and is raised either by an associated non-ERP station or by a
    // legacy neighbour found by the AP list.
    params->cts_protect = is_g && (iface->num_sta_non_erp > 0 || iface->olbc) ? 1 : 0;
    params->preamble = short_preamble_on(bss) ? 1 : 0;
    // Three values: 1 or 0 in 802.11g, and -1 in other modes, where the setting does not apply.
    // The HT operation mode below uses -1 the same way when 802.11n is off.
    params->short_slot_time = is_g ? (iface->num_sta_no_short_slot_time == 0 ? 1 : 0) : -1;
    params->ht_opmode = iconf->ieee80211n && !conf->disable_11n ? iface->ht_op_mode : -1;
    params->interworking = conf->interworking;
    static constexpr uint8_t NO_HESSID[6] = {};
    // An all-zero identifier counts as not configured, and the field then keeps its reset value.
    if (conf->interworking && memcmp(conf->hessid, NO_HESSID, 6) != 0)
        params->hessid = conf->hessid;
    params->access_network_type = conf->access_network_type;
    params->ap_max_inactivity = conf->ap_max_inactivity;
    params->p2p_go_ctwindow = uint8_t(iconf->p2p_go_ctwindow);
    params->pbss = conf->pbss;
    return 0;
}

// Only these three members are owned; the element sets and the frequency that apbeacon_update()
// puts in are not freed here. The reset makes a second call harmless.
void apbeacon_params_free(ApParams* params) {
    free(params->head);
    free(params->tail);
    free(params->proberesp);
    *params = ApParams{};
}

int apdrv_extra_ies_build(ApBss* bss, ByteBuffer** beacon, ByteBuffer** proberesp,
                          ByteBuffer** assocresp) {
    *beacon = extra_set(bss, 0);
    *proberesp = extra_set(bss, 1);
    *assocresp = extra_set(bss, 2);
    // All three sets are attempted before the test, so one path releases whichever exist; the
    // outputs are then nulled so that no caller keeps a freed pointer.
    if (!*beacon || !*proberesp || !*assocresp) {
        apdrv_extra_ies_free(*beacon, *proberesp, *assocresp);
        *beacon = *proberesp = *assocresp = nullptr;
        return -1;
    }
    return 0;
}

void apdrv_extra_ies_free(ByteBuffer* beacon, ByteBuffer* proberesp, ByteBuffer* assocresp) {
    bytebuf_free(beacon);
    bytebuf_free(proberesp);
    bytebuf_free(assocresp);
}

// Builds everything anew, hands it to the driver and releases it again, so nothing built here
// outlives the call.
int apbeacon_update(ApBss* bss) {
    if (bss->csa_in_progress) return -1;
    // Marked before the build, so a BSS whose first attempt fails is still picked up by
    // apbeacon_refresh_all(). A refusal during a channel switch leaves the mark alone.
    bss->beacon_set_done = 1;
    ApParams params;
    if (apbeacon_params_build(bss, &params) < 0) return -1;
    ByteBuffer* beacon = nullptr;
    ByteBuffer* proberesp = nullptr;
    ByteBuffer* assocresp = nullptr;
    if (apdrv_extra_ies_build(bss, &beacon, &proberesp, &assocresp) < 0) {
        apbeacon_params_free(&params);
        return -1;
    }
    params.beacon_ies = beacon;
    params.proberesp_ies = proberesp;
    params.assocresp_ies = assocresp;
    // The flag asks for one re-enable: it must be read before it is cleared, or the driver would
    // never be told.
    params.reenable = (bss->flags & AP_BSS_REENABLE_BEACON) ? 1 : 0;
    bss->flags &= ~AP_BSS_REENABLE_BEACON;
    // The parameters point to this local, so it has to live until apdrv_set_ap() returns.
    FreqParams freq;
    if (freq_params_of(bss, &freq)) params.freq = &freq;
    int result = apdrv_set_ap(bss, &params);
    // The sets were only lent to the parameters, so they need their own release.
    apdrv_extra_ies_free(beacon, proberesp, assocresp);
    apbeacon_params_free(&params);
    return result == 0 ? 0 : -1;
}

// A failing BSS does not stop the loop; the others are still updated and the failure shows only in
// the result.
int apbeacon_update_all(ApInterface* iface) {
    int result = 0;
    for (size_t i = 0; i < iface->num_bss; ++i) {
        ApBss* bss = iface->bss[i];
        if ((bss->flags & AP_BSS_STARTED) && apbeacon_update(bss) < 0) result = -1;
    }
    return result;
}

int apbeacon_refresh_all(ApInterface* iface) {
    int result = 0;
    for (size_t i = 0; i < iface->num_bss; ++i) {
        ApBss* bss = iface->bss[i];
        // The tests run left to right, so a BSS that is stopped or never had its Beacon set is
        // skipped without counting as a failure.
        if ((bss->flags & AP_BSS_STARTED) && bss->beacon_set_done && apbeacon_update(bss) < 0)
            result = -1;
    }
    return result;
}

// Uses the same builders as apbeacon_update() but does not refuse while a switch is in progress,
// and it sends nothing to the driver.
int apbeacon_data_build(ApBss* bss, BeaconData* data) {
    *data = BeaconData{};
    ApParams params;
    if (apbeacon_params_build(bss, &params) < 0) return -1;
    ByteBuffer* beacon = nullptr;
    ByteBuffer* proberesp = nullptr;
    ByteBuffer* assocresp = nullptr;
    if (apdrv_extra_ies_build(bss, &beacon, &proberesp, &assocresp) < 0) {
        apbeacon_params_free(&params);
        return -1;
    }
    // The data takes over head, tail and template; the element sets are copied.
    data->head = params.head;
    // From here the parameters must not go through apbeacon_params_free(), or these buffers would
    // be freed twice.
    data->head_len = params.head_len;
    data->tail = params.tail;
    data->tail_len = params.tail_len;
    data->probe_resp = params.proberesp;
    data->probe_resp_len = params.proberesp_len;
    data->beacon_ies = copy_bytes(beacon->data, beacon->used);
    // The length follows the copy, so a null pointer never comes with a non-zero length.
    data->beacon_ies_len = data->beacon_ies ? beacon->used : 0;
    data->proberesp_ies = copy_bytes(proberesp->data, proberesp->used);
    data->proberesp_ies_len = data->proberesp_ies ? proberesp->used : 0;
    data->assocresp_ies = copy_bytes(assocresp->data, assocresp->used);
    data->assocresp_ies_len = data->assocresp_ies ? assocresp->used : 0;
    // A null copy is fine when its source was empty, but with, say, 20 bytes used it means the
    // allocation failed. This must be worked out before the sources are freed.
    bool complete = (!beacon->used || data->beacon_ies) && (!proberesp->used || data->proberesp_ies) &&
                    (!assocresp->used || data->assocresp_ies);
    apdrv_extra_ies_free(beacon, proberesp, assocresp);
    if (!complete) {
        // Also releases the head, tail and template taken over above.
        apbeacon_data_free(data);
        return -1;
    }
    return 0;
}

// Releases all six buffers; the reset lets the call be repeated on the same data.
void apbeacon_data_free(BeaconData* data) {
    free(data->head);
    free(data->tail);
    free(data->probe_resp);
    free(data->beacon_ies);
    free(data->proberesp_ies);
    free(data->assocresp_ies);
    *data = BeaconData{};
}
