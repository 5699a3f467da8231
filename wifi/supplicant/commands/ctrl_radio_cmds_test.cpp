// The radio, driver and measurement commands through the dispatcher: external radio works,
// vendor elements, vendor commands, the driver's flags, the signal monitor, the preferred
// frequencies and the WMM_AC_ADDTS options.
#include "wifi/supplicant/commands/ctrl_radio_cmds.h"

#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/radio/wmm_ac.h"
#include "wifi/supplicant/scan/radio_work.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace ctrl_radio_cmds_test {

namespace {

using namespace radio_test;
using wifi_test::SuppRun;

// Runs requests as text through the dispatcher and compares the replies, events and interface
// state. The fixture supplies the interface, a driver whose answers are set through records(), and
// a clock moved by hand. Queued work proceeds only when run_due is called, so each test controls
// when a radio work starts or times out. The ADDTS parser is also called directly, since its
// parsed values do not show in a reply.
class RadioCmds : public ::testing::Test, public RadioFixture {
protected:
    void SetUp() override { ASSERT_NE(iface, nullptr); }
    // Drops works a test left queued or running, so they do not outlast it.
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }
    std::string cmd(const std::string& text) { return SuppRun::command(iface, text); }
};

TEST_F(RadioCmds, ExternalRadioWorks) {
    EXPECT_EQ(cmd("RADIO_WORK add first"), "1");
    EXPECT_EQ(cmd("RADIO_WORK add second freq=2437 timeout=3"), "2");
    std::string shown = cmd("RADIO_WORK show");
    EXPECT_TRUE(std::regex_match(shown, std::regex("ext:first@wlan0:0:0:[0-9]+\\.[0-9]{6}\n"
                                                   "ext:second@wlan0:2437:0:[0-9]+\\.[0-9]{6}\n")))
        << shown;
    // Adding only queues the works. The first starts here, while the second has to wait its turn.
    run_due();
    EXPECT_EQ(events("EXT-RADIO-WORK-START"), std::vector<std::string>{"EXT-RADIO-WORK-START 1"});
    EXPECT_EQ(iface->ext_work_in_progress, 1);
    EXPECT_EQ(cmd("RADIO_WORK done 1"), "OK\n");
    // The work is gone after the first "done", so its id no longer matches.
    EXPECT_EQ(cmd("RADIO_WORK done 1"), "FAIL\n");
    EXPECT_EQ(iface->ext_work_in_progress, 0);
    run_due();
    // The first start event is still counted: 2 means that the second work began once the first
    // was done.
    EXPECT_EQ(events("EXT-RADIO-WORK-START").size(), 2u);
    // The second ends after its 3 seconds.
    advance_ms(3000);
    run_due();
    EXPECT_EQ(events("EXT-RADIO-WORK-TIMEOUT"),
              std::vector<std::string>{"EXT-RADIO-WORK-TIMEOUT 2"});
    EXPECT_EQ(cmd("RADIO_WORK show"), "");
    EXPECT_EQ(cmd("RADIO_WORK other"), "FAIL\n");

    // A name longer than the type holds is cut; the id counter wraps past zero.
    iface->ext_work_id = 0xFFFFFFFFu;
    EXPECT_EQ(cmd("RADIO_WORK add " + std::string(120, 'n')), "1");
    // "ext:" and 95 letters make 99 characters, and the "@" is the hundredth.
    EXPECT_EQ(cmd("RADIO_WORK show").substr(0, 100), "ext:" + std::string(95, 'n') + "@");
    // An external work holds other works back while it runs.
    run_due();
    ASSERT_EQ(radio_work_add(iface, 0, "other", 0, [](RadioWork* w, int deinit) {
                  if (!deinit) radio_work_finish(w);
              }, nullptr), 0);
    run_due();
    EXPECT_FALSE(radio_work_find(iface, "other")->started);
    // The running work was given id 1, so 0 is no id of its own here but matches the external work
    // at hand.
    EXPECT_EQ(cmd("RADIO_WORK done 0"), "OK\n");
    run_due();
    EXPECT_EQ(radio_work_find(iface, "other"), nullptr);
}

TEST_F(RadioCmds, VendorElements) {
    // The rows share one interface and build on each other, so their order matters. An element is
    // id, length and content: dd021122 holds 2 octets, while dd05aa claims 5 and has 1. Removal
    // needs a whole element, which is why 1122 fails, and frames 13 and 14 keep separate lists.
    struct {
        const char* request;
        const char* reply;
    } table[] = {
        {"VENDOR_ELEM_ADD 15 dd0100", "FAIL\n"},
        {"VENDOR_ELEM_ADD 13", "FAIL\n"},
        {"VENDOR_ELEM_ADD 13 ", "OK\n"},
        {"VENDOR_ELEM_GET 13", ""},
        {"VENDOR_ELEM_ADD 13 dd0", "FAIL\n"},
        {"VENDOR_ELEM_ADD 13 dd05aa", "FAIL\n"}, // runs past the end
        {"VENDOR_ELEM_ADD 13 zz00", "FAIL\n"},
        {"VENDOR_ELEM_ADD 13 dd021122", "OK\n"},
        {"VENDOR_ELEM_ADD 13 dd0133", "OK\n"},
        {"VENDOR_ELEM_GET 13", "dd021122dd0133"},
        {"VENDOR_ELEM_GET 15", "FAIL\n"},
        {"VENDOR_ELEM_REMOVE 13 1122", "FAIL\n"},
        {"VENDOR_ELEM_REMOVE 13 dd021122", "OK\n"},
        {"VENDOR_ELEM_GET 13", "dd0133"},
        {"VENDOR_ELEM_REMOVE 14 dd0133", "FAIL\n"},
        {"VENDOR_ELEM_ADD 14 dd0144", "OK\n"},
        {"VENDOR_ELEM_REMOVE 13 *", "OK\n"},
        {"VENDOR_ELEM_GET 13", ""},
        {"VENDOR_ELEM_GET 14", "dd0144"},
    };
    for (const auto& row : table) EXPECT_EQ(cmd(row.request), row.reply) << row.request;
}

TEST_F(RadioCmds, DriverCommands) {
    // Bits 5 and 15 give 0x20 + 0x8000 = 0x8020, and bit 50 is the 4 in the upper half. The names
    // follow from the lowest bit up, with UNKNOWN for bit 50.
    iface->drv_flags = BitSet<DriverFlag>::from_word((1ull << 15) | (1ull << 5) | (1ull << 50));
    EXPECT_EQ(cmd("DRIVER_FLAGS"), "0004000000008020:\nSME\nOFFCHANNEL_TX\nUNKNOWN\n");

    EXPECT_EQ(cmd("GET_PREF_FREQ_LIST STATION"), "FAIL\n");
    EXPECT_EQ(cmd("GET_PREF_FREQ_LIST OTHER"), "FAIL\n");

    // The signal monitor: no operation on this driver; refused while bgscan runs.
    EXPECT_EQ(cmd("SIGNAL_MONITOR THRESHOLD=-70"), "FAIL\n");

    records().vendor_answer = "\x01\xab";
    records().vendor_result = 0;
    EXPECT_EQ(cmd("VENDOR 1374 5 0a0b"), "01ab");
    EXPECT_EQ(cmd("VENDOR 1374 5"), "01ab");
    // In turn: no sub-command, an id that is not hex, an odd number of digits, digits that are not
    // hex, and a comma as separator.
    for (const char* bad : {"VENDOR 1374", "VENDOR x 5", "VENDOR 1374 5 0a0", "VENDOR 1374 5 zz",
                            "VENDOR 1374,5"})
        EXPECT_EQ(cmd(bad), "FAIL\n") << bad;
    // The answer octets are still set, so this shows that the driver's result decides.
    records().vendor_result = -1;
    EXPECT_EQ(cmd("VENDOR 1374 5"), "FAIL\n");
}

TEST_F(RadioCmds, AddtsOptions) {
    // An array and not a literal pointer, because the parser cuts the text in place. It mixes hex,
    // octal and decimal numbers with an upper-case flag.
    char text[] = "tsid=0x5 up=6 nominal_msdu_size=010 mean_data_rate=100 min_phy_rate=7 "
                  "sba=8192 UPLINK fixed_nominal_msdu";
    WmmTsParams p;
    ASSERT_EQ(ctrl_wmm_addts_parse(text, &p), 0);
    EXPECT_EQ(p.tsid, 5);
    EXPECT_EQ(p.user_priority, 6);
    EXPECT_EQ(p.nominal_msdu_size, 8); // octal
    EXPECT_EQ(p.mean_data_rate, 100);
    EXPECT_EQ(p.min_phy_rate, 7);
    EXPECT_EQ(p.surplus_bw_allowance, 8192);
    EXPECT_EQ(p.direction, WMM_DIR_UPLINK);
    EXPECT_EQ(p.fixed_nominal_msdu, 1);
    char bidi[] = "Bidi";
    ASSERT_EQ(ctrl_wmm_addts_parse(bidi, &p), 0);
    EXPECT_EQ(p.direction, WMM_DIR_BIDI);
    // The same structure held TSID 5 before, so 255 shows that each parse starts afresh.
    EXPECT_EQ(p.tsid, 255);
    char unknown[] = "tsid=1 sideways";
    // One unknown token fails the whole text, even after a valid option.
    EXPECT_EQ(ctrl_wmm_addts_parse(unknown, &p), -1);
    // Without an association nothing is asked.
    EXPECT_EQ(cmd("WMM_AC_ADDTS tsid=1 up=6 uplink nominal_msdu_size=10 mean_data_rate=1 "
                  "min_phy_rate=1 sba=8192"),
              "FAIL\n");
    EXPECT_EQ(cmd("WMM_AC_DELTS 1"), "FAIL\n");
}

} // namespace

} // namespace ctrl_radio_cmds_test
