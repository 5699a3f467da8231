// The Wi-Fi Direct glue's channel choices on an interface of the test driver: the engine's
// channel lists built from hardware modes (and the defaults without them), and the operating
// frequency of a new group owner with its cascade.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/supplicant/config/network_block.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace p2p_sup_channels_test {

namespace {

using wifi_test::SuppRun;

struct ChannelSpec {
    int chan;
    uint32_t flag;
};

// Replaces the interface's hardware modes by one mode with the channels.
void set_mode(SuppIface* iface, HwModeType type, const std::vector<ChannelSpec>& channels) {
    supp_hw_modes_free(iface);
    auto* mode = static_cast<HwMode*>(calloc(1, sizeof(HwMode)));
    auto* list = static_cast<HwChannel*>(calloc(channels.size(), sizeof(HwChannel)));
    ASSERT_TRUE(mode && list);
    for (size_t i = 0; i < channels.size(); i++) {
        list[i].chan = uint16_t(channels[i].chan);
        list[i].freq = type == HwModeType::Ieee80211a ? 5000 + 5 * channels[i].chan
                                                      : 2407 + 5 * channels[i].chan;
        list[i].flag = channels[i].flag;
    }
    mode->mode = type;
    mode->num_channels = int(channels.size());
    mode->channels = list;
    iface->hw_modes = mode;
    iface->num_hw_modes = 1;
}

std::string text_of(const P2pChannels& list) {
    char buffer[500];
    p2pcore_channels_text(&list, buffer, sizeof buffer);
    return buffer;
}

constexpr uint32_t VHT_ALL = HW_CHANNEL_VHT_10_70 | HW_CHANNEL_VHT_30_50 | HW_CHANNEL_VHT_50_30 |
                             HW_CHANNEL_VHT_70_10 | HW_CHANNEL_HT40_PLUS | HW_CHANNEL_HT40_MINUS;

TEST(P2pSupChannels, DefaultListsWithoutHardwareModes) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    supp_hw_modes_free(iface);
    P2pChannels own;
    P2pChannels client;
    ASSERT_EQ(p2psup_channel_lists(iface, &own, &client), 0);
    EXPECT_EQ(text_of(own), " 81:1,2,3,4,5,6,7,8,9,10,11 115:36,40,44,48 124:149,153,157,161");
    EXPECT_EQ(client.reg_classes, 0u);
    EXPECT_EQ(run.global->p2p_24ghz_social_channels, 1);

    // Disallowed frequencies leave gaps, and a class left empty goes.
    ASSERT_EQ(freq_ranges_parse(&run.global->p2p_disallow_freq, "2412,5170-5250"), 0);
    ASSERT_EQ(freq_ranges_parse(&run.global->p2p_go_avoid_freq, "5805"), 0);
    p2psup_channel_lists(iface, &own, &client);
    EXPECT_EQ(text_of(own), " 81:2,3,4,5,6,7,8,9,10,11 124:149,153,157");
}

TEST(P2pSupChannels, FromTheDriversChannelFlags) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    std::vector<ChannelSpec> five;
    for (int chan = 36; chan <= 64; chan += 4) five.push_back({chan, VHT_ALL});
    for (int chan = 100; chan <= 140; chan += 4) five.push_back({chan, VHT_ALL});
    for (int chan = 149; chan <= 165; chan += 4) five.push_back({chan, VHT_ALL});
    five[0].flag |= HW_CHANNEL_NO_IR; // 36 may only be used as a client
    five[1].flag &= ~HW_CHANNEL_HT40_MINUS; // 40 cannot have its secondary below
    set_mode(iface, HwModeType::Ieee80211a, five);

    P2pChannels own;
    P2pChannels client;
    ASSERT_EQ(p2psup_channel_lists(iface, &own, &client), 0);
    // 80 MHz only in the block around 42 (the 80 MHz classes step from 36 by 4, which never
    // meets 149-161); 36 drags that block to client-only.
    EXPECT_EQ(text_of(own), " 115:40,44,48 116:44 117:48 124:149,153,157,161 "
                            "125:149,153,157,161,165 126:149,157 127:153,161");
    EXPECT_EQ(client.reg_classes, 0u); // without p2p_add_cli_chan
    EXPECT_EQ(run.global->p2p_24ghz_social_channels, 0);

    iface->conf->p2p_add_cli_chan = 1;
    p2psup_channel_lists(iface, &own, &client);
    EXPECT_EQ(text_of(client), " 115:36 116:36 128:36,40,44,48 130:36,40,44,48");

    // Without the client-only channel the block around 42 is usable; the blocks around 58, 106,
    // 122 and 138 never are.
    five[0].flag = VHT_ALL;
    set_mode(iface, HwModeType::Ieee80211a, five);
    p2psup_channel_lists(iface, &own, &client);
    EXPECT_NE(text_of(own).find(" 128:36,40,44,48 130:36,40,44,48"), std::string::npos);
    EXPECT_EQ(text_of(own).find("128:36,40,44,48,"), std::string::npos);
    // A radar channel keeps the whole 80 MHz block out.
    five[2].flag |= HW_CHANNEL_RADAR; // 44
    set_mode(iface, HwModeType::Ieee80211a, five);
    p2psup_channel_lists(iface, &own, &client);
    EXPECT_EQ(text_of(own).find(" 128:36"), std::string::npos);
    EXPECT_NE(text_of(own).find(" 115:36,40,48 "), std::string::npos);
}

TEST(P2pSupChannels, TwoPointFourGigahertzMode) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    set_mode(iface, HwModeType::Ieee80211g,
             {{1, 0}, {6, 0}, {11, HW_CHANNEL_DISABLED}, {13, HW_CHANNEL_NO_IR}});
    P2pChannels own;
    P2pChannels client;
    iface->conf->p2p_add_cli_chan = 1;
    p2psup_channel_lists(iface, &own, &client);
    EXPECT_EQ(text_of(own), " 81:1,6");
    EXPECT_EQ(text_of(client), " 81:13");
    EXPECT_EQ(run.global->p2p_24ghz_social_channels, 1);
}

// An engine record whose channels are the ones given (the glue's frequency choice only reads
// the configuration's channel lists, preferred channels and no-GO ranges).
class EngineRecord {
public:
    EngineRecord(SuppGlobal* global, const P2pChannels& channels) : m_global(global) {
        m_config.channels = channels;
        m_engine.cfg = &m_config;
        m_global->p2p = &m_engine;
    }
    ~EngineRecord() { m_global->p2p = nullptr; }
    EngineRecord(const EngineRecord&) = delete;
    EngineRecord& operator=(const EngineRecord&) = delete;

private:
    SuppGlobal* m_global;
    P2pEngineConfig m_config{};
    P2pEngine m_engine{};
};

P2pChannels defaults(SuppIface* iface) {
    P2pChannels own;
    P2pChannels client;
    supp_hw_modes_free(iface);
    p2psup_channel_lists(iface, &own, &client);
    return own;
}

TEST(P2pSupFreq, GroupOwnerFrequencyCascade) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    EngineRecord engine(run.global, defaults(iface));

    // Nothing configured, nothing in use, no hints: one of the social channels, anew each time.
    std::set<int> seen;
    for (int i = 0; i < 60; i++) seen.insert(p2psup_go_freq_choose(iface, 0, nullptr));
    EXPECT_EQ(seen, (std::set<int>{2412, 2437, 2462}));

    iface->conf->p2p_oper_reg_class = 81;
    iface->conf->p2p_oper_channel = 6;
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, nullptr), 2437);
    iface->conf->p2p_oper_reg_class = 124;
    iface->conf->p2p_oper_channel = 157;
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, nullptr), 5785);
    // A configured channel the engine cannot use falls through to the driver's hints.
    iface->conf->p2p_oper_reg_class = 81;
    iface->conf->p2p_oper_channel = 0;
    iface->p2p_best_24_freq = 2422;
    iface->p2p_best_overall_freq = 5000; // not a channel of the engine
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, nullptr), 2422);
    iface->p2p_best_24_freq = 0;
    iface->p2p_best_overall_freq = 0;

    // A requested frequency is taken when usable, else nothing.
    EXPECT_EQ(p2psup_go_freq_choose(iface, 5200, nullptr), 5200);
    EXPECT_EQ(p2psup_go_freq_choose(iface, 5260, nullptr), -1);
    ASSERT_EQ(freq_ranges_parse(&run.global->p2p_go_avoid_freq, "5200"), 0);
    EXPECT_EQ(p2psup_go_freq_choose(iface, 5200, nullptr), -1);

    // Only the given channel list's frequencies: the fixed 5 GHz candidates in their order.
    P2pChannels only_5 = {};
    only_5.reg_classes = 1;
    only_5.reg_class[0] = {124, {149, 153}, 2};
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, &only_5), 5745);
}

// The test driver's record with a BSSID query, so that a station link counts as in use.
DriverOps with_bssid() {
    DriverOps ops = wifi_test::test_driver_ops;
    ops.query_bssid = [](void*, uint8_t* bssid) {
        memset(bssid, 0x0a, 6);
        return 0;
    };
    return ops;
}

TEST(P2pSupFreq, SharesTheStationsFrequencyOnAOneChannelRadio) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    EngineRecord engine(run.global, defaults(iface));
    DriverOps ops = with_bssid();
    const DriverOps* saved = iface->driver;
    iface->driver = &ops;
    NetworkBlock* station = supp_config_network_add(iface->conf);
    ASSERT_NE(station, nullptr);
    station->mode = NETWORK_MODE_INFRA;
    iface->current_ssid = station;
    iface->assoc_freq = 5180;
    iface->num_multichan_concurrent = 1;
    iface->conf->p2p_oper_reg_class = 81;
    iface->conf->p2p_oper_channel = 6;
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, nullptr), 5180);
    // Another channel cannot be had on the one channel.
    EXPECT_EQ(p2psup_go_freq_choose(iface, 2437, nullptr), -1);
    // A second channel: still the shared one, unless shared frequencies are ignored.
    iface->num_multichan_concurrent = 2;
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, nullptr), 5180);
    iface->conf->p2p_ignore_shared_freq = 1;
    EXPECT_EQ(p2psup_go_freq_choose(iface, 0, nullptr), 2437);
    iface->current_ssid = nullptr;
    iface->driver = saved;
}

TEST(P2pSupFreq, RequestedFrequencies) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    EngineRecord engine(run.global, defaults(iface));
    EXPECT_EQ(p2psup_requested_freq(iface, 0), 0); // the driver has no preference list
    EXPECT_EQ(p2psup_requested_freq(iface, -3), -3);
    EXPECT_EQ(p2psup_requested_freq(iface, 2462), 2462);
    EXPECT_EQ(p2psup_requested_freq(iface, 5260), -1);
    std::set<int> any_5;
    std::set<int> any_24;
    for (int i = 0; i < 60; i++) {
        any_5.insert(p2psup_requested_freq(iface, 5));
        any_24.insert(p2psup_requested_freq(iface, 2));
    }
    EXPECT_EQ(any_5, (std::set<int>{5180, 5200, 5220, 5240}));
    EXPECT_EQ(any_24, (std::set<int>{2412, 2437, 2462}));
    iface->p2p_best_5_freq = 5745;
    iface->p2p_best_24_freq = 2417;
    EXPECT_EQ(p2psup_requested_freq(iface, 5), 5745);
    EXPECT_EQ(p2psup_requested_freq(iface, 2), 2417);
    // A radar channel passes only when the driver does the radar detection itself.
    P2pChannels radar = {};
    radar.reg_classes = 1;
    radar.reg_class[0] = {118, {52}, 1};
    EngineRecord with_radar(run.global, radar);
    EXPECT_EQ(p2psup_requested_freq(iface, 5280), -1);
    iface->drv_flags |= DriverFlag::DfsOffload;
    EXPECT_EQ(p2psup_requested_freq(iface, 5280), 5280);
}

TEST(P2pSupGroupIface, Names) {
    struct Case {
        const char* ifname;
        int counter;
        const char* name;
    } cases[] = {{"wlan0", 0, "p2p-wlan0-0"},
                 {"wlan0", 1, "p2p-wlan0-1"},
                 {"p2p-dev-wlan0", 2, "p2p-wlan0-2"},
                 {"wlp2s0abcdef", 3, "p2p-3"}, // 12 characters: the full name is too long
                 {"wlan0123", 12, "p2p-wlan0123-12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifname);
        char name[100];
        ASSERT_EQ(p2psup_group_iface_name(c.ifname, c.counter, name, sizeof name), 0);
        EXPECT_STREQ(name, c.name);
    }
    char small[8];
    EXPECT_EQ(p2psup_group_iface_name("wlan0", 0, small, sizeof small), -1);
}

} // namespace

} // namespace p2p_sup_channels_test
