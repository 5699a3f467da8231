// The element builders of the BSS's frames.
#include "wifi/ap/beacon/ap_elements.h"

#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/chan/ap_chan.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

// Builds the information elements of the BSS's management frames straight into a caller's buffer.
// A builder takes the write position and the buffer's end, decides from the configuration, radio
// or driver flags whether its element applies, and returns the new position, so a frame is made by
// feeding each result into the next call. Most go through put_element, which writes a whole
// element or nothing. An unchanged position therefore means that nothing was written, and the
// channel-switch builders rely on this. apelem_time_adv also changes BSS state: its update counter
// and its stored copy of the element.
constexpr uint8_t EID_BSS_LOAD = 11;
constexpr uint8_t EID_PWR_CONSTRAINT = 32;
constexpr uint8_t EID_CHANNEL_SWITCH = 37;
constexpr uint8_t EID_EXT_CHANSWITCH_ANN = 60;
constexpr uint8_t EID_TIME_ADVERTISEMENT = 69;
constexpr uint8_t EID_TIME_ZONE = 98;

// Membership selectors travel as rate bytes with the top bit set, so 127 goes out as 0xFF and 126
// as 0xFE.
constexpr uint8_t BSS_MEMBERSHIP_SELECTOR_HT_PHY = 127;
constexpr uint8_t BSS_MEMBERSHIP_SELECTOR_VHT_PHY = 126;

// Counts the whole element: the ID and length bytes plus a 17-byte body.
constexpr size_t TIME_ADV_LEN = 19;

// Yields 0 once pos reaches end; a plain subtraction past it would turn into a huge unsigned size.
size_t room(const uint8_t* pos, const uint8_t* end) {
    return pos < end ? size_t(end - pos) : 0;
}

// The radio's rates as element bytes, then the membership selectors; their count.
int rate_bytes(ApBss* bss, uint8_t* out, int max) {
    ApInterface* iface = bss->iface;
    int count = 0;
    for (int i = 0; i < iface->num_rates && count < max; ++i) {
        // The element counts in 500 kbit/s steps and the table in 100 kbit/s: 110 (11 Mbit/s)
        // becomes 22, or 0x96 with the basic-rate bit.
        uint8_t value = uint8_t(iface->current_rates[i].rate / 5);
        if (iface->current_rates[i].flags & AP_RATE_BASIC) value |= 0x80;
        out[count++] = value;
    }
    if (bss->iconf->ieee80211n && bss->iconf->require_ht && count < max)
        out[count++] = 0x80 | BSS_MEMBERSHIP_SELECTOR_HT_PHY;
    if (bss->iconf->ieee80211ac && bss->iconf->require_vht && count < max)
        out[count++] = 0x80 | BSS_MEMBERSHIP_SELECTOR_VHT_PHY;
    return count;
}

uint8_t* put_element(uint8_t* pos, uint8_t* end, uint8_t id, const uint8_t* body, size_t length) {
    // The length field is one byte, hence the limit of 255. The room check includes the two header
    // bytes.
    if (length > 255 || room(pos, end) < 2 + length) return pos;
    *pos++ = id;
    *pos++ = uint8_t(length);
    // An empty element may come with a null body, which must not reach memcpy.
    if (length) memcpy(pos, body, length);
    return pos + length;
}

// False while no hardware mode is selected, so callers need no null check of their own.
bool hw_mode_is(const ApInterface* iface, HwModeType mode) {
    return iface->current_mode && iface->current_mode->mode == mode;
}

} // namespace

// The buffer holds finished elements, headers included, so it is copied as it is; when it does not
// fit, it is left out whole rather than cut.
uint8_t* apelem_put_buffer(uint8_t* pos, uint8_t* end, const ByteBuffer* buffer) {
    if (!buffer || buffer->used == 0 || room(pos, end) < buffer->used) return pos;
    memcpy(pos, buffer->data, buffer->used);
    return pos + buffer->used;
}

size_t apelem_buffer_length(const ByteBuffer* buffer) {
    return buffer ? buffer->used : 0;
}

uint8_t* apelem_supp_rates(ApBss* bss, uint8_t* pos, uint8_t* end) {
    if (!bss->iface->current_rates) return pos;
    uint8_t rates[64];
    int count = rate_bytes(bss, rates, int(sizeof rates));
    // The Supported Rates element carries at most 8 entries. With 12 entries, the first 8 go here
    // and the other 4 into the extended element; both builders call rate_bytes alike, so the split
    // neither repeats nor loses one.
    if (count > 8) count = 8;
    return put_element(pos, end, EID_SUPP_RATES, rates, size_t(count));
}

uint8_t* apelem_ext_supp_rates(ApBss* bss, uint8_t* pos, uint8_t* end) {
    if (!bss->iface->current_rates) return pos;
    uint8_t rates[64];
    int count = rate_bytes(bss, rates, int(sizeof rates));
    if (count <= 8) return pos;
    return put_element(pos, end, EID_EXT_SUPP_RATES, rates + 8, size_t(count - 8));
}

uint8_t* apelem_ds_params(ApBss* bss, uint8_t* pos, uint8_t* end) {
    uint8_t channel = uint8_t(bss->iconf->channel);
    return put_element(pos, end, EID_DS_PARAMS, &channel, 1);
}

uint8_t* apelem_ssid(ApBss* bss, uint8_t* pos, uint8_t* end, int hide) {
    const ApBssConfig* conf = bss->conf;
    if (hide == HIDDEN_SSID_ZERO_LEN) return put_element(pos, end, EID_SSID, nullptr, 0);
    if (hide == HIDDEN_SSID_ZERO_CONTENTS) {
        // Keeps the real length and hides only the characters. ssid_len must not exceed
        // AP_SSID_MAX_LEN, the size of this array.
        uint8_t zeros[AP_SSID_MAX_LEN] = {};
        return put_element(pos, end, EID_SSID, zeros, conf->ssid_len);
    }
    return put_element(pos, end, EID_SSID, conf->ssid, conf->ssid_len);
}

uint8_t* apelem_country(ApBss* bss, uint8_t* pos, uint8_t* end) {
    ApInterface* iface = bss->iface;
    HwMode* mode = iface->current_mode;
    // Six bytes hold the header, the country string and one padding byte, so an element without
    // triplets still fits with its padding.
    if (!bss->iconf->ieee80211d || !mode || room(pos, end) < 6) return pos;
    uint8_t* start = pos;
    *pos++ = EID_COUNTRY;
    pos++; // length, below
    memcpy(pos, bss->iconf->country, 3);
    pos += 3;
    // Neighbouring 20 MHz channels are numbered 4 apart in the 5 GHz band and 1 apart otherwise.
    int step = mode->mode == HwModeType::Ieee80211a ? 4 : 1;
    uint8_t* triplet = nullptr;
    int prev_chan = 0;
    int prev_power = 0;
    for (int i = 0; i < mode->num_channels; ++i) {
        const HwChannel& chan = mode->channels[i];
        if (chan.flag & HW_CHANNEL_DISABLED) continue;
        // Extends the current triplet (first channel, count, power) while the numbering is
        // unbroken and the power equal. Channels 36, 40, 44 and 48 at 20 dBm give 36, 4, 20.
        // Disabled channels leave prev_chan alone, so the gap they make starts a new triplet.
        if (triplet && chan.chan == prev_chan + step && chan.max_tx_power == prev_power) {
            triplet[1]++;
        } else {
            if (room(pos, end) < 3) break;
            triplet = pos;
            triplet[0] = uint8_t(chan.chan);
            triplet[1] = 1;
            triplet[2] = uint8_t(chan.max_tx_power);
            pos += 3;
        }
        prev_chan = chan.chan;
        prev_power = chan.max_tx_power;
    }
    // The body must have an even length. Two triplets make 3 + 6 = 9 bytes and get one zero byte;
    // without room for it, dropping a triplet leaves 6, which is even too.
    if ((pos - start - 2) & 1) {
        if (room(pos, end) < 1) {
            pos -= 3; // the last triplet goes so that the padding fits
        } else {
            *pos++ = 0;
        }
    }
    start[1] = uint8_t(pos - start - 2);
    return pos;
}

uint8_t* apelem_pwr_constraint(ApBss* bss, uint8_t* pos, uint8_t* end) {
    ApInterface* iface = bss->iface;
    ApConfig* iconf = bss->iconf;
    if (!hw_mode_is(iface, HwModeType::Ieee80211a) || iface->drv_flags.has(DriverFlag::DfsOffload))
        return pos;
    // A local_pwr_constraint of -1 means unset. When unset, the element needs both ieee80211h and
    // a channel that requires DFS, and carries 3. A configured value, say 5, is sent whatever
    // those two say.
    if (!iconf->ieee80211h && iconf->local_pwr_constraint == -1) return pos;
    int dfs = apdfs_required(iface);
    if (dfs <= 0 && iconf->local_pwr_constraint == -1) return pos;
    uint8_t value = iconf->local_pwr_constraint != -1 ? uint8_t(iconf->local_pwr_constraint) : 3;
    return put_element(pos, end, EID_PWR_CONSTRAINT, &value, 1);
}

uint8_t* apelem_erp_info(ApBss* bss, uint8_t* pos, uint8_t* end) {
    ApInterface* iface = bss->iface;
    if (!hw_mode_is(iface, HwModeType::Ieee80211g)) return pos;
    uint8_t erp = 0;
    if (iface->num_sta_non_erp > 0) erp |= 0x01 | 0x02; // non-ERP present, use protection
    // Overlapping legacy BSSs call for protection only; the non-ERP bit is kept for stations of
    // this BSS. With olbc alone the byte is 0x02, with a non-ERP station 0x03. Bit 2 asks for long
    // preambles.
    if (iface->olbc) erp |= 0x02;
    if (iface->num_sta_no_short_preamble > 0 || bss->iconf->preamble == 0) erp |= 0x04;
    return put_element(pos, end, EID_ERP_INFO, &erp, 1);
}

uint8_t* apelem_rm_enabled(ApBss* bss, uint8_t* pos, uint8_t* end) {
    const uint8_t* capa = bss->conf->radio_measurements;
    bool any = false;
    for (int i = 0; i < 5; ++i)
        any = any || capa[i];
    // Five zero octets announce no measurement at all, so the element is left out.
    if (!any || room(pos, end) < 7) return pos;
    return put_element(pos, end, EID_RRM_ENABLED_CAPABILITIES, capa, 5);
}

uint8_t* apelem_bss_load(ApBss* bss, uint8_t* pos, uint8_t* end) {
    if (!bss->conf->bss_load_update_period || room(pos, end) <= 6) return pos;
    uint8_t body[5];
    // The station count is little-endian: 300 stations (0x012C) give 0x2C, 0x01.
    body[0] = uint8_t(bss->num_sta & 0xFF);
    body[1] = uint8_t((bss->num_sta >> 8) & 0xFF);
    body[2] = bss->iface->channel_utilization;
    body[3] = 0; // available admission capacity
    body[4] = 0;
    return put_element(pos, end, EID_BSS_LOAD, body, sizeof body);
}

uint8_t apelem_op_class(ApBss* bss) {
    ApConfig* iconf = bss->iconf;
    uint8_t op_class = 0;
    uint8_t channel = 0;
    // The configured VHT width counts only with ieee80211ac on; otherwise 0 is passed to the
    // lookup.
    int vht_width = iconf->ieee80211ac ? iconf->vht_oper_chwidth : 0;
    if (!bss->iface->freq) return 0;
    if (ieee80211_freq_to_opclass_channel(bss->iface->freq, iconf->secondary_channel, vht_width,
                                          &op_class, &channel) == HwModeType::NotSupported)
        return 0;
    return op_class;
}

uint8_t* apelem_supported_op_classes(ApBss* bss, uint8_t* pos, uint8_t* end) {
    if (!bss->iface->drv_flags.has(DriverFlag::ApCsa) || !bss->iface->freq) return pos;
    uint8_t op_class = apelem_op_class(bss);
    if (!op_class) return pos;
    uint8_t body[2] = {op_class, 0};
    return put_element(pos, end, EID_SUPPORTED_OPERATING_CLASSES, body, sizeof body);
}

// Gives an upper bound: apelem_ext_capab trims trailing zero octets, so the element sent can be
// shorter or missing.
int apelem_ext_capab_len(ApBss* bss) {
    const ApBssConfig* conf = bss->conf;
    int length = 0;
    // The tests run from the longest need to the shortest, so the first match covers those after
    // it: interworking together with obss_interval gives 4, enough for octets 3 and 0.
    if (conf->tdls & (AP_TDLS_PROHIBIT | AP_TDLS_PROHIBIT_CHAN_SWITCH))
        length = 5;
    else if (conf->interworking)
        length = 4;
    else if (conf->wnm_sleep_mode)
        length = 3;
    else if (bss->iconf->obss_interval)
        length = 1;
    // The measurement bits sit in octet 8, so a length of 9 also covers the UTF-8 SSID bit in
    // octet 6.
    if (conf->ftm_responder || conf->ftm_initiator) {
        if (length < 9) length = 9;
    } else if (conf->utf8_ssid && length < 7) {
        length = 7;
    }
    if (length < int(bss->iface->extended_capa_len)) length = int(bss->iface->extended_capa_len);
    return length;
}

uint8_t* apelem_ext_capab(ApBss* bss, uint8_t* pos, uint8_t* end) {
    const ApBssConfig* conf = bss->conf;
    ApInterface* iface = bss->iface;
    int length = apelem_ext_capab_len(bss);
    if (length <= 0) return pos;
    uint8_t octets[256] = {};
    if (bss->iconf->obss_interval) octets[0] |= 0x01;
    if (iface->drv_flags.has(DriverFlag::ApCsa)) octets[0] |= 0x04;
    if (conf->proxy_arp) octets[1] |= 0x10;
    if (conf->wnm_sleep_mode) octets[2] |= 0x02;
    if (conf->bss_transition) octets[2] |= 0x08;
    if (conf->time_advertisement == 2) octets[3] |= 0x08;
    if (conf->interworking) octets[3] |= 0x80;
    if (conf->qos_map_set_len) octets[4] |= 0x01;
    if (conf->tdls & AP_TDLS_PROHIBIT) octets[4] |= 0x40;
    if (conf->tdls & AP_TDLS_PROHIBIT_CHAN_SWITCH) octets[4] |= 0x80;
    if (conf->utf8_ssid) octets[6] |= 0x01;
    if (conf->ftm_responder) octets[8] |= 0x40;
    if (conf->ftm_initiator) octets[8] |= 0x80;
    for (int i = length; i < int(sizeof octets); ++i)
        octets[i] = 0;
    for (unsigned int i = 0; i < iface->extended_capa_len && int(i) < length; ++i) {
        // The driver decides the bits under its mask: they are cleared first, then its own values
        // are set. An octet of 0x05 with mask 0x04 and driver value 0 becomes 0x01. Swapping the
        // two steps would wipe out the driver's bits.
        if (iface->extended_capa_mask) octets[i] &= uint8_t(~iface->extended_capa_mask[i]);
        if (iface->extended_capa) octets[i] |= iface->extended_capa[i];
    }
    // Drops trailing zero octets: a length of 9 with octet 2 as the last one set shrinks to 3.
    while (length > 0 && octets[length - 1] == 0)
        --length;
    if (length == 0) return pos;
    return put_element(pos, end, EID_EXT_CAPAB, octets, size_t(length));
}

uint8_t* apelem_qos_map(ApBss* bss, uint8_t* pos, uint8_t* end) {
    const ApBssConfig* conf = bss->conf;
    if (!conf->qos_map_set_len) return pos;
    return put_element(pos, end, EID_QOS_MAP_SET, conf->qos_map_set, conf->qos_map_set_len);
}

// Each successful call raises the update counter and replaces bss->time_adv, even if the element
// then does not fit the frame. A clock or allocation failure returns earlier and leaves both as
// they were.
uint8_t* apelem_time_adv(ApBss* bss, uint8_t* pos, uint8_t* end) {
    if (bss->conf->time_advertisement != 2) return pos;
    OsTime now;
    OsCalendar utc;
    if (os_wallclock_now(&now) < 0 || os_time_split_utc(now.sec, &utc) < 0) return pos;
    ByteBuffer* element = bytebuf_new(TIME_ADV_LEN);
    if (!element) return pos;
    uint8_t* body = bytebuf_put_space(element, TIME_ADV_LEN);
    body[0] = EID_TIME_ADVERTISEMENT;
    body[1] = TIME_ADV_LEN - 2;
    body[2] = 2; // timing capabilities: UTC time
    // The year is little-endian: 2024 (0x07E8) gives 0xE8, 0x07.
    body[3] = uint8_t(utc.year & 0xFF);
    body[4] = uint8_t((utc.year >> 8) & 0xFF);
    body[5] = uint8_t(utc.month);
    body[6] = uint8_t(utc.day);
    body[7] = uint8_t(utc.hour);
    body[8] = uint8_t(utc.min);
    body[9] = uint8_t(utc.sec);
    // Milliseconds, the reserved byte and the time error stay zero.
    body[18] = ++bss->time_update_counter;
    bytebuf_free(bss->time_adv);
    bss->time_adv = element;
    if (room(pos, end) < TIME_ADV_LEN) return pos;
    memcpy(pos, element->data, TIME_ADV_LEN);
    return pos + TIME_ADV_LEN;
}

uint8_t* apelem_time_zone(ApBss* bss, uint8_t* pos, uint8_t* end) {
    const ApBssConfig* conf = bss->conf;
    if (conf->time_advertisement != 2 || !conf->time_zone) return pos;
    // The terminating zero is not sent.
    size_t length = strlen(conf->time_zone);
    return put_element(pos, end, EID_TIME_ZONE, reinterpret_cast<const uint8_t*>(conf->time_zone),
                       length);
}

uint8_t* apelem_wmm(ApBss* bss, uint8_t* pos, uint8_t* end) {
    if (!apconf_wmm_on(bss)) return pos;
    uint8_t body[24];
    body[0] = 0x00; // OUI 00:50:F2
    body[1] = 0x50;
    body[2] = 0xF2;
    body[3] = 2; // WMM
    body[4] = 1; // parameter element
    body[5] = 1; // version
    // The parameter set never changes while the BSS runs: its count stays 0.
    uint8_t qos_info = 0;
    // U-APSD is announced only when the configuration asks for it and the driver supports it.
    if (bss->conf->wmm_uapsd && bss->iface->drv_flags.has(DriverFlag::ApUapsd)) qos_info |= 0x80;
    body[6] = qos_info;
    body[7] = 0; // reserved
    for (int ac = 0; ac < 4; ++ac) {
        const WmmAcParam& param = bss->iconf->wmm_ac_params[ac];
        uint8_t* record = body + 8 + 4 * ac;
        // The loop index doubles as the access category number in bits 5 and 6, so wmm_ac_params
        // must be ordered by that number. Category 2 with AIFS 2 and no admission control gives
        // 0x42; cwmin 3 and cwmax 4 then pack into 0x43.
        record[0] = uint8_t((param.aifs & 0x0F) | (param.acm ? 0x10 : 0) | (ac << 5));
        record[1] = uint8_t((param.cwmin & 0x0F) | ((param.cwmax & 0x0F) << 4));
        record[2] = uint8_t(param.txop_limit & 0xFF);
        record[3] = uint8_t((param.txop_limit >> 8) & 0xFF);
    }
    return put_element(pos, end, EID_VENDOR_SPECIFIC, body, sizeof body);
}

uint8_t* apelem_wpa(ApBss* bss, uint8_t* pos, uint8_t* end) {
    size_t length = 0;
    // The authenticator returns complete elements with their headers, so they are copied without
    // put_element.
    const uint8_t* ie = bss->wpa_auth ? wpa_auth_get_own_ie(bss->wpa_auth, &length) : nullptr;
    if (!ie || length == 0 || room(pos, end) < length) return pos;
    memcpy(pos, ie, length);
    return pos + length;
}

uint8_t* apelem_csa(ApBss* bss, uint8_t* pos, uint8_t* end, const uint8_t* base,
                    unsigned int* count_offset) {
    if (!bss->cs_freq_params.channel) return pos;
    uint8_t body[3] = {uint8_t(bss->cs_block_tx ? 1 : 0), uint8_t(bss->cs_freq_params.channel),
                       bss->cs_count};
    uint8_t* after = put_element(pos, end, EID_CHANNEL_SWITCH, body, sizeof body);
    // The count is the element's last byte. Written at offset 100 from base, the element fills 100
    // to 104, so the offset is 104. base must be the start of the buffer that pos points into.
    if (after != pos && count_offset) *count_offset = unsigned(after - 1 - base);
    return after;
}

uint8_t* apelem_ecsa(ApBss* bss, uint8_t* pos, uint8_t* end, const uint8_t* base,
                     unsigned int* count_offset) {
    // This form also names the operating class, so it is left out while cs_oper_class is 0, even
    // if apelem_csa writes its element.
    if (!bss->cs_freq_params.channel || !bss->iface->cs_oper_class) return pos;
    uint8_t body[4] = {uint8_t(bss->cs_block_tx ? 1 : 0), bss->iface->cs_oper_class,
                       uint8_t(bss->cs_freq_params.channel), bss->cs_count};
    uint8_t* after = put_element(pos, end, EID_EXT_CHANSWITCH_ANN, body, sizeof body);
    if (after != pos && count_offset) *count_offset = unsigned(after - 1 - base);
    return after;
}

uint8_t* apelem_interworking_set(ApBss*, uint8_t* pos, uint8_t*) {
    return pos;
}
