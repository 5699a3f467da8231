/*
 * Drives the Wi-Fi client on a manual clock against a fake supplicant: event lines go in through
 * the dispatcher or the monitor, and the tests read back the LED requests, the survey, the WPS run
 * flag and the stored settings. The LED state, the run flag, the survey and the saved credential
 * belong to the process, so the fixture resets what a test could inherit. A test that starts the
 * supplicant thread also stops it and closes the client sockets before it ends, or the next start
 * would do nothing.
 */
#include "net/wifi/wifi_client.h"

#include "core/gpio.h"
#include "core/params_test_fixture.h"
#include "core/shutdown.h"
#include "core/testing/kernel_test_support.h"
#include "net/testing/net_test_support.h"
#include "net/wifi/testing/fake_supplicant.h"
#include "net/wifi/wifi_ctrl.h"
#include "net/wifi/wifi_events.h"
#include "net/wifi/wifi_survey.h"
#include "wifi/security/wps/wsc_credential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A death test's child ends in exit() called on a task's stack, while the test's own objects
// live on the main stack, which the leak checker then does not scan: its report would be
// noise. Children that end so set PRINTSRV_TEST_CHILD_EXITS.
extern "C" int __lsan_is_turned_off() {
    // The leak checker calls this hook, and a nonzero result turns its check off. Only the
    // variable's presence counts, not its value.
    return getenv("PRINTSRV_TEST_CHILD_EXITS") != nullptr;
}

namespace {

using Lines = std::vector<std::string>;

// The texts must fit the record's arrays, as nothing here cuts them. Lengths come from the
// strings, not from a terminator, so a zero byte inside a name or key survives into the record;
// the refusal cases depend on that.
WscCredential credential(const std::string& ssid, uint16_t auth, uint16_t encr,
                         const std::string& key, uint8_t key_index = 0) {
    WscCredential record{};
    memcpy(record.ssid, ssid.data(), ssid.size());
    record.ssid_len = uint32_t(ssid.size());
    record.auth_type = auth;
    record.encr_type = encr;
    record.key_idx = key_index;
    memcpy(record.key, key.data(), key.size());
    record.key_len = uint32_t(key.size());
    return record;
}

// Time passes for the tasks while run_until drives the fixture's clock, so a test starts work,
// runs the clock until a condition holds, and then looks at the results.
class WifiClient : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ParamsTest::SetUp();
        // Project 304 is one of those whose LED requests reach the GPIO device; with another
        // project the LED checks would find an empty log.
        set_product("default_name=PS-5E1001\nhw_project=304\n");
        params_wifi_visibility(WIFI_STATE_ACTIVE);
        // The log starts empty, in step with the read position "seen", which is 0 in a new
        // fixture.
        params_test::write_file(board::path("/dev/gpio"), "");
        if (gpio_fd() < 0) gpio_open();
        wifi_survey_reset();
        wps_running_set(false);
        ctrl_set_interface("wlan0");
        // Takes out a credential that an earlier test left saved, so that a WPS-CRED-RECEIVED
        // event here finds only what its own test saved.
        WscCredential drained;
        wsc_cred_copy_saved(&drained);
    }
    void TearDown() override {
        wifi_survey_reset();
        ctrl_set_interface("");
        ParamsTest::TearDown();
    }

    // The Wi-Fi LED requests on the GPIO device since the last call.
    Lines led_lines() {
        // Reads the whole log again but looks only at lines that start at or after "seen".
        // Requests for other outputs are dropped yet still count as read, and a last line without
        // its line end is left for the next call. Calling this and ignoring the result therefore
        // discards everything logged so far.
        params_test::Bytes log = params_test::read_file(board::path("/dev/gpio"));
        std::string text(log.begin(), log.end());
        Lines lines;
        size_t start = seen;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            if (line.find("mask=00000008") != std::string::npos) lines.push_back(line);
        }
        seen = start;
        return lines;
    }

    // The button's task for wlan0, run until it ends.
    void press_button() {
        // The button's body ends through task_exit on each of its paths, so the press is over when
        // no task has the name "WPS" any more. The wait is long enough for a request that is never
        // answered to run into its timeout.
        ASSERT_GE(task_create(wps_button_task, 2048, reinterpret_cast<intptr_t>("wlan0"), 0, "WPS"),
                  0);
        EXPECT_TRUE(net_test::run_until(
            clock, [] { return task_find("WPS") < 0; }, 2000));
    }

    // Runs the work on a task, since the code under test may wait for a reply while the clock is
    // moved on from here. The task reaches "body" and "done" in this frame by address, which is
    // why the call waits for the work to finish. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void in_task(const std::function<void()>& work, int32_t ticks = 5000) {
        bool done = false;
        std::function<void()> body = [&] {
            work();
            done = true;
        };
        ASSERT_GE(net_test::start_task(&body, "wifi"), 0);
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return done; }, ticks));
    }

    void event(const std::string& text) {
        in_task([&] { wifi_event_dispatch(text.c_str(), text.size()); });
    }

    kernel_test::ManualClock clock;
    // Offset in the GPIO log up to which led_lines has read.
    size_t seen = 0;
};

// What each pattern writes, indexed by WifiLedPattern: value and steps are the bits and mask of
// the client's own table in hexadecimal. Pattern 2, for example, has bits 0xCC and mask 0xFF and
// gives value=000000cc steps=000000ff. A change to that table has to be made here too.
constexpr const char* PATTERN_LINES[] = {
    "write mask=00000008 value=33333333 steps=ffffffff repeat=1 time=200",
    "write mask=00000008 value=00000000 steps=00000001 repeat=0 time=200",
    "write mask=00000008 value=000000cc steps=000000ff repeat=1 time=200",
    "write mask=00000008 value=00000001 steps=00000001 repeat=0 time=200",
    "write mask=00000008 value=000000aa steps=000000ff repeat=1 time=200",
    "write mask=00000008 value=80808080 steps=ffffffff repeat=1 time=200",
    "write mask=00000008 value=7f7f7f7f steps=ffffffff repeat=1 time=200",
};

TEST_F(WifiClient, EventsRunTheirRowAndSetTheirLedPattern) {
    // The row is what wifi_event_dispatch returns, with -1 for a line that matches no event.
    struct Case {
        const char* event;
        int wifi_mode;
        bool wps;
        int row;
        int pattern; // -1: none
    };
    // The same event can set different patterns. A connection in wifi_mode 3 shows ad hoc (2), but
    // during a WPS run it shows connected (3). A disconnection turns the LED off, but during a WPS
    // run its row still matches and the LED is left alone. A WPS timeout goes back to the group
    // owner pattern in wifi_mode 4 and to off in wifi_mode 1. The last lines show that the "<3>"
    // prefix and the full event name are both needed for a match.
    const Case cases[] = {
        {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed", 1, false, 3, 3},
        {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed", 3, false, 3, 2},
        {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed", 3, true, 3, 3},
        {"<3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:01:00 reason=3", 1, false, 5, 1},
        {"<3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:01:00 reason=3", 1, true, 5, -1},
        {"<3>WPS-TIMEOUT Requested operation timed out", 4, true, 4, 5},
        {"<3>WPS-TIMEOUT Requested operation timed out", 1, true, 4, 1},
        {"<3>AP-STA-CONNECTED 02:00:00:00:02:00", 4, false, 7, 6},
        {"<3>P2P-GROUP-STARTED wlan0 GO ssid=\"DIRECT-xy\"", 4, false, 8, 5},
        {"<3>CTRL-EVENT-SCAN-RESULTS ", 1, false, 2, -1},
        {"<3>CTRL-EVENT-TERMINATING", 1, false, -1, -1},
        {"<2>CTRL-EVENT-CONNECTED", 1, false, -1, -1},
        {"<3>CTRL-EVENT-BSS", 1, false, -1, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.event);
        param_block.wifi_mode = uint16_t(test.wifi_mode);
        wps_running_set(test.wps);
        led_lines();
        // No case expects -2, so a dispatch that never ran cannot pass for "no match".
        int row = -2;
        in_task([&] { row = wifi_event_dispatch(test.event, strlen(test.event)); });
        EXPECT_EQ(row, test.row);
        Lines expected;
        if (test.pattern >= 0) expected.push_back(PATTERN_LINES[test.pattern]);
        EXPECT_EQ(led_lines(), expected);
    }
    // Connected and timed out end a WPS run.
    wps_running_set(true);
    event("<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed");
    EXPECT_FALSE(wps_running());
    wps_running_set(true);
    event("<3>WPS-TIMEOUT Requested operation timed out");
    EXPECT_FALSE(wps_running());
}

TEST_F(WifiClient, LedPatternsOnlyOnTheHardwareWithTheLed) {
    for (int pattern = 0; pattern <= 6; ++pattern) {
        EXPECT_EQ(wifi_led_pattern(pattern), 1);
        EXPECT_EQ(led_lines(), Lines{PATTERN_LINES[pattern]});
        EXPECT_EQ(wifi_led_state(), pattern);
    }
    // Values on either side of the range are refused and not remembered, so the state stays at 6,
    // the last one the loop set.
    EXPECT_EQ(wifi_led_pattern(7), 0);
    EXPECT_EQ(wifi_led_pattern(-1), 0);
    EXPECT_EQ(wifi_led_state(), 6);
    // 303 lies between two projects that have the LED, which shows that the projects are matched
    // one by one and not as a range.
    product.hw_project = 303;
    EXPECT_EQ(wifi_led_pattern(3), 0);
    EXPECT_EQ(wifi_led_state(), 3); // the pages still see the state
    EXPECT_EQ(led_lines(), Lines{});
}

TEST_F(WifiClient, BssEventsFeedTheSurvey) {
    wifi_test::FakeSupplicant supplicant;
    supplicant.bss["02:00:00:00:00:03"] = "bssid=02:00:00:00:00:03\nssid=Three\n";
    event("<3>CTRL-EVENT-BSS-ADDED 3 02:00:00:00:00:03");
    event("<3>CTRL-EVENT-BSS-ADDED 3 02:00:00"); // shorter than 20 characters
    // Only the complete address led to a request; the short line was dropped before the supplicant
    // was asked.
    EXPECT_EQ(supplicant.requests, Lines{"BSS 02:00:00:00:00:03"});
    ASSERT_EQ(wifi_list_count(), 1);
    EXPECT_EQ(wifi_list_first()->ssid, "Three");
    // Removal goes by the address, not by the number before it. The entry came in with number 3;
    // number 4 with another address leaves it, and number 12 with its own address removes it, even
    // with extra blanks in the line.
    event("<3>CTRL-EVENT-BSS-REMOVED 4 02:00:00:00:00:04");
    EXPECT_EQ(wifi_list_count(), 1);
    event("<3>CTRL-EVENT-BSS-REMOVED   12   02:00:00:00:00:03");
    EXPECT_EQ(wifi_list_count(), 0);
    Tick last = 0;
    event("<3>CTRL-EVENT-SCAN-RESULTS ");
    ASSERT_TRUE(wifi_last_scan(&last));
    EXPECT_EQ(last, ticks_now());
}

TEST_F(WifiClient, WpsButtonRunsOnceUntilTheRunEnds) {
    wifi_test::FakeSupplicant supplicant;
    param_block.wifi_mode = 4;
    press_button();
    EXPECT_EQ(supplicant.requests, (Lines{"AP_SCAN 1", "P2P_GROUP_REMOVE wlan0", "WPS_PBC"}));
    EXPECT_EQ(led_lines(), Lines{PATTERN_LINES[WIFI_LED_WPS]});
    EXPECT_TRUE(wps_running());
    // The run is still on, so the second task ends before it opens a socket, and the count stays
    // at three requests.
    press_button();
    EXPECT_EQ(supplicant.requests.size(), 3u);
    // Ends the run; without this the next press would be ignored as well.
    event("<3>WPS-TIMEOUT Requested operation timed out");
    supplicant.requests.clear();
    // A refused WPS_PBC must not start a run, and in wifi_mode 1 there is no group to remove, so
    // that request is left out.
    supplicant.refused = {"WPS_PBC"};
    param_block.wifi_mode = 1;
    press_button();
    EXPECT_EQ(supplicant.requests, (Lines{"AP_SCAN 1", "WPS_PBC"}));
    EXPECT_FALSE(wps_running());
}

TEST_F(WifiClient, AnUnansweredButtonRequestEndsThePress) {
    wifi_test::FakeSupplicant supplicant;
    param_block.wifi_mode = 4;
    for (const char* silent : {"AP_SCAN", "P2P_GROUP_REMOVE"}) {
        SCOPED_TRACE(silent);
        supplicant.requests.clear();
        supplicant.unanswered = {silent};
        press_button();
        // The unanswered request is the last one sent, so nothing followed it. The comparison is
        // by prefix because the request carries an argument, as in "AP_SCAN 1". The second round
        // also shows that the first one released the button.
        EXPECT_EQ(supplicant.requests.back().rfind(silent, 0), 0u);
        EXPECT_FALSE(wps_running());
    }
    // Once the supplicant answers again, the next press goes through.
    supplicant.unanswered.clear();
    supplicant.requests.clear();
    press_button();
    EXPECT_EQ(supplicant.requests, (Lines{"AP_SCAN 1", "P2P_GROUP_REMOVE wlan0", "WPS_PBC"}));
    EXPECT_TRUE(wps_running());
}

TEST_F(WifiClient, MonitorAttachesConfiguresAndTakesEvents) {
    wifi_test::FakeSupplicant supplicant;
    param_block.wifi_mode = 1;
    param_block.wifi_name = "Office";
    // Discards earlier requests, so the next call shows only what supplicant_start writes.
    led_lines();
    EXPECT_EQ(supplicant_start("wlan0", 1), 0);
    EXPECT_EQ(led_lines(), Lines{PATTERN_LINES[WIFI_LED_SEARCHING]});
    // "AP_SCAN 1" is the last command wifi_configure sends, so once it is the latest request the
    // network is set up.
    ASSERT_TRUE(net_test::run_until(
        clock,
        [&] { return !supplicant.requests.empty() && supplicant.requests.back() == "AP_SCAN 1"; },
        5000));
    EXPECT_EQ(supplicant.requests[0], "ATTACH");
    EXPECT_EQ(supplicant.requests[1], "ADD_NETWORK");
    EXPECT_EQ(supplicant_start("wlan0", 1), 0); // only once
    supplicant.event("CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed");
    // Odd datagrams between two real events: an empty one, one that does not start with '<', and
    // one of 4095 bytes, well over the monitor's 1024-byte buffer. The monitor has to get past all
    // of them to reach the station event.
    supplicant.raw("");
    supplicant.raw("\x01garbage\xff");
    supplicant.raw(std::string(4095, '<'));
    supplicant.event("AP-STA-CONNECTED 02:00:00:00:02:00");
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return wifi_led_state() == WIFI_LED_STATION; }, 2000));
    // Exactly two requests: the odd datagrams set no pattern.
    EXPECT_EQ(led_lines(),
              (Lines{PATTERN_LINES[WIFI_LED_CONNECTED], PATTERN_LINES[WIFI_LED_STATION]}));
    // The stop at shutdown ends the supplicant thread and waits for it.
    supplicant_stop();
    // A second stop finds no thread and returns at once.
    supplicant_stop();
    wifi_test::close_client_sockets();
}

// The supplicant thread binds its control socket a moment after it starts: the monitor
// reaches it then, not at its next try half a second later.
TEST_F(WifiClient, MonitorReachesASupplicantThatBindsItsSocketLate) {
    param_block.wifi_mode = 1;
    EXPECT_EQ(supplicant_start("wlan0", 1), 0);
    // The condition never holds, so this only lets 20 ticks pass while there is no control socket
    // to reach.
    EXPECT_FALSE(net_test::run_until(clock, [] { return false; }, 20));
    {
        wifi_test::FakeSupplicant supplicant;
        // Five ticks are far fewer than the half second of a slow retry, so a monitor that merely
        // polled at that pace would fail here.
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return !supplicant.requests.empty(); }, 5));
        EXPECT_EQ(supplicant.requests[0], "ATTACH");
        ASSERT_TRUE(net_test::run_until(
            clock,
            [&] { return supplicant.requests.back() == "AP_SCAN 1"; }, 5000));
    }
    supplicant_stop();
    wifi_test::close_client_sockets();
}

// The print server's monitor never loses the supplicant's events for good: dropped (as the
// supplicant drops a monitor it could not send to), it attaches again after a quiet second;
// when the control socket is made anew (a fresh send buffer), it connects to the new one and
// attaches there.
TEST_F(WifiClient, MonitorAttachesAgainWhenDroppedOrWhenTheSocketIsMadeAnew) {
    param_block.wifi_mode = 1;
    auto supplicant = std::make_unique<wifi_test::FakeSupplicant>();
    EXPECT_EQ(supplicant_start("wlan0", 1), 0);
    ASSERT_TRUE(net_test::run_until(
        clock,
        [&] { return !supplicant->requests.empty() && supplicant->requests.back() == "AP_SCAN 1"; },
        5000));
    // Reads through the pointer, so after the fake is replaced it counts the new one's requests,
    // starting from none.
    auto attaches = [&] {
        return std::count(supplicant->requests.begin(), supplicant->requests.end(), "ATTACH");
    };
    ASSERT_EQ(attaches(), 1);

    supplicant->drop_monitors();
    // The monitor asks after 100 quiet ticks, is told "FAIL\n" and sends ATTACH again; 300 ticks
    // leave room for that.
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return attaches() == 2; }, 300));
    EXPECT_TRUE(supplicant->attached());
    supplicant->event("CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed");
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return wifi_led_state() == WIFI_LED_CONNECTED; }, 100));

    // The old fake has to be gone before the new one is built. Assignment alone would construct
    // the new one first, while the old one still held the control socket.
    supplicant.reset();
    supplicant = std::make_unique<wifi_test::FakeSupplicant>();
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return attaches() == 1; }, 300));
    supplicant->event("AP-STA-CONNECTED 02:00:00:00:02:00");
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return wifi_led_state() == WIFI_LED_STATION; }, 100));
    supplicant_stop();
    wifi_test::close_client_sockets();
}

TEST(WifiCredential, SettingsACredentialMakes) {
    struct Case {
        const char* name;
        WscCredential record;
        Lines expected; // name=value
    };
    const std::string passphrase = "correct horse";
    // The expected lines are compared in order, since settings are stored in that order. WPS key
    // indexes start at 1, and 0 is taken as 1. Index 5 is beyond the four WEP keys, so neither
    // wifi_keyid nor a key is produced. Where the types name no encryption, wifi_encrypt is left
    // out, but the WEP key is still filed.
    const Case cases[] = {
        {"WPA2-Personal with AES",
         credential("Home", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, passphrase),
         {"wifi_mode=1", "wifi_name=Home", "wifi_encrypt=8", "wifi_psk=correct horse"}},
        {"WPA and WPA2 mixed: WPA2 wins",
         credential("Mixed", WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK, WSC_ENCR_TKIP | WSC_ENCR_AES,
                    passphrase),
         {"wifi_mode=1", "wifi_name=Mixed", "wifi_encrypt=8", "wifi_psk=correct horse"}},
        {"WPA-Personal with TKIP",
         credential("Old", WSC_AUTH_WPA_PSK, WSC_ENCR_TKIP, passphrase),
         {"wifi_mode=1", "wifi_name=Old", "wifi_encrypt=7", "wifi_psk=correct horse"}},
        {"open",
         credential("Cafe", WSC_AUTH_OPEN, WSC_ENCR_NONE, ""),
         {"wifi_mode=1", "wifi_name=Cafe", "wifi_encrypt=0"}},
        {"WEP without an index: key 1",
         credential("Wep", WSC_AUTH_OPEN, WSC_ENCR_WEP, "abcde", 0),
         {"wifi_mode=1", "wifi_name=Wep", "wifi_encrypt=1", "wifi_keyid=1", "wifi_wepkey1=abcde"}},
        {"WEP, shared, index 4",
         credential("Wep", WSC_AUTH_SHARED, WSC_ENCR_WEP, "abcde", 4),
         {"wifi_mode=1", "wifi_name=Wep", "wifi_encrypt=2", "wifi_keyid=4", "wifi_wepkey4=abcde"}},
        {"WEP, index 5 files no key",
         credential("Wep", WSC_AUTH_OPEN, WSC_ENCR_WEP, "abcde", 5),
         {"wifi_mode=1", "wifi_name=Wep", "wifi_encrypt=1"}},
        {"types that name no encryption",
         credential("Odd", WSC_AUTH_WPA2, WSC_ENCR_WEP, "k"),
         {"wifi_mode=1", "wifi_name=Odd", "wifi_keyid=1", "wifi_wepkey1=k"}},
        {"a 64-digit key",
         credential("Hex", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, std::string(64, 'f')),
         {"wifi_mode=1", "wifi_name=Hex", "wifi_encrypt=8", "wifi_psk=" + std::string(64, 'f')}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WifiCredentialSetting settings[WIFI_CREDENTIAL_SETTINGS];
        int count = wifi_credential_settings(test.record, settings);
        Lines got;
        for (int n = 0; n < count; ++n)
            got.push_back(std::string(settings[n].name) + "=" + settings[n].value);
        EXPECT_EQ(got, test.expected);
    }
    WifiCredentialSetting settings[WIFI_CREDENTIAL_SETTINGS];
    // A line break or a zero byte, in the name or in the key, refuses the whole credential. The
    // explicit lengths 5 and 7 keep the zero byte inside the string; a plain literal would end at
    // it.
    for (const WscCredential& refused :
         {credential("Home", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "line\nbreak"),
          credential("Home", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "carriage\rreturn"),
          credential(std::string("Ho\0me", 5), WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, passphrase),
          credential("Home", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, std::string("nul\0key", 7))})
        EXPECT_EQ(wifi_credential_settings(refused, settings), -1);
    // Lengths beyond the record's fields are held to them.
    WscCredential overlong =
        credential(std::string(32, 's'), WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, std::string(64, 'k'));
    // The arrays are completely filled, 32 and 64 bytes, so a length of 1000 would run past them
    // if it were believed. Four settings come out: mode, name, encryption and key, with the name
    // at index 1 and the key at index 3.
    overlong.ssid_len = 1000;
    overlong.key_len = 1000;
    ASSERT_EQ(wifi_credential_settings(overlong, settings), 4);
    EXPECT_EQ(std::string(settings[1].value), std::string(32, 's'));
    EXPECT_EQ(std::string(settings[3].value), std::string(64, 'k'));
}

using WifiClientDeathTest = WifiClient;

// The credential lands in the settings in order, and then the device restarts.
TEST_F(WifiClientDeathTest, ReceivedCredentialIsStoredThenTheDeviceRestarts) {
    // In this style the child runs the test program afresh up to the death test instead of going
    // on from a bare fork, which matters in a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto receive = [this] {
        // Runs in the child only, so the parent keeps its leak check.
        setenv("PRINTSRV_TEST_CHILD_EXITS", "1", 1);
        wsc_cred_save(credential("HomeNet", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "a secret pass"));
        event("<3>WPS-CRED-RECEIVED ");
        // Gives the restart time to happen. The condition never holds, so if the process did not
        // exit, the statement would return and EXPECT_EXIT would fail.
        net_test::run_until(
            clock, [] { return false; }, 100000);
    };
    EXPECT_EXIT(receive(), ::testing::ExitedWithCode(1), "");
    // The child's memory is gone, so these records can only come from what it wrote to the
    // partition.
    EXPECT_EQ(params_test::records_of(partition_bytes()),
              (std::vector<std::pair<std::string, std::string>>{{"wifi_mode", "1"},
                                                                {"wifi_name", "HomeNet"},
                                                                {"wifi_encrypt", "8"},
                                                                {"wifi_psk", "a secret pass"}}));
}

TEST_F(WifiClient, CredentialThatCannotBeStoredChangesNothing) {
    // The line break in the key makes wifi_credential_settings return -1, so nothing is stored and
    // no restart is requested.
    wsc_cred_save(credential("HomeNet", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "two\nlines"));
    event("<3>WPS-CRED-RECEIVED ");
    // No credential saved at all: nothing either.
    event("<3>WPS-CRED-RECEIVED ");
    EXPECT_TRUE(partition_bytes().empty() || params_test::records_of(partition_bytes()).empty());
    EXPECT_EQ(shutdown_requested_mode(), SHUTDOWN_NONE);
    // The refused credential was taken out as well, so it cannot come up again at a later event.
    WscCredential left;
    EXPECT_EQ(wsc_cred_copy_saved(&left), -1);
}

} // namespace
