// The radio's hardware modes: fetching them, selecting the configured mode and channel, and
// the rate table.
#include "wifi/ap/chan/ap_chan.h"

#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"

#include <cstdlib>
#include <cstring>

namespace {

// Used when the configuration lists no basic rates. Values are in units of 100 kbit/s, so 60 is 6
// Mbit/s, and the -1 ends each list for copy_rate_list and apconf_rate_listed, which get no
// length.
constexpr int BASIC_RATES_A[] = {60, 120, 240, -1};
constexpr int BASIC_RATES_B[] = {10, 20, -1};
constexpr int BASIC_RATES_G[] = {10, 20, 55, 110, -1};

// Null when the interface has no BSS; aphw_features_get treats that as a failed fetch.
ApBss* first_bss(ApInterface* iface) {
    return iface->num_bss ? iface->bss[0] : nullptr;
}

// The text goes in as an argument of "%s", so a percent sign inside it is printed and not read as
// a format.
void log_warning(ApInterface* iface, const char* text) {
    ap_event_log(first_bss(iface), nullptr, AP_LOG_IEEE80211, AP_LEVEL_WARNING, "%s", text);
}

// A null mode gives false, which aphw_mode_select relies on when the driver's offload flags let it
// continue without a mode. The first entry with the number decides, and a number that is not in
// the table is not usable.
bool channel_usable(HwMode* mode, int number) {
    if (!mode) return false;
    for (int i = 0; i < mode->num_channels; ++i)
        if (mode->channels[i].chan == number) return !(mode->channels[i].flag & HW_CHANNEL_DISABLED);
    return false;
}

// The early return covers the interface without a selected mode and also guards the current_mode
// reads that follow.
void bad_chans_report(ApInterface* iface) {
    if (!iface->current_mode) {
        log_warning(iface, "Hardware does not support configured mode");
        return;
    }
    ap_event_log(first_bss(iface), nullptr, AP_LOG_IEEE80211, AP_LEVEL_WARNING,
                 "Configured channel (%d) not found from the channel list of current mode (%d) %s",
                 iface->conf->channel, int(iface->current_mode->mode),
                 aphw_mode_name(iface->current_mode->mode));
    log_warning(iface, "Hardware does not support configured channel");
}

// Counts up to the first negative value and copies one element more, so the end marker comes
// along: {10, 20, -1} counts 2 and copies 3 ints. The list must not be null. The caller owns the
// copy and frees it; null means no memory.
int* copy_rate_list(const int* list) {
    size_t count = 0;
    while (list[count] >= 0)
        ++count;
    auto* copy = static_cast<int*>(malloc((count + 1) * sizeof(int)));
    if (copy) memcpy(copy, list, (count + 1) * sizeof(int));
    return copy;
}

} // namespace

const char* aphw_mode_name(HwModeType mode) {
    switch (mode) {
    case HwModeType::Ieee80211b:
        return "IEEE 802.11b";
    case HwModeType::Ieee80211g:
        return "IEEE 802.11g";
    case HwModeType::Ieee80211a:
        return "IEEE 802.11a";
    case HwModeType::Ieee80211ad:
        return "IEEE 802.11ad";
    default:
        return "UNKNOWN";
    }
}

// The inner arrays go first, since they are reached through the table itself. The count must be
// the one that came with the table. A null table is fine, as on the first fetch.
void aphw_features_free(HwMode* modes, int count) {
    if (!modes) return;
    for (int i = 0; i < count; ++i) {
        free(modes[i].channels);
        free(modes[i].rates);
    }
    free(modes);
}

// Each failure returns before the interface is changed, so an earlier mode table stays in use.
// After a success no mode is selected until aphw_mode_select runs again.
int aphw_features_get(ApInterface* iface) {
    ApBss* bss = first_bss(iface);
    if (!bss || apdrv_is_none(bss)) return -1;
    uint16_t count = 0;
    uint16_t flags = 0;
    HwMode* modes = apdrv_get_hw_modes(bss, &count, &flags);
    if (!modes) {
        ap_event_log(bss, nullptr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "Fetching hardware channel/rate support not supported.");
        return -1;
    }
    iface->hw_flags = flags;
    // current_mode points into hw_features, so it is cleared before that table is freed; otherwise
    // it would dangle.
    iface->current_mode = nullptr;
    aphw_features_free(iface->hw_features, iface->num_hw_features);
    iface->hw_features = modes;
    iface->num_hw_features = count;

    // Radar channels can be used in two ways: the host handles radar itself, which needs 802.11h
    // configured and driver support, or the driver takes the work over.
    bool dfs_usable = iface->conf->ieee80211h && iface->drv_flags.has(DriverFlag::Radar);
    bool dfs_offload = iface->drv_flags.has(DriverFlag::DfsOffload);
    for (int m = 0; m < count; ++m) {
        for (int c = 0; c < modes[m].num_channels; ++c) {
            HwChannel& chan = modes[m].channels[c];
            bool radar = chan.flag & HW_CHANNEL_RADAR;
            // This also skips the NO_IR test, so with host radar handling a radar channel stays
            // enabled even when it carries that flag.
            if (radar && dfs_usable) continue;
            // The outcome is folded into the DISABLED bit of the fetched table, so channel_usable
            // has one bit to test. With driver offload alone, a radar channel survives unless it
            // is also marked NO_IR.
            if ((radar && !dfs_offload) || (chan.flag & HW_CHANNEL_NO_IR))
                chan.flag |= HW_CHANNEL_DISABLED;
        }
    }
    return 0;
}

// Needs the table from aphw_features_get and may rewrite the configuration for channel 14.
// AP_MODE_OK means that the mode, the channel and any secondary channel are all usable.
int aphw_mode_select(ApInterface* iface) {
    ApConfig* conf = iface->conf;
    if (!iface->hw_features || iface->num_hw_features <= 0) return AP_MODE_NO_MODES;
    // Done before the mode search, so that the search looks for the corrected mode: channel 14
    // with 802.11g ends up selecting the 802.11b entry.
    if (conf->channel == 14 &&
        (conf->hw_mode == HwModeType::Ieee80211g || conf->ieee80211n || conf->ieee80211ac)) {
        // Channel 14 allows 802.11b only.
        conf->hw_mode = HwModeType::Ieee80211b;
        conf->ieee80211n = 0;
        conf->ieee80211ac = 0;
    }
    iface->current_mode = nullptr;
    for (int i = 0; i < iface->num_hw_features; ++i) {
        if (iface->hw_features[i].mode == conf->hw_mode) {
            // Points into the table and owns nothing; it is valid until the next
            // aphw_features_get.
            iface->current_mode = &iface->hw_features[i];
            break;
        }
    }
    // A missing mode is tolerated only when the driver has both flags. current_mode then stays
    // null, channel_usable answers false, and the result is AP_MODE_BAD_CHANNEL.
    if (!iface->current_mode && !(iface->drv_flags.has(DriverFlag::AcsOffload) &&
                                  iface->drv_flags.has(DriverFlag::SupportHwModeAny))) {
        ap_event_log(first_bss(iface), nullptr, AP_LOG_IEEE80211, AP_LEVEL_WARNING,
                     "Hardware does not support configured mode (%d) (hw_mode in the AP "
                     "configuration)",
                     int(conf->hw_mode));
        return AP_MODE_UNSUPPORTED;
    }
    // The secondary channel lies four numbers away, on the side given by the sign: channel 36 with
    // 1 also needs 40, channel 40 with -1 also needs 36.
    if (conf->channel && channel_usable(iface->current_mode, conf->channel) &&
        (!conf->secondary_channel ||
         channel_usable(iface->current_mode, conf->channel + conf->secondary_channel * 4)))
        return AP_MODE_OK;
    // Without a configured channel there is nothing to select from: no automatic selection.
    bad_chans_report(iface);
    return AP_MODE_BAD_CHANNEL;
}

// Builds the interface's own basic list and its table of current rates from the mode, narrowed by
// the configuration.
int aphw_rates_prepare(ApInterface* iface, HwMode* mode) {
    ApConfig* conf = iface->conf;
    const int* basic = conf->basic_rates;
    if (!basic) {
        switch (mode->mode) {
        case HwModeType::Ieee80211a:
            basic = BASIC_RATES_A;
            break;
        case HwModeType::Ieee80211b:
            basic = BASIC_RATES_B;
            break;
        case HwModeType::Ieee80211g:
            basic = BASIC_RATES_G;
            break;
        case HwModeType::Ieee80211ad:
            return 0;
        default:
            return -1;
        }
    }
    // Copied before the old list is freed, so a failed allocation leaves the interface with its
    // old list. The configuration keeps its own list, and the two are freed separately.
    int* basic_copy = copy_rate_list(basic);
    if (!basic_copy) return -1;
    free(iface->basic_rates);
    iface->basic_rates = basic_copy;

    free(iface->current_rates);
    // Cleared at once, so that a failed allocation below leaves an empty table and not a freed
    // pointer.
    iface->current_rates = nullptr;
    iface->num_rates = 0;
    if (mode->num_rates > 0) {
        // Sized for every rate of the mode, though the filter may fill fewer entries. The zeroing
        // matters because the flags are only OR-ed in.
        auto* rates = static_cast<ApRate*>(os_alloc_zeroed(size_t(mode->num_rates) * sizeof(ApRate)));
        if (!rates) return -1;
        iface->current_rates = rates;
    }
    int basic_count = 0;
    for (int i = 0; i < mode->num_rates; ++i) {
        int rate = mode->rates[i];
        // Skipped rates leave no gap, as num_rates advances only for kept ones. With supported
        // rates {60, 120, -1} and basic rates {10, 20, 55, 110, -1}, two entries are kept and
        // neither is basic, so the test below fails.
        if (conf->supported_rates && !apconf_rate_listed(conf->supported_rates, rate)) continue;
        ApRate& entry = iface->current_rates[iface->num_rates++];
        entry.rate = rate;
        if (apconf_rate_listed(basic_copy, rate)) {
            entry.flags |= AP_RATE_BASIC;
            ++basic_count;
        }
    }
    // A table without rates or without a basic rate is accepted only when 802.11n is on and HT is
    // required of stations.
    if ((iface->num_rates == 0 || basic_count == 0) && !(conf->ieee80211n && conf->require_ht))
        return -1;
    return 0;
}

int aphw_freq_of_chan(ApBss* bss, int channel) {
    HwMode* mode = bss->iface->current_mode;
    return mode ? hw_mode_freq_of_channel(mode, channel) : 0;
}

// A given channel pointer is written in either case; without a selected mode it receives 0 and the
// result is null.
HwChannel* aphw_chan_of_freq(ApBss* bss, int freq, int* channel) {
    int number = 0;
    HwMode* mode = bss->iface->current_mode;
    HwChannel* chan = mode ? hw_mode_channel_by_freq(mode, freq, &number) : nullptr;
    if (channel) *channel = number;
    return chan;
}
