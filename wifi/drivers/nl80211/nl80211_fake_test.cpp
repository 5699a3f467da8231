// The nl80211 back-end against simair's nl80211 kernel in a Wi-Fi test network of the test's
// own: what it reads of a radio, how it sets modes, schedules scans, sets the country, joins
// an IBSS and creates interfaces, and what it reports, on libnl's real receive path.
#include "board/genl_sim_wire.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/nl80211/nl80211_internal.h"
#include "wifi/drivers/nl80211/testing/fake_kernel_fixture.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <linux/netlink.h>
#include <net/if.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace nl80211_fake_test {

namespace {

using nl80211_test::FakeKernelNet;

// The tests reach the back-end through this table. The priv that an open returns is an Nl80211Bss,
// which is why some tests cast it to look at the driver behind it, such as its nlmode after a
// join.
const DriverOps& ops = driver_nl80211_ops;

// What an open of wlan0 reads: the capabilities and the hardware modes.
struct Reading {
    // Stays false when the open returned null. The other fields are then empty or zero, so the
    // tests assert this one before they read them.
    bool opened = false;
    DriverCapa capa{};
    std::vector<HwMode> modes;
    // channels[i] and rates[i] belong to modes[i]. They are copies of their own, because the
    // pointers inside a copied HwMode still aim at the arrays of the list that read_radio gives
    // back, and must not be followed afterwards.
    std::vector<std::vector<HwChannel>> channels;
    std::vector<std::vector<int32_t>> rates;
};

// Opens wlan0, copies what the tests compare and closes everything again, so that a second call
// makes a fresh open and sees the radio as a "caps" command in between has left it.
Reading read_radio(FakeKernelNet& net) {
    Reading reading;
    void* priv = net.open_wlan0();
    if (!priv) return reading;
    reading.opened = true;
    ops.query_capabilities(priv, &reading.capa);
    uint16_t count = 0, flags = 0;
    HwMode* modes = ops.query_hw_modes(priv, &count, &flags);
    // The modes test inside the condition covers a query that returned no list: the loop is
    // skipped and the reading keeps its capabilities with no modes.
    for (uint16_t i = 0; modes && i < count; ++i) {
        reading.modes.push_back(modes[i]);
        // The pointer pair start and start plus count copies the array by value, so it outlives
        // the free below.
        reading.channels.emplace_back(modes[i].channels, modes[i].channels + modes[i].num_channels);
        reading.rates.emplace_back(modes[i].rates, modes[i].rates + modes[i].num_rates);
    }
    nl80211_hw_modes_free(modes, count);
    net.close_all();
    return reading;
}

// The GET_WIPHY requests the kernel received: true for each that was a dump.
std::vector<bool> wiphy_requests(const FakeKernelNet& net) {
    // The log holds both directions and grows over the life of the net, so a later call returns
    // the earlier requests again, in order, with the new ones behind them. Types below
    // NLMSG_MIN_TYPE are netlink's own control messages, which carry no generic netlink command.
    // NLM_F_DUMP is made of two flag bits, and the conversion to bool gives true if either is set.
    std::vector<bool> dumps;
    for (const auto& message : net.recorded())
        if (!message.outgoing && message.cmd == NL80211_CMD_GET_WIPHY && message.type >= NLMSG_MIN_TYPE)
            dumps.push_back(message.flags & NLM_F_DUMP);
    return dumps;
}

TEST(Nl80211Fake, SplitAndOneMessageProfilesGiveTheSameCapabilitiesAndModes) {
    FakeKernelNet net;
    NEED_NET(net);
    Reading split = read_radio(net);
    ASSERT_TRUE(split.opened);
    // Taken before the second open, so that it holds the first open's requests and nothing else.
    std::vector<bool> split_requests = wiphy_requests(net);
    ASSERT_EQ(net.command("caps wlan0 nosplit"), "OK");
    Reading whole = read_radio(net);
    ASSERT_TRUE(whole.opened);
    // Entries 0 and 1 are the split open's again; entries 2 and 3 are those of the open after
    // "nosplit".
    std::vector<bool> all_requests = wiphy_requests(net);

    // A split dump first, one message after: each open reads the wiphy twice (capabilities,
    // modes).
    ASSERT_EQ(split_requests.size(), 2u);
    EXPECT_TRUE(split_requests[0] && split_requests[1]);
    ASSERT_EQ(all_requests.size(), 4u);
    EXPECT_FALSE(all_requests[2] || all_requests[3]);

    EXPECT_EQ(split.capa.flags, whole.capa.flags);
    EXPECT_EQ(split.capa.enc, whole.capa.enc);
    EXPECT_EQ(split.capa.key_mgmt, whole.capa.key_mgmt);
    EXPECT_EQ(split.capa.max_scan_ssids, whole.capa.max_scan_ssids);
    EXPECT_EQ(split.capa.max_sched_scan_plans, whole.capa.max_sched_scan_plans);
    EXPECT_EQ(split.capa.max_remain_on_chan, whole.capa.max_remain_on_chan);
    EXPECT_EQ(split.capa.num_multichan_concurrent, whole.capa.num_multichan_concurrent);
    EXPECT_EQ(split.capa.capability_bits, whole.capa.capability_bits);
    EXPECT_EQ(0, memcmp(&split.capa.wowlan_triggers, &whole.capa.wowlan_triggers,
                        sizeof(WowlanTriggers)));
    // The loop below indexes the second reading with the sizes of the first, so a difference in
    // length has to stop the test here and not merely be noted.
    ASSERT_EQ(split.modes.size(), whole.modes.size());
    for (size_t m = 0; m < split.modes.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(split.modes[m].mode, whole.modes[m].mode);
        EXPECT_EQ(split.modes[m].ht_capab, whole.modes[m].ht_capab);
        EXPECT_EQ(split.modes[m].a_mpdu_params, whole.modes[m].a_mpdu_params);
        // The HT MCS set is 16 bytes long and is compared as raw bytes.
        EXPECT_EQ(0, memcmp(split.modes[m].mcs_set, whole.modes[m].mcs_set, 16));
        EXPECT_EQ(split.rates[m], whole.rates[m]);
        ASSERT_EQ(split.channels[m].size(), whole.channels[m].size());
        for (size_t c = 0; c < split.channels[m].size(); ++c) {
            EXPECT_EQ(split.channels[m][c].freq, whole.channels[m][c].freq);
            EXPECT_EQ(split.channels[m][c].flag, whole.channels[m][c].flag);
            EXPECT_EQ(split.channels[m][c].max_tx_power, whole.channels[m][c].max_tx_power);
        }
    }
}

} // namespace

namespace {

// A radio that can only CONNECT still opens, but without the Sme flag; one that can join in
// neither way makes the open return null.
TEST(Nl80211Fake, ProfilesDecideTheJoinPathOrRefuseTheOpen) {
    const struct {
        const char* caps;
        bool opens;
        // Compared only after a successful open, so the value in the "nojoin" row is never looked
        // at.
        bool sme;
    } cases[] = {
        {"caps wlan0", true, true},
        {"caps wlan0 connect-only", true, false},
        {"caps wlan0 nojoin", false, false},
    };
    FakeKernelNet net;
    NEED_NET(net);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.caps);
        ASSERT_EQ(net.command(row.caps), "OK");
        void* priv = net.open_wlan0();
        EXPECT_EQ(priv != nullptr, row.opens);
        if (priv) {
            DriverCapa capa{};
            ASSERT_EQ(ops.query_capabilities(priv, &capa), 0);
            EXPECT_EQ(capa.flags.has(DriverFlag::Sme), row.sme);
        }
        // Runs after a failed open too. One net serves the three rows, and the next row's profile
        // has to meet a fresh open.
        net.close_all();
    }
}

TEST(Nl80211Fake, HardwareModesWithTheSynthesizedElevenBAndTheRegulatoryFlags) {
    FakeKernelNet net;
    NEED_NET(net);
    Reading reading = read_radio(net);
    ASSERT_TRUE(reading.opened);
    // -1 stands for a mode that was not found. The assertions after the loop stop the test before
    // such an index is cast to size_t, where it would become a huge number.
    int index_g = -1, index_b = -1, index_a = -1;
    for (size_t m = 0; m < reading.modes.size(); ++m) {
        if (reading.modes[m].mode == HwModeType::Ieee80211g) index_g = int(m);
        if (reading.modes[m].mode == HwModeType::Ieee80211b) index_b = int(m);
        if (reading.modes[m].mode == HwModeType::Ieee80211a) index_a = int(m);
    }
    ASSERT_GE(index_g, 0);
    ASSERT_GE(index_b, 0);
    ASSERT_GE(index_a, 0);
    // Rates count in units of 100 kbit/s: 10, 20, 55 and 110 are 1, 2, 5.5 and 11 Mbit/s, the
    // rates of 802.11b without the OFDM ones.
    EXPECT_EQ(reading.rates[size_t(index_b)], (std::vector<int32_t>{10, 20, 55, 110}));
    EXPECT_EQ(reading.channels[size_t(index_b)].size(), reading.channels[size_t(index_g)].size());
    // The rule 2402-2482 MHz at 40 MHz: a secondary channel above fits at the band's bottom,
    // below at its top, both in the middle.
    const struct {
        int freq;
        // Compared whole, so a flag too many fails as a missing one does. A 40 MHz pair reaches
        // from 10 MHz outside one channel's centre to 10 MHz outside the other's. For 2412 with
        // its secondary above that is 2402-2442, which fits the rule; below it would be 2382-2422,
        // which does not. For 2472 the pair below is 2442-2482 and fits, while the one above would
        // end at 2502. For 2437 both 2427-2467 and 2407-2447 fit.
        uint32_t flags;
    } expected[] = {
        {2412, HW_CHANNEL_HT40 | HW_CHANNEL_HT40_PLUS},
        {2437, HW_CHANNEL_HT40 | HW_CHANNEL_HT40_PLUS | HW_CHANNEL_HT40_MINUS},
        {2472, HW_CHANNEL_HT40 | HW_CHANNEL_HT40_MINUS | HW_CHANNEL_NO_IR},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.freq);
        // Without this a channel missing from the list would pass unnoticed, since the comparisons
        // sit inside the match.
        bool found = false;
        for (const HwChannel& channel : reading.channels[size_t(index_g)])
            if (channel.freq == row.freq) {
                found = true;
                EXPECT_EQ(channel.flag, row.flags);
                EXPECT_EQ(channel.max_tx_power, 20);
            }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(reading.channels[size_t(index_g)][0].chan, 1);
}

// The attributes of the last message of a command the kernel received.
bool last_request(const FakeKernelNet& net, uint8_t cmd, nlattr** tb) {
    // The parsed attributes in tb point into this buffer, so it has to outlive the call. The next
    // call that finds a message overwrites it, after which the attributes of an earlier call must
    // not be used.
    static std::vector<uint8_t> kept;
    bool found = false;
    for (const auto& message : net.recorded())
        if (!message.outgoing && message.type >= NLMSG_MIN_TYPE && message.cmd == cmd) {
            // Each match replaces the one before, which leaves the last.
            kept = message.message;
            found = true;
        }
    // tb is left unfilled here, so callers have to check the result before they read it.
    if (!found) return false;
    auto* header = reinterpret_cast<nlmsghdr*>(kept.data());
    // The 0 says that no family header stands between the generic netlink header and the
    // attributes. tb needs NL80211_ATTR_MAX + 1 entries, as the highest attribute number is an
    // index too.
    return genlmsg_parse(header, 0, tb, NL80211_ATTR_MAX, nullptr) == 0;
}

TEST(Nl80211Fake, ScheduledScanPlansOrOneInterval) {
    const struct {
        const char* caps;
        // Pairs of an interval in seconds and a number of iterations.
        std::vector<SchedScanPlan> plans;
        size_t entries; // plan entries sent, 0 for the interval
        // Read only in a row with 0 entries: the one plan of 30 seconds goes out as 30 * 1000 =
        // 30000 ms.
        uint32_t interval_ms;
    } cases[] = {
        {"caps wlan0", {{30, 5}, {300, 0}}, 2, 0},
        {"caps wlan0 noplans", {{30, 0}}, 0, 30000},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.caps);
        // A new network for each row, so the log that last_request searches holds no request of
        // the row before.
        FakeKernelNet net;
        NEED_NET(net);
        ASSERT_EQ(net.command(row.caps), "OK");
        void* priv = net.open_wlan0();
        ASSERT_NE(priv, nullptr);
        ScanParams params{};
        // A copy, because the row is const. It lives as long as params, which keeps a bare pointer
        // to it.
        std::vector<SchedScanPlan> plans = row.plans;
        params.sched_scan_plans = plans.data();
        params.num_sched_scan_plans = plans.size();
        ASSERT_EQ(ops.sched_scan_start(priv, &params), 0);
        nlattr* tb[NL80211_ATTR_MAX + 1];
        ASSERT_TRUE(last_request(net, NL80211_CMD_START_SCHED_SCAN, tb));
        if (row.entries) {
            ASSERT_NE(tb[NL80211_ATTR_SCHED_SCAN_PLANS], nullptr);
            // The two forms exclude each other: a request carries plans or an interval, and the
            // other branch checks the reverse.
            EXPECT_EQ(tb[NL80211_ATTR_SCHED_SCAN_INTERVAL], nullptr);
            size_t entries = 0;
            nlattr* entry;
            int remaining;
            nla_for_each_nested(entry, tb[NL80211_ATTR_SCHED_SCAN_PLANS], remaining) {
                nlattr* plan[NL80211_SCHED_SCAN_PLAN_MAX + 1];
                ASSERT_EQ(nla_parse_nested(plan, NL80211_SCHED_SCAN_PLAN_MAX, entry, nullptr), 0);
                // Stops before row.plans is indexed past its end if the request holds more plans
                // than were asked for.
                ASSERT_LT(entries, row.plans.size());
                EXPECT_EQ(nla_get_u32(plan[NL80211_SCHED_SCAN_PLAN_INTERVAL]),
                          row.plans[entries].interval);
                // An iteration count of 0 is sent by leaving the attribute out: {30, 5} carries
                // one, {300, 0} does not.
                EXPECT_EQ(plan[NL80211_SCHED_SCAN_PLAN_ITERATIONS] != nullptr,
                          row.plans[entries].iterations != 0);
                ++entries;
            }
            EXPECT_EQ(entries, row.entries);
        } else {
            EXPECT_EQ(tb[NL80211_ATTR_SCHED_SCAN_PLANS], nullptr);
            ASSERT_NE(tb[NL80211_ATTR_SCHED_SCAN_INTERVAL], nullptr);
            EXPECT_EQ(nla_get_u32(tb[NL80211_ATTR_SCHED_SCAN_INTERVAL]), row.interval_ms);
        }
        // The kernel's stop comes back as an event.
        ASSERT_EQ(ops.sched_scan_stop(priv), 0);
        EXPECT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCHED_SCAN_STOPPED); }));
        // Two plans are more than a kernel without plans takes.
        if (!row.entries) {
            SchedScanPlan two[] = {{30, 5}, {300, 0}};
            params.sched_scan_plans = two;
            params.num_sched_scan_plans = 2;
            EXPECT_EQ(ops.sched_scan_start(priv, &params), -1);
        }
    }
}

TEST(Nl80211Fake, CountryChangeComesBackAsChannelListChanged) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    // Two letters and the terminating zero that EXPECT_STREQ needs.
    char alpha2[3] = {};
    ASSERT_EQ(ops.country_get(priv, alpha2), 0);
    EXPECT_STREQ(alpha2, "00");
    ASSERT_EQ(ops.country_set(priv, "DE"), 0);
    // The change is waited for before the country is read back, so the second country_get asks
    // after the kernel has reported it.
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::CHANNEL_LIST_CHANGED); }));
    // The wait above has seen at least one such event, so this loop does compare something; every
    // further one must name the same country.
    for (const auto& event : net.events())
        if (event.event == DriverEvent::CHANNEL_LIST_CHANGED) {
            EXPECT_EQ(event.alpha2, "DE");
        }
    ASSERT_EQ(ops.country_get(priv, alpha2), 0);
    EXPECT_STREQ(alpha2, "DE");
}

// An IBSS join of wlan0, as the core asks for one.
AssocParams ibss_params() {
    // Static because params.ssid points at it after the function has returned. The length leaves
    // out the terminating zero: sizeof is 15, the SSID has 14 bytes.
    static const uint8_t SSID[] = "printsrv-adhoc";
    AssocParams params{};
    params.mode = ASSOC_MODE_IBSS;
    params.ssid = SSID;
    params.ssid_len = sizeof(SSID) - 1;
    params.freq.freq = 2437;
    params.bg_scan_period = -1;
    params.auth_alg = AUTH_ALG_OPEN;
    return params;
}

size_t requests_of(const FakeKernelNet& net, uint8_t cmd) {
    size_t count = 0;
    // The whole condition is added as 0 or 1. As in wiphy_requests, the log is cumulative, so a
    // test that wants the requests of one step takes the difference of two counts.
    for (const auto& message : net.recorded())
        count += !message.outgoing && message.type >= NLMSG_MIN_TYPE && message.cmd == cmd;
    return count;
}

// Joins an IBSS on the opened wlan0 while the kernel answers the first SET_INTERFACE busy:
// true when the join was accepted.
bool join_through_busy(FakeKernelNet& net, void* priv) {
    // -16 is -EBUSY. The failure is set up once wlan0 is open, so that it meets the mode change of
    // the join and not a request of the open.
    if (net.command("fail wlan0 SET_INTERFACE -16") != "OK") return false;
    AssocParams params = ibss_params();
    return ops.start_association(priv, &params) == 0;
}

TEST(Nl80211Fake, SetInterfaceBusyIsRetriedAfterATakeDown) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    // Keeps any mode change sent by the open itself out of the count.
    const size_t before = requests_of(net, NL80211_CMD_SET_INTERFACE);
    ASSERT_TRUE(join_through_busy(net, priv));
    // The busy one and its retry.
    EXPECT_EQ(requests_of(net, NL80211_CMD_SET_INTERFACE) - before, 2u);
    size_t busy = 0;
    for (const auto& message : net.recorded())
        if (message.outgoing && message.type == NLMSG_ERROR) {
            // The error code is the first field after the netlink header. A plain acknowledgement
            // has the same message type with the code 0, so the value has to be looked at and not
            // just the type.
            int32_t error;
            memcpy(&error, message.message.data() + NLMSG_HDRLEN, 4);
            busy += error == -16;
        }
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(static_cast<Nl80211Bss*>(priv)->drv->nlmode, NL80211_IFTYPE_ADHOC);
    // Read before run_until turns the event loop: the link-down caused by the take-down is still
    // waiting there, and the flag is what marks it as the back-end's own.
    EXPECT_TRUE(static_cast<Nl80211Bss*>(priv)->drv->ignore_if_down_event);
    EXPECT_TRUE(net.run_until([&] { return net.seen(DriverEvent::ASSOC); }));
}

// The interface line "ip -o link" gives, up to its link details (its flags and state).
std::string link_line(const char* name) {
    std::string line;
    FILE* pipe = popen((std::string("ip -o link show ") + name + " 2>/dev/null").c_str(), "r");
    // Messages of ip go to /dev/null, so an interface that does not exist gives an empty string,
    // as a failed popen does.
    if (!pipe) return line;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        line += buffer;
    pclose(pipe);
    // With -o, ip writes a backslash where a line would break, so the cut keeps the first line. If
    // there is none, find gives npos and substr keeps the whole text.
    return line.substr(0, line.find('\\'));
}

// An open that fails at its checks (no such interface, a port that is no radio, a radio that
// cannot join) changed nothing on the interface, and its close changes nothing either: no
// mode change goes to the kernel, and the port stays down.
TEST(Nl80211Fake, AnOpenThatFailsAtItsChecksLeavesTheInterfaceAsItWas) {
    FakeKernelNet net;
    NEED_NET(net);
    ASSERT_EQ(net.command("caps wlan0 nojoin"), "OK");
    const std::string wired = link_line("eth0");
    // eth0 has to exist and be down beforehand, or the comparison at the end would prove nothing.
    // The comma in ",UP" picks the interface flag and passes over LOWER_UP and the word after
    // "state".
    ASSERT_NE(wired.find("eth0"), std::string::npos);
    ASSERT_EQ(wired.find(",UP"), std::string::npos) << wired;
    EXPECT_EQ(net.open_wlan0(), nullptr);
    // The global state outlives the failed open of wlan0, and the two opens below are made with
    // it.
    ASSERT_NE(net.global, nullptr);
    for (const char* name : {"wlan9", "eth0"})
        EXPECT_EQ(ops.iface_open_with_global(&net, name, net.global), nullptr) << name;
    // The log covers the three failed opens together, since nothing clears it in between.
    EXPECT_EQ(requests_of(net, NL80211_CMD_SET_INTERFACE), 0u);
    EXPECT_EQ(link_line("eth0"), wired);
}

// An answer that loses its end (simair's "drop") fails its command once no part of it came
// for the bounded wait, and the next command on the same socket gets its own answer; a dump
// of the kernel's comes whole, a part at a time.
TEST(Nl80211Fake, ALostAnswerFailsItsCommandAndTheNextIsAnswered) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    auto* bss = static_cast<Nl80211Bss*>(priv);
    // The first command has a single answer, the second a dump in several parts; the loss is tried
    // on both.
    for (const char* command : {"drop wlan0 GET_INTERFACE", "drop wlan0 GET_WIPHY"}) {
        SCOPED_TRACE(command);
        bool dump = strstr(command, "WIPHY") != nullptr;
        ASSERT_EQ(net.command(command), "OK");
        // Builds a new message for each send, as the command goes out twice: once into the loss,
        // once for a whole answer.
        auto message = [&] {
            return nl80211_bss_msg(bss, dump ? NLM_F_DUMP : 0,
                                   dump ? NL80211_CMD_GET_WIPHY : NL80211_CMD_GET_INTERFACE);
        };
        int replies = 0;
        // Counts the messages handed to the handler through its argument. NL_SKIP tells libnl to
        // go on with the next message.
        Nl80211ReplyHandler count = [](nl_msg*, void* arg) {
            ++*static_cast<int*>(arg);
            return int(NL_SKIP);
        };
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(nl80211_send_cmd(bss->drv, message(), count, &replies), -ETIMEDOUT);
        // Only a lower bound: the wait is counted from the last part that came, so a dump may take
        // longer than NL80211_ANSWER_WAIT_SECONDS in all.
        EXPECT_GE(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(NL80211_ANSWER_WAIT_SECONDS));
        // What arrived before the answer broke off.
        int lost_end = replies;
        replies = 0;
        EXPECT_EQ(nl80211_send_cmd(bss->drv, message(), count, &replies), 0);
        // For the dump, the parts counted before the timeout equal those of the complete one, so
        // what was lost is just its end. The single answer must simply come once.
        EXPECT_EQ(replies, dump ? lost_end : 1);
        // Keeps the dump from passing with 0 parts on both sides.
        EXPECT_GT(replies, 0);
    }
    net.close_all();
}

TEST(Nl80211Fake, TheTakeDownsLinkDownRaisesNothingTheNextOneDisables) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    ASSERT_TRUE(join_through_busy(net, priv));
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::ASSOC); }));
    // Drops what the open and the join reported, so that the count below covers the link-down made
    // here.
    net.clear_events();
    ASSERT_EQ(system("ip link set wlan0 down"), 0);
    // The join's take-down has used up its one exemption by now. If ignore_if_down_event still
    // held, this link-down would be swallowed and the wait would fail.
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::INTERFACE_DISABLED); }));
    size_t disabled = 0;
    for (const auto& event : net.events()) {
        EXPECT_NE(event.event, DriverEvent::INTERFACE_ENABLED);
        disabled += event.event == DriverEvent::INTERFACE_DISABLED;
    }
    // Exactly one: a late report of the join's own take-down would make it two.
    EXPECT_EQ(disabled, 1u);
    ASSERT_EQ(system("ip link set wlan0 up"), 0);
    EXPECT_TRUE(net.run_until([&] { return net.seen(DriverEvent::INTERFACE_ENABLED); }));
}

TEST(Nl80211Fake, JoiningAnIbssReportsTheAssociation) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    AssocParams params = ibss_params();
    ASSERT_EQ(ops.start_association(priv, &params), 0);
    EXPECT_EQ(static_cast<Nl80211Bss*>(priv)->drv->nlmode, NL80211_IFTYPE_ADHOC);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::ASSOC); }));
    uint8_t bssid[6];
    // Succeeds only while joined; the BSSID it fills in is needed for the send_deauth below.
    EXPECT_EQ(ops.query_bssid(priv, bssid), 0);
    // A second join finds the IBSS joined: the back-end leaves and joins again.
    ASSERT_EQ(ops.start_association(priv, &params), 0);
    // The count covers both joins, so the first one sent no leave. It is taken before send_deauth,
    // which ends the IBSS as well.
    EXPECT_EQ(requests_of(net, NL80211_CMD_LEAVE_IBSS), 1u);
    // Leaving the IBSS returns the interface to station mode.
    ASSERT_EQ(ops.send_deauth(priv, bssid, 3), 0);
    EXPECT_EQ(static_cast<Nl80211Bss*>(priv)->drv->nlmode, NL80211_IFTYPE_STATION);
    EXPECT_NE(ops.query_bssid(priv, bssid), 0);
}

TEST(Nl80211Fake, VirtualInterfacesComeAndGoAsInterfacesOfTheNamespace) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    uint8_t addr[6];
    ASSERT_EQ(ops.virtual_iface_add(priv, IfaceKind::P2pClient, "p2p-wlan0-0", nullptr, nullptr,
                                    nullptr, nullptr, addr, nullptr, 0, 0),
              0);
    // if_nametoindex looks in the network namespace of the calling process and gives 0 for an
    // unknown name, so a positive index shows a real interface there.
    EXPECT_GT(if_nametoindex("p2p-wlan0-0"), 0u);
    // The name is taken now: without use-existing the old one is replaced.
    ASSERT_EQ(ops.virtual_iface_add(priv, IfaceKind::P2pClient, "p2p-wlan0-0", nullptr, nullptr,
                                    nullptr, nullptr, addr, nullptr, 0, 0),
              0);
    EXPECT_GT(if_nametoindex("p2p-wlan0-0"), 0u);
    EXPECT_EQ(ops.virtual_iface_remove(priv, IfaceKind::P2pClient, "p2p-wlan0-0"), 0);
    EXPECT_EQ(if_nametoindex("p2p-wlan0-0"), 0u);
}

TEST(Nl80211Fake, RfkillBlockedRadioOpensDisabledAndFollowsTheSwitch) {
    FakeKernelNet net;
    NEED_NET(net);
    ASSERT_EQ(net.command("rfkill wlan0 block"), "OK");
    void* priv = net.open_wlan0();
    // A blocked radio does not make the open fail; the block is told by an event afterwards.
    ASSERT_NE(priv, nullptr);
    // Disabled, reported from the event loop, not during the open.
    EXPECT_FALSE(net.seen(DriverEvent::INTERFACE_DISABLED));
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::INTERFACE_DISABLED); }));
    // seen looks at every event kept so far. Without clearing between the steps, the first
    // INTERFACE_DISABLED would satisfy the last wait before the second block was reported.
    net.clear_events();
    ASSERT_EQ(net.command("rfkill wlan0 unblock"), "OK");
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::INTERFACE_ENABLED); }));
    net.clear_events();
    ASSERT_EQ(net.command("rfkill wlan0 block"), "OK");
    EXPECT_TRUE(net.run_until([&] { return net.seen(DriverEvent::INTERFACE_DISABLED); }));
}

} // namespace

namespace {

TEST(Nl80211Fake, ASimulatedBoardWithoutTheKernelHasNoNl80211) {
    const std::string& root = wifi_test::board_root();
    // Without this file in the board's root, global_open has no simulated kernel to go to and
    // returns null. The result of unlink is ignored, because a file that is already absent is the
    // state wanted here.
    unlink((root + board::GENL_SIM_PORT_FILE).c_str());
    // Only its address matters: global_open gets it as the context, and no event is expected.
    int dummy = 0;
    EXPECT_EQ(ops.global_open(&dummy), nullptr);
}

} // namespace

} // namespace nl80211_fake_test
