// The nl80211 back-end's station operations against simair's nl80211 kernel, whose station
// commands run over the air: a scan's start, its results with a BSS that sent a Beacon, an
// authentication nobody answers, the scan for a BSS the kernel does not know (its -2) and a
// CONNECT refused with -114; the scan's timeout, scans that end without results and the SSID
// filter of a scan.
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/nl80211/nl80211_internal.h"
#include "wifi/drivers/nl80211/testing/fake_kernel_fixture.h"
#include "wifi/helpers/eloop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <linux/netlink.h>
#include <string>
#include <vector>

namespace nl80211_fake_station_test {

namespace {

using nl80211_test::FakeKernelNet;

const DriverOps& ops = driver_nl80211_ops;

const uint8_t AP[6] = {0x02, 0x00, 0x00, 0x00, 0x52, 0x01};
const char AP_TEXT[] = "02:00:00:00:52:01";
const uint8_t UNKNOWN[6] = {0x02, 0x00, 0x00, 0x00, 0x52, 0x09};
const uint8_t SSID[] = "Print Net";
// A Beacon of AP on channel 6: ESS and privacy, the SSID, rates and the channel.
const std::string BEACON = std::string("80000000ffffffffffff") + "020000005201" + "020000005201" +
                           "0000" + "0000000000000000" + "6400" + "1104" +
                           "00095072696e74204e6574" + "010882848b960c121824" + "030106";

// A Beacon of another BSS on channel 6 that carries no SSID element.
const std::string BEACON_NO_SSID = std::string("80000000ffffffffffff") + "020000005202" +
                                   "020000005202" + "0000" + "0000000000000000" + "6400" +
                                   "0100" + "010882848b960c121824" + "030106";

// The requests of one command the kernel received, parsed.
std::vector<std::vector<uint8_t>> requests(const FakeKernelNet& net, uint8_t cmd) {
    std::vector<std::vector<uint8_t>> found;
    for (const auto& message : net.recorded())
        if (!message.outgoing && message.type >= NLMSG_MIN_TYPE && message.cmd == cmd)
            found.push_back(message.message);
    return found;
}

bool parse(std::vector<uint8_t>& message, nlattr** tb) {
    return genlmsg_parse(reinterpret_cast<nlmsghdr*>(message.data()), 0, tb, NL80211_ATTR_MAX,
                         nullptr) == 0;
}

std::vector<uint32_t> scan_freqs(std::vector<uint8_t> request) {
    nlattr* tb[NL80211_ATTR_MAX + 1];
    std::vector<uint32_t> freqs;
    if (!parse(request, tb) || !tb[NL80211_ATTR_SCAN_FREQUENCIES]) return freqs;
    nlattr* freq;
    int remaining;
    nla_for_each_nested(freq, tb[NL80211_ATTR_SCAN_FREQUENCIES], remaining)
        freqs.push_back(nla_get_u32(freq));
    return freqs;
}

AuthParams open_auth(const uint8_t* bssid) {
    AuthParams params{};
    params.freq = 2437;
    params.bssid = bssid;
    params.ssid = SSID;
    params.ssid_len = sizeof SSID - 1;
    params.auth_alg = AUTH_ALG_OPEN;
    params.wep_tx_keyidx = -1;
    return params;
}

TEST(Nl80211FakeStation, ScanFindsTheBssAndAnUnansweredAuthenticationTimesOut) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    ASSERT_EQ(net.command(std::string("radio ap ") + AP_TEXT + " 2437"), "OK");
    // A long stay on channel 6, so that the Beacon sent once the scan runs falls into it.
    std::vector<int> freqs(40, 2437);
    freqs.push_back(0);
    ScanParams params{};
    params.freqs = freqs.data();
    params.num_ssids = 1; // the wildcard SSID
    ASSERT_EQ(ops.scan_start(priv, &params), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_STARTED); }));
    // A second scan while this one runs is refused (-16).
    EXPECT_NE(ops.scan_start(priv, &params), 0);
    ASSERT_EQ(net.command("tx ap " + BEACON), "noack");
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_RESULTS); }));

    ScanResults* results = ops.scan_results_fetch(priv);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->num, 1u);
    const ScanResult* bss = results->res[0];
    EXPECT_EQ(memcmp(bss->bssid, AP, 6), 0);
    EXPECT_EQ(bss->freq, 2437);
    EXPECT_EQ(bss->level, -50);
    EXPECT_EQ(bss->beacon_int, 100);
    EXPECT_EQ(bss->caps, 0x0411);
    EXPECT_EQ(bss->flags & SCAN_ASSOCIATED, 0u);
    const uint8_t* ies = scan_result_ies(bss);
    ASSERT_GE(bss->ie_len, 11u);
    EXPECT_EQ(memcmp(ies, "\x00\x09Print Net", 11), 0);
    scan_results_free(results);

    // The kernel knows the BSS now; its access point does not answer.
    net.clear_events();
    AuthParams auth = open_auth(AP);
    ASSERT_EQ(ops.auth_send(priv, &auth), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::AUTH_TIMED_OUT); }));
    EXPECT_EQ(requests(net, NL80211_CMD_AUTHENTICATE).size(), 1u);
}

TEST(Nl80211FakeStation, ABssTheKernelDoesNotKnowIsScannedForOnItsFrequencyOnce) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    // AUTHENTICATE answers -2: one scan of 2437 MHz, then the retry, which fails the same way
    // and ends as an authentication timeout.
    AuthParams auth = open_auth(UNKNOWN);
    ASSERT_EQ(ops.auth_send(priv, &auth), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::AUTH_TIMED_OUT); }));
    EXPECT_EQ(requests(net, NL80211_CMD_AUTHENTICATE).size(), 2u);
    const auto scans = requests(net, NL80211_CMD_TRIGGER_SCAN);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scan_freqs(scans[0]), std::vector<uint32_t>{2437});
    // The scan for the retry is the back-end's own: the core heard of no scan.
    EXPECT_FALSE(net.seen(DriverEvent::SCAN_STARTED));
}

TEST(Nl80211FakeStation, ConnectRefusedAsAlreadyConnectedDisconnectsAndConnectsOnceMore) {
    FakeKernelNet net;
    NEED_NET(net);
    ASSERT_EQ(net.command("caps wlan0 connect-only"), "OK");
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    ASSERT_EQ(net.command(std::string("radio ap ") + AP_TEXT + " 2437"), "OK");
    ASSERT_EQ(net.command("fail wlan0 CONNECT -114"), "OK");
    AssocParams params{};
    params.bssid = AP;
    params.ssid = SSID;
    params.ssid_len = sizeof SSID - 1;
    params.freq.freq = 2437;
    params.auth_alg = AUTH_ALG_OPEN;
    params.wep_tx_keyidx = -1;
    ASSERT_EQ(ops.start_association(priv, &params), 0);
    auto connects = requests(net, NL80211_CMD_CONNECT);
    auto disconnects = requests(net, NL80211_CMD_DISCONNECT);
    ASSERT_EQ(connects.size(), 2u);
    ASSERT_EQ(disconnects.size(), 1u);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    ASSERT_TRUE(parse(disconnects[0], tb));
    ASSERT_NE(tb[NL80211_ATTR_REASON_CODE], nullptr);
    EXPECT_EQ(nla_get_u16(tb[NL80211_ATTR_REASON_CODE]), 2);
    // The access point never answers: the kernel's CONNECT result is a timed-out failure.
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::ASSOC_REJECT); }));
    EXPECT_FALSE(net.seen(DriverEvent::ASSOC));
}

// The seconds left of the scan timeout the back-end armed (-1 when none), put back as it was.
double scan_timeout_left(void* priv) {
    Nl80211Driver* drv = static_cast<Nl80211Bss*>(priv)->drv;
    OsTime left;
    if (eloop_take_timeout(nl80211_scan_timeout, drv, drv->ctx, &left) != 1) return -1;
    eloop_add_timeout(unsigned(left.sec), unsigned(left.usec), nl80211_scan_timeout, drv, drv->ctx);
    return double(left.sec) + double(left.usec) / 1e6;
}

// Brings the scan timeout forward to now.
void expire_scan_timeout(void* priv) {
    Nl80211Driver* drv = static_cast<Nl80211Bss*>(priv)->drv;
    eloop_shorten_timeout(0, 0, nl80211_scan_timeout, drv, drv->ctx);
}

// The SCAN_RESULTS events reported so far: whether each carried a record.
std::vector<bool> scan_results_records(const FakeKernelNet& net) {
    std::vector<bool> records;
    for (const auto& event : net.events())
        if (event.event == DriverEvent::SCAN_RESULTS) records.push_back(event.has_data);
    return records;
}

ScanParams one_channel_scan(std::vector<int>& freqs, size_t dwells) {
    freqs.assign(dwells, 2437);
    freqs.push_back(0);
    ScanParams params{};
    params.freqs = freqs.data();
    params.num_ssids = 1; // the wildcard SSID
    return params;
}

TEST(Nl80211FakeStation, TheScanTimeoutIsTenSecondsUntilTheKernelReportedAScanThenThirty) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    std::vector<int> freqs;
    for (const double armed : {10.0, 30.0}) {
        net.clear_events();
        ScanParams params = one_channel_scan(freqs, 1);
        ASSERT_EQ(ops.scan_start(priv, &params), 0);
        const double left = scan_timeout_left(priv);
        EXPECT_LE(left, armed);
        // The loaded machine may take a while between the start and the look.
        EXPECT_GT(left, armed - 5);
        ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_RESULTS); }));
        EXPECT_EQ(scan_results_records(net), std::vector<bool>{true});
        // The kernel's report ended the scan and its timeout.
        EXPECT_EQ(scan_timeout_left(priv), -1);
    }
}

TEST(Nl80211FakeStation, MutedResultsAndARefusedAbortEndTheScanWithoutARecord) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    std::vector<int> freqs;

    // The kernel finishes the scan but its NEW_SCAN_RESULTS never comes: when the timeout
    // passes, the abort finds no scan (-2) and the core hears SCAN_RESULTS with no record.
    ASSERT_EQ(net.command("mute wlan0 NEW_SCAN_RESULTS"), "OK");
    ScanParams params = one_channel_scan(freqs, 1);
    ASSERT_EQ(ops.scan_start(priv, &params), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_RESULTS); }));
    EXPECT_EQ(scan_results_records(net), std::vector<bool>{false});
    EXPECT_EQ(requests(net, NL80211_CMD_ABORT_SCAN).size(), 1u);

    // A long scan whose abort the kernel refuses: the timeout reports at once, no record,
    // and the kernel's own report follows when its scan ends.
    net.clear_events();
    ASSERT_EQ(net.command("fail wlan0 ABORT_SCAN -22"), "OK");
    params = one_channel_scan(freqs, 30);
    ASSERT_EQ(ops.scan_start(priv, &params), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_STARTED); }));
    expire_scan_timeout(priv);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_RESULTS); }));
    EXPECT_EQ(scan_results_records(net), std::vector<bool>{false});
    EXPECT_EQ(requests(net, NL80211_CMD_ABORT_SCAN).size(), 2u);
    ASSERT_TRUE(net.run_until([&] { return scan_results_records(net).size() == 2; }));
    EXPECT_EQ(scan_results_records(net), (std::vector<bool>{false, true}));
}

TEST(Nl80211FakeStation, FilterSsidsDropEntriesWithoutAnSsidElement) {
    FakeKernelNet net;
    NEED_NET(net);
    void* priv = net.open_wlan0();
    ASSERT_NE(priv, nullptr);
    ASSERT_EQ(net.command(std::string("radio ap ") + AP_TEXT + " 2437"), "OK");
    std::vector<int> freqs;
    ScanParams params = one_channel_scan(freqs, 40);
    // The driver takes the filter over and frees it.
    auto* filter = static_cast<ScanFilterSsid*>(calloc(1, sizeof(ScanFilterSsid)));
    ASSERT_NE(filter, nullptr);
    memcpy(filter->ssid, SSID, sizeof SSID - 1);
    filter->ssid_len = sizeof SSID - 1;
    params.filter_ssids = filter;
    params.num_filter_ssids = 1;
    ASSERT_EQ(ops.scan_start(priv, &params), 0);
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_STARTED); }));
    ASSERT_EQ(net.command("tx ap " + BEACON), "noack");
    ASSERT_EQ(net.command("tx ap " + BEACON_NO_SSID), "noack");
    ASSERT_TRUE(net.run_until([&] { return net.seen(DriverEvent::SCAN_RESULTS); }));

    ScanResults* results = ops.scan_results_fetch(priv);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->num, 1u);
    EXPECT_EQ(memcmp(results->res[0]->bssid, AP, 6), 0);
    scan_results_free(results);
    // The kernel's dumps held both entries: the filter kept the one that names the SSID.
    size_t dumped = 0;
    for (const auto& message : net.recorded())
        if (message.outgoing && message.cmd == NL80211_CMD_NEW_SCAN_RESULTS &&
            (message.flags & NLM_F_MULTI))
            ++dumped;
    EXPECT_EQ(dumped, 2 * requests(net, NL80211_CMD_GET_SCAN).size());
}

} // namespace

} // namespace nl80211_fake_station_test
