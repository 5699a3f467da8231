/*
 * Checks the channel conversions, mode lookups and channel setup rules without hardware, several
 * of them through case tables whose loop adds a trace so that a failure names its row. The inputs
 * are made by hand: Mode supplies a channel array, and result_on a heap-allocated scan result with
 * its elements stored right behind it. A test that asks for scan results owns them and must free
 * them. The tests share no state and may run in any order.
 */
#include "wifi/drivers/ieee80211_channels.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ieee80211_channels_test {

namespace {

// The rows visit every band and the edges of several class ranges. Refused rows expect 0 for class
// and channel, which shows that a refusal leaves the outputs alone.
TEST(Channels, FrequencyToOperatingClass) {
    struct {
        int freq;
        int secondary;
        int vht;
        HwModeType mode;
        int op_class;
        int channel;
    } cases[] = {
        {2412, 0, 0, HwModeType::Ieee80211g, 81, 1},
        {2437, -1, 0, HwModeType::Ieee80211g, 84, 6},
        {2437, 1, 0, HwModeType::Ieee80211g, 83, 6},
        {2472, 0, 0, HwModeType::Ieee80211g, 81, 13},
        {2437, 0, 1, HwModeType::NotSupported, 0, 0},
        {2413, 0, 0, HwModeType::NotSupported, 0, 0},
        {2484, 0, 0, HwModeType::Ieee80211b, 82, 14},
        {2484, 1, 0, HwModeType::NotSupported, 0, 0},
        {4920, 0, 0, HwModeType::Ieee80211a, 0, 184},
        {5180, 0, 0, HwModeType::Ieee80211a, 115, 36},
        {5180, 1, 0, HwModeType::Ieee80211a, 116, 36},
        {5200, -1, 0, HwModeType::Ieee80211a, 117, 40},
        // Channels 52-64 are classes 118-120; class 121 holds channels 100-140 only.
        {5260, 0, 0, HwModeType::Ieee80211a, 118, 52},
        {5280, 1, 0, HwModeType::Ieee80211a, 119, 56},
        {5320, -1, 0, HwModeType::Ieee80211a, 120, 64},
        {5500, 0, 0, HwModeType::Ieee80211a, 121, 100},
        {5700, 1, 0, HwModeType::Ieee80211a, 122, 140},
        {5745, 0, 0, HwModeType::Ieee80211a, 124, 149},
        {5825, 0, 0, HwModeType::Ieee80211a, 125, 165},
        {5745, -1, 0, HwModeType::Ieee80211a, 127, 149},
        {5720, 0, 0, HwModeType::Ieee80211a, 0, 144},
        {5180, 1, 1, HwModeType::Ieee80211a, 128, 36},
        {5180, -1, 2, HwModeType::Ieee80211a, 129, 36},
        {5180, 0, 3, HwModeType::Ieee80211a, 130, 36},
        {60480, 0, 0, HwModeType::Ieee80211ad, 180, 2},
        {60480, 1, 0, HwModeType::NotSupported, 0, 0},
        {5180, 2, 0, HwModeType::NotSupported, 0, 0},
        {1000, 0, 0, HwModeType::NotSupported, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " " << c.secondary << " " << c.vht);
        // The zeros are part of the check: after NotSupported these are still the values compared
        // with the row.
        uint8_t op_class = 0;
        uint8_t channel = 0;
        EXPECT_EQ(
            ieee80211_freq_to_opclass_channel(c.freq, c.secondary, c.vht, &op_class, &channel),
            c.mode);
        EXPECT_EQ(op_class, c.op_class);
        EXPECT_EQ(channel, c.channel);
        if (c.mode == HwModeType::NotSupported) continue;
        // Every 20 and 40 MHz class given out maps back to the same frequency.
        if (c.op_class && c.op_class < 128) {
            // Without a country the search goes straight to the global table. Class 0 is left out
            // because no table lists it. The VHT classes are left out because they come with the
            // primary channel: 5180 at 160 MHz gives class 129 and channel 36, but that class's
            // row starts at 50.
            EXPECT_EQ(ieee80211_opclass_channel_to_freq(nullptr, op_class, channel), c.freq);
        }
    }
    uint8_t channel = 0;
    EXPECT_EQ(ieee80211_channel_of_freq(2437, &channel), HwModeType::Ieee80211g);
    EXPECT_EQ(channel, 6);
}

// Hits stand beside near misses: US class 12 takes channel 11 but not 12, and class 4 means
// something for DE but nothing without a country. "XX" is in no group and "D" is too short to
// match, yet both still find class 81 in the global table.
TEST(Channels, OperatingClassToFrequency) {
    struct {
        const char* country;
        int op_class;
        int channel;
        int freq;
    } cases[] = {
        {"US", 81, 6, 2437}, // not in the US table: the global one
        {"US", 12, 11, 2462},     {"US", 12, 12, -1},       {"CA", 1, 36, 5180},
        {"DE", 4, 13, 2472},      {"UK", 17, 169, 5845},    {"EL", 3, 100, 5500},
        {"DE", 18, 4, 64800},     {"JP", 31, 14, 2484},     {"JP", 1, 34, 5170},
        {"CN", 3, 165, 5825},     {nullptr, 4, 13, -1},     {nullptr, 82, 14, 2484},
        {nullptr, 121, 52, -1},   {nullptr, 118, 52, 5260}, {nullptr, 129, 50, 5250},
        {nullptr, 180, 4, 64800}, {"XX", 81, 1, 2412},      {"D", 81, 1, 2412},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.country ? c.country : "-") << " " << c.op_class << " " << c.channel);
        EXPECT_EQ(
            ieee80211_opclass_channel_to_freq(c.country, uint8_t(c.op_class), uint8_t(c.channel)),
            c.freq);
    }
}

TEST(Channels, RadarAndPhyTypes) {
    EXPECT_EQ(ieee80211_freq_is_radar(5260), 1);
    EXPECT_EQ(ieee80211_freq_is_radar(5320), 1);
    EXPECT_EQ(ieee80211_freq_is_radar(5700), 1);
    // Channel 48, the last 20 MHz channel before the first radar range.
    EXPECT_EQ(ieee80211_freq_is_radar(5240), 0);
    EXPECT_EQ(ieee80211_freq_is_radar(5745), 0);
    // Both flags are set here, so this also shows that VHT takes precedence over HT.
    EXPECT_EQ(ieee80211_phy_type_of(5180, 1, 1), 9);
    EXPECT_EQ(ieee80211_phy_type_of(2437, 1, 0), 7);
    EXPECT_EQ(ieee80211_phy_type_of(2484, 0, 0), 5);
    EXPECT_EQ(ieee80211_phy_type_of(2437, 0, 0), 6);
    EXPECT_EQ(ieee80211_phy_type_of(5180, 0, 0), 4);
    EXPECT_EQ(ieee80211_phy_type_of(60480, 0, 0), 8);
    EXPECT_EQ(ieee80211_phy_type_of(1000, 0, 0), 0);
}

// Owns the channel array that its HwMode points into. A copy would still point into the original's
// vector, so use it in place and keep it alive as long as the mode is used.
struct Mode {
    std::vector<HwChannel> channels;
    HwMode mode{};
    explicit Mode(std::initializer_list<int> numbers) {
        for (int number : numbers)
            channels.push_back(HwChannel{
                uint16_t(number), number <= 14 ? 2407 + 5 * number : 5000 + 5 * number, 0, 20, 0});
        mode.mode = HwModeType::Ieee80211g;
        // The count and pointer are taken after the last push_back, since growing the vector can
        // move its elements.
        mode.num_channels = int(channels.size());
        mode.channels = channels.data();
    }
};

TEST(Channels, ModeLookups) {
    Mode m({1, 6, 11});
    // Starts at a value that no lookup gives, so the 0 expected after the miss must have been
    // written by the call.
    int freq = -1;
    // Comparing addresses shows that the lookup returns the array's own element and not a copy.
    EXPECT_EQ(hw_mode_channel_by_number(&m.mode, 6, &freq), &m.channels[1]);
    EXPECT_EQ(freq, 2437);
    EXPECT_EQ(hw_mode_channel_by_number(&m.mode, 7, &freq), nullptr);
    EXPECT_EQ(freq, 0);
    int channel = -1;
    EXPECT_EQ(hw_mode_channel_by_freq(&m.mode, 2462, &channel), &m.channels[2]);
    EXPECT_EQ(channel, 11);
    EXPECT_EQ(hw_mode_freq_of_channel(&m.mode, 1), 2412);
    // 2417 is channel 2, which this mode does not have.
    EXPECT_EQ(hw_mode_channel_of_freq(&m.mode, 2417), 0);
}

// A scan result on a frequency whose Probe Response elements carry an HT Operation element
// for (primary, secondary offset), or none when primary is 0.
ScanResult* result_on(int freq, int primary, int offset) {
    std::vector<uint8_t> ies;
    if (primary) {
        // Element id, body length, primary channel and the info byte. The offset is the raw
        // two-bit code, 1 for above and 3 for below, and 0x4 is added to it: code 3 gives 0x7. The
        // resize to 24 zero-fills the rest of the 22-byte body behind the two header bytes.
        ies = {EID_HT_OPERATION, 22, uint8_t(primary), uint8_t(offset ? 0x4 | offset : 0)};
        ies.resize(24);
    }
    // One zeroed block holds the record and the elements behind it, so a single free releases
    // both. It comes from calloc and must go back through free, not delete.
    auto* result = static_cast<ScanResult*>(calloc(1, sizeof(ScanResult) + ies.size()));
    result->freq = freq;
    result->ie_len = ies.size();
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!ies.empty()) memcpy(result + 1, ies.data(), ies.size());
    return result;
}

// Channels 1 and 5 are 2412 and 2432. A lone network on 2432 leads to a swap by the count alone.
// The reversed row adds a plain network on 2412, so both channels are in use and the count decides
// nothing; the element for primary 5 with code 3, meaning secondary 1, then leads to the swap.
TEST(Channels, Ht40PairCheck) {
    Mode m({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    struct {
        const char* name;
        std::vector<ScanResult*> results;
        int primary;
        int secondary;
        int expected;
    } cases[] = {
        {"nothing around", {}, 1, 5, 1},
        {"same channels", {result_on(2412, 1, 1)}, 1, 5, 1},
        {"only on the secondary", {result_on(2432, 5, 0)}, 1, 5, 2},
        {"reversed pair", {result_on(2412, 0, 0), result_on(2432, 5, 3)}, 1, 5, 2},
        {"equal channels", {}, 5, 5, 0},
        {"no channel", {}, 0, 5, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Points at the case's own results, so they may be freed only after the check has run.
        ScanResults results{c.results.data(), c.results.size(), {}};
        EXPECT_EQ(ht40_channel_pair_check(&m.mode, &results, c.primary, c.secondary), c.expected);
        for (ScanResult* result : c.results)
            free(result);
    }
    // Null arguments are refused before anything is read through them.
    EXPECT_EQ(ht40_channel_pair_check(nullptr, nullptr, 1, 5), 0);

    ScanResult* result = result_on(2412, 1, 1);
    int primary, secondary;
    EXPECT_EQ(scan_res_ht_channels(result, &primary, &secondary), PARSE_OK);
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(secondary, 5);
    free(result);
    // Code 3 puts the secondary four channels below: 5 - 4 = 1.
    result = result_on(2432, 5, 3);
    scan_res_ht_channels(result, &primary, &secondary);
    EXPECT_EQ(secondary, 1);
    free(result);
}

// A refused row holds zeros for the centres and bandwidth because they are not compared. In the
// 80+80 row, segments 42 and 155 become 5210 and 5775, and the bandwidth stays 80. Capability 0x4
// is enough for 160 MHz but not for 80+80, which needs 0x8.
TEST(Channels, FreqParams) {
    struct {
        const char* name;
        int freq, channel, ht, vht, offset, width, seg0, seg1;
        uint32_t caps;
        int result, center1, center2, bandwidth;
    } cases[] = {
        {"20 MHz", 5180, 36, 1, 0, 0, 0, 0, 0, 0, 0, 5180, 0, 20},
        {"40 MHz", 5180, 36, 1, 0, 1, 0, 0, 0, 0, 0, 5190, 0, 40},
        {"80 MHz derived", 5180, 36, 1, 1, 1, 1, 0, 0, 0, 0, 5210, 0, 80},
        {"80 MHz given", 5180, 36, 1, 1, 1, 1, 42, 0, 0, 0, 5210, 0, 80},
        {"80 MHz bad segment", 5180, 36, 1, 1, 1, 1, 44, 0, 0, -1, 0, 0, 0},
        {"80 MHz no offset", 5180, 36, 1, 1, 0, 1, 0, 0, 0, -1, 0, 0, 0},
        {"80 MHz with segment 1", 5180, 36, 1, 1, 1, 1, 42, 155, 0, -1, 0, 0, 0},
        {"160 MHz", 5180, 36, 1, 1, 1, 2, 50, 0, 0x4, 0, 5250, 0, 160},
        {"160 MHz unsupported", 5180, 36, 1, 1, 1, 2, 50, 0, 0, -1, 0, 0, 0},
        {"80+80", 5180, 36, 1, 1, 1, 3, 42, 155, 0x8, 0, 5210, 5775, 80},
        {"80+80 adjacent", 5180, 36, 1, 1, 1, 3, 42, 46, 0x8, -1, 0, 0, 0},
        {"80+80 unsupported", 5180, 36, 1, 1, 1, 3, 42, 155, 0x4, -1, 0, 0, 0},
        {"VHT width 0 matching", 5180, 36, 1, 1, 0, 0, 36, 0, 0, 0, 5180, 0, 20},
        {"VHT width 0 other", 5180, 36, 1, 1, 0, 0, 40, 0, 0, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Left uninitialised on purpose of the check: a field such as center_freq2 reads 0 only
        // because the call clears the record first.
        FreqParams params;
        EXPECT_EQ(ieee80211_freq_params_set(&params, HwModeType::Ieee80211a, c.freq, c.channel,
                                            c.ht, c.vht, c.offset, c.width, c.seg0, c.seg1, c.caps),
                  c.result);
        // After a refusal the record may be half filled, so only the return value counts.
        if (c.result < 0) continue;
        EXPECT_EQ(params.center_freq1, c.center1);
        EXPECT_EQ(params.center_freq2, c.center2);
        EXPECT_EQ(params.bandwidth, c.bandwidth);
        EXPECT_EQ(params.freq, c.freq);
    }
}

} // namespace

} // namespace ieee80211_channels_test
