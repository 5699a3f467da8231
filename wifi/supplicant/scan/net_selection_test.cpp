// Network selection: which configured network a BSS of the table matches (SSID, BSSID,
// security, privacy, mode, frequencies, lists), and when roaming within a network is worth it.
#include "wifi/supplicant/scan/net_selection.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/supplicant/config/network_block.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace net_selection_test {

namespace {

using wifi_test::element;
using wifi_test::ScanResultPtr;
using wifi_test::scan_result;
using wifi_test::operator+;

// Drives supp_bss_match_network and supp_roam_wanted directly on a test interface, without a real
// scan. The Selection fixture adds networks from configuration settings and feeds built scan
// results into the BSS table, and both tests then walk a table of named cases. MatchRules varies
// one property of network or BSS at a time, while RoamingThresholds sets up a current association
// by hand and compares pairs of BSSes. The element constants here are appended to the SSID and
// rates of those results.
const std::vector<uint8_t> RSN_PSK = element(48, std::string("\x01\x00\x00\x0f\xac\x04\x01\x00"
                                                             "\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x02",
                                                             18));
// The same with the capability "management frame protection required" (0x0040).
const std::vector<uint8_t> RSN_PSK_MFP_REQUIRED =
    element(48, std::string("\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x04\x01\x00"
                            "\x00\x0f\xac\x02\x40\x00",
                            20));
// WPA with TKIP and PSK.
const std::vector<uint8_t> WPA_PSK = element(221, std::string("\x00\x50\xf2\x01\x01\x00\x00\x50"
                                                              "\xf2\x02\x01\x00\x00\x50\xf2\x02"
                                                              "\x01\x00\x00\x50\xf2\x02",
                                                              22));
// Rates that are not basic: the test driver's hardware mode lists no rates, and its
// channels are 2412, 2437 and 2462.
const std::vector<uint8_t> RATES = element(1, "\x02\x04\x0b\x16");

// Bits of the 802.11 capability field, combined per BSS: ESS with PRIVACY gives 0x0011, an access
// point that requires encryption.
constexpr uint16_t ESS = 0x0001;
constexpr uint16_t IBSS = 0x0002;
constexpr uint16_t PRIVACY = 0x0010;

// Each test gets its own run and interface, so networks and table entries do not carry over from
// one test to the next.
class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        // Starts from an empty table, so only entries made by the test can be found.
        wpa_bss_flush(iface);
    }

    // The tests assert that the result is not null, so a mistyped setting stops them before any
    // match is tried.
    NetworkBlock* network(const std::vector<std::string>& settings) {
        return wifi_test::add_network(iface, settings);
    }

    // An entry of the table: address byte, SSID, frequency, level, capabilities, elements.
    BssEntry* bss(uint8_t last, const std::string& ssid, int freq, int level, uint16_t caps,
                  const std::vector<uint8_t>& extra = {},
                  const std::vector<uint8_t>& rates = RATES) {
        // The extra elements follow the rates, so a case can add security elements without
        // rebuilding the rest. The default rates contain no basic rate, which keeps the rate rule
        // out of the other cases.
        ScanResultPtr result = scan_result(last, freq, level, element(0, ssid) + rates + extra);
        result->caps = caps;
        OsTime now{};
        os_clock_now(&now);
        wpa_bss_update_scan_res(iface, result.get(), now);
        // Must agree with the address the builder makes from the same byte, or the lookup finds
        // nothing. A last byte of 1 gives 02:00:00:00:00:01, the address that the pinned and
        // blacklisting networks name.
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
        return wpa_bss_find_by_bssid(iface, bssid);
    }

    bool matches(NetworkBlock* network, BssEntry* entry) {
        // With only_first set, other networks sharing the SSID cannot match in place of the one
        // asked about; several here are called Open.
        return supp_bss_match_network(iface, 0, entry, network, 1) == network;
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
};

TEST_F(Selection, MatchRules) {
    // The networks named Open differ in a single setting each, so a different answer for the same
    // BSS comes from that setting.
    NetworkBlock* open = network({"ssid \"Open\"", "key_mgmt NONE"});
    NetworkBlock* psk = network({"ssid \"Secure\"", "psk \"passphrase\""});
    NetworkBlock* wep = network({"ssid \"Legacy\"", "key_mgmt NONE", "wep_key0 \"abcde\""});
    NetworkBlock* pinned = network({"ssid \"Open\"", "key_mgmt NONE", "bssid 02:00:00:00:00:01"});
    NetworkBlock* ignoring = network({"ssid \"Open\"", "key_mgmt NONE",
                                      "bssid_blacklist 02:00:00:00:00:01"});
    NetworkBlock* band = network({"ssid \"Open\"", "key_mgmt NONE", "freq_list 2462"});
    // Frame protection is never on in this build (supp_network_pmf is 0).
    NetworkBlock* unprotected = network({"ssid \"Guarded\"", "psk \"passphrase\""});
    ASSERT_TRUE(open && psk && wep && pinned && ignoring && band && unprotected);
    struct Case {
        const char* what;
        NetworkBlock* network;
        BssEntry* entry;
        bool expected;
    };
    // Every BSS has its own address byte, so each becomes a separate entry and none updates
    // another.
    BssEntry* open_ap = bss(1, "Open", 2412, -50, ESS);
    BssEntry* other_open_ap = bss(2, "Open", 2437, -50, ESS);
    BssEntry* rsn_ap = bss(3, "Secure", 2437, -50, ESS | PRIVACY, RSN_PSK);
    BssEntry* open_secure = bss(4, "Secure", 2437, -50, ESS);
    BssEntry* wep_ap = bss(5, "Legacy", 2462, -50, ESS | PRIVACY);
    BssEntry* wep_named_open = bss(6, "Open", 2412, -50, ESS | PRIVACY);
    BssEntry* ibss = bss(7, "Open", 2412, -50, IBSS);
    BssEntry* other_ssid = bss(8, "Elsewhere", 2412, -50, ESS);
    BssEntry* open_ch11 = bss(9, "Open", 2462, -50, ESS);
    // The first rate has the basic flag 0x80 set (0x82 is 0x02 with it), and apart from address
    // and rates the entry equals open_ap, so a refusal comes from the rate rule.
    BssEntry* basic_rate = bss(10, "Open", 2412, -50, ESS, {}, element(1, "\x82\x04"));
    BssEntry* unknown_channel = bss(11, "Open", 5180, -50, ESS);
    BssEntry* mfp_only = bss(12, "Guarded", 2437, -50, ESS | PRIVACY, RSN_PSK_MFP_REQUIRED);
    // Differs from mfp_only in the added WPA element, which gives the network a second way in when
    // the RSN one is ruled out.
    BssEntry* mfp_or_wpa =
        bss(13, "Guarded", 2437, -50, ESS | PRIVACY, RSN_PSK_MFP_REQUIRED + WPA_PSK);
    const Case cases[] = {
        {"open network, open access point", open, open_ap, true},
        {"another SSID", open, other_ssid, false},
        {"open network, access point with privacy", open, wep_named_open, false},
        {"an IBSS for an infrastructure network", open, ibss, false},
        {"PSK network, RSN access point", psk, rsn_ap, true},
        {"PSK network, open access point of its SSID", psk, open_secure, false},
        {"WEP network, WEP access point", wep, wep_ap, true},
        {"WEP network, RSN access point", wep, rsn_ap, false},
        {"pinned BSSID", pinned, open_ap, true},
        {"pinned BSSID, another access point", pinned, other_open_ap, false},
        {"blacklisted BSSID", ignoring, open_ap, false},
        {"blacklist names another", ignoring, other_open_ap, true},
        {"frequency list without the channel", band, open_ap, false},
        {"frequency list with the channel", band, open_ch11, true},
        {"a basic rate the hardware lacks", open, basic_rate, false},
        {"a channel the hardware lacks", open, unknown_channel, false},
        {"frame protection required, network without it", unprotected, mfp_only, false},
        {"frame protection required for RSN, WPA offered too", unprotected, mfp_or_wpa, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops the test on a missing entry before it is handed to the matcher.
        ASSERT_NE(c.entry, nullptr);
        EXPECT_EQ(matches(c.network, c.entry), c.expected);
    }
    // A disabled network matches nothing.
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "DISABLE_NETWORK " + std::to_string(open->id)),
              "OK\n");
    // The first case showed this pair matching, so the refusal here comes from the disable. It
    // stays last because the cases above need the network enabled.
    EXPECT_FALSE(matches(open, open_ap));
}

TEST_F(Selection, RoamingThresholds) {
    NetworkBlock* net = network({"ssid \"Open\"", "key_mgmt NONE"});
    ASSERT_NE(net, nullptr);
    // The roaming rules read the SSID of the current network, so it must be set before the first
    // call.
    iface->current_ssid = net;
    struct Case {
        const char* what;
        int current_level;
        int current_freq;
        int selected_level;
        int selected_freq;
        unsigned int throughput_gain; // kbit/s over the current BSS
        bool expected;
    };
    // The rows follow min_roam_difference: -60 asks for 5 dB, so -56 (4 dB) stays and -55 roams.
    // Towards 5 GHz it asks for 3, so -57 roams, while -61 passes the weaker-signal check but
    // differs by only 1 dB and stays. In the last row the gain of 6000 exceeds 5000 and decides
    // before signal is looked at.
    const Case cases[] = {
        {"strong current: 5 dB wanted, 4 is not enough", -60, 2412, -56, 2437, 0, false},
        {"strong current: 5 dB is enough", -60, 2412, -55, 2437, 0, true},
        {"weak current: 2 dB is enough", -82, 2412, -80, 2437, 0, true},
        {"very weak current: 1 dB is enough", -88, 2412, -87, 2437, 0, true},
        {"a weaker selection never", -60, 2412, -65, 2437, 0, false},
        {"to 5 GHz: 2 dB less is wanted", -60, 2412, -57, 5180, 0, true},
        {"to 5 GHz: up to 2 dB weaker is still considered", -60, 2412, -61, 5180, 0, false},
        {"far better throughput", -60, 2412, -62, 2437, 6000, true},
    };
    uint8_t last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both entries of a case are then written in the same update, so the rule that favours the
        // more recently updated BSS does not decide.
        wpa_bss_update_start(iface);
        BssEntry* current = bss(last, "Open", c.current_freq, c.current_level, ESS);
        BssEntry* selected = bss(uint8_t(last + 1), "Open", c.selected_freq, c.selected_level, ESS);
        ASSERT_TRUE(current && selected);
        // Replaces the table's own estimates, so that a gain of 0 keeps the throughput rule out
        // and leaves the decision to signal.
        current->est_throughput = 10000;
        selected->est_throughput = 10000 + c.throughput_gain;
        // supp_roam_wanted finds the current BSS through this address; without it the lookup would
        // fail and every case would roam.
        memcpy(iface->bssid, current->bssid, 6);
        EXPECT_EQ(supp_roam_wanted(iface, selected), c.expected ? 1 : 0);
        // Staying on the same BSS is never a roam, whatever the levels of the case.
        EXPECT_EQ(supp_roam_wanted(iface, current), 0);
        // Two new addresses per case, so earlier entries are not updated and cannot affect the
        // next comparison.
        last = uint8_t(last + 2);
    }
    // Undoes the association set up by hand, so the interface is not torn down believing that it
    // is connected.
    iface->current_ssid = nullptr;
    memset(iface->bssid, 0, 6);
}

} // namespace

} // namespace net_selection_test
