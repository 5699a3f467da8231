// The radio's hardware modes: the bands of the wiphy description turned into modes with
// channels, rates and HT/VHT data, corrected by the regulatory rules, typed, and completed by
// an 802.11b mode where the radio lists only 802.11g.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns the kernel's netlink description of the radio into an array of hardware modes, gathered in
// one HwModesBuild that is passed to each callback. Band messages come first and create the modes
// with their channels and rates; the regulatory rules follow, because they mark channels that must
// already exist and read the modes' HT and VHT capabilities. The finishing step then assigns the
// mode types and may derive an 802.11b mode, whose channels thus carry the regulatory flags too.
// The policy structs tell the netlink parser which attribute types to accept. The build owns all
// memory until query_hw_modes hands the array to its caller or frees it on failure.
struct BandPolicy {
    nla_policy entries[NL80211_BAND_ATTR_MAX + 1] = {};
    BandPolicy() {
        entries[NL80211_BAND_ATTR_FREQS].type = NLA_NESTED;
        entries[NL80211_BAND_ATTR_RATES].type = NLA_NESTED;
        entries[NL80211_BAND_ATTR_HT_CAPA].type = NLA_U16;
        entries[NL80211_BAND_ATTR_HT_AMPDU_FACTOR].type = NLA_U8;
        entries[NL80211_BAND_ATTR_HT_AMPDU_DENSITY].type = NLA_U8;
        entries[NL80211_BAND_ATTR_VHT_CAPA].type = NLA_U32;
    }
};

struct FreqPolicy {
    nla_policy entries[NL80211_FREQUENCY_ATTR_MAX + 1] = {};
    FreqPolicy() {
        entries[NL80211_FREQUENCY_ATTR_FREQ].type = NLA_U32;
        entries[NL80211_FREQUENCY_ATTR_DFS_STATE].type = NLA_U32;
        entries[NL80211_FREQUENCY_ATTR_DFS_CAC_TIME].type = NLA_U32;
    }
};

struct RatePolicy {
    nla_policy entries[NL80211_BITRATE_ATTR_MAX + 1] = {};
    RatePolicy() { entries[NL80211_BITRATE_ATTR_RATE].type = NLA_U32; }
};

struct RulePolicy {
    nla_policy entries[NL80211_REG_RULE_ATTR_MAX + 1] = {};
    RulePolicy() {
        entries[NL80211_ATTR_REG_RULE_FLAGS].type = NLA_U32;
        entries[NL80211_ATTR_FREQ_RANGE_START].type = NLA_U32;
        entries[NL80211_ATTR_FREQ_RANGE_END].type = NLA_U32;
        entries[NL80211_ATTR_FREQ_RANGE_MAX_BW].type = NLA_U32;
        entries[NL80211_ATTR_POWER_RULE_MAX_EIRP].type = NLA_U32;
    }
};

// A new mode at the end of the build, as a band entry opens it: mode not known yet, both
// information flags, no VHT stream.
HwMode* append_mode(HwModesBuild* build) {
    // The array may move, so pointers to modes taken before this call are no longer valid. If
    // realloc fails, the old array stays in the build and is freed with it.
    auto* modes = static_cast<HwMode*>(realloc(build->modes, (build->count + 1) * sizeof(HwMode)));
    if (!modes) return nullptr;
    build->modes = modes;
    HwMode* mode = &modes[build->count++];
    // realloc leaves the new element uninitialised. Null channel and rate pointers let the later
    // realloc calls start from nothing and make free harmless.
    memset(mode, 0, sizeof(*mode));
    mode->mode = HwModeType::NotSupported;
    mode->flags = HW_MODE_HT_INFO_KNOWN | HW_MODE_VHT_INFO_KNOWN;
    // Each map has two bits for each of eight streams, and the value 3 means unsupported, so two
    // bytes of 0xFF rule out all eight.
    mode->vht_mcs_set[0] = mode->vht_mcs_set[1] = 0xFF; // receive map: no stream
    mode->vht_mcs_set[4] = mode->vht_mcs_set[5] = 0xFF; // transmit map: no stream
    return mode;
}

// Works in two passes: the first counts the usable entries, the second fills them in after a
// single realloc. Both passes must apply the same test, or the second would write past the array.
// New channels are appended, so a continued band keeps those it has.
bool add_channels(HwMode* mode, const nlattr* freqs) {
    static const FreqPolicy policy;
    nlattr* entry;
    int remaining;
    int added = 0;
    nla_for_each_nested(entry, const_cast<nlattr*>(freqs), remaining) {
        nlattr* tb[NL80211_FREQUENCY_ATTR_MAX + 1];
        if (nl80211_parse_nested(tb, NL80211_FREQUENCY_ATTR_MAX, entry, policy.entries) &&
            tb[NL80211_FREQUENCY_ATTR_FREQ])
            ++added;
    }
    // No usable entry is not an error, and returning here avoids a realloc to size 0 for a mode
    // without channels.
    if (added == 0) return true;
    auto* channels = static_cast<HwChannel*>(
        realloc(mode->channels, size_t(mode->num_channels + added) * sizeof(HwChannel)));
    if (!channels) return false;
    mode->channels = channels;
    nla_for_each_nested(entry, const_cast<nlattr*>(freqs), remaining) {
        nlattr* tb[NL80211_FREQUENCY_ATTR_MAX + 1];
        if (!nl80211_parse_nested(tb, NL80211_FREQUENCY_ATTR_MAX, entry, policy.entries) ||
            !tb[NL80211_FREQUENCY_ATTR_FREQ])
            continue;
        HwChannel& channel = mode->channels[mode->num_channels++];
        memset(&channel, 0, sizeof(channel));
        channel.freq = int32_t(nla_get_u32(tb[NL80211_FREQUENCY_ATTR_FREQ]));
        uint8_t number = 0;
        // A frequency that maps to no known channel keeps the number 0 but stays in the list.
        if (ieee80211_channel_of_freq(channel.freq, &number) != HwModeType::NotSupported)
            channel.chan = number;
        // These attributes are flags: their presence alone carries the meaning, so no value is
        // read.
        if (tb[NL80211_FREQUENCY_ATTR_DISABLED]) channel.flag |= HW_CHANNEL_DISABLED;
        if (tb[NL80211_FREQUENCY_ATTR_NO_IR]) channel.flag |= HW_CHANNEL_NO_IR;
        if (tb[NL80211_FREQUENCY_ATTR_RADAR]) channel.flag |= HW_CHANNEL_RADAR;
        if (tb[NL80211_FREQUENCY_ATTR_INDOOR_ONLY]) channel.flag |= HW_CHANNEL_INDOOR_ONLY;
        if (tb[NL80211_FREQUENCY_ATTR_IR_CONCURRENT]) channel.flag |= HW_CHANNEL_GO_CONCURRENT;
        if (tb[NL80211_FREQUENCY_ATTR_DFS_STATE]) {
            switch (nla_get_u32(tb[NL80211_FREQUENCY_ATTR_DFS_STATE])) {
            case NL80211_DFS_USABLE: channel.flag |= HW_CHANNEL_DFS_USABLE; break;
            case NL80211_DFS_UNAVAILABLE: channel.flag |= HW_CHANNEL_DFS_UNAVAILABLE; break;
            case NL80211_DFS_AVAILABLE: channel.flag |= HW_CHANNEL_DFS_AVAILABLE; break;
            default: break;
            }
        }
        if (tb[NL80211_FREQUENCY_ATTR_DFS_CAC_TIME])
            channel.dfs_cac_ms = nla_get_u32(tb[NL80211_FREQUENCY_ATTR_DFS_CAC_TIME]);
    }
    return true;
}

// Grows the array by one for each valid entry. On failure the rates read so far stay with the mode
// and are freed with the build.
bool add_rates(HwMode* mode, const nlattr* rates) {
    static const RatePolicy policy;
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, const_cast<nlattr*>(rates), remaining) {
        nlattr* tb[NL80211_BITRATE_ATTR_MAX + 1];
        if (!nl80211_parse_nested(tb, NL80211_BITRATE_ATTR_MAX, entry, policy.entries) ||
            !tb[NL80211_BITRATE_ATTR_RATE])
            continue;
        auto* grown = static_cast<int32_t*>(
            realloc(mode->rates, size_t(mode->num_rates + 1) * sizeof(int32_t)));
        if (!grown) return false;
        mode->rates = grown;
        mode->rates[mode->num_rates++] = int32_t(nla_get_u32(tb[NL80211_BITRATE_ATTR_RATE]));
    }
    return true;
}

// Returns false only when memory runs out. A band that can't be parsed returns true and leaves its
// mode as it stands.
bool add_band(HwModesBuild* build, const nlattr* band) {
    static const BandPolicy policy;
    HwMode* mode = nullptr;
    // The count is tested first because last_band means nothing before the first mode. Only the
    // latest mode can be continued, so the parts of a band must arrive one after another.
    if (build->count > 0 && build->last_band == nla_type(band))
        mode = &build->modes[build->count - 1]; // a split dump continues the band
    else
        mode = append_mode(build);
    if (!mode) return false;
    build->last_band = nla_type(band);
    nlattr* tb[NL80211_BAND_ATTR_MAX + 1];
    if (!nl80211_parse_nested(tb, NL80211_BAND_ATTR_MAX, band, policy.entries)) return true;
    if (tb[NL80211_BAND_ATTR_HT_CAPA]) mode->ht_capab = nla_get_u16(tb[NL80211_BAND_ATTR_HT_CAPA]);
    // The factor takes bits 0 and 1, the density bits 2 to 4. Factor 3 and density 5 give 0x03 |
    // 0x14 = 0x17.
    if (tb[NL80211_BAND_ATTR_HT_AMPDU_FACTOR])
        mode->a_mpdu_params |= nla_get_u8(tb[NL80211_BAND_ATTR_HT_AMPDU_FACTOR]) & 0x03;
    if (tb[NL80211_BAND_ATTR_HT_AMPDU_DENSITY])
        mode->a_mpdu_params |= uint8_t((nla_get_u8(tb[NL80211_BAND_ATTR_HT_AMPDU_DENSITY]) << 2) & 0x1C);
    if (const uint8_t* mcs = nl80211_attr_bytes(tb[NL80211_BAND_ATTR_HT_MCS_SET], 16))
        memcpy(mode->mcs_set, mcs, 16);
    if (tb[NL80211_BAND_ATTR_VHT_CAPA]) mode->vht_capab = nla_get_u32(tb[NL80211_BAND_ATTR_VHT_CAPA]);
    // If the helper returns null, the no-stream maps set by append_mode remain.
    if (const uint8_t* mcs = nl80211_attr_bytes(tb[NL80211_BAND_ATTR_VHT_MCS_SET], 8))
        memcpy(mode->vht_mcs_set, mcs, 8);
    if (tb[NL80211_BAND_ATTR_FREQS] && !add_channels(mode, tb[NL80211_BAND_ATTR_FREQS])) return false;
    if (tb[NL80211_BAND_ATTR_RATES] && !add_rates(mode, tb[NL80211_BAND_ATTR_RATES])) return false;
    return true;
}


// The regulatory rule in MHz.
struct Rule {
    // max_eirp is the exception to the MHz unit: it stays in hundredths of a dBm as the kernel
    // sends it, and is 0 when has_eirp is false.
    uint32_t start, end, max_bw, max_eirp;
    bool has_eirp;
};

// Both comparisons are strict, so callers pass one less than the distance they need. With 9 and 9,
// a channel at 5180 needs a start of at most 5170 and an end of at least 5190, its exact 20 MHz.
// The 64-bit arithmetic keeps the unsigned bounds from wrapping.
bool within(const Rule& rule, int freq, int below, int above) {
    return int64_t(rule.start) < int64_t(freq) - below && int64_t(freq) + above < int64_t(rule.end);
}

void rule_ht40_and_power(HwModesBuild* build, const Rule& rule) {
    for (uint16_t m = 0; m < build->count; ++m) {
        HwMode& mode = build->modes[m];
        for (int c = 0; c < mode.num_channels; ++c) {
            HwChannel& channel = mode.channels[c];
            // HT40 here says only that the channel's own 20 MHz lies in a rule wide enough for 40
            // MHz. Whether a neighbour can be added is left to rule_ht40_sides, which skips
            // channels without this flag.
            if (rule.max_bw >= 40 && (mode.ht_capab & HT_CAP_40MHZ) && within(rule, channel.freq, 9, 9))
                channel.flag |= HW_CHANNEL_HT40;
            if (rule.has_eirp && int64_t(channel.freq) - 10 >= int64_t(rule.start) &&
                int64_t(channel.freq) + 10 <= int64_t(rule.end))
                channel.max_tx_power = int32_t(rule.max_eirp / 100);
        }
    }
}

void rule_ht40_sides(HwModesBuild* build, const Rule& rule) {
    // 20 MHz is enough because this rule has to cover just the secondary channel; the primary was
    // checked in the first pass, perhaps against another rule.
    if (rule.max_bw < 20) return;
    for (uint16_t m = 0; m < build->count; ++m) {
        HwMode& mode = build->modes[m];
        if (!(mode.ht_capab & HT_CAP_40MHZ)) continue;
        for (int c = 0; c < mode.num_channels; ++c) {
            HwChannel& channel = mode.channels[c];
            if (!(channel.flag & HW_CHANNEL_HT40)) continue;
            const int64_t f = channel.freq;
            // The secondary channel spans f - 30 to f - 10 below, or f + 10 to f + 30 above. For
            // 5180 and a rule of 5170 to 5250, the upper side fits (5190 >= 5170, 5209 < 5250) and
            // the lower does not (5170 < 5151 fails).
            if (int64_t(rule.start) < f - 29 && int64_t(rule.end) >= f - 10)
                channel.flag |= HW_CHANNEL_HT40_MINUS;
            if (f + 10 >= int64_t(rule.start) && f + 29 < int64_t(rule.end))
                channel.flag |= HW_CHANNEL_HT40_PLUS;
        }
    }
}

void rule_vht(HwModesBuild* build, const Rule& rule) {
    // Each pair is the space needed below and above the channel's centre, less one for the strict
    // test in within, for each position a 20 MHz channel can have in the wider block. {9, 69}
    // means 10 MHz below and 70 above.
    static const int PARTS_80[4][2] = {{9, 69}, {29, 49}, {49, 29}, {69, 9}};
    static const int PARTS_160[8][2] = {{9, 149},  {29, 129}, {49, 109}, {69, 89},
                                        {89, 69},  {109, 49}, {129, 29}, {149, 9}};
    if (rule.max_bw < 80) return;
    for (uint16_t m = 0; m < build->count; ++m) {
        HwMode& mode = build->modes[m];
        if (!(mode.ht_capab & HT_CAP_40MHZ) || mode.vht_capab == 0) continue;
        for (int c = 0; c < mode.num_channels; ++c) {
            HwChannel& channel = mode.channels[c];
            // The flags must be consecutive bits in the table's order, as the shift picks them by
            // index. With a rule of 5170 to 5250, channel 5180 matches part 0 only, and 5200
            // matches part 1 only.
            for (int part = 0; part < 4; ++part)
                if (within(rule, channel.freq, PARTS_80[part][0], PARTS_80[part][1]))
                    channel.flag |= HW_CHANNEL_VHT_10_70 << part;
            if (rule.max_bw < 160) continue;
            for (int part = 0; part < 8; ++part)
                if (within(rule, channel.freq, PARTS_160[part][0], PARTS_160[part][1]))
                    channel.flag |= HW_CHANNEL_VHT_160_FIRST << part;
        }
    }
}

// Fails when the range or the bandwidth is missing, and the caller then skips the rule. A missing
// power limit is allowed and recorded in has_eirp.
bool read_rule(const nlattr* nested, Rule* rule) {
    static const RulePolicy policy;
    nlattr* tb[NL80211_REG_RULE_ATTR_MAX + 1];
    if (!nl80211_parse_nested(tb, NL80211_REG_RULE_ATTR_MAX, nested, policy.entries) ||
        !tb[NL80211_ATTR_FREQ_RANGE_START] || !tb[NL80211_ATTR_FREQ_RANGE_END] ||
        !tb[NL80211_ATTR_FREQ_RANGE_MAX_BW])
        return false;
    // The kernel gives kHz: 5170000 becomes 5170, and any fraction of a MHz is dropped.
    rule->start = nla_get_u32(tb[NL80211_ATTR_FREQ_RANGE_START]) / 1000;
    rule->end = nla_get_u32(tb[NL80211_ATTR_FREQ_RANGE_END]) / 1000;
    rule->max_bw = nla_get_u32(tb[NL80211_ATTR_FREQ_RANGE_MAX_BW]) / 1000;
    rule->has_eirp = tb[NL80211_ATTR_POWER_RULE_MAX_EIRP] != nullptr;
    rule->max_eirp = rule->has_eirp ? nla_get_u32(tb[NL80211_ATTR_POWER_RULE_MAX_EIRP]) : 0;
    return true;
}

} // namespace

int nl80211_band_handler(nl_msg* msg, void* arg) {
    auto* build = static_cast<HwModesBuild*>(arg);
    // After a failure the remaining messages are ignored, so the build isn't extended past the gap
    // and query_hw_modes can discard it.
    if (build->failed) return NL_SKIP;
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_WIPHY_BANDS]) return NL_SKIP;
    nlattr* band;
    int remaining;
    nla_for_each_nested(band, tb[NL80211_ATTR_WIPHY_BANDS], remaining) {
        if (!add_band(build, band)) {
            build->failed = true;
            return NL_STOP;
        }
    }
    return NL_SKIP;
}

int nl80211_reg_handler(nl_msg* msg, void* arg) {
    auto* build = static_cast<HwModesBuild*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_REG_ALPHA2] || !tb[NL80211_ATTR_REG_RULES])
        return NL_SKIP;
    nlattr* nested;
    int remaining;
    Rule rule;
    // The HT40 pass must cover all rules before the sides pass starts. Take rules 5170 to 5250 and
    // 5250 to 5330, both allowing 40 MHz: the first permits the lower side of channel 5260, but
    // only the second gives that channel its HT40 flag. In a merged loop the first rule would come
    // too early and the side would be lost.
    nla_for_each_nested(nested, tb[NL80211_ATTR_REG_RULES], remaining)
        if (read_rule(nested, &rule)) rule_ht40_and_power(build, rule);
    nla_for_each_nested(nested, tb[NL80211_ATTR_REG_RULES], remaining)
        if (read_rule(nested, &rule)) rule_ht40_sides(build, rule);
    nla_for_each_nested(nested, tb[NL80211_ATTR_REG_RULES], remaining)
        if (read_rule(nested, &rule)) rule_vht(build, rule);
    return NL_SKIP;
}

bool nl80211_hw_modes_finish(HwModesBuild* build) {
    int index_b = -1, index_g = -1;
    for (uint16_t m = 0; m < build->count; ++m) {
        HwMode& mode = build->modes[m];
        // A mode without channels can't be classified and stays NotSupported.
        if (mode.num_channels == 0) continue;
        // The first channel decides for the whole mode: from 4000 MHz up it is 802.11a, above
        // 50000 MHz 802.11ad.
        if (mode.channels[0].freq >= 4000) {
            mode.mode = mode.channels[0].freq > 50000 ? HwModeType::Ieee80211ad : HwModeType::Ieee80211a;
        } else {
            mode.mode = HwModeType::Ieee80211b;
            // Rates are in units of 100 kbit/s, so a rate above 20 Mbit/s marks 802.11g. A list
            // ending at 110 stays 802.11b, while one with 540 becomes 802.11g.
            for (int r = 0; r < mode.num_rates; ++r)
                if (mode.rates[r] > 200) mode.mode = HwModeType::Ieee80211g;
        }
        if (mode.mode == HwModeType::Ieee80211b) index_b = m;
        if (mode.mode == HwModeType::Ieee80211g) index_g = m;
    }
    if (index_b >= 0 || index_g < 0) return true;

    HwMode* mode_b = append_mode(build);
    if (!mode_b) return false;
    // Taken after append_mode, which may have moved the array; a reference from before would
    // dangle.
    const HwMode& mode_g = build->modes[index_g];
    mode_b->mode = HwModeType::Ieee80211b;
    mode_b->channels = static_cast<HwChannel*>(malloc(size_t(mode_g.num_channels) * sizeof(HwChannel)));
    mode_b->rates = static_cast<int32_t*>(malloc(4 * sizeof(int32_t)));
    // The new mode is already counted in the build, so the caller's cleanup frees whichever buffer
    // was allocated.
    if (!mode_b->channels || !mode_b->rates) return false;
    memcpy(mode_b->channels, mode_g.channels, size_t(mode_g.num_channels) * sizeof(HwChannel));
    mode_b->num_channels = mode_g.num_channels;
    // Keeps the 802.11b rates of 1, 2, 5.5 and 11 Mbit/s. The bound of 4 matches the allocation,
    // even if the source lists a rate twice.
    for (int r = 0; r < mode_g.num_rates && mode_b->num_rates < 4; ++r) {
        int32_t rate = mode_g.rates[r];
        if (rate == 10 || rate == 20 || rate == 55 || rate == 110)
            mode_b->rates[mode_b->num_rates++] = rate;
    }
    // Without a single 802.11b rate the new mode is useless. Lowering the count takes it out of
    // the result, so its buffers must be freed here, as the general cleanup would no longer reach
    // them.
    if (mode_b->num_rates == 0) {
        free(mode_b->channels);
        free(mode_b->rates);
        --build->count;
    }
    return true;
}

// Each mode owns its channel and rate arrays, so these go before the array itself. A null array is
// accepted.
void nl80211_hw_modes_free(HwMode* modes, uint16_t count) {
    for (uint16_t m = 0; modes && m < count; ++m) {
        free(modes[m].channels);
        free(modes[m].rates);
    }
    free(modes);
}

namespace nl80211_ops {

HwMode* query_hw_modes(void* priv, uint16_t* num_modes, uint16_t* flags) {
    Nl80211Driver* drv = static_cast<Nl80211Bss*>(priv)->drv;
    *num_modes = 0;
    *flags = 0;
    HwModesBuild build;
    int result = nl80211_wiphy_request(drv, nl80211_band_handler, &build);
    // The result of the regulatory request is ignored: if it fails, the modes are still returned,
    // just without the flags and power limits the rules would have added.
    if (result == 0 && !build.failed)
        nl80211_send_cmd(drv, nl80211_cmd_msg(drv->global, 0, NL80211_CMD_GET_REG),
                         nl80211_reg_handler, &build);
    // Any failure frees the partial build and returns null, with num_modes still 0 from above.
    if (result != 0 || build.failed || !nl80211_hw_modes_finish(&build)) {
        nl80211_hw_modes_free(build.modes, build.count);
        return nullptr;
    }
    *num_modes = build.count;
    // Ownership passes to the caller, who needs the count as well to release the array with
    // nl80211_hw_modes_free.
    return build.modes;
}

} // namespace nl80211_ops
