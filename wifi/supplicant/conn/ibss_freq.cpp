// The channel of an IBSS (or mesh) network: the network's frequency (or that of an IBSS of
// the same SSID already heard), 20 MHz HT where the driver allows it, and on 5 GHz HT40 and
// VHT when the channels and the neighbourhood allow them.
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr uint16_t CAPAB_BSS_TYPE_MASK = 0x0003;
constexpr int HT40_PLUS_PRIMARIES[] = {36, 44, 52, 60, 100, 108, 116, 124, 132, 149, 157, 184, 192};
constexpr int VHT80_SEGMENTS[] = {36, 52, 100, 116, 132, 149};
constexpr int SEGMENT_WIDTH = 16; // channel numbers of an 80 MHz segment
constexpr int VHT_WIDTH_80 = 1;
constexpr int VHT_WIDTH_160 = 2;
constexpr int VHT_WIDTH_80P80 = 3;
constexpr int CHWIDTH_160 = 2;
constexpr int CHWIDTH_80P80 = 3;

bool usable(const HwChannel* channel) {
    return channel && !(channel->flag & (HW_CHANNEL_DISABLED | HW_CHANNEL_NO_IR));
}

// The hardware mode that lists the frequency, or nullptr.
HwMode* mode_of(SuppIface* iface, int freq) {
    for (uint16_t i = 0; iface->hw_modes && i < iface->num_hw_modes; ++i) {
        int channel = 0;
        if (hw_mode_channel_by_freq(&iface->hw_modes[i], freq, &channel)) return &iface->hw_modes[i];
    }
    return nullptr;
}

// The frequency of the first IBSS of the last scan with the network's SSID, or 0.
int heard_ibss_freq(SuppIface* iface, const NetworkBlock* network) {
    for (size_t i = 0; i < iface->last_scan_bss_used; ++i) {
        const BssEntry* bss = iface->last_scan_bss[i];
        if ((bss->caps & CAPAB_BSS_TYPE_MASK) == CAPAB_IBSS && bss->ssid_len == network->ssid_len &&
            memcmp(bss->ssid, network->ssid, bss->ssid_len) == 0)
            return bss->freq;
    }
    return 0;
}

// The secondary channel offset of an HT40 pair on 5 GHz (0 when none fits), judged against
// the driver's scan results unless the neighbourhood already decided the frequency.
int ht40_offset(SuppIface* iface, HwMode* mode, int* freq, int* channel, bool check_neighbours) {
    HwChannel* primary = hw_mode_channel_by_freq(mode, *freq, channel);
    if (!usable(primary)) return 0;
    bool plus = std::find(std::begin(HT40_PLUS_PRIMARIES), std::end(HT40_PLUS_PRIMARIES),
                          *channel) != std::end(HT40_PLUS_PRIMARIES);
    int offset = plus ? 1 : -1;
    int secondary_number = *channel + 4 * offset;
    int secondary_freq = 0;
    if (!usable(hw_mode_channel_by_number(mode, secondary_number, &secondary_freq))) return 0;
    if (!(primary->flag & (plus ? HW_CHANNEL_HT40_PLUS : HW_CHANNEL_HT40_MINUS))) return 0;
    if (!check_neighbours) return offset;
    if (!iface->driver->scan_results_fetch) return 0;
    ScanResults* results = iface->driver->scan_results_fetch(iface->drv_priv);
    if (!results) return 0;
    int verdict = ht40_channel_pair_check(mode, results, *channel, secondary_number);
    scan_results_free(results);
    if (verdict == 1) return offset;
    if (verdict == 2) {
        *freq = secondary_freq;
        *channel = secondary_number;
        return -offset;
    }
    return 0;
}

// The start of the 80 MHz segment that holds the channel with all four channels usable, or 0.
int vht80_segment(HwMode* mode, int channel) {
    for (int start : VHT80_SEGMENTS) {
        if (channel < start || channel >= start + SEGMENT_WIDTH) continue;
        for (int i = 0; i < 4; ++i) {
            int freq = 0;
            if (!usable(hw_mode_channel_by_number(mode, start + 4 * i, &freq))) return 0;
        }
        return start;
    }
    return 0;
}

// Another segment that is not adjacent and has a channel free of radar, for 80+80: its
// start, or 0.
int second_segment(HwMode* mode, int first) {
    for (int start : VHT80_SEGMENTS) {
        if (abs(start - first) <= SEGMENT_WIDTH) continue;
        for (int i = 0; i < 4; ++i) {
            int freq = 0;
            HwChannel* channel = hw_mode_channel_by_number(mode, start + 4 * i, &freq);
            if (usable(channel) && !(channel->flag & HW_CHANNEL_RADAR)) return start;
        }
    }
    return 0;
}

} // namespace

void ibss_setup_freq(SuppIface* iface, NetworkBlock* network, FreqParams* out) {
    bool ibss = network->mode == NETWORK_MODE_IBSS;
    int freq = network->frequency;
    bool check_neighbours = true;
    if (ibss && !network->fixed_freq) {
        if (int heard = heard_ibss_freq(iface, network)) {
            freq = heard;
            check_neighbours = false;
        }
    }
    HwMode* mode = mode_of(iface, freq);
    int channel = 0;
    if (mode) hw_mode_channel_by_freq(mode, freq, &channel);
    memset(out, 0, sizeof *out);
    out->mode = int32_t(mode ? mode->mode : HwModeType::NotSupported);
    out->freq = freq;
    out->channel = channel;
    out->center_freq1 = freq;
    out->bandwidth = 20;
    bool weak_cipher = iface->group_cipher.any(WpaCipher::Wep40 | WpaCipher::Wep104) ||
                       iface->pairwise_cipher.has(WpaCipher::Tkip);
    if ((ibss && !iface->drv_flags.has(DriverFlag::HtIbss)) || weak_cipher || !mode ||
        !hw_mode_ht_supported(mode))
        return;
    out->ht_enabled = 1;
    if (mode->mode != HwModeType::Ieee80211a) return;

    int offset = ht40_offset(iface, mode, &freq, &channel, check_neighbours);
    if (offset == 0) return;
    bool vht = mode->vht_capab && (!ibss || iface->drv_flags.has(DriverFlag::VhtIbss)) &&
               hw_mode_vht_supported(mode);
    int segment0 = vht ? vht80_segment(mode, channel) : 0;
    int width = 0, center0 = 0, center1 = 0;
    if (segment0) {
        width = VHT_WIDTH_80;
        center0 = segment0 + 6;
        if (network->max_oper_chwidth == CHWIDTH_80P80) {
            if (int segment1 = second_segment(mode, segment0)) {
                width = VHT_WIDTH_80P80;
                center1 = segment1 + 6;
            }
        } else if (network->max_oper_chwidth == CHWIDTH_160) {
            if (freq == 5180) {
                width = VHT_WIDTH_160;
                center0 = 50;
            } else if (freq == 5520) {
                width = VHT_WIDTH_160;
                center0 = 114;
            }
        }
    }
    FreqParams wide;
    if (ieee80211_freq_params_set(&wide, mode->mode, freq, channel, 1, segment0 ? 1 : 0, offset,
                                  width, center0, center1, mode->vht_capab) == 0)
        *out = wide;
}
