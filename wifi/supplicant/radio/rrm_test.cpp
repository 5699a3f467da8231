// Radio measurement and vendor elements against the recording driver: the Neighbor Report
// request frames and their refusals, the response and its timeout, the LCI report with the
// maximum age, the link measurement report and its RCPI table, and the removal of vendor
// elements.
#include "wifi/supplicant/radio/rrm.h"

#include "wifi/supplicant/commands/ctrl_radio_cmds.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/radio/vendor_elem.h"
#include "wifi/supplicant/scan/bss_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace rrm_test {

namespace {

using namespace radio_test;

const uint8_t AP[6] = {0x02, 0, 0, 0, 1, 0};

struct Reports {
    int calls = 0;
    std::string last = "<none>";
};
Reports reports;

void neighbor_cb(void*, ByteBuffer* report) {
    ++reports.calls;
    reports.last = report ? hex_of(report->data, report->used) : "<none>";
    bytebuf_free(report);
}

class Rrm : public ::testing::Test, public RadioFixture {
protected:
    void SetUp() override {
        ASSERT_NE(iface, nullptr);
        reports = Reports{};
        network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
        ASSERT_NE(network, nullptr);
        // The access point announces neighbor reports (RRM Enabled Capabilities bit 0x02).
        bss_ies = {0x00, 0x03, 'N', 'e', 't', 70, 5, 0x02, 0, 0, 0, 0};
        bss.ies = bss_ies.data();
        bss.ie_len = bss_ies.size();
        bss.ies_size = bss_ies.size();
        bss.caps = 0x1001;
        memcpy(bss.bssid, AP, 6);
        memcpy(iface->bssid, AP, 6);
        iface->assoc_freq = 2412;
        connect();
    }
    void TearDown() override {
        rrm_reset(iface);
        iface->current_bss = nullptr;
        iface->current_ssid = nullptr;
    }

    void connect() {
        iface->current_ssid = network;
        iface->current_bss = &bss;
        iface->wpa_state = WpaState::Completed;
        iface->sme.rrm_used = 1;
    }

    void rx(const std::vector<uint8_t>& body, int signal = 0) {
        if (body[0] == 5)
            rrm_neighbor_report_rx(iface, body.data(), body.size());
        else if (body[0] == 2)
            rrm_link_measurement_request_rx(iface, AP, body.data(), body.size(), signal);
        else
            rrm_measurement_request_rx(iface, AP, body.data(), body.size());
    }

    NetworkBlock* network = nullptr;
    std::vector<uint8_t> bss_ies;
    BssEntry bss{};
};

TEST_F(Rrm, NeighborRequestFrames) {
    const uint8_t ssid[] = {'a', 'b'};
    ASSERT_EQ(rrm_neighbor_request_send(iface, ssid, 2, 1, 1, neighbor_cb, nullptr), 0);
    std::vector<DriverCall> sent = calls_of("action");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dst, "020000000100");
    EXPECT_EQ(sent[0].freq, 2412u);
    EXPECT_EQ(sent[0].frame, "050401"
                             "00026162"
                             "26080100080104" "02ffff"
                             "260802000b0100000000");
    // A second request waits for the first.
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), -16);
    advance_ms(1000);
    run_due();
    EXPECT_EQ(reports.calls, 1);
    EXPECT_EQ(reports.last, "<none>");
    ASSERT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), 0);
    EXPECT_EQ(calls_of("action").back().frame, "050402");
}

TEST_F(Rrm, NeighborRequestRefusals) {
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, nullptr, nullptr), -22);
    bss_ies[7] = 0x01; // no neighbor report bit
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), -95);
    bss_ies[7] = 0x02;
    bss.caps = 0x0001; // no radio measurement in the capability information
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), -95);
    bss.caps = 0x1001;
    iface->sme.rrm_used = 0;
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), -95);
    iface->sme.rrm_used = 1;
    iface->wpa_state = WpaState::Associated;
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), -107);
    iface->wpa_state = WpaState::Completed;
    records().action_result = -1;
    EXPECT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), -125);
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "NEIGHBOR_REP_REQUEST"), "FAIL\n");
    EXPECT_EQ(reports.calls, 0);
}

TEST_F(Rrm, NeighborResponseOfTheRequestOnly) {
    ASSERT_EQ(rrm_neighbor_request_send(iface, nullptr, 0, 0, 0, neighbor_cb, nullptr), 0);
    rx({5, 0, 0x34, 0x00});    // an older token
    rx({5});                   // no token
    EXPECT_EQ(reports.calls, 0);
    rx({5, 1, 0x34, 0x00});
    EXPECT_EQ(reports.calls, 1);
    EXPECT_EQ(reports.last, "3400");
    rx({5, 1, 0x34, 0x00}); // nothing pending any more
    advance_ms(1000);
    run_due();
    EXPECT_EQ(reports.calls, 1);
}

TEST_F(Rrm, NeighborReportEvents) {
    // One element with an LCI and a civic measurement report, one of length 12 (too short).
    std::vector<uint8_t> report = {52, 13 + 7 + 6, 2, 0, 0, 0, 2, 0, 0x8f, 0x10, 0, 0,
                                   81, 6, 7,
                                   39, 5, 1, 0, 8, 0xaa, 0xbb,   // LCI
                                   39, 4, 2, 0, 11, 0xcc};       // civic
    report.insert(report.end(), {52, 12, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 81, 1});
    wifi_test::recorded_events().clear();
    ctrl_neighbor_rep_cb(iface, bytebuf_from_bytes(report.data(), report.size()));
    EXPECT_EQ(events("RRM-NEIGHBOR-REP"),
              std::vector<std::string>{
                  "RRM-NEIGHBOR-REP-RECEIVED bssid=02:00:00:00:02:00 info=0x108f op_class=81 "
                  "chan=6 phy_type=7 lci=010008aabb civic=02000bcc"});
    ctrl_neighbor_rep_cb(iface, nullptr);
    EXPECT_EQ(events("RRM-NEIGHBOR-REP-REQUEST-FAILED").size(), 1u);

    // A subelement that runs past its element ends the whole walk: the good element after
    // it is not reported either.
    const std::vector<uint8_t> good = {52, 13, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 81, 1, 7};
    const std::vector<uint8_t> broken = {52, 13 + 3, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 81, 6, 7,
                                         39, 5, 1};
    std::vector<uint8_t> walk = broken;
    walk.insert(walk.end(), good.begin(), good.end());
    wifi_test::recorded_events().clear();
    ctrl_neighbor_rep_cb(iface, bytebuf_from_bytes(walk.data(), walk.size()));
    EXPECT_EQ(events("RRM-NEIGHBOR-REP"), std::vector<std::string>{});
    // The good element alone is reported.
    ctrl_neighbor_rep_cb(iface, bytebuf_from_bytes(good.data(), good.size()));
    EXPECT_EQ(events("RRM-NEIGHBOR-REP").size(), 1u);
}

TEST_F(Rrm, LciRequestAnsweredWithinItsMaximumAge) {
    ASSERT_EQ(wifi_test::SuppRun::command(iface, "SET lci 01020304"), "OK\n");
    // Token 7; LCI request with measurement token 9, remote subject, maximum age 0.
    std::vector<uint8_t> age0 = {0, 7, 0, 0, 38, 8, 9, 0, 8, 1, 4, 2, 0, 0};
    rx(age0);
    ASSERT_EQ(calls_of("action").size(), 1u);
    EXPECT_EQ(calls_of("action")[0].frame, "05010727" "04" "09020304");
    advance_ms(100); // the report is 0.1 s old now
    rx(age0);
    EXPECT_EQ(calls_of("action").size(), 1u);
    std::vector<uint8_t> any_age = {0, 8, 0, 0, 38, 8, 3, 0, 8, 1, 4, 2, 0xff, 0xff};
    rx(any_age);
    ASSERT_EQ(calls_of("action").size(), 2u);
    EXPECT_EQ(calls_of("action")[1].frame, "05010827" "04" "03020304");
    // A local subject, a request of another type, a truncated element: no answer.
    rx({0, 9, 0, 0, 38, 8, 3, 0, 8, 0, 4, 2, 0xff, 0xff});
    rx({0, 9, 0, 0, 38, 3, 3, 0, 9});
    rx({0, 9, 0, 0, 38, 20, 3, 0, 8, 1});
    rx({0, 9});
    iface->sme.rrm_used = 0;
    rx(any_age);
    EXPECT_EQ(calls_of("action").size(), 2u);
}

TEST_F(Rrm, LinkMeasurementReportsTheRcpi) {
    struct {
        int signal;
        uint8_t rcpi;
    } table[] = {{0, 255}, {-40, 140}, {-110, 0}, {-120, 0}, {-1, 218}, {5, 220}};
    for (const auto& row : table) EXPECT_EQ(rrm_rcpi(row.signal), row.rcpi) << row.signal;

    rx({2, 4, 0, 0}, -40); // the driver does not insert the transmit power
    EXPECT_TRUE(calls_of("action").empty());
    iface->drv_rrm_flags = BitSet<RrmFlag>::from_word(0x8);
    rx({2, 4, 0, 0}, -40);
    ASSERT_EQ(calls_of("action").size(), 1u);
    EXPECT_EQ(calls_of("action")[0].frame, "050304" "23020000" "0000" "8c" "ff");
    rx({2, 4}, -40); // too short
    EXPECT_EQ(calls_of("action").size(), 1u);
}

TEST_F(Rrm, VendorElementDeletion) {
    const uint8_t elements[] = {0xdd, 0x02, 0x11, 0x22, 0xdd, 0x01, 0x33};
    iface->vendor_elem[13] = bytebuf_from_bytes(elements, sizeof elements);
    const uint8_t inside[] = {0x11, 0x22};
    EXPECT_EQ(vendor_elem_delete(iface, 13, inside, sizeof inside), -1);
    const uint8_t second[] = {0xdd, 0x01, 0x33};
    ASSERT_EQ(vendor_elem_delete(iface, 13, second, sizeof second), 0);
    EXPECT_EQ(hex_of(iface->vendor_elem[13]->data, iface->vendor_elem[13]->used), "dd021122");
    const uint8_t first[] = {0xdd, 0x02, 0x11, 0x22};
    ASSERT_EQ(vendor_elem_delete(iface, 13, first, sizeof first), 0);
    EXPECT_EQ(iface->vendor_elem[13], nullptr);
    EXPECT_EQ(vendor_elem_delete(iface, 13, first, sizeof first), -1);
    EXPECT_EQ(vendor_elem_owner(iface, 14), iface);
}

} // namespace

} // namespace rrm_test
