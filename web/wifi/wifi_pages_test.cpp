/*
 * Renders the wireless pages into strings and looks for pieces of HTML in them. The fixture loads
 * the site survey through a fake supplicant and then takes the interface away, so the pages work
 * from the survey list alone. Time moves only when a test advances the manual clock, which lets
 * the tests step over the end of a scan exactly. Survey and interface name outlive a test, so the
 * fixture resets them around each one.
 */
#include "web/wifi/wifi_pages.h"

#include "core/testing/kernel_test_support.h"
#include "net/testing/net_test_support.h"
#include "net/wifi/testing/fake_supplicant.h"
#include "net/wifi/wifi_client.h"
#include "net/wifi/wifi_ctrl.h"
#include "net/wifi/wifi_survey.h"
#include "web/forms/testing/form_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using form_test::count;
using form_test::has;

// The site survey filled through the supplicant's BSS replies; the pages then run without a
// supplicant (their queries come back empty at once).
class WifiPages : public form_test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        set_product("default_name=PS-5E1001\nhw_project=303\nnetwork_type=0\n");
        params_init();
        params_wifi_visibility(WIFI_STATE_ACTIVE);
        // Forgets the networks and also the time of the last scan, so the first status page of a
        // test asks for a scan even when survey() has filled the list.
        wifi_survey_reset();
        wps_running_set(false);
    }
    void TearDown() override {
        // Undone before the base class tears down, in the reverse order of SetUp.
        wifi_survey_reset();
        ctrl_set_interface("");
        FormTest::TearDown();
    }

    // Reply i of the vector, counted from 1, becomes the station whose address ends in i, and so
    // the list entry and preset number i. The address has room for one digit, so pass at most nine
    // replies. The return type is void because the ASSERT macros need it.
    void survey(const std::vector<std::string>& replies) {
        wifi_test::FakeSupplicant supplicant;
        ctrl_set_interface("wlan0");
        int n = 0;
        for (const std::string& reply : replies)
            supplicant.bss["02:00:00:00:00:0" + std::to_string(++n)] = reply;
        // The task works on these locals by reference, so the function has to wait for done before
        // it returns.
        bool done = false;
        std::function<void()> body = [&] {
            for (int i = 1; i <= n; ++i)
                addWifiStation(("02:00:00:00:00:0" + std::to_string(i)).c_str(), 17);
            done = true;
        };
        ASSERT_GE(net_test::start_task(&body, "survey"), 0);
        // Drives the clock until the task has finished, with a limit of 1000, so a lookup that
        // hangs fails the test instead of blocking it.
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return done; }, 1000));
        ctrl_set_interface("");
    }

    std::string config_page(const std::string& query) {
        reset_request();
        // The form carries this index back in its hidden field "page", which the last test checks.
        request.page_index = 37;
        web_request_set_query(&request, query.data(), query.size());
        return answer(get_config_wavelan(request));
    }

    kernel_test::ManualClock clock;
};

TEST_F(WifiPages, StatusWaitsForTheFirstScanThenListsTheNetworks) {
    // Four cases in one list: a name with markup, an ad hoc cell, a P2P device, and an entry with
    // neither name nor flags.
    survey({"freq=2437\nlevel=-50\nflags=[WPA2-PSK-CCMP][ESS]\nssid=<b>x</b>\n",
            "freq=2412\nlevel=-95\nflags=[IBSS]\nssid=Cell\n",
            "freq=5180\nlevel=-70\nflags=[WPA2-PSK-CCMP][P2P]\nssid=DIRECT-ab\n",
            "freq=2462\nlevel=-60\n"});
    std::string waiting = page(get_status_wavelan, 26);
    EXPECT_TRUE(has(waiting, "<META HTTP-EQUIV=\"Refresh\" content=\"1; url=http://"));
    EXPECT_TRUE(has(waiting, ":80/status/wavelan_en.html\">")) << waiting;
    EXPECT_TRUE(has(waiting, "<H2> Wifi scan in progress, found 4 network(s).  Please wait 5s ..."
                             "</H2>"));
    EXPECT_FALSE(has(waiting, "name=\"preset\""));
    // 250 ticks are two whole seconds, so 5 - 2 = 3 remain.
    clock.advance(250);
    EXPECT_TRUE(has(page(get_status_wavelan, 26), "Please wait 3s"));
    // Now at 501 ticks, past the scan's 500. Four entries are no short list, so no new scan starts
    // and the list appears without a refresh.
    clock.advance(251);
    std::string list = page(get_status_wavelan, 26);
    EXPECT_FALSE(has(list, "Refresh")) << list;
    EXPECT_TRUE(has(list, "<FORM ACTION=\"/config/wavlan.html_en\" METHOD=GET>"));
    // -50 dBm shows as 80 percent, and 2437 MHz is channel (2437 - 2407) / 5 = 6.
    EXPECT_TRUE(has(list, "<tr><td><input type=\"submit\" value=\"1\" name=\"preset\" title=\"Copy "
                          "these values into the wireless configuration page\"></td><td "
                          "align=\"center\"><img src=\"/wlan080.png\" border=0><td>&lt;b&gt;x&lt;/"
                          "b&gt;<td>[WPA2-PSK-CCMP][ESS]<td>Infrastructure[ 6/2437]</tr>"))
        << list;
    // The ad hoc entry shows its number as plain text and has no button, yet it uses up the 2: the
    // next entry is 3. That leaves three buttons for four networks.
    EXPECT_TRUE(has(list, "<tr><td style=\"text-align:center;font-size:small;color:darkgrey \"> 2 "
                          "</td><td align=\"center\"><img src=\"/wlan000.png\" border=0><td>Cell"
                          "<td>[IBSS]<td>AdHoc [ 1/2412]</tr>"));
    EXPECT_TRUE(has(list, "value=\"3\" name=\"preset\""));
    EXPECT_TRUE(has(list, "<td>SoftAP [36/5180]</tr>"));
    // Without a name the page prints its text for unknown, and without flags the mode falls back
    // to Infrastructure.
    EXPECT_TRUE(has(list, "<td>unknown<td><td>Infrastructure[11/2462]</tr>"));
    EXPECT_EQ(count(list, "name=\"preset\""), 3u);
    EXPECT_FALSE(has(list, "<b>"));
    // The connection rows: no supplicant, so empty values and the 0 % picture.
    param_block.wifi_mode = 1;
    // The survey list is long enough, so this call again shows the page with no new scan. Only the
    // connection rows differ.
    std::string rows = page(get_status_wavelan, 26);
    EXPECT_TRUE(has(rows, "<TR><TD>Connection Status</TD><TD> &nbsp; <img src=\"/wlan000.png\" "
                          "border=0></TD></TR>"));
    EXPECT_TRUE(has(rows, "<TR><TD>Wi-Fi Protected Setup (WPS)</TD><TD>off</TD></TR>"));
    EXPECT_FALSE(has(rows, "Level / Noise"));
    // The level row depends on the LED state alone, so it appears even without a supplicant and
    // shows the zeros that level and noise start with.
    wifi_led_pattern(WIFI_LED_CONNECTED);
    EXPECT_TRUE(
        has(page(get_status_wavelan, 26), "<TR><TD>Level / Noise</TD><TD>(0 / 0)</TD></TR>"));
    // Set back by hand, as the fixture's own code does not touch the LED state.
    wifi_led_pattern(WIFI_LED_SEARCHING);
}

// A short list (here: no network in range, on a device whose Wi-Fi is not the active
// interface; on a connected one, its own access point alone) is scanned again once per visit,
// then shown, instead of being scanned for good.
TEST_F(WifiPages, AShortListIsScannedAgainOncePerVisitThenShown) {
    const std::string waiting = "found 0 network(s).  Please wait 5s";
    const std::string list = "<tr align=\"left\"><th  colspan=\"4\">Network List</tr>";
    EXPECT_TRUE(has(page(get_status_wavelan, 26), waiting));
    // Two rounds show that the owed list is granted once each time. A flag that stayed set would
    // fail the scan of the next visit, and one never set would fail the list.
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        // One tick more than needed to end the scan: at 500 it no longer runs, but a new one is
        // due only from 501. The list shown here is thus owed, not merely too early to scan again.
        clock.advance(501);
        std::string shown = page(get_status_wavelan, 26);
        EXPECT_TRUE(has(shown, list)) << shown;
        EXPECT_FALSE(has(shown, "Refresh"));
        // The next visit, more than a scan's time after the last one, scans again.
        clock.advance(501);
        EXPECT_TRUE(has(page(get_status_wavelan, 26), waiting));
    }
    // A scan asked for with the button is followed by the list as well.
    clock.advance(501);
    EXPECT_TRUE(has(page(get_status_wavelan, 26), list));
    // The list was shown just before, so nothing is owed any more; the action has to mark it again
    // for the list to follow 501 ticks later.
    EXPECT_TRUE(has(page(scanwifi_action, 113), waiting));
    clock.advance(501);
    EXPECT_TRUE(has(page(get_status_wavelan, 26), list));
    // A list that is not short is shown at once.
    survey({"flags=[ESS]\nssid=Print Net\n"});
    clock.advance(501);
    EXPECT_TRUE(has(page(get_status_wavelan, 26), "value=\"1\" name=\"preset\""));
}

TEST_F(WifiPages, PresetFillsTheFormFromASurveyEntry) {
    survey({"flags=[ESS]\nssid=First\n", "flags=[WEP][ESS]\nssid=\"Quoted\" <net>\n",
            "flags=[P2P]\nssid=Direct\n"});
    // A stored key lets the test tell an empty field from the masked one.
    ASSERT_EQ(params_set("wifi_psk", "stored passphrase"), PARAMS_STORED);
    // The stored mode differs from what entry 2 gives, so Infrastructure in the page below can
    // only come from the preset.
    ASSERT_EQ(param_block.wifi_mode, 4); // SoftAp by default
    std::string filled = config_page("preset=2");
    EXPECT_TRUE(has(filled, "<OPTION VALUE=\"1\" SELECTED>Infrastructure")) << filled;
    EXPECT_TRUE(has(filled, "<OPTION VALUE=\"2\" SELECTED>WEP (Shared Key)"));
    EXPECT_TRUE(has(filled, "<INPUT NAME=\"wifi_name\" VALUE=\"&quot;Quoted&quot; &lt;net&gt;\""));
    EXPECT_TRUE(has(filled, "<INPUT NAME=\"wifi_psk\" VALUE=\"\""));
    EXPECT_TRUE(has(filled, "<INPUT NAME=\"wifi_wepkey1\" VALUE=\"\""));
    // This is the EAP list: in the encryption list "---" has the value 0.
    EXPECT_TRUE(has(filled, "<OPTION VALUE=\"1\" SELECTED>---"));
    std::string direct = config_page("preset=3");
    EXPECT_TRUE(has(direct, "<OPTION VALUE=\"4\" SELECTED>SoftAp"));
    // The mode is SoftAp in the stored settings as well, so this choice is what shows that entry 3
    // was used.
    EXPECT_TRUE(has(direct, "<OPTION VALUE=\"9\" SELECTED>WPA (AUTO)"));
    // Each query fails for its own reason: below 1, above the three entries, a sign, no digits, a
    // character after the number, another name that ends in "preset", and no query. All must leave
    // the stored settings in the form.
    for (const char* query :
         {"preset=0", "preset=4", "preset=-1", "preset=abc", "preset=2x", "xpreset=2", ""}) {
        SCOPED_TRACE(query);
        std::string stored = config_page(query);
        EXPECT_TRUE(has(stored, "<OPTION VALUE=\"4\" SELECTED>SoftAp"));
        EXPECT_TRUE(has(stored, "<INPUT NAME=\"wifi_psk\" VALUE=\"*****\""));
        EXPECT_FALSE(has(stored, "stored passphrase"));
    }
}

TEST_F(WifiPages, FormsAreSentWithPostAndShowTheStoredChoices) {
    ASSERT_EQ(params_set("eap_auth_pwd", "S3cretMark"), PARAMS_STORED);
    // Three different numbers, so that a mix-up between the method and the two option lists would
    // show in the selected labels below.
    param_block.eap_auth_type = 6;
    param_block.eap_auth_inner = 2;
    param_block.eap_auth_opt = 5;
    std::string wireless = config_page("");
    reset_request();
    request.page_index = 83;
    std::string authenticate = answer(get_config_authenticate(request));
    // Both pages build these parts with the same helpers, so one set of checks covers them.
    for (const std::string& shown : {wireless, authenticate}) {
        EXPECT_FALSE(has(shown, "S3cretMark"));
        EXPECT_EQ(count(shown, "<form name=\"two\" action=\"/cgibin/configure_en\" "
                               "method=\"post\""),
                  1u);
        EXPECT_TRUE(has(shown, "<body onload=\"javascript:preCheck()\">"));
        EXPECT_TRUE(has(shown, "<INPUT TYPE=PASSWORD NAME=\"eap_auth_pwd\" VALUE=\"*****\" "
                               "SIZE=32 MAXLENGTH=64>"));
        EXPECT_TRUE(has(shown, "<OPTION VALUE=\"6\" SELECTED>PEAP"));
        EXPECT_TRUE(has(shown, "<OPTION VALUE=\"2\" SELECTED>PEAPLABEL1"));
        EXPECT_TRUE(has(shown, "<OPTION VALUE=\"5\" SELECTED>EPA-TLS"));
        EXPECT_TRUE(has(shown, "onclick=\"javascript:document.two.reset();javascript:chkAuth(0);"
                               "\""));
        EXPECT_TRUE(has(shown, "<TR id=\"wifi_auth_add\">"));
        EXPECT_TRUE(shown.ends_with("</body></html>\r\n\r\n"));
    }
    EXPECT_TRUE(has(wireless, "<input type=hidden name=\"page\" value=\"37\">"));
    EXPECT_TRUE(has(authenticate, "<input type=hidden name=\"page\" value=\"83\">"));
    EXPECT_TRUE(has(authenticate, "function preCheck(){ chkAuth(0); }"));
    EXPECT_TRUE(has(authenticate, "onReset=\"javascript:chkAuth(0)\""));
    // The prefix "EAP-" appears only while wifi_state() is WIFI_STATE_NONE. The option is not
    // selected, as the stored method is 6.
    EXPECT_TRUE(has(authenticate, "<OPTION VALUE=\"3\" >EAP-MD5")); // no Wi-Fi here
    params_wifi_visibility(WIFI_STATE_NONE);
}

} // namespace
