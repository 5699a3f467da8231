/*
 * Checks the capability helpers against small tables and hand-built records, with no driver behind
 * them. Name lookups and trigger texts run case by case under a scoped trace, so a failure names
 * its input. The hardware mode test changes one record step by step, each expectation resting on
 * the fields set before it. Records that cross the interface on the heap use the C allocator on
 * both sides: what the parser returns goes to free, and what scan_results_free takes comes from
 * calloc.
 */
#include "wifi/drivers/driver_capa_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace driver_capa_text_test {

namespace {

TEST(DriverCapaText, FlagNames) {
    struct {
        int bit;
        const char* name;
    } cases[] = {{0, "DRIVER_IE"},
                 {3, "4WAY_HANDSHAKE"},
                 {5, "SME"},
                 {29, "DEDICATED_P2P_DEVICE"},
                 {36, "HT_IBSS"},
                 {37, "VHT_IBSS"},
                 {41, "P2P_LISTEN_OFFLOAD"},
                 {42, "UNKNOWN"},
                 {63, "UNKNOWN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        // The shift must be done in 64 bits: for bits 36 and up, shifting a plain int would be
        // undefined.
        EXPECT_STREQ(driver_flag_name(uint64_t(1) << c.bit), c.name);
    }
    EXPECT_STREQ(driver_flag_name(0), "UNKNOWN");
    EXPECT_STREQ(driver_flag_name(0x3), "UNKNOWN"); // two bits name nothing
    EXPECT_STREQ(driver_flag_name(uint64_t(DriverFlag::OffchannelSimultaneous)),
                 "OFFCHANNEL_SIMULTANEOUS");
}

TEST(DriverCapaText, WidthNames) {
    EXPECT_STREQ(chan_width_name(0), "20 MHz (no HT)");
    EXPECT_STREQ(chan_width_name(4), "80+80 MHz");
    EXPECT_STREQ(chan_width_name(5), "160 MHz");
    EXPECT_STREQ(chan_width_name(6), "unknown");
    EXPECT_STREQ(chan_width_name(-1), "unknown");
}

TEST(DriverCapaText, WowlanTriggers) {
    WowlanTriggers all{1, 1, 1, 1, 1, 1, 1};
    // A copy with one trigger taken away, so the same text passes against one record and fails
    // against the other.
    WowlanTriggers no_disconnect = all;
    no_disconnect.disconnect = 0;
    struct {
        const char* text;
        const WowlanTriggers* supported;
        bool accepted;
        WowlanTriggers expected;
    } cases[] = {
        {"magic_pkt disconnect", &all, true, {0, 1, 1, 0, 0, 0, 0}},
        {"magic_pkt  \tdisconnect ", &all, true, {0, 1, 1, 0, 0, 0, 0}},
        {"magic_pkt disconnect", &no_disconnect, false, {}},
        {"", &all, true, {}},
        {"   ", &all, true, {}},
        {"any rfkill_release four_way_handshake", &all, true, {1, 0, 0, 0, 0, 1, 1}},
        {"magic", &all, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WowlanTriggers* triggers = wowlan_triggers_parse(c.text, c.supported);
        // One bad word rejects the whole text, even after a good one: "magic_pkt disconnect"
        // without disconnect support gives nullptr, so nothing is left to free.
        if (!c.accepted) {
            EXPECT_EQ(triggers, nullptr);
            continue;
        }
        ASSERT_NE(triggers, nullptr);
        // Comparing all bytes also catches a trigger that was set without being asked for. A blank
        // text is accepted and must give an all-zero record.
        EXPECT_EQ(memcmp(triggers, &c.expected, sizeof c.expected), 0);
        free(triggers);
    }
    EXPECT_EQ(wowlan_triggers_parse(nullptr, &all), nullptr);
    uint8_t flag = 0;
    // The word matches but the support value is 0, so the flag must stay untouched.
    EXPECT_EQ(wowlan_trigger_flag("any", "any", 0, &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST(DriverCapaText, HardwareModes) {
    HwMode modes[3] = {};
    modes[0].mode = HwModeType::Ieee80211g;
    modes[1].mode = HwModeType::Ieee80211a;
    modes[2].mode = HwModeType::Ieee80211a;
    // Entries 1 and 2 share a mode value, which pins the search to the first match.
    EXPECT_EQ(hw_modes_find(modes, 3, HwModeType::Ieee80211a), &modes[1]);
    EXPECT_EQ(hw_modes_find(modes, 3, HwModeType::Ieee80211b), nullptr);

    HwMode mode{};
    EXPECT_EQ(hw_mode_ht_supported(&mode), 1); // no HT information: capable
    EXPECT_EQ(hw_mode_vht_supported(&mode), 1);
    // With the known bits set, the empty MCS set now counts as real information, so the answer
    // turns from 1 to 0.
    mode.flags = HW_MODE_HT_INFO_KNOWN | HW_MODE_VHT_INFO_KNOWN;
    EXPECT_EQ(hw_mode_ht_supported(&mode), 0);
    mode.mcs_set[0] = 0xff;
    EXPECT_EQ(hw_mode_ht_supported(&mode), 1);
    mode.vht_mcs_set[0] = 0xfe; // one stream supported
    EXPECT_EQ(hw_mode_vht_supported(&mode), 1);
    // The VHT map holds two bits per stream, and binary 11 means unsupported: 0xfe ends in 10,
    // 0xff in 11.
    mode.vht_mcs_set[0] = 0xff; // not even one stream
    EXPECT_EQ(hw_mode_vht_supported(&mode), 0);
}

TEST(DriverCapaText, ScanResultsFree) {
    scan_results_free(nullptr);
    auto* results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    results->num = 2;
    results->res = static_cast<ScanResult**>(calloc(2, sizeof(ScanResult*)));
    for (size_t i = 0; i < 2; ++i)
        results->res[i] = static_cast<ScanResult*>(calloc(1, sizeof(ScanResult) + 40));
    // Each result is a single block with 40 bytes behind its header, so one free per result
    // releases both.
    scan_results_free(results); // the sanitizer's leak check watches this
}

} // namespace

} // namespace driver_capa_text_test
