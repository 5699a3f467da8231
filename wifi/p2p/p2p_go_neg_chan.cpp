// The channels of a GO Negotiation: the peer's Channel List checked against ours, the
// operating channel a GO picks from what both sides support, the reselection cascade when
// the preferred one is not acceptable, and the driver's preferred-frequency list.
#include "wifi/p2p/p2p_go_neg.h"

#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstring>

namespace {

// Two country letters and a third byte, ahead of the first operating class in a Channel List.
constexpr size_t COUNTRY_LEN = 3;
constexpr uint8_t COUNTRY_GLOBAL_CLASSES = 0x04;

// Class and channel change together, because a channel number has a frequency only within its
// operating class.
void set_oper_channel(P2pEngine* engine, uint8_t op_class, uint8_t channel) {
    engine->op_reg_class = op_class;
    engine->op_channel = channel;
}

// Takes the frequency when it converts and the candidates hold it; logs with the format.
bool pick_freq(P2pEngine* engine, const P2pChannels* candidates, int freq, const char* format) {
    uint8_t op_class;
    uint8_t channel;
    // The order matters: an unset frequency of 0 drops out first, and the class and channel are
    // filled in by the conversion before the candidates are searched for them. On false the
    // engine's channel is untouched, so callers can chain attempts with ||.
    if (freq <= 0 || p2pcore_freq_to_chan(freq, &op_class, &channel) < 0 ||
        !p2pcore_channels_includes(candidates, op_class, channel))
        return false;
    p2pcore_debug(engine, format, op_class, channel);
    set_oper_channel(engine, op_class, channel);
    return true;
}

// The class list ends with a 0 entry. As in pick_freq, the format must take two unsigned values,
// class then channel, and a miss leaves the engine's channel alone.
bool pick_in_classes(P2pEngine* engine, const P2pChannels* candidates, const int* classes,
                     const char* format) {
    uint8_t op_class;
    uint8_t channel;
    if (p2pcore_channel_select(candidates, classes, &op_class, &channel) < 0) return false;
    p2pcore_debug(engine, format, op_class, channel);
    set_oper_channel(engine, op_class, channel);
    return true;
}

// 1 when the frequency is allowed for P2P in the role; logs why not.
bool freq_allowed(const P2pEngine* engine, int go, unsigned int freq) {
    uint8_t op_class;
    uint8_t channel;
    if (p2pcore_freq_to_chan(int(freq), &op_class, &channel) < 0) {
        p2pcore_debug(engine, "Unsupported frequency %u MHz", freq);
        return false;
    }
    // A client may also use frequencies that are allowed for clients only; the same frequency is
    // refused when go is set.
    if (p2pcore_supported_freq(engine, freq) || (!go && p2pcore_supported_freq_cli(engine, freq)))
        return true;
    p2pcore_debug(engine, "Freq %u MHz (oper_class %u channel %u) not allowed for P2P", freq,
                  op_class, channel);
    return false;
}

// Besides moving the operating channel, this puts the engine's channel list back to the whole
// configured one, replacing whatever it held before. A frequency that does not convert changes
// neither.
void take_pref_freq(P2pEngine* engine, unsigned int freq) {
    uint8_t op_class;
    uint8_t channel;
    if (p2pcore_freq_to_chan(int(freq), &op_class, &channel) < 0) return;
    set_oper_channel(engine, op_class, channel);
    engine->channels = engine->cfg->channels;
}

// The peer's own preferred-channel element holds the frequency.
bool peer_prefers(const P2pMessage* msg, unsigned int freq) {
    constexpr size_t HEADER = 4; // OUI and type
    if (msg->pref_freq_list_len < HEADER) return false;
    const uint8_t* pairs = msg->pref_freq_list + HEADER;
    size_t length = msg->pref_freq_list_len - HEADER;
    // The list is pairs of operating class and channel. The i + 1 bound ignores an odd byte at the
    // end: with length 5 the pairs at 0 and 2 are read and the byte at 4 is not.
    for (size_t i = 0; i + 1 < length; i += 2)
        if (p2pcore_chan_to_freq(pairs[i], pairs[i + 1]) == int(freq)) return true;
    return false;
}

bool channel_list_mentions(const P2pMessage* msg, uint8_t channel) {
    return msg->channel_list && memchr(msg->channel_list, channel, msg->channel_list_len);
}

// A class and channel without a frequency give 0, which lies in neither band range that
// p2pcore_reselect_channel tests.
unsigned int current_oper_freq(const P2pEngine* engine) {
    int freq = p2pcore_chan_to_freq(engine->op_reg_class, engine->op_channel);
    return freq > 0 ? unsigned(freq) : 0;
}

} // namespace

int p2pcore_peer_channels_check(P2pEngine* engine, const P2pChannels* own, P2pPeer* peer,
                                const uint8_t* channel_list, size_t length) {
    // Cleared before any check, so a refused list does not leave the channels of an earlier frame
    // in the peer entry.
    peer->channels = P2pChannels{};
    if (!channel_list || length < COUNTRY_LEN) return -1;
    memcpy(peer->country, channel_list, COUNTRY_LEN);
    const char* country = engine->cfg->country;
    // Only the peer's third byte lifts the country comparison. With ours US, a peer list of DE
    // with third byte 0x20 is refused, while DE with 0x04 goes on to the channel comparison. Our
    // own third byte plays no part, so the two sides can come to different answers.
    if (channel_list[2] != COUNTRY_GLOBAL_CLASSES && memcmp(channel_list, country, 2) != 0) {
        p2pcore_info(engine, "Mismatching country (ours=%c%c peer's=%c%c)", country[0],
                     country[1], channel_list[0], channel_list[1]);
        return -1;
    }
    const uint8_t* pos = channel_list + COUNTRY_LEN;
    const uint8_t* end = channel_list + length;
    P2pChannels& list = peer->channels;
    // An entry needs a class, a count and at least one channel, so one or two leftover bytes are
    // ignored. Classes beyond the table's capacity are dropped without an error.
    while (end - pos > 2 && list.reg_classes < P2P_MAX_REG_CLASSES) {
        uint8_t op_class = *pos++;
        size_t count = *pos++;
        // The count comes from the frame and must be checked before the copy. A count that runs
        // past the end rejects the whole list, including the classes already parsed. The bytes 81
        // 3 1 6 11 pass: count 3 with exactly three bytes left.
        if (count > size_t(end - pos)) {
            p2pcore_info(engine, "Invalid peer Channel List");
            peer->channels = P2pChannels{};
            return -1;
        }
        P2pRegClass& entry = list.reg_class[list.reg_classes++];
        entry.reg_class = op_class;
        entry.channels = uint32_t(count < P2P_MAX_REG_CLASS_CHANNELS ? count : P2P_MAX_REG_CLASS_CHANNELS);
        memcpy(entry.channel, pos, entry.channels);
        // Advances by the announced count, not the stored one, so that after a shortened entry the
        // next class is still read from the right place.
        pos += count;
    }
    P2pChannels common;
    // The intersection only answers whether there is a common channel. The peer entry keeps the
    // full list, which p2pcore_go_select_channel intersects again later, when our own list may
    // have changed.
    p2pcore_channels_intersect(own, &list, &common);
    p2pcore_debug(engine, "Own reg_classes %d peer reg_classes %d intersection reg_classes %d",
                  int(own->reg_classes), int(list.reg_classes), int(common.reg_classes));
    if (common.reg_classes == 0) {
        p2pcore_info(engine, "No common channels found");
        return -1;
    }
    return 0;
}

int p2pcore_go_select_channel(P2pEngine* engine, P2pPeer* peer, uint8_t* status) {
    const P2pEngineConfig* cfg = engine->cfg;
    p2pcore_channels_dump(engine, "own channels", &engine->channels);
    p2pcore_channels_dump(engine, "peer channels", &peer->channels);
    P2pChannels both;
    p2pcore_channels_intersect(&engine->channels, &peer->channels, &both);
    p2pcore_channels_dump(engine, "intersection", &both);
    // Frequencies on which this device may not be GO are taken out here because it is the one that
    // will run the group; the peer's role does not need this step.
    p2pcore_channels_remove_freqs(&both, &engine->no_go_freq);
    p2pcore_channels_dump(engine, "intersection after no-GO removal", &both);
    P2pChannels usable;
    p2pcore_channels_intersect(&both, &cfg->channels, &usable);
    p2pcore_channels_dump(engine, "intersection with local channel list", &usable);
    // The first class must hold a channel too, since reselection falls back on its first entry
    // when nothing better is found.
    if (usable.reg_classes == 0 || usable.reg_class[0].channels == 0) {
        p2pcore_debug(engine, "No common channels found");
        *status = 7;
        return -1;
    }
    bool forced = peer->flags & P2P_DEV_FORCE_FREQ;
    // There are three outcomes. A channel outside the usable set is replaced, or refused with
    // status 7 if it was forced. A usable one that was forced or configured stays. A usable one
    // that was neither may still be exchanged for a better one.
    if (!p2pcore_channels_includes(&usable, engine->op_reg_class, engine->op_channel)) {
        if (forced) {
            p2pcore_debug(engine, "Peer does not support the forced channel");
            *status = 7;
            return -1;
        }
        p2pcore_debug(engine, "Selected operating channel (op_class %u channel %u) not acceptable to the peer",
                      engine->op_reg_class, engine->op_channel);
        p2pcore_reselect_channel(engine, &usable);
    } else if (!forced && !cfg->cfg_op_channel) {
        p2pcore_debug(engine, "Try to optimize channel selection with peer information received; previously selected op_class %u channel %u",
                      engine->op_reg_class, engine->op_channel);
        p2pcore_reselect_channel(engine, &usable);
    }
    // The SSID is built once and then kept, so running the selection again in the same negotiation
    // does not rename the group.
    if (!engine->ssid_set) {
        p2pcore_build_ssid(engine, engine->ssid, &engine->ssid_len);
        engine->ssid_set = 1;
    }
    return 0;
}

// A cascade in which the first hit wins: the engine's own preference, the best overall frequency,
// the best one of the other band, the configured preferences, wide 5 GHz classes, the current
// channel, and at last the first candidate. Candidates must already be limited to what both sides
// can use, as each pick is checked against them alone.
void p2pcore_reselect_channel(P2pEngine* engine, const P2pChannels* candidates) {
    if (candidates->reg_classes == 0) return;
    const P2pEngineConfig* cfg = engine->cfg;
    if (pick_freq(engine, candidates, engine->own_freq_preference,
                  "Pick own channel preference (reg_class %u channel %u) from intersection") ||
        pick_freq(engine, candidates, engine->best_freq_overall,
                  "Pick best overall channel (reg_class %u channel %u) from intersection"))
        return;
    unsigned int current = current_oper_freq(engine);
    bool current_in = p2pcore_channels_includes(candidates, engine->op_reg_class, engine->op_channel);
    // Changing band is tried only when the current channel is lost. On channel 6 (2437 MHz) with
    // candidates 81/1, 81/11 and 115/36 and a best 5 GHz frequency of 5180, the group moves to
    // 115/36.
    if (current >= 2400 && current <= 2499 && !current_in &&
        pick_freq(engine, candidates, engine->best_freq_5,
                  "Pick best 5 GHz channel (reg_class %u channel %u) from intersection"))
        return;
    if (current >= 4900 && current <= 5999 && !current_in &&
        pick_freq(engine, candidates, engine->best_freq_24,
                  "Pick best 2.4 GHz channel (reg_class %u channel %u) from intersection"))
        return;
    // The array's order is its priority: the first entry found among the candidates is taken.
    for (unsigned int i = 0; i < cfg->num_pref_chan; i++) {
        const P2pPrefChannel& pref = cfg->pref_chan[i];
        if (!p2pcore_channels_includes(candidates, pref.op_class, pref.channel)) continue;
        p2pcore_debug(engine, "Pick highest preferred channel (op_class %u channel %u) from intersection",
                      pref.op_class, pref.channel);
        set_oper_channel(engine, pref.op_class, pref.channel);
        return;
    }
    static const int vht[] = {128, 129, 130, 0};
    static const int ht40[] = {126, 127, 116, 117, 0};
    static const int band5[] = {124, 125, 115, 0};
    // These lists come before the check for the current channel, so a group on 81/6 moves to
    // 115/36 when both are candidates and nothing above matched. Each list ends with the 0 that
    // p2pcore_channel_select needs to stop.
    if (pick_in_classes(engine, candidates, vht, "Pick possible VHT channel (op_class %u channel %u) from intersection") ||
        pick_in_classes(engine, candidates, ht40, "Pick possible HT40 channel (op_class %u channel %u) from intersection") ||
        pick_in_classes(engine, candidates, band5, "Pick possible 5 GHz channel (op_class %u channel %u) from intersection"))
        return;
    if (current_in) {
        p2pcore_debug(engine, "Using original operating class and channel (op_class %u channel %u) from intersection",
                      engine->op_reg_class, engine->op_channel);
        return;
    }
    const P2pRegClass& first = candidates->reg_class[0];
    // An empty first class leaves the engine's channel as it was.
    if (first.channels == 0) return;
    p2pcore_debug(engine, "Pick another channel (reg_class %u channel %u) from intersection",
                  first.reg_class, first.channel[0]);
    set_oper_channel(engine, first.reg_class, first.channel[0]);
}

void p2pcore_check_pref_chan(P2pEngine* engine, int go, P2pPeer* peer, const P2pMessage* msg) {
    const P2pEngineConfig* cfg = engine->cfg;
    // The driver's list is consulted only when nothing more specific was set: no preferred
    // channels in the configuration, no forced frequency and no configured operating channel.
    if (!cfg->get_pref_freq_list || cfg->num_pref_chan || (peer->flags & P2P_DEV_FORCE_FREQ) ||
        cfg->cfg_op_channel)
        return;
    unsigned int freqs[P2P_MAX_PREF_FREQS];
    // Goes in as the capacity of freqs and comes back as the number of entries. It is capped after
    // the call so that the loops below stay within the array.
    unsigned int count = P2P_MAX_PREF_FREQS;
    if (cfg->get_pref_freq_list(cfg->cb_ctx, go, &count, freqs) < 0) return;
    if (count > P2P_MAX_PREF_FREQS) count = P2P_MAX_PREF_FREQS;

    bool listed = false;
    // Sharing the peer's announced operating frequency is the first choice, wherever it stands in
    // our list.
    for (unsigned int i = 0; i < count && !listed; i++) listed = int(freqs[i]) == peer->oper_freq;
    uint8_t op_class;
    uint8_t channel;
    if (listed) {
        if (p2pcore_freq_to_chan(peer->oper_freq, &op_class, &channel) == 0) {
            take_pref_freq(engine, unsigned(peer->oper_freq));
            return;
        }
        p2pcore_debug(engine, "Peer operating channel preference is unsupported frequency %u MHz",
                      unsigned(peer->oper_freq));
    }
    p2pcore_debug(engine, "Peer operating channel preference: %d MHz is not in our preferred channel list",
                  peer->oper_freq);

    if (msg->pref_freq_list) {
        // Our order decides between several common frequencies: with ours 5180, 2437 and the
        // peer's 81/6, 115/36, the result is 5180. If none is shared, the current channel stays
        // and the peer's Channel List is not tried.
        for (unsigned int i = 0; i < count; i++) {
            if (!freq_allowed(engine, go, freqs[i]) || !peer_prefers(msg, freqs[i])) continue;
            p2pcore_debug(engine, "Freq %d MHz is a common preferred channel for both peer and local, use it as operating channel",
                          int(freqs[i]));
            take_pref_freq(engine, freqs[i]);
            return;
        }
        p2pcore_debug(engine, "No common preferred channels found! Use: %d MHz for oper_channel",
                      int(current_oper_freq(engine)));
        return;
    }
    p2pcore_debug(engine, "Peer didn't provide a preferred frequency list, see if any of our preferred channels are supported by peer device");
    // Reached only when the peer sent no preference list, so its Channel List stands in for one.
    // Without that attribute nothing matches and the operating channel stays.
    for (unsigned int i = 0; i < count; i++) {
        if (!freq_allowed(engine, go, freqs[i])) break;
        if (p2pcore_freq_to_chan(int(freqs[i]), &op_class, &channel) < 0 ||
            !channel_list_mentions(msg, channel))
            continue;
        p2pcore_debug(engine, "Freq %d MHz is a preferred channel and is also supported by peer, use it as the operating channel",
                      int(freqs[i]));
        take_pref_freq(engine, freqs[i]);
        return;
    }
    p2pcore_debug(engine, "None of our preferred channels are supported by peer!. Use: %d MHz for oper_channel",
                  int(current_oper_freq(engine)));
}
