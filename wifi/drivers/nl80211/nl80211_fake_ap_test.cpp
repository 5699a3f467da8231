// The nl80211 back-end's access point against simair's nl80211 kernel: client probes
// acknowledged or not as the air says, a data frame of an unknown station, another access
// point's Beacon, the survey, the
// vendor command refused by a radio without it, and a channel switch counted down in the
// Beacons.
#include "wifi/drivers/driver_ap_records.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/nl80211/nl80211_internal.h"
#include "wifi/drivers/nl80211/testing/fake_kernel_fixture.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <netlink/genl/genl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nl80211_fake_ap_test {

namespace {

using nl80211_test::FakeKernelNet;

const DriverOps& ops = driver_nl80211_ops;
constexpr int FREQ = 2412;
const uint8_t PRESENT[6] = {0x02, 0, 0, 0, 0x5d, 0x01};
const uint8_t ABSENT[6] = {0x02, 0, 0, 0, 0x5d, 0x02};

std::string mac_text(const uint8_t* mac) {
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return text;
}

// Starts an open access point "fake-ap" on wlan0: 0, or the failing step's result.
int start_ap(void* priv, const uint8_t* own) {
    AssocParams association;
    association.mode = ASSOC_MODE_AP;
    association.freq.freq = FREQ;
    association.freq.channel = 1;
    association.freq.bandwidth = 20;
    if (int result = ops.start_association(priv, &association)) return result;
    static const char SSID[] = "fake-ap";
    std::vector<uint8_t> head = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    head.insert(head.end(), own, own + 6);
    head.insert(head.end(), own, own + 6);
    head.insert(head.end(), 10, 0);
    head.insert(head.end(), {100, 0, 0x01, 0x04, 0, uint8_t(sizeof SSID - 1)});
    head.insert(head.end(), SSID, SSID + sizeof SSID - 1);
    head.insert(head.end(), {1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 1});
    ApParams params{};
    params.head = head.data();
    params.head_len = head.size();
    params.dtim_period = 2;
    params.beacon_int = 100;
    params.ssid = reinterpret_cast<const uint8_t*>(SSID);
    params.ssid_len = sizeof SSID - 1;
    params.auth_algs = AP_AUTH_ALG_OPEN;
    params.isolate = params.cts_protect = params.preamble = params.short_slot_time = -1;
    params.ht_opmode = -1;
    return ops.ap_configure(priv, &params);
}

int add_station(void* priv, const uint8_t* mac, uint16_t aid) {
    static const uint8_t RATES[] = {0x82, 0x84};
    StaAddParams params{};
    params.addr = mac;
    params.aid = aid;
    params.supp_rates = RATES;
    params.supp_rates_len = sizeof RATES;
    params.listen_interval = 10;
    params.flags = params.flags_mask = DRV_STA_AUTHORIZED;
    return ops.sta_add_or_update(priv, &params);
}

// wlan0 as the open access point, with the station PRESENT on the air and in its table: the
// per-BSS record, or nullptr.
void* ap_with_present_station(FakeKernelNet& net) {
    void* priv = net.open_wlan0();
    if (!priv || start_ap(priv, static_cast<Nl80211Bss*>(priv)->addr) != 0) return nullptr;
    if (net.command("radio present " + mac_text(PRESENT) + " " + std::to_string(FREQ)) != "OK" ||
        add_station(priv, PRESENT, 1) != 0)
        return nullptr;
    return priv;
}

TEST(Nl80211FakeAp, PollsUnknownStationsSurveyAndVendor) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = ap_with_present_station(net);
    ASSERT_NE(priv, nullptr);
    const uint8_t* own = static_cast<Nl80211Bss*>(priv)->addr;
    ASSERT_EQ(add_station(priv, ABSENT, 2), 0);
    EXPECT_EQ(net.command("stations wlan0"),
              mac_text(PRESENT) + " 1 auth,assoc,authorized\n" + mac_text(ABSENT) +
                  " 2 auth,assoc,authorized");

    // A poll of the station on the air is acknowledged; of the other, not.
    net.clear_events();
    ops.client_poll(priv, own, ABSENT, 0);
    ops.client_poll(priv, own, PRESENT, 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::DRIVER_CLIENT_POLL_OK); }));
    size_t polls = 0;
    for (const auto& event : net.events())
        polls += event.event == DriverEvent::DRIVER_CLIENT_POLL_OK;
    EXPECT_EQ(polls, 1u);

    // A data frame of a station the kernel does not know.
    std::vector<uint8_t> data = {0x08, 0x01, 0, 0};
    data.insert(data.end(), own, own + 6);
    data.insert(data.end(), {0x02, 0, 0, 0, 0x5d, 0x03});
    data.insert(data.end(), own, own + 6);
    data.insert(data.end(), {0, 0, 0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x00});
    ASSERT_EQ(net.command("radio stranger 02:00:00:00:5d:03 " + std::to_string(FREQ)), "OK");
    net.clear_events();
    EXPECT_EQ(net.command("tx stranger " + wifi_test::to_hex(data)), "acked");
    EXPECT_TRUE(net.run_until([&] { return net.seen(DriverEvent::RX_FROM_UNKNOWN); }));

    // Another access point's Beacon comes up through the radio's Beacon registration.
    std::vector<uint8_t> beacon = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    for (int copy = 0; copy < 2; ++copy)
        beacon.insert(beacon.end(), {0x02, 0, 0, 0, 0x5d, 0x03});
    beacon.insert(beacon.end(), 10, 0);
    beacon.insert(beacon.end(), {100, 0, 0x01, 0, 0, 0});
    net.clear_events();
    EXPECT_EQ(net.command("tx stranger " + wifi_test::to_hex(beacon)), "noack");
    EXPECT_TRUE(net.run_until([&] { return net.seen(DriverEvent::RX_MGMT); }));

    net.clear_events();
    EXPECT_EQ(ops.survey_get(priv, 0), 0);
    EXPECT_TRUE(net.seen(DriverEvent::SURVEY));
    EXPECT_EQ(ops.vendor_command(priv, 0x001122, 1, PRESENT, 6, nullptr), -EOPNOTSUPP);

    EXPECT_EQ(ops.sta_delete(priv, ABSENT), 0);
    EXPECT_EQ(ops.ap_stop_beaconing(priv), 0);
    EXPECT_EQ(net.command("stations wlan0"), "none");
}

TEST(Nl80211FakeAp, ChannelSwitchEndsAfterItsCountOfBeacons) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    ASSERT_EQ(start_ap(priv, static_cast<Nl80211Bss*>(priv)->addr), 0);
    // The Beacon meanwhile carries a Channel Switch Announcement whose count is at offset 4 of
    // its tail; the kernel counts it down.
    uint8_t during[] = {37, 3, 0, 6, 3};
    uint8_t after[] = {42, 1, 0};
    CsaSettings settings{};
    settings.cs_count = 3;
    settings.freq_params.freq = 2437;
    settings.freq_params.channel = 6;
    settings.freq_params.bandwidth = 20;
    settings.beacon_csa.tail = during;
    settings.beacon_csa.tail_len = sizeof during;
    settings.beacon_after.tail = after;
    settings.beacon_after.tail_len = sizeof after;
    settings.counter_offset_beacon[0] = 4;
    net.clear_events();
    ASSERT_EQ(ops.channel_switch_start(priv, &settings), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::CH_SWITCH); }));
    for (const auto& event : net.events()) {
        if (event.event == DriverEvent::CH_SWITCH) {
            EXPECT_EQ(event.freq, 2437u);
        }
    }
}

// While a scan has the access point's radio on a visit elsewhere, a frame for its own channel
// (a Deauthentication, as the back-end sends it: FRAME on the BSS's frequency) is taken and
// reaches the station there, which acknowledges it.
TEST(Nl80211FakeAp, AFrameForItsOwnChannelGoesOutDuringAScanVisit) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = ap_with_present_station(net);
    ASSERT_NE(priv, nullptr);
    const uint8_t* own = static_cast<Nl80211Bss*>(priv)->addr;
    ASSERT_EQ(net.command("scan wlan0 2437,2462 - - home=103"), "OK");
    ASSERT_EQ(ops.sta_deauth_send(priv, own, PRESENT, 2), 0);
    // The kernel's transmit status says the station acknowledged it.
    bool acked = false;
    for (auto& message : net.recorded()) {
        if (!message.outgoing || message.cmd != NL80211_CMD_FRAME_TX_STATUS) continue;
        nlattr* tb[NL80211_ATTR_MAX + 1];
        ASSERT_EQ(genlmsg_parse(reinterpret_cast<nlmsghdr*>(message.message.data()), 0, tb,
                                NL80211_ATTR_MAX, nullptr),
                  0);
        acked = acked || tb[NL80211_ATTR_ACK] != nullptr;
    }
    EXPECT_TRUE(acked);
    EXPECT_EQ(net.command("scan-abort wlan0"), "OK");
}

} // namespace

} // namespace nl80211_fake_ap_test
