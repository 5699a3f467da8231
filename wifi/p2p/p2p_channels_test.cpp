/*
 * Checks the channel list functions against small hand-written lists. Most list results are turned
 * into the debug text and compared as one string, which covers class order, channel order and
 * counts together. Tests that need an engine use a fixture that joins a configuration to an engine
 * record and collects the debug lines. Limits are tested by filling lists to their capacity, and
 * random choices by checking that repeated draws stay within the allowed set.
 */
#include "wifi/p2p/p2p_channels.h"

#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/p2p_engine_record.h"

#include "wifi/p2p/p2p_engine_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace p2p_channels_test {

namespace {

// Channel lists written as tables.
P2pChannels make(std::initializer_list<p2penginetest::ClassSpec> classes) {
    return p2penginetest::channels(classes);
}

// The 500 bytes must hold the whole text, or a comparison would see a cut list; the lists passed
// here are far shorter.
std::string text_of(const P2pChannels& list) {
    char buffer[500];
    p2pcore_channels_text(&list, buffer, sizeof buffer);
    return buffer;
}

// The -1 rows pair a valid channel number with the wrong class: 14 belongs to class 82, not 81,
// and 149 to class 124, not 115.
TEST(P2pChannels, Conversions) {
    struct Case {
        int op_class;
        int channel;
        int freq;
    } cases[] = {{81, 1, 2412}, {81, 13, 2472}, {82, 14, 2484}, {81, 14, -1},
                 {115, 36, 5180}, {124, 149, 5745}, {115, 149, -1}, {180, 2, 60480}};
    for (const Case& c : cases) {
        // Packs both numbers into one trace value, so 81 and 13 show as 81013.
        SCOPED_TRACE(c.op_class * 1000 + c.channel);
        EXPECT_EQ(p2pcore_chan_to_freq(c.op_class, c.channel), c.freq);
    }
    uint8_t op_class = 0;
    uint8_t channel = 0;
    ASSERT_EQ(p2pcore_freq_to_chan(2437, &op_class, &channel), 0);
    EXPECT_EQ(op_class, 81);
    EXPECT_EQ(channel, 6);
    ASSERT_EQ(p2pcore_freq_to_chan(2484, &op_class, &channel), 0);
    EXPECT_EQ(op_class, 82);
    EXPECT_EQ(p2pcore_freq_to_chan(2000, &op_class, &channel), -1);
}

TEST(P2pChannels, IntersectionFollowsTheFirstList) {
    P2pChannels result;
    P2pChannels a = make({{81, {1, 6, 11}}});
    P2pChannels b = make({{81, {11, 6}}, {115, {36}}});
    p2pcore_channels_intersect(&a, &b, &result);
    // The second list has 11 before 6, so this text proves that the order comes from the first.
    EXPECT_EQ(text_of(result), " 81:6,11");
    // A class present in both without common channels is not kept.
    P2pChannels c = make({{115, {40}}, {81, {6}}});
    // Class 115 is in both lists, but with 36 in one and 40 in the other, so its slot must stay
    // uncounted.
    p2pcore_channels_intersect(&b, &c, &result);
    EXPECT_EQ(text_of(result), " 81:6");
    EXPECT_EQ(result.reg_classes, 1u);
}

TEST(P2pChannels, UnionLimits) {
    // Thirteen channels leave room for seven. Of the source, 20 to 26 fit and 27 to 29 are
    // dropped, so index 19 holds 26. Class 115 must still be appended after class 81 has filled
    // up.
    P2pChannels destination = make({{81, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}}});
    P2pChannels source = make({{81, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 1}}, {115, {36}}});
    p2pcore_channels_union_inplace(&destination, &source);
    EXPECT_EQ(destination.reg_class[0].channels, 20u);
    EXPECT_EQ(destination.reg_class[0].channel[19], 26);
    EXPECT_EQ(destination.reg_classes, 2u);

    // Classes 100 to 114 take all 15 places, so class 81 matches none of them and has nowhere to
    // go.
    P2pChannels full{};
    for (uint8_t i = 0; i < 15; i++) {
        full.reg_class[i].reg_class = uint8_t(100 + i);
        full.reg_class[i].channel[0] = 1;
        full.reg_class[i].channels = 1;
    }
    full.reg_classes = 15;
    P2pChannels extra = make({{81, {1}}});
    p2pcore_channels_union_inplace(&full, &extra);
    EXPECT_EQ(full.reg_classes, 15u);

    P2pChannels result;
    P2pChannels a = make({{81, {1}}});
    P2pChannels b = make({{81, {6}}, {115, {36}}});
    p2pcore_channels_union(&a, &b, &result);
    EXPECT_EQ(text_of(result), " 81:1,6 115:36");
}

TEST(P2pChannels, RemovingFrequencyRanges) {
    struct Case {
        const char* ranges;
        // Both ends of a range count: 2412-2437 removes channels 1 and 6. A single number is a
        // range of one frequency, and a class that loses all its channels vanishes from the text.
        const char* expected;
    } cases[] = {{"2412-2437", " 81:11 115:36,40"},
                 {"2400-2500", " 115:36,40"},
                 {"5180", " 81:1,6,11 115:40"},
                 {"", " 81:1,6,11 115:36,40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ranges);
        P2pChannels list = make({{81, {1, 6, 11}}, {115, {36, 40}}});
        FreqRangeList ranges;
        ASSERT_EQ(freq_ranges_parse(&ranges, c.ranges), 0);
        p2pcore_channels_remove_freqs(&list, &ranges);
        EXPECT_EQ(text_of(list), c.expected);
        // The parser allocates the array and the caller owns it, so it is released in each round.
        free(ranges.range);
    }
}

TEST(P2pChannels, FrequencyListsSkipUnconvertibleAndRepeatedChannels) {
    // Channel 14 does not convert in class 81 but gives 2484 in class 82, and 83/6 repeats the
    // 2437 of 81/6. Five entries therefore yield three frequencies.
    P2pChannels list = make({{81, {1, 6, 14}}, {82, {14}}, {83, {6}}});
    int freqs[10];
    EXPECT_EQ(p2pcore_channels_to_freqs(&list, freqs, 10), 3u);
    EXPECT_EQ(freqs[0], 2412);
    EXPECT_EQ(freqs[1], 2437);
    EXPECT_EQ(freqs[2], 2484);
    EXPECT_EQ(freqs[3], 0);
    EXPECT_EQ(p2pcore_channels_to_freqs(nullptr, freqs, 10), 0u);

    // 60 distinct channels: 49 and the terminator in room for 50.
    P2pChannels many{};
    const uint8_t classes[] = {115, 116, 117, 118, 121, 124, 125, 81, 82};
    for (uint8_t op_class : classes) {
        P2pRegClass& c = many.reg_class[many.reg_classes++];
        c.reg_class = op_class;
        // Valid channels are found by trying each number, and the limit of 20 keeps the writes
        // inside the channel array of the class.
        for (int ch = 1; ch <= 200 && c.channels < 20; ch++)
            if (p2pcore_chan_to_freq(op_class, ch) > 0) c.channel[c.channels++] = uint8_t(ch);
    }
    int many_freqs[50];
    unsigned int total = p2pcore_channels_to_freqs(&many, many_freqs, 50);
    EXPECT_EQ(total, 49u);
    EXPECT_EQ(many_freqs[49], 0);
}

TEST(P2pChannels, MembershipAndRandomChoices) {
    P2pChannels list = make({{81, {1, 6, 11}}, {115, {36}}});
    EXPECT_EQ(p2pcore_channels_includes(&list, 81, 6), 1);
    EXPECT_EQ(p2pcore_channels_includes(&list, 81, 2), 0);
    EXPECT_EQ(p2pcore_channels_includes_freq(&list, 5180), 1);
    EXPECT_EQ(p2pcore_channels_includes_freq(&list, 5200), 0);

    uint8_t op_class;
    uint8_t channel;
    // The draw is random, so repeated rounds check only that the result stays in the allowed set,
    // not how it is spread.
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(p2pcore_random_social(&list, &op_class, &channel), 0);
        EXPECT_EQ(op_class, 81);
        EXPECT_TRUE(channel == 1 || channel == 6 || channel == 11);
    }
    P2pChannels dmg = make({{180, {2}}});
    ASSERT_EQ(p2pcore_random_social(&dmg, &op_class, &channel), 0);
    EXPECT_EQ(op_class, 180);
    // Class 81 is present here but without a social channel, so the class alone must not be
    // enough.
    P2pChannels none = make({{81, {2, 3}}, {115, {36}}});
    EXPECT_EQ(p2pcore_random_social(&none, &op_class, &channel), -1);

    // 116 is missing from the list, so the search must move on to 115, whose single channel makes
    // the draw predictable.
    const int wanted[] = {116, 115, 0};
    ASSERT_EQ(p2pcore_channel_select(&list, wanted, &op_class, &channel), 0);
    EXPECT_EQ(op_class, 115);
    EXPECT_EQ(channel, 36);
    // Without wanted classes, the first class that has channels is used, here 81.
    ASSERT_EQ(p2pcore_channel_select(&list, nullptr, &op_class, &channel), 0);
    EXPECT_EQ(op_class, 81);
    const int absent[] = {124, 0};
    EXPECT_EQ(p2pcore_channel_select(&list, absent, &op_class, &channel), -1);
}

// The engine, the callback context and the preference pointer all refer to members or to the
// fixture itself, so an instance must stay where it was built and not be copied.
struct EngineFixture {
    P2pEngineConfig cfg{};
    P2pEngine engine{};
    std::vector<std::string> lines;
    P2pPrefChannel pref[2] = {{115, 36}, {81, 6}};

    EngineFixture() {
        engine.cfg = &cfg;
        cfg.cb_ctx = this;
        // The lambda captures nothing and finds the fixture through ctx, which is the cb_ctx set
        // above.
        cfg.debug_print = [](void* ctx, int, const char* text) {
            static_cast<EngineFixture*>(ctx)->lines.push_back(text);
        };
        // The two lists share no channel, so 5180 can pass only through the client list.
        cfg.channels = make({{81, {1, 6, 11}}});
        cfg.cli_channels = make({{115, {36}}});
        cfg.pref_chan = pref;
        cfg.num_pref_chan = 2;
    }
};

TEST(P2pChannels, EngineFrequencyTests) {
    EngineFixture f;
    ASSERT_EQ(freq_ranges_parse(&f.engine.no_go_freq, "2462"), 0);
    struct Case {
        unsigned int freq;
        // 2462 is configured but barred for a group owner, so only go is 0. 5200 is a real channel
        // in neither list, and 1 does not convert at all.
        int supported, go, cli;
    } cases[] = {{2412, 1, 1, 1}, {2462, 1, 0, 1}, {5180, 0, 0, 1}, {5200, 0, 0, 0}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        EXPECT_EQ(p2pcore_supported_freq(&f.engine, c.freq), c.supported);
        EXPECT_EQ(p2pcore_supported_freq_go(&f.engine, c.freq), c.go);
        EXPECT_EQ(p2pcore_supported_freq_cli(&f.engine, c.freq), c.cli);
    }
    free(f.engine.no_go_freq.range);
    // The first preferred channel in the list wins, in the configuration's order.
    EXPECT_EQ(p2pcore_pref_freq(&f.engine, nullptr), 2437u);
    // The client list holds 36, so the first preference wins here, while the list with channel 1
    // alone holds neither preference and gives 0.
    EXPECT_EQ(p2pcore_pref_freq(&f.engine, &f.cfg.cli_channels), 5180u);
    P2pChannels none = make({{81, {1}}});
    EXPECT_EQ(p2pcore_pref_freq(&f.engine, &none), 0u);
}

TEST(P2pChannels, DumpText) {
    EngineFixture f;
    p2pcore_channels_dump(&f.engine, "channels", &f.cfg.channels);
    P2pChannels empty{};
    p2pcore_channels_dump(&f.engine, "prepared channels", &empty);
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[0], "channels: 81:1,6,11");
    // An empty list adds no text, so the line ends at the colon of the title.
    EXPECT_EQ(f.lines[1], "prepared channels:");
    // A long list is cut at the buffer without running past it.
    P2pChannels big{};
    for (uint8_t i = 0; i < 15; i++) {
        big.reg_class[i].reg_class = 200;
        for (uint8_t k = 0; k < 20; k++) big.reg_class[i].channel[k] = 199;
        big.reg_class[i].channels = 20;
    }
    big.reg_classes = 15;
    // The text reaches 36 characters after eight channels. The next piece, a comma and 199, needs
    // four plus the terminator but has four bytes left, so it is cut to a comma and 19.
    char small[40];
    p2pcore_channels_text(&big, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(" 200:199,199,199,199,199,199,199,199,19"));
}

} // namespace

} // namespace p2p_channels_test
