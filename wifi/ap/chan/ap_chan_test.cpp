// Hardware modes, channel selection and DFS: channel 14, unusable channels and modes, the
// channel availability check with its end and its abort, and radar.
#include "wifi/ap/chan/ap_chan.h"

#include "wifi/ap/testing/ap_harness.h"

#include <gtest/gtest.h>

namespace ap_chan_test {

namespace {

using namespace ap_test;

// Replaces the channel's whole flag word in the recording driver's list, so a radar channel stays
// one only if the caller passes HW_CHANNEL_RADAR again. Call it before the set-up fetches the
// modes. An unknown mode or channel number changes nothing.
void set_flag(ApHarness& ap, HwModeType mode, int chan, uint32_t flag) {
    for (ModeSpec& spec : ap.drv.modes)
        if (spec.mode == mode)
            for (ChannelSpec& channel : spec.channels)
                if (channel.chan == chan) channel.flag = flag;
}

TEST(ApChannels, Channel14RunsAs80211b) {
    ApHarness ap;
    // Channel 14 is asked for as 802.11g with 802.11n on. The set-up has to rewrite the
    // configuration itself, to 802.11b without 802.11n, as well as pick the 802.11b mode.
    ap.conf->hw_mode = HwModeType::Ieee80211g;
    ap.conf->channel = 14;
    ap.conf->ieee80211n = 1;
    ASSERT_EQ(ap.setup(), 0);
    EXPECT_EQ(ap.conf->hw_mode, HwModeType::Ieee80211b);
    EXPECT_EQ(ap.conf->ieee80211n, 0);
    ASSERT_NE(ap.iface->current_mode, nullptr);
    EXPECT_EQ(ap.iface->current_mode->mode, HwModeType::Ieee80211b);
    EXPECT_EQ(ap.iface->freq, 2484);
    EXPECT_TRUE(event_seen("AP-ENABLED "));
}

TEST(ApChannels, UnusableChannelsAndModes) {
    struct Case {
        const char* name;
        // Runs on a fresh harness before the modes are fetched, so it may change the driver's
        // lists as well as the configuration.
        void (*change)(ApHarness& ap);
        int select;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no initiating radiation",
         [](ApHarness& ap) { set_flag(ap, HwModeType::Ieee80211g, 6, HW_CHANNEL_NO_IR); },
         AP_MODE_BAD_CHANNEL,
         {"Configured channel (6) not found from the channel list of current mode (1) IEEE 802.11g",
          "Hardware does not support configured channel"}},
        {"no channel configured", [](ApHarness& ap) { ap.conf->channel = 0; }, AP_MODE_BAD_CHANNEL,
         {"Hardware does not support configured channel"}},
        {"mode the radio lacks",
         [](ApHarness& ap) {
             ap.drv.modes.pop_back(); // no 802.11a
             ap.conf->hw_mode = HwModeType::Ieee80211a;
             ap.conf->channel = 36;
         },
         AP_MODE_UNSUPPORTED,
         {"Hardware does not support configured mode (2) (hw_mode in the AP configuration)"}},
        {"radar channel without DFS",
         [](ApHarness& ap) {
             // Channel 52 needs radar detection, and this case leaves 802.11h and the driver's
             // Radar flag as the harness has them, unlike radar_channel_52.
             ap.conf->hw_mode = HwModeType::Ieee80211a;
             ap.conf->channel = 52;
         },
         AP_MODE_BAD_CHANNEL, {"Hardware does not support configured channel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        c.change(ap);
        // The two steps are called directly first, because the selection's own result code can be
        // seen only here; the full set-up further down reports just -1.
        ASSERT_EQ(aphw_features_get(ap.iface), 0);
        EXPECT_EQ(aphw_mode_select(ap.iface), c.select);
        for (const std::string& warning : c.warnings)
            EXPECT_TRUE(log_seen(warning)) << warning;
        // The set-up ends disabled.
        logs().clear();
        EXPECT_EQ(ap.setup(), -1);
        EXPECT_EQ(ap.iface->state, AP_IFACE_DISABLED);
        EXPECT_TRUE(event_seen("AP-DISABLED "));
        EXPECT_FALSE(event_seen("AP-ENABLED "));
    }
}

// An 802.11a access point on channel 52 with DFS (802.11h, a radar-capable driver).
void radar_channel_52(ApHarness& ap) {
    ap.conf->hw_mode = HwModeType::Ieee80211a;
    ap.conf->channel = 52;
    ap.conf->ieee80211h = 1;
    ap.conf->ieee80211d = 1;
    // Copies three bytes without a terminator: the two letters and the third octet of the country
    // field, where a space means the rules cover all environments.
    memcpy(ap.conf->country, "DE ", 3);
    ap.iface->drv_flags |= DriverFlag::Radar;
}

TEST(ApDfs, AnAvailableRadarChannelNeedsNoCheck) {
    ApHarness ap;
    radar_channel_52(ap);
    ap.drv.country = "DE";
    // The state AVAILABLE stands for a check that has already passed. With it on the span's one
    // channel, apdfs_handle returns 1 and the driver is not asked for a check.
    set_flag(ap, HwModeType::Ieee80211a, 52, HW_CHANNEL_RADAR | HW_CHANNEL_DFS_AVAILABLE);
    ASSERT_EQ(ap.setup(), 0);
    EXPECT_TRUE(event_seen("AP-ENABLED "));
    EXPECT_TRUE(ap.drv.cac_started.empty());
    EXPECT_EQ(ap.drv.configured.back().freq, 5260);
}

TEST(ApDfs, TheCheckRunsThenEnables) {
    ApHarness ap;
    radar_channel_52(ap);
    ap.drv.country = "DE";
    // A set-up that is still waiting for the check also returns 0, so the state and the missing
    // AP-ENABLED event are what tell the two outcomes apart.
    ASSERT_EQ(ap.setup(), 0);
    EXPECT_TRUE(event_seen(
        "DFS-CAC-START freq=5260 chan=52 sec_chan=0, width=0, seg0=0, seg1=0, cac_time=60s"));
    ASSERT_EQ(ap.drv.cac_started.size(), 1u);
    EXPECT_EQ(ap.drv.cac_started[0].freq, 5260);
    EXPECT_EQ(ap.iface->state, AP_IFACE_DFS);
    EXPECT_TRUE(ap.iface->flags & AP_IFACE_CAC_RUNNING);
    EXPECT_FALSE(event_seen("AP-ENABLED "));

    // Plays the driver's part. The handler marks 5260 available and resumes the set-up, which then
    // passes the DFS step without a second check.
    apdfs_cac_completed(ap.iface, 1, 5260, 0, 0, 1, 5260, 0);
    EXPECT_TRUE(event_seen(
        "DFS-CAC-COMPLETED success=1 freq=5260 ht_enabled=0 chan_offset=0 chan_width=1 cf1=5260 cf2=0"));
    EXPECT_TRUE(event_seen("AP-ENABLED "));
    EXPECT_FALSE(ap.iface->flags & AP_IFACE_CAC_RUNNING);
    HwChannel* chan = hw_mode_channel_by_freq(ap.iface->current_mode, 5260, nullptr);
    ASSERT_NE(chan, nullptr);
    EXPECT_EQ(chan->flag & HW_CHANNEL_DFS_MASK, HW_CHANNEL_DFS_AVAILABLE);
    // The Beacon announces the spectrum management the channel needs.
    const Bytes& head = ap.drv.configured.back().head;
    // The fixed part of a Beacon puts the capability field at byte 34: 24 bytes of header, 8 of
    // timestamp and 2 of beacon interval. It is little-endian, and bit 8 (0x0100) is Spectrum
    // Management.
    EXPECT_TRUE((head[34] | (head[35] << 8)) & 0x0100);
}

TEST(ApDfs, AnAbortedCheckDisablesTheAccessPoint) {
    ApHarness ap;
    radar_channel_52(ap);
    ap.drv.country = "DE";
    ASSERT_EQ(ap.setup(), 0);
    // The success argument is 0. The set-up must end as failed here, since nothing else would take
    // the radio out of the DFS state.
    apdfs_cac_completed(ap.iface, 0, 5260, 0, 0, 1, 5260, 0);
    EXPECT_TRUE(event_seen("DFS-CAC-COMPLETED success=0 freq=5260"));
    EXPECT_TRUE(event_seen("AP-DISABLED "));
    EXPECT_EQ(ap.iface->state, AP_IFACE_DISABLED);
    EXPECT_FALSE(ap.iface->flags & AP_IFACE_CAC_RUNNING);
    EXPECT_FALSE(event_seen("AP-ENABLED "));
}

TEST(ApDfs, RadarOutsideTheSpanOnlyReports) {
    ApHarness ap;
    radar_channel_52(ap);
    ap.drv.country = "DE";
    set_flag(ap, HwModeType::Ieee80211a, 52, HW_CHANNEL_RADAR | HW_CHANNEL_DFS_AVAILABLE);
    ASSERT_EQ(ap.setup(), 0);
    events().clear();
    // 5500 MHz is channel 100, while the access point spans only channel 52. The report therefore
    // updates the channel's state and stops before any new channel is drawn.
    EXPECT_EQ(apdfs_radar_detected(ap.iface, 5500, 0, 0, 1, 5500, 0), 0);
    EXPECT_TRUE(event_seen("DFS-RADAR-DETECTED freq=5500 ht_enabled=0 chan_offset=0 chan_width=1 "
                           "cf1=5500 cf2=0"));
    EXPECT_FALSE(event_seen("DFS-NEW-CHANNEL"));
    EXPECT_EQ(ap.conf->channel, 52);
    HwChannel* hit = hw_mode_channel_by_freq(ap.iface->current_mode, 5500, nullptr);
    EXPECT_EQ(hit->flag & HW_CHANNEL_DFS_MASK, HW_CHANNEL_DFS_UNAVAILABLE);
}

TEST(ApDfs, RadarDuringTheCheckMovesToANewChannel) {
    ApHarness ap;
    radar_channel_52(ap);
    ap.drv.country = "DE";
    ASSERT_EQ(ap.setup(), 0);
    EXPECT_EQ(apdfs_radar_detected(ap.iface, 5260, 0, 0, 1, 5260, 0), 0);
    EXPECT_TRUE(event_seen("DFS-NEW-CHANNEL freq="));
    // Channel 52 was marked unavailable before the draw, so it cannot come up again, whatever the
    // random number is.
    EXPECT_NE(ap.conf->channel, 52);
    // A radar channel gets a check of its own; another is enabled at once.
    bool radar = ieee80211_freq_is_radar(ap.iface->freq);
    // The new channel is random, so the expected values follow from it: the first check plus a
    // second one on a radar channel, or the first check alone and an enabled access point
    // elsewhere.
    EXPECT_EQ(ap.drv.cac_started.size(), radar ? 2u : 1u);
    EXPECT_EQ(event_seen("AP-ENABLED "), !radar);
}

TEST(ApDfs, RadarWhileEnabledSwitchesByChannelSwitchOrRestarts) {
    // The same radar report is handled in two ways, depending on whether the driver can announce a
    // channel switch to its stations.
    for (bool csa : {true, false}) {
        SCOPED_TRACE(csa);
        ApHarness ap;
        ap.attach_set();
        radar_channel_52(ap);
        ap.drv.country = "DE";
        set_flag(ap, HwModeType::Ieee80211a, 52, HW_CHANNEL_RADAR | HW_CHANNEL_DFS_AVAILABLE);
        if (csa) ap.iface->drv_flags |= DriverFlag::ApCsa;
        ASSERT_EQ(ap.setup(), 0);
        // Drops the AP-ENABLED event of the first set-up, so that the one expected below can come
        // only from the restart.
        events().clear();
        EXPECT_EQ(apdfs_radar_detected(ap.iface, 5260, 0, 0, 1, 5260, 0), 0);
        EXPECT_TRUE(event_seen("DFS-NEW-CHANNEL"));
        if (csa) {
            ASSERT_EQ(ap.drv.switches.size(), 1u);
            EXPECT_EQ(ap.drv.switches[0].cs_count, 5);
            EXPECT_EQ(ap.drv.switches[0].block_tx, 1);
            // While enabled, the first draw skips radar channels that are not available. Channel
            // 52 was the one marked available and has just lost that state, so what remains is
            // free of radar.
            EXPECT_FALSE(ieee80211_freq_is_radar(ap.drv.switches[0].freq));
            EXPECT_TRUE(ap.bss->csa_in_progress);
        } else {
            // No switch by the driver: the radio restarts on the new channel.
            EXPECT_TRUE(event_seen("AP-DISABLED "));
            EXPECT_TRUE(event_seen("AP-ENABLED "));
            EXPECT_NE(ap.conf->channel, 52);
            EXPECT_EQ(ap.drv.closed, 0); // the lent handle stays open
        }
    }
}

TEST(ApDfs, NoUsableChannelWaitsForTheEndOfNonOccupancy) {
    ApHarness ap;
    radar_channel_52(ap);
    ap.drv.country = "DE";
    // Only 52 exists in 802.11a, and it had radar.
    ModeSpec a = mode_11a();
    // Entry 4 of the 802.11a list is channel 52, after 36, 40, 44 and 48; the assertion below
    // guards that position. With a single channel left, the draw has nothing to fall back on.
    a.channels = {a.channels[4]};
    ASSERT_EQ(a.channels[0].chan, 52);
    a.channels[0].flag = HW_CHANNEL_RADAR | HW_CHANNEL_DFS_UNAVAILABLE;
    ap.drv.modes = {mode_11g(), a};
    ASSERT_EQ(ap.setup(), 0);
    // The set-up succeeds and parks the radio in the DFS state with no check started, which is the
    // condition apdfs_nop_finished looks for.
    EXPECT_EQ(ap.iface->state, AP_IFACE_DFS);
    EXPECT_TRUE(ap.drv.cac_started.empty());
    // The end of the period makes channel 52 usable but not available, so the retry starts a check
    // instead of enabling the access point.
    apdfs_nop_finished(ap.iface, 5260, 0, 0, 1, 5260, 0);
    EXPECT_TRUE(event_seen("DFS-NOP-FINISHED freq=5260"));
    EXPECT_EQ(ap.drv.cac_started.size(), 1u);
}

} // namespace

} // namespace ap_chan_test
