// simair's scanning face through the air's control commands, on a clock of the test's own:
// the channels a scan visits and its dwell, the Probe Requests it sends, the Beacons and
// Probe Responses kept apart per BSS, abort, a random source, and answers cut to datagrams.
#include "board/simair/air_control.h"
#include "board/simair/control_words.h"
#include "board/simair/scan_face.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes mac_bytes(const char* text) {
    air::MacAddress mac{};
    air::parse_mac(text, &mac);
    return Bytes(mac.begin(), mac.end());
}

// A Beacon (subtype 8) or Probe Response (5) from the BSSID to the addressee, with TSF,
// interval 100 TU, capabilities 0x0401 and the elements.
std::string mgmt(uint8_t subtype, const char* to, const char* bssid, uint64_t tsf,
                 const Bytes& ies) {
    Bytes frame = {uint8_t(subtype << 4), 0, 0, 0};
    for (const Bytes& address : {mac_bytes(to), mac_bytes(bssid), mac_bytes(bssid)})
        frame.insert(frame.end(), address.begin(), address.end());
    frame.insert(frame.end(), {0, 0});
    for (int i = 0; i < 8; ++i)
        frame.push_back(uint8_t(tsf >> (8 * i)));
    frame.insert(frame.end(), {100, 0, 0x01, 0x04});
    frame.insert(frame.end(), ies.begin(), ies.end());
    return air::hex_text(frame.data(), frame.size());
}

const Bytes NET_IES = {0x00, 0x03, 'N', 'e', 't', 0x01, 0x01, 0x82};
const Bytes BEACON_IES = {0x00, 0x03, 'N', 'e', 't', 0x05, 0x04, 0, 1, 0, 0};

class ScanFace : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* command :
             {"radio sta 02:00:00:00:00:01 2412", "radio ap1 02:00:00:00:00:a1 2437",
              "radio ap2 02:00:00:00:00:a2 5180", "signal sta ap1 -40", "signal sta ap2 -70"})
            ASSERT_EQ(run(command), "OK") << command;
        ASSERT_EQ(control.handle("listen sta", "station"), "OK");
        ASSERT_EQ(control.handle("listen ap1", "ap1"), "OK");
        ASSERT_EQ(control.handle("listen ap2", "ap2"), "OK");
    }

    std::string run(const std::string& command) { return control.handle(command, ""); }

    // The lines that went to one listener, taken.
    std::vector<std::string> lines_to(const std::string& listener) {
        std::vector<std::string> taken;
        std::vector<std::pair<std::string, std::string>> rest;
        for (auto& [to, line] : sent) {
            if (to == listener)
                taken.push_back(line);
            else
                rest.emplace_back(to, line);
        }
        sent = rest;
        return taken;
    }

    // Moves the clock on and lets the scans follow.
    void pass(air::Millis ms) {
        now += ms;
        control.advance();
    }

    air::Air medium;
    air::Millis now = 1000;
    std::vector<std::pair<std::string, std::string>> sent;
    air::AirControl control{medium, nullptr,
                            [this](const std::string& to, const std::string& line) {
                                sent.emplace_back(to, line);
                            },
                            [this] { return now; }};
};

TEST_F(ScanFace, AScanVisitsItsChannelsProbesAndKeepsWhatItHears) {
    EXPECT_EQ(run("scan sta 2437,5180 *,4e6574 dd03aabbcc"), "OK");
    EXPECT_EQ(lines_to("station"), std::vector<std::string>{"scan-started"});
    EXPECT_EQ(run("scan sta 2412 * -"), "FAIL"); // one scan at a time
    EXPECT_EQ(medium.freq_of("sta"), 2437);

    // Two Probe Requests on 2437: the wildcard and "Net", each with the 2.4 GHz rates, the
    // channel and the extra elements.
    std::vector<std::string> heard = lines_to("ap1");
    ASSERT_EQ(heard.size(), 2u);
    const std::string header = "40000000ffffffffffff020000000001ffffffffffff0000";
    const std::string tail = "010802040b160c121824" "32043048606c" "030106" "dd03aabbcc";
    EXPECT_EQ(heard[0], "rx 2437 -40 " + header + "0000" + tail);
    EXPECT_EQ(heard[1], "rx 2437 -40 " + header + "00034e6574" + tail);

    // Answers on this channel are kept, not passed on as "rx" lines.
    ASSERT_EQ(run("tx ap1 " + mgmt(5, "02:00:00:00:00:01", "02:00:00:00:00:a1", 7, NET_IES)),
              "acked");
    ASSERT_EQ(run("tx ap1 " + mgmt(8, "ff:ff:ff:ff:ff:ff", "02:00:00:00:00:a1", 9, BEACON_IES)),
              "noack");
    EXPECT_TRUE(lines_to("station").empty());

    // The dwell is 100 ms: not yet at 99, the next channel at 100.
    pass(99);
    EXPECT_EQ(medium.freq_of("sta"), 2437);
    pass(1);
    EXPECT_EQ(medium.freq_of("sta"), 5180);
    ASSERT_EQ(lines_to("ap2").size(), 2u);
    ASSERT_EQ(run("tx ap2 " + mgmt(8, "ff:ff:ff:ff:ff:ff", "02:00:00:00:00:a2", 3, BEACON_IES)),
              "noack");
    pass(100);
    EXPECT_EQ(lines_to("station"), std::vector<std::string>{"scan-done"});
    EXPECT_EQ(medium.freq_of("sta"), 2412); // back home

    // Probe Response and Beacon elements apart; "-" for a set not heard.
    pass(20);
    const std::string net = air::hex_text(NET_IES.data(), NET_IES.size());
    const std::string beacon = air::hex_text(BEACON_IES.data(), BEACON_IES.size());
    EXPECT_EQ(run("results sta"),
              "bss 02:00:00:00:00:a1 2437 -40 9 220 100 0401 " + net + " " + beacon + "\n"
              "bss 02:00:00:00:00:a2 5180 -70 3 120 100 0401 - " + beacon + "\nend");
    EXPECT_EQ(run("results sta 1"),
              "bss 02:00:00:00:00:a2 5180 -70 3 120 100 0401 - " + beacon + "\nend");
    EXPECT_EQ(run("results sta 2"), "end");
    EXPECT_EQ(run("results sta -1"), "FAIL");
    EXPECT_EQ(run("results ghost"), "FAIL");

    // Once it has scanned, the station's listener gets no Beacons outside scans either.
    ASSERT_EQ(run("freq ap1 2412"), "OK");
    run("tx ap1 " + mgmt(8, "ff:ff:ff:ff:ff:ff", "02:00:00:00:00:a1", 11, BEACON_IES));
    EXPECT_TRUE(lines_to("station").empty());
}

TEST_F(ScanFace, AbortAPassiveScanAndARandomSource) {
    ASSERT_EQ(run("scan sta 2437,5180 - -"), "OK");
    EXPECT_TRUE(lines_to("ap1").empty()); // passive: no Probe Request
    EXPECT_EQ(run("scan-abort sta"), "OK");
    EXPECT_EQ(lines_to("station"), (std::vector<std::string>{"scan-started", "scan-aborted"}));
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_EQ(run("scan-abort sta"), "FAIL");

    ASSERT_EQ(run("scan sta 2437 * - 02:11:22:33:44:55"), "OK");
    std::vector<std::string> heard = lines_to("ap1");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].substr(12, 48), "40000000ffffffffffff021122334455ffffffffffff0000");
    // The answer to the random address reaches the station.
    EXPECT_EQ(run("tx ap1 " + mgmt(5, "02:11:22:33:44:55", "02:00:00:00:00:a1", 1, NET_IES)),
              "acked");
    pass(100);
    EXPECT_EQ(run("results sta").substr(0, 26), "bss 02:00:00:00:00:a1 2437");
    // After the scan the random address is no longer the station's.
    EXPECT_EQ(run("tx ap1 " + mgmt(5, "02:11:22:33:44:55", "02:00:00:00:00:a1", 1, NET_IES)),
              "noack");
    const std::string long_ssid(2 * 33, '4');
    for (const std::string& bad :
         {std::string("scan sta 2437 * - 01:11:22:33:44:55"), std::string("scan sta x * -"),
          std::string("scan sta 2437 zz -"), std::string("scan sta 2437 * zz"),
          std::string("scan ghost 2437 * -"), "scan sta 2437 " + long_ssid + " -"})
        EXPECT_EQ(run(bad), "FAIL") << bad;
}

TEST_F(ScanFace, AScanWithoutCckOffersOnlyOfdmRates) {
    // 2.4 GHz: the eight OFDM rates in Supported Rates, no Extended Supported Rates; with a
    // random source too; 5 GHz as ever.
    ASSERT_EQ(run("scan sta 2437,5180 4449524543542d - 02:11:22:33:44:55 nocck"), "OK");
    std::vector<std::string> heard = lines_to("ap1");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], "rx 2437 -40 40000000ffffffffffff021122334455ffffffffffff0000"
                        "00074449524543542d" "01080c1218243048606c" "030106");
    pass(100);
    heard = lines_to("ap2");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("01080c1218243048606c030124"), std::string::npos) << heard[0];
    pass(100);
    ASSERT_EQ(run("scan sta 2437 * - nocck"), "OK");
    heard = lines_to("ap1");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].substr(60), "000001080c1218243048606c030106");
    pass(100);
    for (const char* bad : {"scan sta 2437 * - nocck nocck", "scan sta 2437 * - 02:11:22:33:44:55 x"})
        EXPECT_EQ(run(bad), "FAIL") << bad;
}

TEST_F(ScanFace, ARadioThatBeaconsComesHomeBetweenVisits) {
    // The station's own channel is 2412: between two visits elsewhere it stays there 120 ms;
    // a visit next to its own channel, or to it, needs no stay.
    ASSERT_EQ(run("scan sta 2417,2437,2412,5180 * - home=120"), "OK");
    std::vector<std::pair<air::Millis, int>> path = {{0, medium.freq_of("sta")}};
    for (air::Millis step : {100, 119, 1, 100, 100, 100}) {
        pass(step);
        path.emplace_back(step, medium.freq_of("sta"));
    }
    EXPECT_EQ(path, (std::vector<std::pair<air::Millis, int>>{
                        {0, 2417}, {100, 2412}, {119, 2412}, {1, 2437}, {100, 2412}, {100, 5180},
                        {100, 2412}}));
    EXPECT_EQ(lines_to("station"), (std::vector<std::string>{"scan-started", "scan-done"}));
    // Each channel was probed once: a stay at home sends nothing.
    EXPECT_EQ(lines_to("ap1").size(), 1u);
    EXPECT_EQ(lines_to("ap2").size(), 1u);

    // An abort during a stay ends the scan at home.
    ASSERT_EQ(run("scan sta 2417,2422,2427 - - home=50"), "OK");
    pass(100);
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_EQ(run("scan-abort sta"), "OK");
    pass(100);
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_EQ(lines_to("station"), (std::vector<std::string>{"scan-started", "scan-aborted"}));
    for (const char* bad : {"scan sta 2437 * - home=0", "scan sta 2437 * - home=x",
                            "scan sta 2437 * - home=5 home=5"})
        EXPECT_EQ(run(bad), "FAIL") << bad;
}

TEST_F(ScanFace, ResultsComeInDatagramsAndTheOversizedAreLeftOut) {
    ASSERT_EQ(run("scan sta 2437 * -"), "OK");
    // Entries of about 20000 hex digits: two fit in an answer; one past the limit is left out.
    Bytes big = {0x00, 0x03, 'N', 'e', 't', 0xdd, 0xff};
    big.resize(big.size() + 255, 0x11);
    Bytes large;
    for (int i = 0; i < 40; ++i)
        large.insert(large.end(), big.begin() + 5, big.end());
    Bytes huge = Bytes(big.begin(), big.begin() + 5);
    for (int i = 0; i < 120; ++i)
        huge.insert(huge.end(), big.begin() + 5, big.end());
    for (int i = 0; i < 4; ++i) {
        char bssid[18];
        snprintf(bssid, sizeof bssid, "02:00:00:00:01:%02x", i);
        Bytes ies = Bytes(big.begin(), big.begin() + 5);
        ies.reserve(5 + large.size()); // else g++ 12 -O3 takes the insert for a copy past the end
        ies.insert(ies.end(), large.begin(), large.end());
        ASSERT_EQ(run("tx ap1 " + mgmt(5, "02:00:00:00:00:01", bssid, 1, i == 1 ? huge : ies)),
                  "acked");
    }
    pass(100);
    std::string first = run("results sta");
    EXPECT_LE(first.size(), air::RESULTS_DATAGRAM_MAX);
    size_t next = first.rfind("next ");
    ASSERT_NE(next, std::string::npos) << first.substr(0, 80);
    EXPECT_EQ(first.find("02:00:00:00:01:01"), std::string::npos);
    std::string rest = run("results sta " + first.substr(next + 5));
    EXPECT_EQ(rest.substr(rest.size() - 3), "end");
}

TEST_F(ScanFace, NoticesLevelsAndWatches) {
    EXPECT_EQ(run("notify sta interface-disabled"), "OK");
    EXPECT_EQ(run("notify sta channel-list-changed 3 1 DE"), "OK");
    EXPECT_EQ(lines_to("station"), (std::vector<std::string>{
                                        "notify interface-disabled",
                                        "notify channel-list-changed 3 1 DE"}));
    EXPECT_EQ(run("level sta ap1"), "-40");
    EXPECT_EQ(run("level sta 02:00:00:00:00:a2"), "-70");
    EXPECT_EQ(run("level sta sta"), "FAIL");

    ASSERT_EQ(run("watch sta ap1 -60 4"), "OK");
    // Within the hysteresis nothing; across it once each way.
    ASSERT_EQ(run("signal sta ap1 -62"), "OK");
    EXPECT_TRUE(lines_to("station").empty());
    ASSERT_EQ(run("signal sta ap1 -70"), "OK");
    ASSERT_EQ(run("signal sta ap1 -75"), "OK");
    ASSERT_EQ(run("signal sta ap1 -50"), "OK");
    EXPECT_EQ(lines_to("station"), (std::vector<std::string>{"signal-change -70 below",
                                                             "signal-change -50 above"}));
    ASSERT_EQ(run("watch sta off"), "OK");
    ASSERT_EQ(run("signal sta ap1 -90"), "OK");
    EXPECT_TRUE(lines_to("station").empty());
    EXPECT_EQ(run("watch sta ap1 -60 -1"), "FAIL");
}

} // namespace
