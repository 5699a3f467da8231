/*
 * Tests the survey and the status texts on two levels. Plain tests give bytes and reply lines
 * straight to the parser, the element dump and the value getters. The fixture's tests fill the
 * real list through a fake supplicant, inside tasks driven by a manual clock, because queries and
 * lock retries may have to sleep. The list, the control interface and param_block are shared by
 * the whole process, so the fixture sets them up and puts them back around every test.
 */
#include "net/wifi/wifi_survey.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/testing/kernel_test_support.h"
#include "core/text_writer.h"
#include "net/testing/net_test_support.h"
#include "net/wifi/testing/fake_supplicant.h"
#include "net/wifi/wifi_ctrl.h"
#include "net/wifi/wifi_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One element as hexadecimal text.
std::string element(int id, const std::string& body) {
    static const char digits[] = "0123456789abcdef";
    // An id byte, a length byte and the body, so "Office" with id 0 becomes 8 bytes: 00, 06 and
    // the six letters. The single length byte limits a body to 255.
    std::string bytes = std::string(1, char(id)) + char(body.size()) + body;
    std::string hex;
    // Unsigned, so that a byte such as ab shifts to 10 and not to a negative index.
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// The length is given because the bytes include NULs, at which a plain literal would end. It adds
// up as 2 for the version, 4 for the group suite, twice 2 + 4 for the lists and 2 for the
// capabilities.
const std::string RSN_BODY("\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac"
                           "\x02\x01\x00",
                           20);

std::string dump(const WifiStation& entry) {
    char buffer[4096];
    TextWriter out(buffer, sizeof buffer);
    wifi_elements_dump(out, entry);
    return std::string(buffer, out.length());
}

TEST(WifiSurvey, ChannelsOfTheChannelPlan) {
    // Both ends of each 5 GHz block are here, with near misses that must give 0: 2413 and 5165 are
    // off their grids, 2477 and 5330 lie past an end, 5650 falls between two blocks and 4930 is
    // missing from its list.
    struct {
        int freq, channel;
    } cases[] = {{2412, 1},   {2437, 6},   {2472, 13},  {2484, 14},  {2413, 0},   {2477, 0},
                 {4915, 183}, {4945, 189}, {4980, 196}, {4930, 0},   {5035, 7},   {5080, 16},
                 {5160, 32},  {5180, 36},  {5320, 64},  {5340, 68},  {5165, 0},   {5330, 0},
                 {5480, 96},  {5500, 100}, {5640, 128}, {5650, 0},   {5660, 132}, {5720, 144},
                 {5745, 149}, {5805, 161}, {5825, 165}, {5865, 173}, {5750, 0},   {0, 0}};
    for (const auto& test : cases)
        EXPECT_EQ(wifi_freq_to_channel(test.freq), test.channel) << test.freq;
}

TEST(WifiSurvey, BssRepliesIntoEntries) {
    // The numbers in each row follow the order of the members here: id, freq, channel, level,
    // noise, capabilities.
    struct Case {
        const char* name;
        std::string reply;
        std::string bssid, ssid, flags;
        int id, freq, channel, level, noise;
        uint16_t capabilities;
        // Counts the bytes kept, headers included, not the elements: "Office" makes 8.
        size_t elements;
    };
    // The rows that put "ie" before and after "ssid" show that the line wins in either order. A
    // bad "ie" must not stop the parser, which is why freq=5165 follows one. The element that
    // claims 8 bytes and has 3 keeps its 5 raw bytes but gives no name.
    const Case cases[] = {
        {"a full reply",
         "id=7\nbssid=02:00:00:00:01:00\nfreq=2437\ncapabilities=0x0431\n"
         "noise=-92\nlevel=-48\nflags=[WPA2-PSK-CCMP][ESS]\nie=" +
             element(0, "Office") + "\nssid=Office\n",
         "02:00:00:00:01:00", "Office", "[WPA2-PSK-CCMP][ESS]", 7, 2437, 6, -48, -92, 0x431, 8},
        {"the SSID from the first element", "bssid=b\nie=" + element(0, "From\x01IE") + "\n", "b",
         "From\\x01IE", "", 0, 0, 0, 0, 0, 0, 9},
        {"an ssid line replaces the element's", "ie=" + element(0, "Elem") + "\nssid=Line\n", "",
         "Line", "", 0, 0, 0, 0, 0, 0, 6},
        {"a later element SSID does not replace the line",
         "ssid=Line\nie=" + element(0, "E") + "\n", "", "Line", "", 0, 0, 0, 0, 0, 0, 3},
        {"an odd ie text leaves no elements", "ie=" + element(0, "Elem") + "0\nfreq=5165\n", "", "",
         "", 0, 5165, 0, 0, 0, 0, 0},
        {"a malformed ie text leaves no elements", "ie=00zz\n", "", "", "", 0, 0, 0, 0, 0, 0, 0},
        {"an SSID element past the bytes gives no SSID", "ie=0008414243\n", "", "", "", 0, 0, 0, 0,
         0, 0, 5},
        {"the first bssid counts", "bssid=first\nbssid=second\nid=1\nid=2\n", "first", "", "", 2, 0,
         0, 0, 0, 0, 0},
        {"bytes outside 32-126", "ssid=caf\xc3\xa9\x7f\n", "", "caf\\xc3\\xa9\\x7f", "", 0, 0, 0, 0,
         0, 0, 0},
        {"lines without '=' or a last line without its end", "garbage\nlevel=-70", "", "", "", 0, 0,
         0, -70, 0, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new entry for each row, since the parser leaves fields without a line as they were.
        WifiStation entry;
        ASSERT_TRUE(wifi_bss_parse(test.reply.data(), test.reply.size(), &entry));
        EXPECT_EQ(entry.bssid, test.bssid);
        EXPECT_EQ(entry.ssid, test.ssid);
        EXPECT_EQ(entry.flags, test.flags);
        EXPECT_EQ(entry.id, test.id);
        EXPECT_EQ(entry.freq, test.freq);
        EXPECT_EQ(entry.channel, test.channel);
        EXPECT_EQ(entry.level, test.level);
        EXPECT_EQ(entry.noise, test.noise);
        EXPECT_EQ(entry.capabilities, test.capabilities);
        EXPECT_EQ(entry.elements.size(), test.elements);
    }
    WifiStation empty;
    // Length 0 is refused even though the pointer is valid.
    EXPECT_FALSE(wifi_bss_parse("", 0, &empty));
}

TEST(WifiSurvey, ElementDumpWithNamesAndTheRsnText) {
    WifiStation entry;
    // Covers an SSID that needs escaping, a one-byte element, a full RSN element, and an id
    // without a name whose 33 bytes are one more than a line holds.
    std::string reply = "ie=" + element(0, "<b>x</b>") + element(3, "\x06") +
                        element(48, RSN_BODY) + element(99, std::string(33, '\xab')) + "\n";
    ASSERT_TRUE(wifi_bss_parse(reply.data(), reply.size(), &entry));
    std::string text = dump(entry);
    EXPECT_EQ(
        text, "\nIE:[00|  8] &lt;b&gt;x&lt;/b&gt;   (Service Set Identity (SSID))"
              "\nIE:[03|  1] 06    (DS Parameter Set)"
              "\nIE:[30| 20] 01 00 00 0F AC 04 01 00 00 0F AC 04 01 00 00 0F AC 02 01 00    "
              "((802.11i)Robust Security Network)"
              "\n            RSN Ver.1.0 GrpCiphers:4(CCMP) PairCiphers:1: 4(CCMP) AuthSuits:1: 2 "
              "(Pre-shared key )\n            Capabilities:01(PreAuth:1 NoPair:0 PTKCnt:0 "
              "GTKtCnt:0)"
              "\nIE:[63| 33] " +
                  [] {
                      std::string bytes;
                      // The break comes before the last byte, at index 32, and the space after
                      // each byte stays in front of it.
                      for (int n = 0; n < 33; ++n)
                          bytes += n == 32 ? "\n            AB " : "AB ";
                      return bytes;
                  }() +
                  "   (unknown)");
}

TEST(WifiSurvey, ElementsThatRunPastTheBytesStopTheDump) {
    struct Case {
        const char* name;
        std::string elements;
        std::string expected;
    };
    // The raw tails are hexadecimal text: "30ff0100" claims 255 bytes and has two, and "dd" is an
    // id without a length. Neither may leave a trace in the dump, while the element before them
    // still shows.
    const Case cases[] = {
        {"an element longer than what is left", element(1, "\x82\x84") + "30ff0100",
         "\nIE:[01|  2] 82 84    (Supported Rates)"},
        {"an element with no length byte", element(6, "") + "dd",
         "\nIE:[06|  0]    (IBSS Parameter Set)"},
        {"an RSN element cut after its group suite",
         element(48, std::string("\x01\x00\x00\x0f\xac\x02", 6)),
         "\nIE:[30|  6] 01 00 00 0F AC 02    ((802.11i)Robust Security Network)"
         "\n            RSN Ver.1.0 GrpCiphers:2(TKIP)"},
        {"an RSN element claiming more suites than it holds",
         element(48, std::string("\x01\x00\x00\x0f\xac\x04\x05\x00\x00\x0f\xac\x04", 12)),
         "\nIE:[30| 12] 01 00 00 0F AC 04 05 00 00 0F AC 04    ((802.11i)Robust Security "
         "Network)\n            RSN Ver.1.0 GrpCiphers:4(CCMP) PairCiphers:5: 4(CCMP)"},
        {"an RSN element with unusual suites and capabilities",
         element(48, std::string("\x01\x00\x00\x0f\xac\x09\x01\x00\x00\x0f\xac\x00\x01\x00\x00"
                                 "\x0f\xac\x07\x3e\x00",
                                 20)),
         "\nIE:[30| 20] 01 00 00 0F AC 09 01 00 00 0F AC 00 01 00 00 0F AC 07 3E 00    "
         "((802.11i)Robust Security Network)\n            RSN Ver.1.0 GrpCiphers:9(Unexpected) "
         "PairCiphers:1: 0(Use the group cipher suite (only valid for pairwise ciphers)) "
         "AuthSuits:1: 7 (Unexpected )\n            Capabilities:3e(PreAuth:0 NoPair:1 PTKCnt:3 "
         "GTKtCnt:3)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WifiStation entry;
        std::string reply = "ie=" + test.elements + "\n";
        ASSERT_TRUE(wifi_bss_parse(reply.data(), reply.size(), &entry));
        // The whole text is compared, so anything written for a cut element would fail the test.
        EXPECT_EQ(dump(entry), test.expected);
    }
}

TEST(WifiStatus, ReplyValuesAndSignalPercent) {
    // The bssid line stands before the ssid line, so a search that matched inside a line would
    // return the address. The last line has no newline on purpose.
    const std::string reply = "bssid=02:00:00:00:01:00\nssid=Office\nwpa_state=COMPLETED\n"
                              "p2p_device_address=02:00:00:00:00:10\nuuid=1234";
    char value[32];
    EXPECT_EQ(wifi_status_ssid(reply.data(), int(reply.size()), value, sizeof value), 6);
    EXPECT_STREQ(value, "Office");
    EXPECT_EQ(wifi_status_wpa_state(reply.data(), int(reply.size()), value, sizeof value), 9);
    EXPECT_STREQ(value, "COMPLETED");
    EXPECT_EQ(wifi_status_p2p_address(reply.data(), int(reply.size()), value, sizeof value), 17);
    EXPECT_EQ(wifi_status_uuid(reply.data(), int(reply.size()), value, sizeof value), 4);
    EXPECT_STREQ(value, "1234");
    // The buffer still holds "1234" from the call before, so the empty text below proves that a
    // miss clears it.
    EXPECT_EQ(wifi_reply_value("missing=", reply.data(), int(reply.size()), value, sizeof value),
              0);
    EXPECT_STREQ(value, "");
    // A key in the middle of a line is no match; a value is cut to the output.
    EXPECT_EQ(wifi_reply_value("state=", reply.data(), int(reply.size()), value, sizeof value), 0);
    // Size 5 leaves room for four characters, and the returned length is that of the cut text.
    EXPECT_EQ(wifi_status_wpa_state(reply.data(), int(reply.size()), value, 5), 4);
    EXPECT_STREQ(value, "COMP");
    EXPECT_EQ(wifi_status_ssid(nullptr, 0, value, sizeof value), 0);

    // Each limit is tested with its neighbour one lower: -44 gives 100 and -45 gives 80.
    struct {
        int dbm, percent;
    } levels[] = {{-20, 100}, {-44, 100}, {-45, 80}, {-50, 80}, {-64, 80}, {-65, 60}, {-74, 60},
                  {-75, 40},  {-84, 40},  {-85, 20}, {-89, 20}, {-90, 0},  {-95, 0}};
    for (const auto& test : levels)
        EXPECT_EQ(wifi_dbm_to_percent(test.dbm), test.percent) << test.dbm;
}

// The list, filled through the supplicant's BSS replies, in tasks of the test.
class WifiSurveyList : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives a test, so entries from an earlier one would change the counts and the
        // order.
        wifi_survey_reset();
        ctrl_set_interface("wlan0");
        // Saved whole, because tests set the mode and point the name at their own literals.
        saved = param_block;
    }
    void TearDown() override {
        wifi_survey_reset();
        // With no interface set, a later scan request opens no socket.
        ctrl_set_interface("");
        param_block = saved;
    }

    // Runs the work as a task and drives the clock until it has finished. The task uses locals of
    // this function by reference, so it must end before the return. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    void in_task(const std::function<void()>& work) {
        bool done = false;
        std::function<void()> body = [&] {
            work();
            done = true;
        };
        ASSERT_GE(net_test::start_task(&body, "survey"), 0);
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return done; }, 5000));
    }

    // Reads without the lock, which is fine only because no task is running between two calls of
    // in_task.
    std::vector<std::string> bssids() {
        std::vector<std::string> found;
        for (const WifiStation* entry = wifi_list_first(); entry; entry = entry->next)
            found.push_back(entry->bssid);
        return found;
    }

    kernel_test::ManualClock clock;
    wifi_test::FakeSupplicant supplicant;
    ParamBlock saved;
};

TEST_F(WifiSurveyList, EntriesComeAndGoInOrder) {
    for (const char* bssid : {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"})
        supplicant.bss[bssid] = std::string("bssid=") + bssid + "\nlevel=-60\nnoise=-90\n";
    in_task([] {
        // The last address has no reply in the fake; the call still returns 1, so only the list
        // shows that nothing was added.
        for (const char* bssid :
             {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03", "02:00:00:00:00:99"})
            EXPECT_EQ(addWifiStation(bssid, 17), 1);
    });
    EXPECT_EQ(supplicant.requests.back(), "BSS 02:00:00:00:00:99");
    // The unknown BSS gave an empty reply: nothing added for it.
    EXPECT_EQ(bssids(), (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:02",
                                                  "02:00:00:00:00:03"}));
    EXPECT_EQ(wifi_list_count(), 3);
    in_task([] {
        EXPECT_EQ(rmWifiStation("02:00:00:00:00:02", 17), 1);
        // The same address again gives 0, which shows that the first call really unlinked the
        // entry.
        EXPECT_EQ(rmWifiStation("02:00:00:00:00:02", 17), 0);
        EXPECT_EQ(rmWifiStation("02:00:00:00:00:0", 16), 0); // a prefix is no match
    });
    // The entry in the middle went, so its neighbours must now be linked to each other.
    EXPECT_EQ(bssids(), (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:03"}));
    EXPECT_EQ(wifi_list_count(), 2);
}

TEST_F(WifiSurveyList, LevelOfTheConnectedBss) {
    supplicant.bss["02:00:00:00:00:01"] = "bssid=02:00:00:00:00:01\nlevel=-41\nnoise=-95\n";
    supplicant.bss["02:00:00:00:00:02"] = "bssid=02:00:00:00:00:02\nlevel=-70\nnoise=-91\n";
    in_task([] {
        addWifiStation("02:00:00:00:00:01", 17);
        addWifiStation("02:00:00:00:00:02", 17);
        // Start values that no expected result has, so a call that left them alone would be
        // noticed.
        int level = 1;
        int noise = 1;
        // Names the second entry, so the search has to pass the first one.
        std::string status = "bssid=02:00:00:00:00:02\nwpa_state=COMPLETED\n";
        EXPECT_EQ(wvlan_get_level(status.data(), int(status.size()), &level, &noise), 1);
        EXPECT_EQ(level, -70);
        EXPECT_EQ(noise, -91);
        // Without a "bssid=" line no entry is the connected one.
        status = "wpa_state=SCANNING\n";
        EXPECT_EQ(wvlan_get_level(status.data(), int(status.size()), &level, &noise), 0);
        EXPECT_EQ(level, 0);
        EXPECT_EQ(noise, 0);
        status = "wpa_state=SCANNING\nbssid=02:00:00:00:00:01\n"; // not within the first line
        // The length 10 ends right after "wpa_state=", so the bssid line lies outside the reply
        // although the memory holds it.
        EXPECT_EQ(wvlan_get_level(status.data(), 10, &level, &noise), 0);
    });
}

TEST_F(WifiSurveyList, TheLockIsOnlyEverTried) {
    // Taken by the test itself, outside a task, and held while the other attempts are made.
    ASSERT_EQ(wifi_list_lock("test", false), 1);
    EXPECT_EQ(wifi_list_lock("again", false), 0);
    // Asking to wait changes nothing here, since there is no task to put to sleep.
    EXPECT_EQ(wifi_list_lock("outside a task", true), 0);
    // A task that must have it sleeps until the holder lets it go.
    bool got = false;
    // The flag is set only after the lock was had. The task refers to it and to this function
    // object, so it has to finish before the test returns.
    std::function<void()> body = [&] {
        got = wifi_list_lock("waiting task", true) == 1;
        wifi_list_unlock("waiting task");
    };
    ASSERT_GE(net_test::start_task(&body, "waiter"), 0);
    // The result is not checked, because running into the limit is what should happen while the
    // lock is held.
    net_test::run_until(
        clock, [&] { return got; }, 100);
    EXPECT_FALSE(got);
    wifi_list_unlock("test");
    EXPECT_TRUE(net_test::run_until(
        clock, [&] { return got; }, 100));
}

TEST_F(WifiSurveyList, LinkTextOfTheNetworkInUse) {
    supplicant.bss["02:00:00:00:00:01"] =
        "bssid=02:00:00:00:00:01\nfreq=2412\nlevel=-80\nssid=First\n";
    supplicant.bss["02:00:00:00:00:02"] =
        "bssid=02:00:00:00:00:02\nfreq=5180\nlevel=-50\nssid=<i>Office</i>\n";
    // This BSSID is in no entry. In mode 1 the text goes by the configured name, so it must not
    // matter there.
    supplicant.status = "bssid=02:00:00:00:00:09\nssid=DIRECT-<ps>\n";
    std::string texts[4];
    in_task([&] {
        addWifiStation("02:00:00:00:00:01", 17);
        addWifiStation("02:00:00:00:00:02", 17);
        char buffer[256];
        param_block.wifi_mode = 1;
        param_block.wifi_name = "<i>Office</i>";
        wifi_link_text(buffer, sizeof buffer, 0);
        // Copied out, since the buffer is reused by the next call and ends with the task.
        texts[0] = buffer;
        wifi_link_text(buffer, sizeof buffer, 1);
        texts[1] = buffer;
        // No name configured, so the first entry is used whatever its signal: -80 gives 40 percent
        // and 2412 channel 1.
        param_block.wifi_name = "";
        wifi_link_text(buffer, sizeof buffer, 0);
        texts[2] = buffer;
        // A mode other than 1 leaves the survey aside and takes the name from the STATUS reply.
        param_block.wifi_mode = 4;
        wifi_link_text(buffer, sizeof buffer, 1);
        texts[3] = buffer;
    });
    // -50 gives 80 percent and 5180 channel 36. The plain text keeps the tags of the name as they
    // are; the localised one below escapes them.
    EXPECT_EQ(texts[0], "[80%] Infra:<i>Office</i> [36/5180]");
    EXPECT_EQ(texts[1], "<img src=\"/wlan080.png\" border=\"0\" height=\"20\"> "
                        "Infra:&lt;i&gt;Office&lt;/i&gt; [36/5180]");
    EXPECT_EQ(texts[2], "[40%] Infra:First [1/2412]");
    EXPECT_EQ(texts[3], " SoftAP:DIRECT-&lt;ps&gt;");
}

TEST_F(WifiSurveyList, StatisticsBlockEscapesWhatComesFromTheAir) {
    // HTML is planted in each outside source the block prints: the STATUS reply here, then the
    // flags and the SSID element in the BSS reply.
    supplicant.status = "bssid=02:00:00:00:00:01\nssid=<script>alert(1)</script>\n";
    supplicant.bss["02:00:00:00:00:01"] = "bssid=02:00:00:00:00:01\nfreq=2437\n"
                                          "flags=[<img src=x>]\nie=" +
                                          element(0, "<script>") + "\n";
    std::string page;
    in_task([&] {
        addWifiStation("02:00:00:00:00:01", 17);
        // Recorded by hand so that no scan is due; otherwise the block might send one and wait for
        // its results.
        wifi_scan_done(ticks_now());
        std::vector<char> buffer(16384);
        int length = wvlan_html_stats(buffer.data(), buffer.size(), 2);
        page.assign(buffer.data(), size_t(length));
    });
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    // The escaped texts are looked for as well, since a page that left them out would pass the
    // checks above.
    EXPECT_NE(page.find("ssid=&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Flags:       [&lt;img src=x&gt;]"), std::string::npos);
    EXPECT_NE(page.find("cnt:1 -----"), std::string::npos);
    // The list held an entry and the scan was recent: no new scan.
    for (const std::string& request : supplicant.requests)
        EXPECT_NE(request, "SCAN");
}

TEST_F(WifiSurveyList, StatisticsScanWhenDueAndWaitForTheResults) {
    Tick asked = 0;
    Tick written = 0;
    in_task([&] {
        asked = ticks_now();
        std::vector<char> buffer(8192);
        // Mode 0 writes nothing but still refreshes the survey, so the scan and the wait can be
        // seen on their own.
        wvlan_html_stats(buffer.data(), buffer.size(), 0);
        written = ticks_now();
    });
    ASSERT_FALSE(supplicant.requests.empty());
    // The STATUS query goes out before the scan, so the scan is the last request.
    EXPECT_EQ(supplicant.requests.back(), "SCAN");
    // At least 400, not exactly: the wait goes in steps and can end a little later.
    EXPECT_GE(written - asked, 400);
    // Within 1500 ticks of that scan an empty list does not scan again.
    size_t seen = supplicant.requests.size();
    in_task([] {
        std::vector<char> buffer(8192);
        wvlan_html_stats(buffer.data(), buffer.size(), 0);
    });
    EXPECT_EQ(supplicant.requests.size(), seen + 1); // its STATUS query only
}

TEST_F(WifiSurveyList, OnlyAScanTheSupplicantTookCountsAsRunning) {
    Tick when = 0;
    // Refused (FAIL-BUSY while a group waits to start): asked, but no scan runs.
    supplicant.refused = {"SCAN"};
    // The return value says that the supplicant was reached, not that it took the scan.
    in_task([] { EXPECT_EQ(wifi_scan_request(), 1); });
    EXPECT_EQ(supplicant.requests.back(), "SCAN");
    // The fixture cleared the scan time, so a true here could only come from the refused request.
    EXPECT_FALSE(wifi_last_scan(&when));
    // Unanswered: it may have been taken, so it counts; and so does a taken one.
    supplicant.refused.clear();
    supplicant.unanswered = {"SCAN"};
    in_task([] { wifi_scan_request(); });
    EXPECT_TRUE(wifi_last_scan(&when));
    // Forgets the scan just recorded, so that the last check depends on the final request alone.
    wifi_survey_reset();
    supplicant.unanswered.clear();
    in_task([] { EXPECT_EQ(wifi_scan_request(), 1); });
    EXPECT_TRUE(wifi_last_scan(&when));
}

} // namespace
