// The Wi-Fi Direct engine's channel lists from the driver: each usable channel of the global
// operating classes that Wi-Fi Direct may use, checked against the driver's channel flags for
// the whole width of its class, split into the channels this device may operate on and the
// ones where it may only be a client; default lists for a driver that reports no modes; and
// the frequencies the driver asks a group owner to avoid.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {

// Turns the driver's channel flags into the engine's two lists. p2psup_channel_lists walks the
// class table, class_channel_usable judges a channel by the 20 MHz parts its width covers, and
// add_channel files it under its class. The verdict on a wide channel is that of its worst part.
// The disallowed and avoided ranges in the global state count for every part, and
// p2psup_avoid_freqs_set changes only those ranges, so lists built earlier stay as they were until
// they are built again.
enum class ClassWidth { Bw20, Ht40Plus, Ht40Minus, Bw80, Bw160, Bw80Plus80, Bw2160 };

struct OpClassRow {
    HwModeType mode;
    uint8_t op_class;
    uint8_t first;
    uint8_t last;
    // For 40 MHz classes the step is 8, which lands on one channel of each pair: class 116 gives
    // 36 and 44, whose partners are 40 and 48.
    uint8_t step;
    ClassWidth width;
    bool p2p; // Wi-Fi Direct may use the class
};

// The global operating classes (IEEE 802.11 Annex E, Table E-4) in Wi-Fi Direct's order.
constexpr OpClassRow OP_CLASSES[] = {
    {HwModeType::Ieee80211g, 81, 1, 13, 1, ClassWidth::Bw20, true},
    {HwModeType::Ieee80211g, 82, 14, 14, 1, ClassWidth::Bw20, false},
    {HwModeType::Ieee80211g, 83, 1, 9, 1, ClassWidth::Ht40Plus, false},
    {HwModeType::Ieee80211g, 84, 5, 13, 1, ClassWidth::Ht40Minus, false},
    {HwModeType::Ieee80211a, 115, 36, 48, 4, ClassWidth::Bw20, true},
    {HwModeType::Ieee80211a, 116, 36, 44, 8, ClassWidth::Ht40Plus, true},
    {HwModeType::Ieee80211a, 117, 40, 48, 8, ClassWidth::Ht40Minus, true},
    {HwModeType::Ieee80211a, 118, 52, 64, 4, ClassWidth::Bw20, false},
    {HwModeType::Ieee80211a, 119, 52, 60, 8, ClassWidth::Ht40Plus, false},
    {HwModeType::Ieee80211a, 120, 56, 64, 8, ClassWidth::Ht40Minus, false},
    {HwModeType::Ieee80211a, 121, 100, 140, 4, ClassWidth::Bw20, false},
    {HwModeType::Ieee80211a, 122, 100, 132, 8, ClassWidth::Ht40Plus, false},
    {HwModeType::Ieee80211a, 123, 104, 136, 8, ClassWidth::Ht40Minus, false},
    {HwModeType::Ieee80211a, 124, 149, 161, 4, ClassWidth::Bw20, true},
    {HwModeType::Ieee80211a, 125, 149, 169, 4, ClassWidth::Bw20, true},
    {HwModeType::Ieee80211a, 126, 149, 157, 8, ClassWidth::Ht40Plus, true},
    {HwModeType::Ieee80211a, 127, 153, 161, 8, ClassWidth::Ht40Minus, true},
    {HwModeType::Ieee80211a, 128, 36, 161, 4, ClassWidth::Bw80, true},
    {HwModeType::Ieee80211a, 129, 50, 114, 16, ClassWidth::Bw160, true},
    {HwModeType::Ieee80211a, 130, 36, 161, 4, ClassWidth::Bw80Plus80, true},
    {HwModeType::Ieee80211ad, 180, 1, 4, 1, ClassWidth::Bw2160, true},
};

// Ordered from worst to best, because worse() compares the numeric values.
enum class Usable { No, ClientOnly, Yes };

int channel_freq(HwModeType mode, int channel) {
    if (mode == HwModeType::Ieee80211a) return 5000 + 5 * channel;
    if (mode == HwModeType::Ieee80211ad) return 56160 + 2160 * channel;
    return 2407 + 5 * channel;
}

HwMode* mode_of(SuppIface* iface, HwModeType type) {
    for (uint16_t i = 0; i < iface->num_hw_modes; i++)
        if (iface->hw_modes[i].mode == type) return &iface->hw_modes[i];
    return nullptr;
}

// A 20 MHz channel of the mode; required: flags it must carry (0 for none).
Usable channel_usable(SuppIface* iface, HwMode* mode, int channel, uint32_t required) {
    int freq = channel_freq(mode->mode, channel);
    if (p2psup_freq_disallowed(iface->global, freq)) return Usable::No;
    HwChannel* entry = nullptr;
    for (int i = 0; i < mode->num_channels; i++)
        if (mode->channels[i].chan == channel) entry = &mode->channels[i];
    // A channel the driver does not list counts the same as a disabled one.
    if (!entry || (entry->flag & (HW_CHANNEL_DISABLED | HW_CHANNEL_RADAR))) return Usable::No;
    // All required flags must be present; with required 0 the test passes for any channel.
    if ((entry->flag & required) != required) return Usable::No;
    // No-IR forbids starting transmissions unprompted, as a group owner must, but a client can
    // still join an owner it hears there.
    return (entry->flag & HW_CHANNEL_NO_IR) ? Usable::ClientOnly : Usable::Yes;
}

Usable worse(Usable a, Usable b) {
    return int(a) < int(b) ? a : b;
}

// The centre channel of the 80 MHz block of a channel, or 0 for a block Wi-Fi Direct does
// not use.
int vht80_centre(int channel) {
    const int centres[] = {42, 58, 106, 122, 138, 155};
    // Channel 44 lies within 42 - 6 to 42 + 6 and gives 42, while 52 belongs to 58 and gives 0.
    for (int centre : centres)
        if (channel >= centre - 6 && channel <= centre + 6) return centre == 42 || centre == 155 ? centre : 0;
    return 0;
}

// Checks neighbouring 20 MHz channels from first upwards and stops at the first unusable one. The
// required flag moves one bit left per part, so the driver's position flags must be consecutive
// bits in channel order: from 36, channel 40 needs the second flag and 48 the fourth.
Usable block_usable(SuppIface* iface, HwMode* mode, int first, int parts, uint32_t first_flag) {
    Usable result = Usable::Yes;
    for (int i = 0; i < parts && result != Usable::No; i++)
        result = worse(result, channel_usable(iface, mode, first + 4 * i, first_flag << i));
    return result;
}

Usable class_channel_usable(SuppIface* iface, HwMode* mode, const OpClassRow& row, int channel) {
    // Handled before the plain check because a centre such as 50 is not a 20 MHz channel and would
    // be refused. The table's steps give 50, 66, 82, 98 and 114, of which only 50 and 114 name a
    // block.
    if (row.width == ClassWidth::Bw160) {
        // The class names the block by its centre; its eight 20 MHz parts carry it.
        int centre = channel >= 36 && channel <= 64 ? 50 : channel >= 100 && channel <= 128 ? 114 : 0;
        if (!centre) return Usable::No;
        // Centre 50 starts the block at 36 and its eight parts end at 64; centre 114 covers 100 to
        // 128.
        return block_usable(iface, mode, centre - 14, 8, HW_CHANNEL_VHT_160_FIRST);
    }
    Usable result = channel_usable(iface, mode, channel, 0);
    if (result == Usable::No) return result;
    switch (row.width) {
    case ClassWidth::Ht40Plus:
        if (channel_usable(iface, mode, channel, HW_CHANNEL_HT40_PLUS) == Usable::No)
            return Usable::No;
        // The secondary channel must be usable by itself too, so 44 fails if 48 is disabled and
        // becomes client-only if 48 is.
        return worse(result, channel_usable(iface, mode, channel + 4, 0));
    case ClassWidth::Ht40Minus:
        if (channel_usable(iface, mode, channel, HW_CHANNEL_HT40_MINUS) == Usable::No)
            return Usable::No;
        return worse(result, channel_usable(iface, mode, channel - 4, 0));
    case ClassWidth::Bw80:
    case ClassWidth::Bw80Plus80: {
        int centre = vht80_centre(channel);
        if (!centre) return Usable::No;
        return worse(result, block_usable(iface, mode, centre - 6, 4, HW_CHANNEL_VHT_10_70));
    }
    // The 20 MHz and 2160 MHz classes need nothing beyond the channel itself.
    default:
        return result;
    }
}

// Finds or opens the entry of the class. Classes and channels beyond the fixed array sizes are
// dropped silently, and duplicates are not filtered, so callers add each channel once.
void add_channel(P2pChannels* list, uint8_t op_class, uint8_t channel) {
    P2pRegClass* entry = nullptr;
    for (uint32_t i = 0; i < list->reg_classes; i++)
        if (list->reg_class[i].reg_class == op_class) entry = &list->reg_class[i];
    if (!entry) {
        // A class gets its entry only with its first channel, so a class without usable channels
        // never shows up in the list.
        if (list->reg_classes == P2P_MAX_REG_CLASSES) return;
        entry = &list->reg_class[list->reg_classes++];
        entry->reg_class = op_class;
    }
    if (entry->channels < P2P_MAX_REG_CLASS_CHANNELS) entry->channel[entry->channels++] = channel;
}

void default_lists(SuppIface* iface, P2pChannels* own) {
    // With no modes to ask, 2.4 GHz is assumed to be there.
    iface->global->p2p_24ghz_social_channels = 1;
    for (uint8_t channel = 1; channel <= 11; channel++)
        if (!p2psup_freq_disallowed(iface->global, 2407 + 5 * channel)) add_channel(own, 81, channel);
    const struct {
        uint8_t op_class;
        uint8_t first;
    } blocks[] = {{115, 36}, {124, 149}};
    // Gives 36, 40, 44, 48 and 149, 153, 157, 161, less the disallowed ones. Only the own list is
    // filled, since no flags exist that could mark a channel client-only.
    for (const auto& block : blocks)
        for (int i = 0; i < 4; i++) {
            uint8_t channel = uint8_t(block.first + 4 * i);
            if (!p2psup_freq_disallowed(iface->global, 5000 + 5 * channel))
                add_channel(own, block.op_class, channel);
        }
}

} // namespace

// Both ranges take a frequency out of the client-only list as well, because channel_usable asks
// here before it looks at any flag.
int p2psup_freq_disallowed(const SuppGlobal* global, int freq) {
    return freq_ranges_contain(&global->p2p_disallow_freq, unsigned(freq)) ||
           freq_ranges_contain(&global->p2p_go_avoid_freq, unsigned(freq));
}

// Replaces the avoided ranges by a copy; null or an empty list clears them. The copy is made
// before the old list is freed, so a failed allocation returns -1 and leaves the old ranges in
// force.
int p2psup_avoid_freqs_set(SuppIface* iface, const FreqRangeList* ranges) {
    FreqRangeList copy;
    if (ranges && ranges->count) {
        void* block = os_realloc_n(nullptr, ranges->count, sizeof *copy.range);
        if (!block) return -1;
        copy.range = static_cast<FreqRange*>(block);
        memcpy(copy.range, ranges->range, ranges->count * sizeof *copy.range);
        copy.count = ranges->count;
    }
    FreqRangeList& avoided = iface->global->p2p_go_avoid_freq;
    freq_ranges_free(&avoided);
    // Hands the copied block over to the global state, which frees it at the next replacement.
    avoided = copy;
    return 0;
}

int p2psup_channel_lists(SuppIface* iface, P2pChannels* own, P2pChannels* client_only) {
    *own = P2pChannels{};
    *client_only = P2pChannels{};
    if (!iface->hw_modes) {
        default_lists(iface, own);
        return 0;
    }
    // Set anew at each build, so it follows a change of the driver's modes.
    iface->global->p2p_24ghz_social_channels = mode_of(iface, HwModeType::Ieee80211g) ? 1 : 0;
    // Without a configuration, or with the option off, client-only channels appear in neither
    // list.
    bool client_channels = iface->conf && iface->conf->p2p_add_cli_chan;
    for (const OpClassRow& row : OP_CLASSES) {
        if (!row.p2p) continue;
        HwMode* mode = mode_of(iface, row.mode);
        if (!mode) continue;
        for (int channel = row.first; channel <= row.last; channel += row.step) {
            Usable usable = class_channel_usable(iface, mode, row, channel);
            if (usable == Usable::Yes)
                add_channel(own, row.op_class, uint8_t(channel));
            else if (usable == Usable::ClientOnly && client_channels)
                add_channel(client_only, row.op_class, uint8_t(channel));
        }
    }
    return 0;
}
