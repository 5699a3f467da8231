/*
 * Converts between frequencies, operating classes and channel numbers, searches a mode's channel
 * array, and works out the bandwidth and centre frequencies of a channel setup. Going from a
 * frequency to a class uses range checks and fixed class numbers; going back searches constant
 * tables, a regional one before the global one. The PHY type builds on the first direction, and
 * the 40 MHz pair check combines the mode lookups with the HT Operation elements of scan results.
 * No mutable state is kept between calls, so they may come in any order.
 */
#include "wifi/drivers/ieee80211_channels.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

enum class Band { Ghz24, Ghz5, Ghz60 };

// One table row: the listed classes share an inclusive channel range and the band whose rule turns
// a channel into MHz.
struct ClassRange {
    std::initializer_list<uint8_t> classes;
    uint8_t first;
    uint8_t last;
    Band band;
};

// The regional tables, tried in this order, each only for its countries; then the global
// table for every country.
const char* const US_GROUP[] = {"US", "CA", nullptr};
// The closing nullptr ends the walk in country_in_list, so a new code must go before it. Codes are
// compared case-sensitively.
const char* const EUROPE_GROUP[] = {"AL", "AM", "AT", "AZ", "BA", "BE",   "BG", "BY", "CH", "CY",
                                    "CZ", "DE", "DK", "EE", "EL", "ES",   "FI", "FR", "GE", "HR",
                                    "HU", "IE", "IS", "IT", "LI", "LT",   "LU", "LV", "MD", "ME",
                                    "MK", "MT", "NL", "NO", "PL", "PT",   "RO", "RS", "RU", "SE",
                                    "SI", "SK", "TR", "UA", "UK", nullptr};
const char* const JAPAN_GROUP[] = {"JP", nullptr};
const char* const CHINA_GROUP[] = {"CN", nullptr};

// table_freq stops at the first row that lists a class, so a class belongs in one row of a table
// only. Class 12 covers channels 1 to 11: channel 11 gives 2462, channel 12 gives -1.
const ClassRange US_TABLE[] = {
    {{1, 2, 22, 23, 27, 28}, 36, 64, Band::Ghz5},
    {{3, 25, 26, 30, 31}, 149, 161, Band::Ghz5},
    {{4, 24}, 100, 144, Band::Ghz5},
    {{5}, 149, 165, Band::Ghz5},
    {{12, 32, 33}, 1, 11, Band::Ghz24},
    {{34}, 1, 3, Band::Ghz60},
};

// A class number depends on its region: class 4 is channels 100-144 at 5 GHz in the US table but
// 1-13 at 2.4 GHz here. The country must therefore choose the table before the class is looked up.
const ClassRange EUROPE_TABLE[] = {
    {{1, 2, 5, 6, 8, 9}, 36, 64, Band::Ghz5},
    {{3, 7, 10, 16}, 100, 140, Band::Ghz5},
    {{4, 11, 12}, 1, 13, Band::Ghz24},
    {{17}, 149, 169, Band::Ghz5},
    {{18}, 1, 4, Band::Ghz60},
};

const ClassRange JAPAN_TABLE[] = {
    {{1, 32, 33, 36, 37, 38, 41, 42, 43}, 34, 64, Band::Ghz5},
    {{30, 56, 57}, 1, 13, Band::Ghz24},
    {{31}, 14, 14, Band::Ghz24},
    {{34, 35, 39, 40, 44, 45, 58}, 100, 140, Band::Ghz5},
    {{59}, 1, 3, Band::Ghz60},
};

const ClassRange CHINA_TABLE[] = {
    {{1, 2, 4, 5}, 36, 64, Band::Ghz5},
    {{3, 6}, 149, 165, Band::Ghz5},
    {{7, 8, 9}, 1, 13, Band::Ghz24},
};

// These numbers start at 81 while the regional tables end at 59, so falling back to this table
// cannot give a regional class number a second meaning.
const ClassRange GLOBAL_TABLE[] = {
    {{81, 83, 84}, 1, 13, Band::Ghz24},
    {{82}, 14, 14, Band::Ghz24},
    {{115, 116, 117, 118, 119, 120}, 36, 64, Band::Ghz5},
    {{121, 122, 123}, 100, 140, Band::Ghz5},
    {{124, 126, 127}, 149, 161, Band::Ghz5},
    {{125}, 149, 169, Band::Ghz5},
    {{128, 130}, 36, 161, Band::Ghz5},
    {{129}, 50, 114, Band::Ghz5},
    {{180}, 1, 4, Band::Ghz60},
};

// Each band is linear in the channel number, except that channel 14 lies off the 5 MHz grid: the
// rule would give 2477 instead of 2484. At 60 GHz, channel 1 is 58320 and channel 4 is 64800.
int channel_freq(Band band, int channel) {
    switch (band) {
    case Band::Ghz24:
        return channel == 14 ? 2484 : 2407 + 5 * channel;
    case Band::Ghz5:
        return 5000 + 5 * channel;
    case Band::Ghz60:
        return 56160 + 2160 * channel;
    }
    return -1;
}

// The array is taken by reference so that its length is deduced and the range loop knows where to
// stop. The first row listing the class decides: a channel outside its range ends the search with
// -1. In the global table, class 121 refuses channel 52, while class 118 turns it into 5260.
template <size_t N>
int table_freq(const ClassRange (&table)[N], uint8_t op_class, uint8_t channel) {
    for (const ClassRange& row : table)
        for (uint8_t listed : row.classes)
            if (listed == op_class)
                return channel >= row.first && channel <= row.last ? channel_freq(row.band, channel)
                                                                   : -1;
    return -1;
}

// The class for no secondary channel, secondary above and secondary below.
uint8_t pick_class(int secondary, uint8_t none, uint8_t above, uint8_t below) {
    return secondary == 0 ? none : secondary > 0 ? above : below;
}

} // namespace

// The branches climb through the bands. Every rejection comes before the first write of its
// branch, so the two outputs are written together or not at all.
HwModeType ieee80211_freq_to_opclass_channel(int freq, int secondary, int vht_width,
                                             uint8_t* op_class, uint8_t* channel) {
    if (secondary < -1 || secondary > 1 || vht_width < 0 || vht_width > 3)
        return HwModeType::NotSupported;
    if (freq >= 2412 && freq <= 2472) {
        // A channel centre is a whole number of 5 MHz steps above 2407: 2437 is 30 above and
        // becomes channel 6, while 2413 is 6 above and is refused. No VHT width is accepted in
        // this band.
        if ((freq - 2407) % 5 || vht_width) return HwModeType::NotSupported;
        *op_class = pick_class(secondary, 81, 83, 84);
        *channel = uint8_t((freq - 2407) / 5);
        return HwModeType::Ieee80211g;
    }
    if (freq == 2484) {
        if (secondary || vht_width) return HwModeType::NotSupported;
        *op_class = 82;
        *channel = 14;
        return HwModeType::Ieee80211b;
    }
    if (freq >= 4900 && freq < 5000) {
        // Channels here count from 4000 MHz, so 4920 becomes 184. The class is 0, and the
        // secondary offset and VHT width have no influence.
        if ((freq - 4000) % 5) return HwModeType::NotSupported;
        *op_class = 0;
        *channel = uint8_t((freq - 4000) / 5);
        return HwModeType::Ieee80211a;
    }
    if (freq >= 5000 && freq < 5900) {
        if ((freq - 5000) % 5) return HwModeType::NotSupported;
        uint8_t found;
        // The ranges with classes of their own must be tested before the broader test against
        // 5700. Above 5700, a frequency outside 5745-5845 gets class 0 but still succeeds: 5720
        // gives class 0 and channel 144.
        if (freq >= 5180 && freq <= 5240)
            found = pick_class(secondary, 115, 116, 117);
        else if (freq >= 5260 && freq <= 5320)
            found = pick_class(secondary, 118, 119, 120);
        else if (freq >= 5745 && freq <= 5845)
            found = pick_class(secondary, freq <= 5805 ? 124 : 125, 126, 127);
        else if (freq <= 5700)
            found = pick_class(secondary, 121, 122, 123);
        else
            found = 0;
        // A VHT width replaces the 20 or 40 MHz class: codes 1, 2 and 3 give 128, 129 and 130. The
        // channel stays that of the given frequency, so 5180 with code 2 gives class 129 and
        // channel 36.
        if (vht_width) found = uint8_t(127 + vht_width);
        *op_class = found;
        *channel = uint8_t((freq - 5000) / 5);
        return HwModeType::Ieee80211a;
    }
    if (freq >= 58320 && freq <= 64800) {
        if (secondary || vht_width) return HwModeType::NotSupported;
        *op_class = 180;
        *channel = uint8_t((freq - 56160) / 2160);
        return HwModeType::Ieee80211ad;
    }
    return HwModeType::NotSupported;
}

HwModeType ieee80211_channel_of_freq(int freq, uint8_t* channel) {
    // The callee writes through this pointer on success, so it needs a target even though the
    // class is dropped.
    uint8_t op_class;
    return ieee80211_freq_to_opclass_channel(freq, 0, 0, &op_class, channel);
}

int country_in_list(const char* const list[], const char* country) {
    // The tests run left to right, so the second character is not read when the first is already
    // the terminator. A one-character country matches no list.
    if (!country || !country[0] || !country[1]) return 0;
    for (const char* const* entry = list; *entry; ++entry)
        if (strncmp(*entry, country, 2) == 0) return 1;
    return 0;
}

int ieee80211_opclass_channel_to_freq(const char* country, uint8_t op_class, uint8_t channel) {
    // -1 means both "not found yet" and the final failure, which lets each step run only while
    // nothing was found. No code is in two groups, so at most one regional table is searched. US
    // with class 81 and channel 6 misses the US table and gets 2437 from the global one.
    int freq = -1;
    if (country_in_list(US_GROUP, country)) freq = table_freq(US_TABLE, op_class, channel);
    if (freq < 0 && country_in_list(EUROPE_GROUP, country))
        freq = table_freq(EUROPE_TABLE, op_class, channel);
    if (freq < 0 && country_in_list(JAPAN_GROUP, country))
        freq = table_freq(JAPAN_TABLE, op_class, channel);
    if (freq < 0 && country_in_list(CHINA_GROUP, country))
        freq = table_freq(CHINA_TABLE, op_class, channel);
    if (freq < 0) freq = table_freq(GLOBAL_TABLE, op_class, channel);
    return freq;
}

int ieee80211_freq_is_radar(int freq) {
    // Both ends count: these are channels 52 to 64 and 100 to 140.
    return (freq >= 5260 && freq <= 5320) || (freq >= 5500 && freq <= 5700) ? 1 : 0;
}

int ieee80211_phy_type_of(int freq, int ht, int vht) {
    // VHT is tested first, so a caller that sets both flags gets 9. The frequency matters only
    // when neither flag is set.
    if (vht) return 9;
    if (ht) return 7;
    uint8_t channel;
    switch (ieee80211_channel_of_freq(freq, &channel)) {
    case HwModeType::Ieee80211b:
        return 5;
    case HwModeType::Ieee80211g:
        return 6;
    case HwModeType::Ieee80211a:
        return 4;
    case HwModeType::Ieee80211ad:
        return 8;
    default:
        return 0;
    }
}

HwChannel* hw_mode_channel_by_number(HwMode* mode, int channel, int* freq) {
    // Cleared before the search, so a null mode or a miss also leaves a defined 0. The loop
    // condition tests the mode before its fields are read.
    if (freq) *freq = 0;
    for (int i = 0; mode && i < mode->num_channels; ++i) {
        if (mode->channels[i].chan != channel) continue;
        if (freq) *freq = mode->channels[i].freq;
        // The first match wins. The pointer leads into the mode's own array, so the caller must
        // not free it or use it after that array is gone.
        return &mode->channels[i];
    }
    return nullptr;
}

HwChannel* hw_mode_channel_by_freq(HwMode* mode, int freq, int* channel) {
    if (channel) *channel = 0;
    for (int i = 0; mode && i < mode->num_channels; ++i) {
        if (mode->channels[i].freq != freq) continue;
        if (channel) *channel = mode->channels[i].chan;
        return &mode->channels[i];
    }
    return nullptr;
}

int hw_mode_freq_of_channel(HwMode* mode, int channel) {
    // Needs no initial value, because the lookup writes 0 before it searches.
    int freq;
    hw_mode_channel_by_number(mode, channel, &freq);
    return freq;
}

int hw_mode_channel_of_freq(HwMode* mode, int freq) {
    int channel;
    hw_mode_channel_by_freq(mode, freq, &channel);
    return channel;
}

int scan_res_ht_channels(const ScanResult* result, int* primary, int* secondary) {
    *primary = 0;
    *secondary = 0;
    ParsedElements elements;
    // The parser's result is passed on but does not decide whether the outputs are filled: that
    // depends on the HT Operation element being there.
    int parsed = ieee80211_elements_parse(scan_result_ies(result), result->ie_len, &elements);
    if (elements.ht_operation) {
        *primary = elements.ht_operation[0];
        uint8_t info = elements.ht_operation[1];
        // The secondary counts only with the 0x4 bit set. The low two bits then say 1 for above or
        // 3 for below, and 20 MHz is four channel numbers. Primary 5 with info 0x7 gives secondary
        // 1.
        if (info & 0x4) {
            if ((info & 0x3) == 1)
                *secondary = *primary + 4;
            else if ((info & 0x3) == 3)
                *secondary = *primary - 4;
        }
    }
    return parsed;
}

int ht40_channel_pair_check(HwMode* mode, const ScanResults* results, int primary, int secondary) {
    if (!mode || !results || primary == 0 || secondary == 0 || primary == secondary) return 0;
    int primary_freq = hw_mode_freq_of_channel(mode, primary);
    int secondary_freq = hw_mode_freq_of_channel(mode, secondary);
    size_t on_primary = 0;
    size_t on_secondary = 0;
    for (size_t i = 0; i < results->num; ++i) {
        if (results->res[i]->freq == primary_freq)
            ++on_primary;
        else if (results->res[i]->freq == secondary_freq)
            ++on_secondary;
    }
    // Networks seen only on the intended secondary call for a swap, which puts our primary on the
    // channel they use. When both channels or neither are in use, the advertised pairs decide.
    if (on_secondary && !on_primary) return 2;
    // A full pass for the same pair comes before the pass for the reversed one, so a single
    // agreeing network outweighs reversed ones wherever they stand in the list. Results without an
    // HT Operation element give 0 and cannot match, as zero channels were refused above.
    for (size_t i = 0; i < results->num; ++i) {
        int p, s;
        scan_res_ht_channels(results->res[i], &p, &s);
        if (p == primary && s == secondary) return 1;
    }
    for (size_t i = 0; i < results->num; ++i) {
        int p, s;
        scan_res_ht_channels(results->res[i], &p, &s);
        if (p == secondary && s == primary) return 2;
    }
    return 1;
}

// A return of -1 can leave the description partly filled, so its fields are meaningful only after
// 0.
int ieee80211_freq_params_set(FreqParams* params, HwModeType mode, int freq, int channel,
                              int ht_enabled, int vht_enabled, int sec_channel_offset,
                              int vht_width, int center_segment0, int center_segment1,
                              uint32_t vht_caps) {
    constexpr uint32_t VHT_CAP_160 = 0x4;
    constexpr uint32_t VHT_CAP_160_80PLUS80 = 0x8;
    memset(params, 0, sizeof *params);
    params->mode = int32_t(mode);
    params->freq = freq;
    params->channel = channel;
    params->ht_enabled = ht_enabled;
    params->vht_enabled = vht_enabled;
    params->sec_channel_offset = sec_channel_offset;
    // The centre of a 40 MHz pair lies 10 MHz from the primary towards the secondary: 5180 with
    // offset +1 gives 5190. The VHT widths below replace this value and the bandwidth.
    params->center_freq1 = freq + 10 * sec_channel_offset;
    params->bandwidth = sec_channel_offset ? 40 : 20;
    if (!vht_enabled) return 0;

    switch (vht_width) {
    case 0:
        if (center_segment1) return -1;
        // Segment 0 may be left 0, but if given it must name the centre already computed, by the 5
        // GHz or the 2.4 GHz rule. For 5180 at 20 MHz, 36 fits, while 40 means 5200 and is
        // refused.
        if (center_segment0 && params->center_freq1 != 5000 + 5 * center_segment0 &&
            params->center_freq1 != 2407 + 5 * center_segment0)
            return -1;
        return 0;
    case 1:
    case 3:
        if (vht_width == 3) {
            if (!(vht_caps & VHT_CAP_160_80PLUS80)) return -1;
            if (abs(center_segment0 - center_segment1) == 4) return -1;
            params->center_freq2 = 5000 + 5 * center_segment1;
            if (!center_segment1) return -1;
        } else if (center_segment1) {
            return -1;
        }
        // Also 80 for width 3: the value describes one segment, and center_freq2 carries the
        // other.
        params->bandwidth = 80;
        if (!sec_channel_offset) return -1;
        if (!center_segment0) {
            // The bounds rise, so the first one that holds picks the 80 MHz block. Channel 36 gets
            // segment 42, hence a centre of 5210.
            if (channel <= 48)
                center_segment0 = 42;
            else if (channel <= 64)
                center_segment0 = 58;
            else if (channel <= 112)
                center_segment0 = 106;
            else if (channel <= 128)
                center_segment0 = 122;
            else if (channel <= 144)
                center_segment0 = 138;
            else if (channel <= 161)
                center_segment0 = 155;
        } else if (center_segment0 != channel + 6 && center_segment0 != channel + 2 &&
                   center_segment0 != channel - 2 && center_segment0 != channel - 6) {
            // The primary is one of four 20 MHz channels in the block, so it lies 2 or 6 numbers
            // from the centre. Channel 36 fits segment 42, but 44 is 8 away.
            return -1;
        }
        params->center_freq1 = 5000 + 5 * center_segment0;
        return 0;
    case 2: {
        params->bandwidth = 160;
        if (!(vht_caps & (VHT_CAP_160 | VHT_CAP_160_80PLUS80)) || center_segment1 ||
            !sec_channel_offset)
            return -1;
        // A 160 MHz block has eight 20 MHz channels, at distances 2, 6, 10 and 14 on either side
        // of the centre. Channel 36 with segment 50 is 14 away and gives 5250. Unlike at 80 MHz,
        // segment 0 is not derived when it is 0.
        int offset = abs(center_segment0 - channel);
        if (offset != 2 && offset != 6 && offset != 10 && offset != 14) return -1;
        params->center_freq1 = 5000 + 5 * center_segment0;
        return 0;
    }
    default:
        return 0;
    }
}
