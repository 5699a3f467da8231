// Wi-Fi Direct channel lists: conversions, set operations, random choices and texts.
#include "wifi/p2p/p2p_channels.h"

#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/p2p_engine_record.h"

#include <cstdio>
#include <cstring>

// Converts channels between class-and-number pairs and MHz, and builds, compares, filters and
// prints lists of them. A list is a fixed array of classes, each with its own channel array, and
// the counts say how much of either is in use. Membership tests carry the rest: the engine checks
// turn a frequency into a pair and look it up, and the selection functions filter by membership
// before they draw at random. Filtering and frequency lists go the other way and convert each
// stored pair to MHz. The functions keep no state of their own.
int p2pcore_chan_to_freq(int op_class, int channel) {
    // The range check has to come before the casts to uint8_t, which would otherwise wrap: class
    // 337 would be looked up as 81.
    if (op_class < 0 || op_class > 255 || channel < 0 || channel > 255) return -1;
    return ieee80211_opclass_channel_to_freq(nullptr, uint8_t(op_class), uint8_t(channel));
}

// The outputs may be read only after a return of 0. For example 2437 gives class 81 channel 6, and
// 2484 gives class 82 channel 14.
int p2pcore_freq_to_chan(int freq, uint8_t* op_class, uint8_t* channel) {
    if (ieee80211_freq_to_opclass_channel(freq, 0, 0, op_class, channel) ==
        HwModeType::NotSupported)
        return -1;
    return 0;
}

// The result is cleared before the inputs are read, so it must not be the same object as a or b.
void p2pcore_channels_intersect(const P2pChannels* a, const P2pChannels* b, P2pChannels* result) {
    *result = P2pChannels{};
    for (uint32_t i = 0; i < a->reg_classes; i++) {
        const P2pRegClass& a_class = a->reg_class[i];
        for (uint32_t j = 0; j < b->reg_classes; j++) {
            const P2pRegClass& b_class = b->reg_class[j];
            if (a_class.reg_class != b_class.reg_class) continue;
            // This takes the next free slot without counting it yet. If no channel matches, the
            // slot stays uncounted and the next common class overwrites it.
            P2pRegClass& out = result->reg_class[result->reg_classes];
            out.reg_class = a_class.reg_class;
            for (uint32_t k = 0; k < a_class.channels; k++)
                for (uint32_t l = 0; l < b_class.channels; l++) {
                    if (a_class.channel[k] != b_class.channel[l]) continue;
                    // A full class ends only this inner loop; later rounds of k stop here again at
                    // their first match, so the array is not overrun.
                    if (out.channels == P2P_MAX_REG_CLASS_CHANNELS) break;
                    out.channel[out.channels++] = a_class.channel[k];
                }
            if (out.channels) {
                result->reg_classes++;
                // Returning once the last slot is counted keeps the reference above from pointing
                // past the array.
                if (result->reg_classes == P2P_MAX_REG_CLASSES) return;
            }
        }
    }
}

static bool class_has_channel(const P2pRegClass& reg_class, uint8_t channel) {
    for (uint32_t i = 0; i < reg_class.channels; i++)
        if (reg_class.channel[i] == channel) return true;
    return false;
}

// Works in two passes: classes held by both lists gain the missing channels at their end, then
// classes new to the destination are appended whole. Existing entries keep their place, so the
// search order of the destination is preserved. What does not fit is dropped silently.
void p2pcore_channels_union_inplace(P2pChannels* destination, const P2pChannels* source) {
    for (uint32_t i = 0; i < destination->reg_classes; i++) {
        P2pRegClass& d = destination->reg_class[i];
        for (uint32_t j = 0; j < source->reg_classes; j++) {
            const P2pRegClass& s = source->reg_class[j];
            if (s.reg_class != d.reg_class) continue;
            for (uint32_t k = 0; k < s.channels; k++)
                if (!class_has_channel(d, s.channel[k]) && d.channels < P2P_MAX_REG_CLASS_CHANNELS)
                    d.channel[d.channels++] = s.channel[k];
        }
    }
    for (uint32_t j = 0; j < source->reg_classes; j++) {
        const P2pRegClass& s = source->reg_class[j];
        bool present = false;
        for (uint32_t i = 0; i < destination->reg_classes && !present; i++)
            present = destination->reg_class[i].reg_class == s.reg_class;
        if (present) continue;
        if (destination->reg_classes >= P2P_MAX_REG_CLASSES) return;
        destination->reg_class[destination->reg_classes++] = s;
    }
}

// The result may be the same object as a, but not b, because the copy would overwrite b before it
// is added.
void p2pcore_channels_union(const P2pChannels* a, const P2pChannels* b, P2pChannels* result) {
    *result = *a;
    p2pcore_channels_union_inplace(result, b);
}

void p2pcore_channels_remove_freqs(P2pChannels* list, const FreqRangeList* ranges) {
    if (!ranges || ranges->count == 0) return;
    uint32_t kept_classes = 0;
    for (uint32_t i = 0; i < list->reg_classes; i++) {
        // A working copy is filtered and written back at kept_classes, which never exceeds i, so
        // no unread class is overwritten.
        P2pRegClass reg_class = list->reg_class[i];
        uint32_t kept = 0;
        for (uint32_t k = 0; k < reg_class.channels; k++) {
            int freq = p2pcore_chan_to_freq(reg_class.reg_class, reg_class.channel[k]);
            // A channel that has no frequency (-1) cannot lie in a range and is kept.
            if (freq > 0 && freq_ranges_contain(ranges, unsigned(freq))) continue;
            reg_class.channel[kept++] = reg_class.channel[k];
        }
        reg_class.channels = kept;
        if (kept) list->reg_class[kept_classes++] = reg_class;
    }
    for (uint32_t i = kept_classes; i < list->reg_classes; i++) list->reg_class[i] = P2pRegClass{};
    list->reg_classes = kept_classes;
}

int p2pcore_channels_includes(const P2pChannels* list, uint8_t op_class, uint8_t channel) {
    for (uint32_t i = 0; i < list->reg_classes; i++)
        if (list->reg_class[i].reg_class == op_class && class_has_channel(list->reg_class[i], channel))
            return 1;
    return 0;
}

// Compares by frequency across all classes, so it also matches a channel listed under a class
// other than the one p2pcore_freq_to_chan would choose.
int p2pcore_channels_includes_freq(const P2pChannels* list, unsigned int freq) {
    for (uint32_t i = 0; i < list->reg_classes; i++) {
        const P2pRegClass& reg_class = list->reg_class[i];
        for (uint32_t k = 0; k < reg_class.channels; k++)
            if (p2pcore_chan_to_freq(reg_class.reg_class, reg_class.channel[k]) == int(freq))
                return 1;
    }
    return 0;
}

int p2pcore_supported_freq(const P2pEngine* engine, unsigned int freq) {
    uint8_t op_class;
    uint8_t channel;
    // The frequency maps to a single class, and the list must hold the channel under exactly that
    // class.
    if (p2pcore_freq_to_chan(int(freq), &op_class, &channel) < 0) return 0;
    return p2pcore_channels_includes(&engine->cfg->channels, op_class, channel);
}

int p2pcore_supported_freq_go(const P2pEngine* engine, unsigned int freq) {
    return p2pcore_supported_freq(engine, freq) && !freq_ranges_contain(&engine->no_go_freq, freq);
}

// The no-GO ranges are not consulted here, so a frequency barred for a group owner can still pass
// for a client.
int p2pcore_supported_freq_cli(const P2pEngine* engine, unsigned int freq) {
    uint8_t op_class;
    uint8_t channel;
    if (p2pcore_freq_to_chan(int(freq), &op_class, &channel) < 0) return 0;
    return p2pcore_channels_includes(&engine->cfg->channels, op_class, channel) ||
           p2pcore_channels_includes(&engine->cfg->cli_channels, op_class, channel);
}

unsigned int p2pcore_pref_freq(const P2pEngine* engine, const P2pChannels* list) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (!list) list = &cfg->channels;
    // The order of the preferences decides, not that of the list. With preferences 115/36 then
    // 81/6 and a list of 81:1,6,11, the first is skipped and the result is 2437.
    for (unsigned int i = 0; i < cfg->num_pref_chan; i++) {
        const P2pPrefChannel& pair = cfg->pref_chan[i];
        if (!p2pcore_channels_includes(list, pair.op_class, pair.channel)) continue;
        int freq = p2pcore_chan_to_freq(pair.op_class, pair.channel);
        if (freq > 0) return unsigned(freq);
    }
    return 0;
}

// The count must not be zero, since it is the divisor below; callers check that first. If the
// random source fails, r stays 0 and selects element 0.
uint8_t p2pcore_random_pick(const uint8_t* array, unsigned int count) {
    uint8_t bytes[4];
    uint32_t r = 0;
    if (os_random_fill(bytes, sizeof bytes) == 0)
        r = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
            uint32_t(bytes[3]) << 24;
    return array[r % count];
}

int p2pcore_channel_select(const P2pChannels* list, const int* classes, uint8_t* op_class,
                           uint8_t* channel) {
    // Call this only for a class that has channels, as both loops below ensure.
    auto pick = [&](const P2pRegClass& reg_class) {
        *op_class = reg_class.reg_class;
        *channel = p2pcore_random_pick(reg_class.channel, reg_class.channels);
        return 0;
    };
    if (!classes) {
        for (uint32_t i = 0; i < list->reg_classes; i++)
            if (list->reg_class[i].channels) return pick(list->reg_class[i]);
        return -1;
    }
    // The outer loop runs over the wanted classes, so the caller's order outranks the list's.
    // Wanted 116, 115 with a list of 81 and 115 finds no 116 and draws from 115.
    for (const int* wanted = classes; *wanted; wanted++)
        for (uint32_t i = 0; i < list->reg_classes; i++)
            if (list->reg_class[i].reg_class == *wanted && list->reg_class[i].channels)
                return pick(list->reg_class[i]);
    return -1;
}

int p2pcore_random_social(const P2pChannels* list, uint8_t* op_class, uint8_t* channel) {
    // Four places suffice for three channels of class 81 and one of class 180. Channel 2 is a
    // candidate only for class 180, so the number alone tells the class after the draw.
    uint8_t candidates[4];
    unsigned int count = 0;
    for (uint8_t social : {1, 6, 11})
        if (p2pcore_channels_includes(list, 81, social)) candidates[count++] = social;
    if (p2pcore_channels_includes(list, 180, 2)) candidates[count++] = 2;
    if (count == 0) return -1;
    *channel = p2pcore_random_pick(candidates, count);
    *op_class = *channel == 2 ? 180 : 81;
    return 0;
}

unsigned int p2pcore_channels_to_freqs(const P2pChannels* list, int* freqs, unsigned int size) {
    // A size of 0 must leave here, because size - 1 is unsigned and would wrap to a huge limit.
    // Nothing is written in this case, not even the terminator.
    if (!list || size == 0) return 0;
    unsigned int count = 0;
    for (uint32_t i = 0; i < list->reg_classes && count < size - 1; i++) {
        const P2pRegClass& reg_class = list->reg_class[i];
        for (uint32_t k = 0; k < reg_class.channels && count < size - 1; k++) {
            int freq = p2pcore_chan_to_freq(reg_class.reg_class, reg_class.channel[k]);
            if (freq < 0) continue;
            bool seen = false;
            // Different classes can name the same frequency: 81/6 and 83/6 both give 2437, which
            // is stored once, at its first position.
            for (unsigned int j = 0; j < count && !seen; j++) seen = freqs[j] == freq;
            if (!seen) freqs[count++] = freq;
        }
    }
    freqs[count] = 0;
    return count;
}

void p2pcore_channels_text(const P2pChannels* list, char* buffer, size_t size) {
    if (size == 0) return;
    buffer[0] = 0;
    size_t length = 0;
    auto add = [&](const char* format, unsigned value, const char* separator) {
        if (length >= size) return;
        int n = separator ? snprintf(buffer + length, size - length, format, separator, value)
                          : snprintf(buffer + length, size - length, format, value);
        if (n < 0) return;
        // snprintf returns the length it wanted, not what it wrote. On a cut, length is set to
        // size, which turns later calls into no-ops and keeps size - length from wrapping.
        length = size_t(n) >= size - length ? size : length + size_t(n);
    };
    for (uint32_t i = 0; i < list->reg_classes; i++) {
        const P2pRegClass& reg_class = list->reg_class[i];
        add(" %u:", reg_class.reg_class, nullptr);
        for (uint32_t k = 0; k < reg_class.channels; k++)
            add("%s%u", reg_class.channel[k], k == 0 ? "" : ",");
    }
}

void p2pcore_channels_dump(const P2pEngine* engine, const char* title, const P2pChannels* list) {
    char text[500];
    p2pcore_channels_text(list, text, sizeof text);
    // The text of a non-empty list begins with a space, so the title needs none after its colon.
    p2pcore_debug(engine, "%s:%s", title, text);
}
