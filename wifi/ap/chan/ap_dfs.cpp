// Dynamic frequency selection: the channel availability check before a radar channel is
// used, the reaction to radar, the end of the non-occupancy period, and the variant for
// drivers that do DFS themselves.
#include "wifi/ap/chan/ap_chan.h"

#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/iface/ap_iface.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"

#include <cstring>

namespace {

// Channel numbers on which a block of 40, 80 or 160 MHz may start, each list ended by the 0 that
// allowed_first stops at. 36 stands for 36 and 40 in the first list, 36 to 48 in the second and 36
// to 64 in the third.
constexpr int ALLOWED_HT40[] = {36, 44, 52, 60, 100, 108, 116, 124, 132, 149, 157, 184, 192, 0};
constexpr int ALLOWED_VHT80[] = {36, 52, 100, 116, 132, 149, 0};
constexpr int ALLOWED_VHT160[] = {36, 100, 0};

SuppIface* msg_ctx(ApInterface* iface) {
    // Events go out through the first BSS; a radio without one yields nullptr.
    return iface->num_bss ? iface->bss[0]->msg_ctx : nullptr;
}

bool is_11a(const ApInterface* iface) {
    // Also false before a mode is selected, so set_dfs_state and random_channel can use it as
    // their null check too.
    return iface->current_mode && iface->current_mode->mode == HwModeType::Ieee80211a;
}

// The number of 20 MHz channels the configured channel spans.
int span_channels(const ApInterface* iface) {
    const ApConfig* conf = iface->conf;
    int n = 1;
    if (conf->ieee80211n && conf->secondary_channel) n = 2;
    // A VHT width of 80 MHz or more replaces the HT result, while width 0 keeps it at 1 or 2. For
    // 80+80 MHz (3) the count is that of one segment, 4, and callers handle the segments
    // separately.
    if (conf->ieee80211ac) {
        switch (conf->vht_oper_chwidth) {
        case 1:
        case 3:
            n = 4;
            break;
        case 2:
            n = 8;
            break;
        default:
            break;
        }
    }
    return n;
}

int channel_index(const HwMode* mode, int number) {
    for (int i = 0; i < mode->num_channels; ++i)
        if (mode->channels[i].chan == number) return i;
    return -1;
}

// The index of the span's first channel in the current mode (-1 when absent); with a second
// VHT segment (80+80 MHz), the index of its first channel in *second (-1 when absent).
int span_start(const ApInterface* iface, int* second) {
    const ApConfig* conf = iface->conf;
    const HwMode* mode = iface->current_mode;
    int first = conf->channel;
    // A secondary channel below the primary makes the primary the upper half: channel 40 with -1
    // starts at 36.
    if (conf->ieee80211n && conf->secondary_channel == -1) first -= 4;
    if (second) *second = -1;
    if (conf->ieee80211ac) {
        // The VHT centre index replaces the start derived from the primary channel. The lowest
        // channel lies 6 below the centre of an 80 MHz block (42 gives 36) and 14 below that of a
        // 160 MHz block (50 gives 36).
        switch (conf->vht_oper_chwidth) {
        case 1:
            first = conf->vht_oper_centr_freq_seg0_idx - 6;
            break;
        case 3:
            first = conf->vht_oper_centr_freq_seg0_idx - 6;
            if (second) *second = channel_index(mode, conf->vht_oper_centr_freq_seg1_idx - 6);
            break;
        case 2:
            first = conf->vht_oper_centr_freq_seg0_idx - 14;
            break;
        default:
            break;
        }
    }
    return channel_index(mode, first);
}

// Steps through the span by position in the mode's array, so the channels of a block must be
// neighbours there. A start of -1 from span_start, or a step past the end of the array, gives
// nullptr, which callers must check.
HwChannel* span_channel(ApInterface* iface, int start, int i) {
    HwMode* mode = iface->current_mode;
    if (start < 0 || start + i >= mode->num_channels) return nullptr;
    return &mode->channels[start + i];
}

// Positions outside the array are skipped and do not count as radar.
int count_radar(ApInterface* iface, int start, int n) {
    int radar = 0;
    for (int i = 0; i < n; ++i) {
        HwChannel* chan = span_channel(iface, start, i);
        if (chan && (chan->flag & HW_CHANNEL_RADAR)) ++radar;
    }
    return radar;
}

bool allowed_first(const int* list, int number) {
    for (; *list; ++list)
        if (*list == number) return true;
    return false;
}

// Without a list every channel may be chosen. The list ends with 0, so one that holds just the 0
// admits no channel.
bool listed_for_selection(const ApConfig* conf, int number) {
    if (!conf->chanlist) return true;
    for (const int* entry = conf->chanlist; *entry; ++entry)
        if (*entry == number) return true;
    return false;
}

// Whether the mode's channels from the candidate on hold a usable span of n channels.
bool span_usable(HwMode* mode, int index, int n, bool skip_radar) {
    // Looks the channels up by frequency, 20 MHz apart, so gaps in the array cannot pass for a
    // block. Four channels from 36 need 5180, 5200, 5220 and 5240 MHz, and one that is absent or
    // disabled rules the block out.
    int first_freq = mode->channels[index].freq;
    for (int i = 0; i < n; ++i) {
        HwChannel* found = nullptr;
        for (int c = index; c < mode->num_channels; ++c)
            if (mode->channels[c].freq == first_freq + 20 * i) found = &mode->channels[c];
        if (!found || (found->flag & HW_CHANNEL_DISABLED)) return false;
        bool radar = found->flag & HW_CHANNEL_RADAR;
        uint32_t state = found->flag & HW_CHANNEL_DFS_MASK;
        // During the non-occupancy period a channel is out of the question in both modes of the
        // search. With skip_radar, a radar channel that still needs its check is refused as well.
        if (radar && state == HW_CHANNEL_DFS_UNAVAILABLE) return false;
        if (skip_radar && radar && state != HW_CHANNEL_DFS_AVAILABLE) return false;
    }
    return true;
}

// The start lists apply only with 802.11n and a secondary channel; the span length picks the list.
// The selection list is tested against the first channel of the span, not against the rest.
bool candidate(ApInterface* iface, int index, int n, bool skip_radar) {
    const ApConfig* conf = iface->conf;
    HwMode* mode = iface->current_mode;
    int number = mode->channels[index].chan;
    if (conf->ieee80211n && conf->secondary_channel) {
        const int* list = n == 2 ? ALLOWED_HT40 : n == 4 ? ALLOWED_VHT80 : ALLOWED_VHT160;
        if (!allowed_first(list, number)) return false;
    }
    if (!listed_for_selection(conf, number)) return false;
    return span_usable(mode, index, n, skip_radar);
}

// A choice that has not been applied yet: random_channel fills it, then take_channel writes it to
// the configuration or a channel switch carries it to the driver. The channel is the lowest of its
// span.
struct NewChannel {
    HwChannel* chan;
    int secondary;
    int segment0;
    int segment1;
};

// A random channel of the 802.11a mode whose span is usable (every radar channel already
// available with skip_radar). false when none is left.
bool random_channel(ApInterface* iface, bool skip_radar, NewChannel* out) {
    if (!is_11a(iface)) return false;
    HwMode* mode = iface->current_mode;
    int n = span_channels(iface);
    // Two passes over the channels: the first counts the candidates, the second walks to the drawn
    // one. Both must use the same test with nothing changed between them, or the draw could miss.
    int count = 0;
    for (int i = 0; i < mode->num_channels; ++i)
        if (candidate(iface, i, n, skip_radar)) ++count;
    if (count == 0) return false;
    uint32_t draw = 0;
    // A failure of the random source looks to the caller like having no channel left.
    if (os_random_fill(reinterpret_cast<uint8_t*>(&draw), sizeof draw) < 0) return false;
    int pick = int(draw % uint32_t(count));
    for (int i = 0; i < mode->num_channels; ++i) {
        if (!candidate(iface, i, n, skip_radar)) continue;
        // Passes over as many candidates as were drawn. With 5 candidates and a draw of 13, pick
        // is 3, so three are skipped and the fourth is taken.
        if (pick-- > 0) continue;
        const ApConfig* conf = iface->conf;
        out->chan = &mode->channels[i];
        // The chosen channel is the lowest of its span, so the secondary lies above it, even where
        // the old configuration had -1.
        out->secondary = conf->secondary_channel ? 1 : 0;
        out->segment0 = 0;
        out->segment1 = 0;
        if (conf->ieee80211ac) {
            int number = out->chan->chan;
            // Centre index for the new span, counted from its lowest channel: from 36 this gives
            // 36 for 20 MHz, 38 for 40 MHz, 42 for 80 MHz and 50 for 160 MHz.
            switch (conf->vht_oper_chwidth) {
            case 0:
                out->segment0 = number + 2 * out->secondary;
                break;
            case 1:
                out->segment0 = number + 6;
                break;
            case 2:
                out->segment0 = number + 14;
                break;
            default:
                break;
            }
        }
        return true;
    }
    return false;
}

// Overwrites the configured channel itself, so span_start and a later set-up work from the new
// one. The frequency and the channel number must change together, as the check is started with
// both.
void take_channel(ApInterface* iface, const NewChannel& channel) {
    iface->freq = channel.chan->freq;
    iface->conf->channel = channel.chan->chan;
    iface->conf->secondary_channel = channel.secondary;
    iface->conf->vht_oper_centr_freq_seg0_idx = channel.segment0;
    iface->conf->vht_oper_centr_freq_seg1_idx = channel.segment1;
}

// The 20 MHz frequencies a reported range covers: the first and their count.
void range_of(int freq, int width, int cf1, int* start, int* count) {
    // For the wide blocks, cf1 is the centre in MHz, and the first channel's own centre lies half
    // the width less 10 MHz below it. An 80 MHz report centred on 5290 starts at 5260 and covers
    // 5260, 5280, 5300 and 5320.
    switch (width) {
    case CHAN_WIDTH_40:
        *start = cf1 - 10;
        *count = 2;
        break;
    case CHAN_WIDTH_80:
        *start = cf1 - 30;
        *count = 4;
        break;
    case CHAN_WIDTH_160:
        *start = cf1 - 70;
        *count = 8;
        break;
    // A 20 MHz report may leave freq at 0, in which case the centre frequency is the channel's
    // own.
    case CHAN_WIDTH_20_NOHT:
    case CHAN_WIDTH_20:
        *start = freq ? freq : cf1;
        *count = 1;
        break;
    default:
        *start = freq;
        *count = 1;
        break;
    }
}

void set_dfs_state(ApInterface* iface, int freq, int width, int cf1, uint32_t state) {
    // The states are kept in the current mode's channel flags, so a report that arrives with
    // another mode, or with none selected, is dropped.
    if (!is_11a(iface)) return;
    int start = 0;
    int count = 0;
    range_of(freq, width, cf1, &start, &count);
    HwMode* mode = iface->current_mode;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < mode->num_channels; ++c) {
            HwChannel& chan = mode->channels[c];
            // Channels without the radar flag carry no DFS state and stay as they are. On the
            // others the old state bits are cleared before the new ones go in, so the two cannot
            // mix, and the remaining flags survive.
            if (chan.freq != start + 20 * i || !(chan.flag & HW_CHANNEL_RADAR)) continue;
            chan.flag = (chan.flag & ~HW_CHANNEL_DFS_MASK) | state;
        }
    }
}

// Whether a radar channel of the own span lies inside the reported range.
bool span_hit(ApInterface* iface, int freq, int width, int cf1) {
    int start = 0;
    int count = 0;
    range_of(freq, width, cf1, &start, &count);
    // Turns the frequency into a channel number, 5 MHz a step: 5260 gives 52. Neighbouring 20 MHz
    // channels are 4 numbers apart, so a 40 MHz report centred on 5270 matches 52 and 56.
    int range_first = (start - 5000) / 5;
    int first = span_start(iface, nullptr);
    int n = span_channels(iface);
    for (int i = 0; i < n; ++i) {
        HwChannel* chan = span_channel(iface, first, i);
        if (!chan || !(chan->flag & HW_CHANNEL_RADAR)) continue;
        for (int k = 0; k < count; ++k)
            if (chan->chan == range_first + 4 * k) return true;
    }
    return false;
}

// Reports the choice rather than the configuration, because on a channel switch the configuration
// still names the old channel at this point.
void new_channel_event(ApInterface* iface, const NewChannel& channel) {
    event_msg(msg_ctx(iface), MSG_INFO, "DFS-NEW-CHANNEL freq=%d chan=%d sec_chan=%d",
              channel.chan->freq, channel.chan->chan, channel.secondary);
}

// The set-up behind the enable reads the channel from the configuration, so take_channel has to
// come first; otherwise the radio would return to the channel with radar.
void restart(ApInterface* iface) {
    apiface_disable(iface);
    apiface_enable(iface);
}

} // namespace

int apdfs_required(ApInterface* iface) {
    // DFS is applied only with 802.11h configured and an 802.11a mode; in other cases the answer
    // is 0 without a look at the channels.
    if (!iface->conf->ieee80211h || !is_11a(iface)) return 0;
    int second = -1;
    int start = span_start(iface, &second);
    if (start < 0) return -1;
    int n = span_channels(iface);
    int radar = count_radar(iface, start, n);
    // The second 80 MHz segment is counted only when the first has no radar channel, so a positive
    // result is the count of one segment, not a sum.
    if (radar == 0 && second >= 0) radar = count_radar(iface, second, n);
    return radar;
}

int apdfs_handle(ApInterface* iface) {
    if (!iface->current_mode) return 1;
    ApConfig* conf = iface->conf;
    // Clears what an earlier check left behind, since apdfs_nop_finished and apdfs_radar_detected
    // take the flag as a sign of a check under way.
    iface->flags &= ~AP_IFACE_CAC_RUNNING;
    // At most two rounds: the first judges the configured span and, if that is blocked, replaces
    // it; the second judges the replacement, which may need a check of its own or none at all.
    for (int round = 0;; ++round) {
        int start = span_start(iface, nullptr);
        if (start < 0) return -1;
        int n = span_channels(iface);
        unsigned int cac_ms = 0;
        bool any_radar = false;
        bool all_available = true;
        bool blocked = false;
        for (int i = 0; i < n; ++i) {
            HwChannel* chan = span_channel(iface, start, i);
            if (!chan) return -1;
            uint32_t state = chan->flag & HW_CHANNEL_DFS_MASK;
            if (chan->flag & HW_CHANNEL_DISABLED) {
                blocked = true;
                all_available = false;
            }
            if (chan->flag & HW_CHANNEL_RADAR) {
                any_radar = true;
                // The whole span is checked at once, so the longest time among its channels
                // applies.
                if (chan->dfs_cac_ms > cac_ms) cac_ms = chan->dfs_cac_ms;
                if (state != HW_CHANNEL_DFS_AVAILABLE) all_available = false;
                if (state == HW_CHANNEL_DFS_UNAVAILABLE) blocked = true;
            }
        }
        iface->dfs_cac_ms = cac_ms;
        // One radar channel that is not available is enough to require a check of the span, even
        // if its neighbours have passed theirs.
        if (!any_radar || all_available) return 1;
        // Not blocked means that the radar channels are merely unchecked, and the check can start
        // on this span.
        if (!blocked) break;
        if (round > 0) return -1; // a chosen channel is never blocked: the span is not found
        NewChannel channel;
        if (!random_channel(iface, false, &channel)) {
            // No usable channel: the radio waits; the end of a non-occupancy period retries.
            apiface_set_state(iface, AP_IFACE_DFS);
            return 0;
        }
        take_channel(iface, channel);
    }
    // Reached only with a span that needs the check and may have it. The event takes its seconds
    // from the value stored above: 60000 ms is shown as 60.
    apiface_set_state(iface, AP_IFACE_DFS);
    event_msg(msg_ctx(iface), MSG_INFO,
              "DFS-CAC-START freq=%d chan=%d sec_chan=%d, width=%d, seg0=%d, seg1=%d, cac_time=%ds",
              iface->freq, conf->channel, conf->secondary_channel, conf->vht_oper_chwidth,
              conf->vht_oper_centr_freq_seg0_idx, conf->vht_oper_centr_freq_seg1_idx,
              int(iface->dfs_cac_ms / 1000));
    int result = apdrv_start_dfs_cac(iface, conf->hw_mode, iface->freq, conf->channel,
                                     conf->ieee80211n, conf->ieee80211ac, conf->secondary_channel,
                                     conf->vht_oper_chwidth, conf->vht_oper_centr_freq_seg0_idx,
                                     conf->vht_oper_centr_freq_seg1_idx);
    // A result of 0 leaves the set-up unfinished; apdfs_cac_completed resumes it when the driver
    // reports the end.
    return result ? -1 : 0;
}

int apdfs_handle_offload(ApInterface* iface) {
    // The flag was set by apdfs_cac_started, and apdfs_cac_completed leaves it in place during the
    // set-up, so finding it here means that the check has been done. It is cleared at once, so it
    // answers for one check only.
    if (iface->flags & AP_IFACE_CAC_RUNNING) {
        iface->flags &= ~AP_IFACE_CAC_RUNNING;
        return 1;
    }
    // Judged by frequency alone, because the channel states are not maintained for a driver that
    // does DFS itself.
    return ieee80211_freq_is_radar(iface->freq) ? 0 : 2;
}

int apdfs_cac_started(ApInterface* iface, int freq, int, int offset, int width, int cf1,
                      int cf2) {
    event_msg(msg_ctx(iface), MSG_INFO,
              "DFS-CAC-START freq=%d chan=%d chan_offset=%d width=%d seg0=%d seg1=%d cac_time=%ds",
              freq, (freq - 5000) / 5, offset, width, cf1, cf2, 60);
    // The flag is what the other handlers go by: radar then leads to a new set-up instead of a
    // channel switch, and the end of a non-occupancy period does not start another check.
    iface->flags |= AP_IFACE_CAC_RUNNING;
    return 0;
}

int apdfs_cac_completed(ApInterface* iface, int success, int freq, int ht, int offset, int width,
                        int cf1, int cf2) {
    event_msg(msg_ctx(iface), MSG_INFO,
              "DFS-CAC-COMPLETED success=%d freq=%d ht_enabled=%d chan_offset=%d chan_width=%d "
              "cf1=%d cf2=%d",
              success, freq, ht, offset, width, cf1, cf2);
    if (!success) {
        // An aborted check ends the set-up: without this the radio would wait for ever.
        iface->flags &= ~AP_IFACE_CAC_RUNNING;
        // An access point that is already enabled keeps running; only a set-up still in progress
        // is ended, with the error argument 1.
        if (iface->state != AP_IFACE_ENABLED) apiface_setup_complete(iface, 1);
        return 0;
    }
    if (!iface->drv_flags.has(DriverFlag::DfsOffload)) {
        // The channels must be marked available before the set-up resumes, as its DFS step reads
        // these states. In the other order it would find the span unchecked and start the check
        // again.
        set_dfs_state(iface, freq, width, cf1, HW_CHANNEL_DFS_AVAILABLE);
        iface->flags &= ~AP_IFACE_CAC_RUNNING;
        apiface_setup_complete(iface, 0);
    } else if (iface->state == AP_IFACE_ENABLED) {
        iface->flags &= ~AP_IFACE_CAC_RUNNING;
    } else {
        // The running flag stays set on purpose of the resumed set-up: apdfs_handle_offload reads
        // it as a finished check and clears it.
        apiface_setup_complete(iface, 0);
    }
    return 0;
}

int apdfs_radar_detected(ApInterface* iface, int freq, int ht, int offset, int width, int cf1,
                         int cf2) {
    ApConfig* conf = iface->conf;
    event_msg(msg_ctx(iface), MSG_INFO,
              "DFS-RADAR-DETECTED freq=%d ht_enabled=%d chan_offset=%d chan_width=%d cf1=%d "
              "cf2=%d",
              freq, ht, offset, width, cf1, cf2);
    // A driver that does DFS itself also chooses the reaction, so the event is all that happens
    // here; the same goes for a radio without 802.11h.
    if (iface->drv_flags.has(DriverFlag::DfsOffload) || !conf->ieee80211h) return 0;
    // Comes before any draw, so that random_channel cannot return the channels just hit. It also
    // applies to radar elsewhere, which keeps those channels out of later choices.
    set_dfs_state(iface, freq, width, cf1, HW_CHANNEL_DFS_UNAVAILABLE);
    // The mode is tested first because span_hit reads its channels. A switch already under way is
    // left to finish and no second one is started.
    if (!iface->current_mode || !span_hit(iface, freq, width, cf1) ||
        apiface_csa_in_progress(iface))
        return 0;

    NewChannel channel;
    // During the check the access point is not yet in service, so there are no stations to move:
    // the new channel goes straight into the configuration and the set-up continues from there.
    if (iface->flags & AP_IFACE_CAC_RUNNING) {
        iface->flags &= ~AP_IFACE_CAC_RUNNING;
        if (!random_channel(iface, false, &channel)) return 1;
        new_channel_event(iface, channel);
        take_channel(iface, channel);
        apiface_setup_complete(iface, 0); // a new check follows
        return 0;
    }

    // First choice while in service: a channel that can be used at once, so stations can follow
    // the switch without waiting for a check.
    if (random_channel(iface, true, &channel)) {
        new_channel_event(iface, channel);
        CsaSettings settings{};
        // The switch is announced over a count of 5 beacons, and block_tx asks the stations to
        // stop sending on the old channel until then.
        settings.cs_count = 5;
        settings.block_tx = 1;
        // Built from the choice plus the configured mode and width, as the configuration still
        // holds the old channel.
        int err = ieee80211_freq_params_set(&settings.freq_params, conf->hw_mode,
                                            channel.chan->freq, channel.chan->chan, conf->ieee80211n,
                                            conf->ieee80211ac, channel.secondary,
                                            conf->vht_oper_chwidth, channel.segment0,
                                            channel.segment1, iface->current_mode->vht_capab);
        if (err) {
            apiface_disable(iface);
            return err;
        }
        bool refused = false;
        // Each BSS is asked even after one has refused. They share one radio, so a single refusal
        // sends all of them through the restart.
        for (size_t i = 0; i < iface->num_bss; ++i)
            if (apbss_switch_channel(iface->bss[i], &settings) != 0) refused = true;
        if (refused) {
            take_channel(iface, channel);
            restart(iface);
        }
        return 0;
    }
    // Second choice: a radar channel that still needs its check. The access point cannot serve
    // during that time, so it is restarted instead of switched.
    if (!random_channel(iface, false, &channel)) return 1;
    take_channel(iface, channel);
    restart(iface); // a check of the new channel follows
    return 0;
}

int apdfs_nop_finished(ApInterface* iface, int freq, int ht, int offset, int width, int cf1,
                       int cf2) {
    event_msg(msg_ctx(iface), MSG_INFO,
              "DFS-NOP-FINISHED freq=%d ht_enabled=%d chan_offset=%d chan_width=%d cf1=%d cf2=%d",
              freq, ht, offset, width, cf1, cf2);
    if (iface->drv_flags.has(DriverFlag::DfsOffload)) return 0;
    // Usable, not available: the channel may be chosen again, but apdfs_handle will still require
    // a new check before it is used.
    set_dfs_state(iface, freq, width, cf1, HW_CHANNEL_DFS_USABLE);
    // Only a radio waiting without a check is retried, that is, one apdfs_handle parked for lack
    // of a channel. A running check is not disturbed, and an enabled access point stays where it
    // is.
    if (iface->state == AP_IFACE_DFS && !(iface->flags & AP_IFACE_CAC_RUNNING)) apdfs_handle(iface);
    return 0;
}
