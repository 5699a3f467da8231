// The operating frequency of a new Wi-Fi Direct group owner: the frequency a group-add asks
// for, checked against the engine and the driver, and the cascade that picks one when none is
// asked for (frequencies already in use on the radio, the configured operating channel, the
// driver's hints, the preferred channels, the restriction list, then fixed candidates).
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {

// Settles a group owner's frequency in MHz in two stages. p2psup_requested_freq turns the user's
// request into a frequency, 0 for no wish or a negative refusal; p2psup_go_freq_choose then fits
// it to the channels the radio already uses, or picks one itself. Candidates in the second stage
// pass through freq_usable, so the disallowed list, the engine's support, the caller's channels
// and the interface's restriction list apply alike to each source. The order of the sources is the
// order of preference, and the first usable one wins.
constexpr int SOCIAL_FREQS[] = {2412, 2437, 2462};

bool random_u32(uint32_t* value) {
    uint8_t bytes[4];
    if (os_random_fill(bytes, sizeof bytes) != 0) return false;
    memcpy(value, bytes, sizeof bytes);
    return true;
}

// The list ends at its first 0. An empty list, or an interface without P2P state, restricts
// nothing.
bool restriction_allows(SuppIface* iface, int freq) {
    P2pSupIface* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state || !state->freq_restriction[0]) return true;
    for (const int* entry = state->freq_restriction; *entry; ++entry)
        if (*entry == freq) return true;
    return false;
}

bool freq_usable(SuppIface* iface, int freq, const P2pChannels* channels) {
    // Rejecting zero and negative values here lets callers pass unset hints and failed lookups
    // without a check of their own.
    if (freq <= 0 || p2psup_freq_disallowed(iface->global, freq)) return false;
    if (!p2pcore_supported_freq_go(iface->global->p2p, unsigned(freq))) return false;
    if (channels && !p2pcore_channels_includes_freq(channels, unsigned(freq))) return false;
    return restriction_allows(iface, freq);
}

// The interface's own group owner, running: its frequency may be used again.
int own_go_freq(SuppIface* iface) {
    // Gives 0 unless the current network is a group owner whose state is Completed, so one still
    // starting up does not count.
    NetworkBlock* network = iface->current_ssid;
    if (!network || network->mode != NETWORK_MODE_P2P_GO || iface->wpa_state != WpaState::Completed)
        return 0;
    return network->frequency;
}

} // namespace

// Among the used frequencies the engine supports: the first, replaced by the first later one
// carrying a station link (which ends the search), else by each later P2P client link's.
int p2psup_pick_shared_freq(SuppIface* iface, const SharedFreqData* used, int count) {
    int chosen = 0;
    bool first = true;
    for (int i = 0; i < count; i++) {
        // Suppose the used list is 5180 without flags, 2437 with a P2P client and 2462 with a
        // station. 5180 is taken first, 2437 replaces it, and 2462 is returned at once. If the
        // engine supports none of them the result is 0, which freq_usable refuses later.
        if (!p2pcore_supported_freq(iface->global->p2p, unsigned(used[i].freq))) continue;
        if (first) {
            chosen = used[i].freq;
            first = false;
            continue;
        }
        if (used[i].flags & SHARED_FREQ_STATION) return used[i].freq;
        if (used[i].flags & SHARED_FREQ_P2P_CLIENT) chosen = used[i].freq;
    }
    return chosen;
}

namespace {

int first_usable(SuppIface* iface, const int* candidates, size_t count, const P2pChannels* channels) {
    for (size_t i = 0; i < count; i++)
        if (freq_usable(iface, candidates[i], channels)) return candidates[i];
    return 0;
}

// Steps after the shared frequencies: configuration, driver hints, preferences, restriction
// list, fixed candidates. 0 when none fits, -1 without random bytes.
int fresh_freq(SuppIface* iface, const P2pChannels* channels) {
    const SuppConfig* conf = iface->conf;
    int op_class = conf->p2p_oper_reg_class;
    int channel = conf->p2p_oper_channel;
    int candidate = 0;
    // Turns the configured class and channel into MHz: class 81 channel 6 gives 2407 + 30 = 2437,
    // and class 115 channel 36 gives 5000 + 180 = 5180. Other classes leave 0, and the search
    // moves on.
    if (op_class == 81 && channel >= 1 && channel <= 11)
        candidate = 2407 + 5 * channel;
    else if (op_class == 115 || op_class == 116 || op_class == 117 ||
             (op_class >= 124 && op_class <= 127))
        candidate = 5000 + 5 * channel;
    if (candidate && freq_usable(iface, candidate, channels)) return candidate;

    // The driver's hints count only while no operating channel is configured; a configured channel
    // that proved unusable goes on to the preferred channels.
    if (channel == 0) {
        const int hints[] = {iface->p2p_best_overall_freq, iface->p2p_best_24_freq,
                             iface->p2p_best_5_freq};
        if (int freq = first_usable(iface, hints, 3, channels)) return freq;
    }
    int preferred = int(p2pcore_pref_freq(iface->global->p2p, channels));
    if (freq_usable(iface, preferred, channels)) return preferred;

    P2pSupIface* state = static_cast<P2pSupIface*>(iface->p2p);
    if (state)
        for (const int* entry = state->freq_restriction; *entry; ++entry)
            if (freq_usable(iface, *entry, channels)) return *entry;

    uint32_t r = 0;
    // Without random bytes the search stops here, so the fixed candidates below are not tried.
    if (!random_u32(&r)) return -1;
    for (unsigned i = 0; i < 3; i++) {
        // Starts at a random one of the three and wraps around, so that groups spread over them
        // and each is still tried once. With r = 4 the order is 2437, 2462, 2412.
        int freq = SOCIAL_FREQS[(r + i) % 3];
        if (freq_usable(iface, freq, channels)) return freq;
    }
    // The remaining 2.4 GHz channels between the three already tried; 2437 lies inside this range
    // and is skipped.
    for (int freq = 2417; freq <= 2457; freq += 5) {
        if (freq == 2437) continue;
        if (freq_usable(iface, freq, channels)) return freq;
    }
    const int fixed[] = {5180, 5200, 5220, 5240, 5745, 5765, 5785, 5805,
                         60480, 58320, 60480, 62640, 64800};
    return first_usable(iface, fixed, sizeof fixed / sizeof fixed[0], channels);
}

// On a radar channel the engine's refusal can be overridden when the driver does the radar
// detection itself.
bool needs_radar_offloaded(SuppIface* iface, int freq) {
    return ieee80211_freq_is_radar(freq) && iface->drv_flags.has(DriverFlag::DfsOffload);
}

int checked(SuppIface* iface, int freq) {
    if (p2pcore_supported_freq_go(iface->global->p2p, unsigned(freq))) return freq;
    return needs_radar_offloaded(iface, freq) ? freq : -1;
}

} // namespace

// Returns 0 when the choice is left to p2psup_go_freq_choose, a negative value to refuse, and
// otherwise a frequency in MHz. The requests 2 and 5 name a band, not a frequency.
int p2psup_requested_freq(SuppIface* iface, int freq) {
    if (freq == 0) {
        // Configured preferred channels take precedence over the driver's list; returning 0 lets
        // the later cascade apply them.
        if (iface->conf->num_p2p_pref_chan || !iface->driver->freq_pref_list_get) return 0;
        unsigned int list[MAX_PREF_FREQS] = {};
        // Goes in as the room in the list and comes back as the number of entries. The loop checks
        // both limits, so a larger returned count cannot lead past the array.
        unsigned int count = MAX_PREF_FREQS;
        if (iface->driver->freq_pref_list_get(iface->drv_priv, IfaceKind::P2pGo, &count, list) != 0)
            return 0;
        // The first entry that is not disallowed decides the result, even if checked then refuses
        // it with -1.
        for (unsigned int i = 0; i < count && i < MAX_PREF_FREQS; i++)
            if (!p2psup_freq_disallowed(iface->global, int(list[i]))) return checked(iface, int(list[i]));
        return 0;
    }
    uint32_t r = 0;
    if (freq == 2) {
        int best = iface->p2p_best_24_freq;
        if (best > 0 && p2pcore_supported_freq_go(iface->global->p2p, unsigned(best)))
            return checked(iface, best);
        if (!random_u32(&r)) return -1;
        // The step of 25 MHz lands on channels 1, 6 and 11: a remainder of 1 gives 2437.
        return checked(iface, 2412 + int(r % 3) * 25);
    }
    if (freq == 5) {
        int best = iface->p2p_best_5_freq;
        if (best > 0 && p2pcore_supported_freq_go(iface->global->p2p, unsigned(best)))
            return checked(iface, best);
        if (!random_u32(&r)) return -1;
        // The two low bits pick one of 5180, 5200, 5220 and 5240; the value 2 gives 5220.
        return checked(iface, 5180 + int(r & 3) * 20);
    }
    if (freq <= 0) return freq;
    return checked(iface, freq);
}

int p2psup_go_freq_choose(SuppIface* iface, int requested, const P2pChannels* channels) {
    SharedFreqData used[MAX_USED_FREQS] = {};
    int count = radio_shared_freqs_data(iface, used, MAX_USED_FREQS);
    if (count < 0) count = 0;
    // A driver that reports no number of concurrent channels is treated as having one.
    int channels_total = iface->num_multichan_concurrent ? int(iface->num_multichan_concurrent) : 1;
    bool free_channel = count < channels_total;
    int own = own_go_freq(iface);

    // A request is met exactly or refused, never replaced. On a radio with one channel that is
    // busy on 2437, a request for 2437 succeeds, while 2462 gives -1 because it would need a
    // second channel.
    if (requested > 0) {
        if (!freq_usable(iface, requested, channels)) return -1;
        bool in_use = false;
        for (int i = 0; i < count; i++)
            in_use = in_use || used[i].freq == requested;
        return in_use || free_channel || requested == own ? requested : -1;
    }

    // Sharing a channel is preferred, since it spares the radio from switching. The option to
    // ignore shared frequencies has effect just while a channel is free; on a full radio, sharing
    // is tried regardless.
    if (count > 0 && (!free_channel || !iface->conf->p2p_ignore_shared_freq)) {
        int shared = p2psup_pick_shared_freq(iface, used, count);
        if (freq_usable(iface, shared, channels)) return shared;
        // The preferred shared frequency may fail the checks while another used one passes, so the
        // rest are tried as well.
        for (int i = 0; i < count; i++)
            if (freq_usable(iface, used[i].freq, channels)) return used[i].freq;
    }
    // With no channel free, a new frequency is considered only if this interface's own group owner
    // is running.
    if (!free_channel && !own) return -1;
    int freq = fresh_freq(iface, channels);
    // Folds "nothing fits" (0) and "no random bytes" (-1) into one failure value.
    return freq > 0 ? freq : -1;
}
