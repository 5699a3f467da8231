// Radio works: which queued work a radio starts, alone or beside a running one when the
// driver works off-channel simultaneously, and the bands a work needs.
#include "wifi/supplicant/scan/radio_work.h"

#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace radio_work_test {

namespace {

// Queues works on one interface and calls the timeout handler directly to see which of them start.
// The shared callback appends the type of each started work to this list, which the tests compare
// with the expected order. Works don't finish on their own, so a test finishes or removes them to
// let the next ones run. The list outlives a single test and is cleared in SetUp.
std::vector<std::string> started;

void record(RadioWork* work, int deinit) {
    // Removal calls are left out, so clearing the queue adds nothing to the list.
    if (!deinit) started.push_back(work->type);
}

class RadioWorks : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        // Anything queued while the interface was added would take part in the start rules, so the
        // queue is emptied first.
        radio_work_remove_all(iface, nullptr, 0);
        started.clear();
    }
    // Runs before the members are destroyed, while the interface the works point to still exists.
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }

    void add(const char* type, unsigned int freq, int front = 0) {
        ASSERT_EQ(radio_work_add(iface, freq, type, front, record, nullptr), 0);
    }
    // The start attempts the kicks would run.
    void start_attempts() {
        // Four attempts are more than the starts expected at a time; the surplus ones show that
        // the rules hold back the rest.
        for (int i = 0; i < 4; ++i)
            radio_work_run_next(iface->radio, nullptr);
    }
    void simultaneous() {
        // The flag is added to those already set; the handler reads it from the first interface of
        // the radio.
        iface->drv_flags = iface->drv_flags | DriverFlag::OffchannelSimultaneous;
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
};

TEST_F(RadioWorks, OneAtATimeInQueueOrder) {
    add("scan-like", 2412);
    add("listen", 5180);
    add("urgent", 2437, 1); // at the front, before anything has started
    start_attempts();
    EXPECT_EQ(started, std::vector<std::string>{"urgent"});
    // Dropping the started head makes "scan-like" the next head.
    radio_work_finish(radio_work_find(iface, "urgent"));
    start_attempts();
    EXPECT_EQ(started, (std::vector<std::string>{"urgent", "scan-like"}));
    // An external scan holds the radio too.
    radio_work_finish(radio_work_find(iface, "scan-like"));
    iface->radio->external_scan_running = 1;
    start_attempts();
    // "listen" is at the head and not started, so the external scan alone holds it back.
    EXPECT_EQ(started.size(), 2u);
    iface->radio->external_scan_running = 0;
    start_attempts();
    EXPECT_EQ(started.back(), "listen");
}

TEST_F(RadioWorks, SimultaneousStartRules) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, unsigned int>> queue; // the first one runs
        std::vector<std::string> expected;
    };
    // The frequencies choose the bands: 2412 is 0x1, 5180 is 0x2 and 60480 is 0x4. In the last
    // case "remain" differs from both running works in type and band, so the limit of two is what
    // stops it.
    const Case cases[] = {
        {"another type on another band runs beside", {{"listen", 2412}, {"offchannel", 5180}},
         {"listen", "offchannel"}},
        {"the same band waits", {{"listen", 2412}, {"offchannel", 2437}}, {"listen"}},
        {"the same type waits", {{"listen", 2412}, {"listen", 5180}}, {"listen"}},
        {"nothing beside a connection attempt", {{"connect", 2412}, {"offchannel", 5180}},
         {"connect"}},
        {"a queued connection attempt is never overtaken",
         {{"listen", 2412}, {"sme-connect", 5180}, {"offchannel", 5180}}, {"listen"}},
        {"two at the most",
         {{"listen", 2412}, {"offchannel", 5180}, {"remain", 60480}}, {"listen", "offchannel"}},
    };
    simultaneous();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        for (const auto& [type, freq] : c.queue)
            add(type, freq);
        start_attempts();
        EXPECT_EQ(started, c.expected);
        radio_work_remove_all(iface, nullptr, 0);
        // The next case must begin with no active work counted, or its second start would be
        // refused.
        iface->radio->num_active_works = 0;
    }
}

TEST_F(RadioWorks, Bands) {
    EXPECT_EQ(supp_band_of_freq(2412), BAND_2_4_GHZ);
    EXPECT_EQ(supp_band_of_freq(2484), BAND_2_4_GHZ);
    EXPECT_EQ(supp_band_of_freq(5180), BAND_5_GHZ);
    EXPECT_EQ(supp_band_of_freq(58320), BAND_60_GHZ);
    // 2462 repeats the band of 2412, and the final 0 ends the list.
    const int mixed[] = {2412, 5745, 2462, 0};
    EXPECT_EQ(supp_bands_of_freqs(iface, mixed), BAND_2_4_GHZ | BAND_5_GHZ);
    const int low[] = {2437, 0};
    EXPECT_EQ(supp_bands_of_freqs(iface, low), BAND_2_4_GHZ);
    add("fixed", 5200);
    // The bands are set when the work is queued, so no start attempt is needed.
    EXPECT_EQ(radio_work_find(iface, "fixed")->bands, BAND_5_GHZ);
}

} // namespace

} // namespace radio_work_test
