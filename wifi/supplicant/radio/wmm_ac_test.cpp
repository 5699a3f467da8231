// WMM admission control against the recording driver: the TSPEC and frame bytes of a
// request, the refusals, the dialog token wrap, responses with their replace sets, DELTS,
// the timeout, the save and restore across a reassociation, and the status text.
#include "wifi/supplicant/radio/wmm_ac.h"

#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/radio/wmm_ac_assoc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace wmm_ac_test {

namespace {

using namespace radio_test;

const uint8_t AP[6] = {0x02, 0, 0, 0, 1, 0};

// A WMM Parameter element with ACM on the categories of the mask (bit 0 BE .. bit 3 VO).
std::vector<uint8_t> wmm_param_ies(int acm_mask) {
    std::vector<uint8_t> e = {0xdd, 24, 0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0x00, 0x00};
    e.reserve(2 + 24);
    for (int ac = 0; ac < 4; ++ac) {
        uint8_t aci_aifsn = uint8_t((ac << 5) | 3 | ((acm_mask >> ac) & 1 ? 0x10 : 0));
        e.insert(e.end(), {aci_aifsn, 0xa4, 0x00, 0x00});
    }
    return e;
}

WmmTsParams params(int tsid, int direction, int up) {
    WmmTsParams p{};
    p.tsid = tsid;
    p.direction = direction;
    p.user_priority = up;
    p.nominal_msdu_size = 1000;
    p.mean_data_rate = 100000;
    p.min_phy_rate = 6000000;
    p.surplus_bw_allowance = 0x2000;
    return p;
}

class WmmAc : public ::testing::Test, public RadioFixture {
protected:
    void SetUp() override {
        ASSERT_NE(iface, nullptr);
        memcpy(iface->bssid, AP, 6);
        iface->assoc_freq = 2437;
        iface->wmm_ac_supported = 1;
        associate(0x8 | 0x4, 0x8); // ACM on VI and VO, U-APSD on VO
    }
    void TearDown() override { wmm_ac_on_disassoc(iface); }

    void associate(int acm_mask, uint8_t uapsd) {
        std::vector<uint8_t> ies = wmm_param_ies(acm_mask);
        wmm_ac_notify_assoc(iface, ies.data(), ies.size(), 1, uapsd);
    }

    // The ADDTS response (or DELTS) for the last request's TSPEC with status and medium time.
    void answer(uint8_t action, int token, uint8_t status, uint16_t medium_time,
                const uint8_t* tspec = nullptr, size_t cut = 0) {
        std::vector<uint8_t> body = {action, uint8_t(token), status};
        const uint8_t* element = tspec ? tspec : last_tspec.data();
        body.insert(body.end(), element, element + WMM_TSPEC_LEN);
        body[3 + 61] = uint8_t(medium_time);
        body[3 + 62] = uint8_t(medium_time >> 8);
        body.resize(body.size() - cut);
        wmm_ac_rx_action(iface, iface->own_addr, AP, body.data(), body.size());
    }

    // Asks for a stream and keeps the TSPEC that was sent: the result.
    int request(const WmmTsParams& p) {
        size_t before = calls_of("action").size();
        int result = wmm_ac_addts(iface, &p);
        std::vector<DriverCall> sent = calls_of("action");
        if (sent.size() > before) {
            std::vector<uint8_t> bytes = wifi_test::hex(sent.back().frame);
            last_token = bytes[2];
            last_tspec.assign(bytes.begin() + 4, bytes.end());
        }
        return result;
    }

    int last_token = 0;
    std::vector<uint8_t> last_tspec;
};

TEST_F(WmmAc, RequestFrameCarriesTheTspecOfTheParameters) {
    WmmTsParams p = params(5, WMM_DIR_UPLINK, 6);
    p.fixed_nominal_msdu = 1;
    p.surplus_bw_allowance = 0x2100;
    ASSERT_EQ(request(p), 0);
    std::vector<DriverCall> sent = calls_of("action");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].freq, 2437u);
    EXPECT_EQ(sent[0].wait, 0u);
    EXPECT_EQ(sent[0].dst, "020000000100");
    // Category 17, ADDTS request, token 1, status 0; the element: EDCA, TSID 5, uplink;
    // PSB (VO uses U-APSD) and UP 6; fixed size 1000; mean rate, PHY rate, allowance.
    EXPECT_EQ(sent[0].frame,
              "11000100"
              "dd3d0050f2020201"
              "8a3400"
              "e883" "0000" "00000000" "00000000" "00000000" "00000000" "00000000"
              "00000000"
              "a0860100" "00000000" "00000000" "00000000"
              "808d5b00" "0021" "0000");
}

TEST_F(WmmAc, RefusedRequestsSendNothing) {
    struct Case {
        const char* what;
        WmmTsParams p;
    } cases[] = {
        {"ACM clear on best effort", params(1, WMM_DIR_UPLINK, 0)},
        {"TSID 8", params(8, WMM_DIR_UPLINK, 6)},
        {"priority 8", params(1, WMM_DIR_UPLINK, 8)},
        {"direct link", params(1, WMM_DIR_DIRECT, 6)},
        {"no direction", params(1, 255, 6)},
        {"size 0", [] { WmmTsParams p = params(1, 0, 6); p.nominal_msdu_size = 0; return p; }()},
        {"size 32768",
         [] { WmmTsParams p = params(1, 0, 6); p.nominal_msdu_size = 32768; return p; }()},
        {"no mean rate", [] { WmmTsParams p = params(1, 0, 6); p.mean_data_rate = 0; return p; }()},
        {"no PHY rate", [] { WmmTsParams p = params(1, 0, 6); p.min_phy_rate = 0; return p; }()},
        {"allowance below 1.0",
         [] { WmmTsParams p = params(1, 0, 6); p.surplus_bw_allowance = 0x1fff; return p; }()},
    };
    for (const Case& c : cases) EXPECT_EQ(request(c.p), -1) << c.what;
    EXPECT_TRUE(calls_of("action").empty());

    // An uplink stream needs the driver's traffic streams; a downlink one does not.
    iface->wmm_ac_supported = 0;
    EXPECT_EQ(request(params(1, WMM_DIR_UPLINK, 6)), -1);
    EXPECT_EQ(request(params(1, WMM_DIR_DOWNLINK, 6)), 0);
    // One request at a time.
    EXPECT_EQ(request(params(2, WMM_DIR_DOWNLINK, 6)), -1);
    EXPECT_EQ(calls_of("action").size(), 1u);

    // Without admission control nothing is asked.
    wmm_ac_on_disassoc(iface);
    EXPECT_EQ(request(params(1, WMM_DIR_DOWNLINK, 6)), -1);
}

TEST_F(WmmAc, DialogTokensRunFromOneTo255AndWrapPastZero) {
    std::vector<int> tokens;
    for (int i = 0; i < 257; ++i) {
        ASSERT_EQ(request(params(1, WMM_DIR_UPLINK, 6)), 0);
        tokens.push_back(last_token);
        advance_ms(1000);
        run_due(); // the request fails by timeout
    }
    EXPECT_EQ(tokens[0], 1);
    EXPECT_EQ(tokens[254], 255);
    EXPECT_EQ(tokens[255], 1);
    EXPECT_EQ(tokens[256], 2);
    EXPECT_EQ(events("TSPEC-REQ-FAILED").size(), 257u);
}

TEST_F(WmmAc, AdmittedStreamIsShownAndTornDown) {
    ASSERT_EQ(request(params(5, WMM_DIR_UPLINK, 6)), 0);
    answer(1, last_token, 0, 0x1234);
    EXPECT_EQ(events("TSPEC-ADDED"),
              std::vector<std::string>{
                  "TSPEC-ADDED tsid=5 addr=02:00:00:00:01:00 admitted_time=4660"});
    std::vector<DriverCall> added = calls_of("ts_add");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].tsid, 5);
    EXPECT_EQ(added[0].up, 6);
    EXPECT_EQ(added[0].admitted, 0x1234);
    // The timeout of the answered request is gone.
    advance_ms(2000);
    run_due();
    EXPECT_TRUE(events("TSPEC-REQ-FAILED").empty());

    std::string status = wifi_test::SuppRun::command(iface, "WMM_AC_STATUS");
    EXPECT_NE(status.find("VO: acm=1 uapsd=1\n\tTSID=5 UP=6\n\tAddress = 02:00:00:00:01:00\n"
                          "\tWMM AC dir = Uplink\n\tTotal admitted time = 4660\n\n"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("BE: acm=0 uapsd=0\n\t(No Traffic Stream)\n\n"), std::string::npos);

    EXPECT_EQ(wmm_ac_delts(iface, 4), -1);
    ASSERT_EQ(wmm_ac_delts(iface, 5), 0);
    EXPECT_EQ(events("TSPEC-REMOVED"),
              std::vector<std::string>{"TSPEC-REMOVED tsid=5 addr=02:00:00:00:01:00"});
    ASSERT_EQ(calls_of("ts_del").size(), 1u);
    std::vector<DriverCall> sent = calls_of("action");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].frame.substr(0, 8), "11020000"); // DELTS, token 0
    EXPECT_EQ(wmm_ac_delts(iface, 5), -1);
}

TEST_F(WmmAc, BidirectionalStreamReplacesUplinkOfTheCategory) {
    ASSERT_EQ(request(params(5, WMM_DIR_UPLINK, 6)), 0);
    answer(1, last_token, 0, 100);
    ASSERT_EQ(request(params(3, WMM_DIR_BIDI, 7)), 0);
    answer(1, last_token, 0, 200);
    std::vector<std::string> changes;
    for (const wifi_test::EventRecord& e : wifi_test::recorded_events())
        if (e.text.rfind("TSPEC-", 0) == 0) changes.push_back(e.text.substr(0, 20));
    EXPECT_EQ(changes, (std::vector<std::string>{"TSPEC-ADDED tsid=5 a", "TSPEC-REMOVED tsid=5",
                                                 "TSPEC-ADDED tsid=3 a"}));
    // The same TSID in another category cannot be asked for.
    EXPECT_EQ(request(params(3, WMM_DIR_UPLINK, 4)), -1);
}

TEST_F(WmmAc, RefusalsAndStrayAnswersFailTheRequest) {
    // A refusal fails at once.
    ASSERT_EQ(request(params(5, WMM_DIR_UPLINK, 6)), 0);
    answer(1, last_token, 1, 100);
    EXPECT_EQ(events("TSPEC-REQ-FAILED"), std::vector<std::string>{"TSPEC-REQ-FAILED tsid=5"});

    // Another token, another sender, a short frame or another TSID: ignored, the timeout
    // fails the request.
    wifi_test::recorded_events().clear();
    ASSERT_EQ(request(params(6, WMM_DIR_UPLINK, 6)), 0);
    answer(1, last_token + 1, 0, 100);
    answer(1, last_token, 0, 100, nullptr, 1); // 65 bytes: no whole TSPEC in it
    std::vector<uint8_t> other = last_tspec;
    other[8] = uint8_t((other[8] & ~0x1e) | (2 << 1));
    answer(1, last_token, 0, 100, other.data());
    std::vector<uint8_t> body = {1, uint8_t(last_token), 0};
    body.insert(body.end(), last_tspec.begin(), last_tspec.end());
    const uint8_t stranger[6] = {0x02, 0, 0, 0, 9, 9};
    wmm_ac_rx_action(iface, iface->own_addr, stranger, body.data(), body.size());
    EXPECT_TRUE(events("TSPEC-").empty());
    advance_ms(1000);
    run_due();
    EXPECT_EQ(events("TSPEC-"), std::vector<std::string>{"TSPEC-REQ-FAILED tsid=6"});
    EXPECT_TRUE(calls_of("ts_add").empty());

    // A driver that refuses the stream: DELTS goes out and the request fails.
    wifi_test::recorded_events().clear();
    records().ts_add_result = -1;
    ASSERT_EQ(request(params(7, WMM_DIR_UPLINK, 6)), 0);
    answer(1, last_token, 0, 100);
    EXPECT_EQ(events("TSPEC-"), std::vector<std::string>{"TSPEC-REQ-FAILED tsid=7"});
    EXPECT_EQ(calls_of("action").back().frame.substr(0, 8), "11020000");
}

TEST_F(WmmAc, DownlinkStreamNeedsNoDriverAndApDeltsRemovesIt) {
    ASSERT_EQ(request(params(2, WMM_DIR_DOWNLINK, 5)), 0);
    answer(1, last_token, 0, 50);
    EXPECT_EQ(events("TSPEC-ADDED").size(), 1u);
    answer(2, 0, 0, 0);
    EXPECT_EQ(events("TSPEC-REMOVED").size(), 1u);
    EXPECT_TRUE(calls_of("ts_add").empty());
    EXPECT_TRUE(calls_of("ts_del").empty());
}

TEST_F(WmmAc, ReassociationRestoresSavedStreams) {
    ASSERT_EQ(request(params(5, WMM_DIR_UPLINK, 6)), 0);
    answer(1, last_token, 0, 300);
    EXPECT_EQ(wmm_ac_save_streams(iface), 1);
    wmm_ac_on_disassoc(iface);
    EXPECT_EQ(events("TSPEC-REMOVED").size(), 1u);
    associate(0x8, 0);
    wmm_ac_restore_streams(iface);
    EXPECT_EQ(events("TSPEC-ADDED"),
              (std::vector<std::string>{
                  "TSPEC-ADDED tsid=5 addr=02:00:00:00:01:00 admitted_time=300",
                  "TSPEC-ADDED tsid=5 addr=02:00:00:00:01:00 admitted_time=300"}));
    EXPECT_EQ(calls_of("ts_add").size(), 2u);
    wmm_ac_saved_free(iface);
    EXPECT_EQ(iface->wmm_ac_saved, 0);
}

TEST_F(WmmAc, AssociationWithoutWmmParametersLeavesItDisabled) {
    wmm_ac_on_disassoc(iface);
    const uint8_t no_wmm[] = {0x01, 0x01, 0x82};
    wmm_ac_notify_assoc(iface, no_wmm, sizeof no_wmm, 1, 0);
    std::vector<uint8_t> ies = wmm_param_ies(0x8);
    wmm_ac_notify_assoc(iface, ies.data(), ies.size(), 0, 0); // no U-APSD queue set given
    EXPECT_EQ(iface->wmm_ac, nullptr);
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "WMM_AC_STATUS"),
              "Not associated to a WMM AP, WMM AC is Disabled\n");
}

} // namespace

} // namespace wmm_ac_test
