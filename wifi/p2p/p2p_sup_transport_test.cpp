// The glue's discovery radio on a recording driver: the P2P scan's parameters for each scan
// type and its "p2p-scan" work, scan results reaching the engine's peer table (the Beacon's
// elements when only the Beacon carries the P2P element), Listen as a remain-on-channel
// "p2p-listen" work, Action frames as a "p2p-send-action" work with the TX status ending it,
// the P2P elements of the station's scans and associations, Listen offload, the peer events
// and the Presence Response.
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_assoc.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/p2p/p2p_sup_radio_testing.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/p2p/p2p_test_bytes.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/testing/scan_result_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace p2p_sup_transport_test {

namespace {

using namespace radio_test;
using p2ptest::Bytes;
using wifi_test::operator+;

// The peer's address for frames, lost-device reports and Presence Responses; the Probe Request and
// negotiation tests also write it into the peer's elements.
const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// A whole Action frame body that begins with the category byte. The tests compare it as hex with
// what the driver was given, so the transport must neither add nor drop a byte.
const uint8_t BODY[] = {0x04, 0x09, 0x50, 0x6f, 0x9a, 0x09, 0x00, 0x01};

// What the transport asks of the driver beyond the radio tests' recorder.
struct TransportRecords {
    std::vector<std::string> scan_ssids;
    std::vector<std::vector<int>> scan_freqs;
    std::vector<Bytes> scan_ies;
    std::vector<bool> scan_no_cck;
    // The value rec_scan returns, so a test sets it to make a scan start fail.
    int scan_result = 0;
    std::vector<int> reporting;           // probe_req_reporting arguments
    int reporting_result = 0;
    std::vector<std::string> wps_ies;     // ap_wps_ies_set: the Probe Response elements, hex
    std::vector<std::string> mgmt_frames; // mgmt_frame_send: frame hex
    std::vector<unsigned> mgmt_freqs;
    std::vector<int> mgmt_noack;
    ScanResults* results = nullptr; // what scan_results_fetch hands over (then cleared)
    int offload_starts = 0;
    size_t offload_types_len = 0;
    int offload_stops = 0;
};

// The driver operations are plain functions that ignore their context, so they share this one
// record. SetUp replaces it before each test; otherwise calls from an earlier test would be
// counted again.
TransportRecords& transport() {
    static TransportRecords r;
    return r;
}

// Copies the SSID, frequencies and elements out of the parameters at once, since those buffers
// belong to the caller and may be gone when the test looks. Only the first SSID is kept.
int rec_scan(void*, ScanParams* params) {
    TransportRecords& r = transport();
    r.scan_ssids.emplace_back(reinterpret_cast<const char*>(params->ssids[0].ssid),
                              params->ssids[0].ssid_len);
    std::vector<int> freqs;
    // The frequency list ends with a zero, and a null list stands for every channel. The marker -1
    // keeps that case apart from a list that is present but empty, which is recorded as {}.
    for (const int* f = params->freqs; f && *f; ++f) freqs.push_back(*f);
    if (!params->freqs) freqs.push_back(-1); // all channels
    r.scan_freqs.push_back(freqs);
    r.scan_ies.emplace_back(params->extra_ies, params->extra_ies + params->extra_ies_len);
    r.scan_no_cck.push_back(params->flags.has(ScanFlag::P2pProbe));
    return r.scan_result;
}

// Gives the prepared results away once: the pointer is cleared first, so a second fetch returns
// null instead of memory that the receiver already owns.
ScanResults* rec_fetch(void*) {
    ScanResults* results = transport().results;
    transport().results = nullptr;
    return results;
}

int rec_reporting(void*, int report) {
    transport().reporting.push_back(report);
    return transport().reporting_result;
}

int rec_wps_ies(void*, const ByteBuffer*, const ByteBuffer* proberesp, const ByteBuffer*) {
    transport().wps_ies.push_back(proberesp ? hex_of(proberesp->data, proberesp->used) : "<none>");
    return 0;
}

int rec_mgmt(void*, const uint8_t* data, size_t length, int noack, unsigned freq,
             const uint16_t*, size_t) {
    transport().mgmt_frames.push_back(hex_of(data, length));
    transport().mgmt_freqs.push_back(freq);
    transport().mgmt_noack.push_back(noack);
    return 0;
}

// Keeps only the number of starts and the length of the device type list, which is enough to see
// how many types were sent.
int rec_offload_start(void*, unsigned, unsigned, unsigned, unsigned, const ByteBuffer* types,
                      const ByteBuffer*) {
    transport().offload_starts++;
    transport().offload_types_len = types ? types->used : 0;
    return 0;
}

int rec_offload_stop(void*) {
    transport().offload_stops++;
    return 0;
}

// Starts from the radio tests' recorder, which keeps remain-on-channel and Action frames, and
// replaces the operations whose arguments are needed here. The table is static, so the pointer
// given to the interface stays valid for the whole run.
const DriverOps* transport_ops() {
    static DriverOps ops = [] {
        DriverOps o = *recording_ops();
        o.scan_start = rec_scan;
        o.scan_results_fetch = rec_fetch;
        o.probe_req_reporting = rec_reporting;
        o.ap_wps_ies_set = rec_wps_ies;
        o.mgmt_frame_send = rec_mgmt;
        o.p2p_listen_offload_start = rec_offload_start;
        o.p2p_listen_offload_stop = rec_offload_stop;
        return o;
    }();
    return &ops;
}

// The vendor elements of an element list in order: "wps", "p2p" or "other".
std::vector<std::string> vendor_kinds(const Bytes& ies) {
    std::vector<std::string> kinds;
    // Each element is an identifier, a length and that many bytes. The step is in the loop header,
    // so it is also taken when continue skips an element. An element of length 6 moves the
    // position by 8.
    for (size_t pos = 0; pos + 2 <= ies.size(); pos += 2 + ies[pos + 1]) {
        // Identifier 221 is the vendor-specific element. It needs at least four bytes, three for
        // the OUI and one for the type, before the next lines may read them.
        if (ies[pos] != 221 || ies[pos + 1] < 4) continue;
        // Joins the four bytes in big-endian order: 50 6f 9a 09 becomes 0x506f9a09, which is then
        // compared with the WPS and P2P constants.
        uint32_t oui = uint32_t(ies[pos + 2]) << 24 | uint32_t(ies[pos + 3]) << 16 |
                       uint32_t(ies[pos + 4]) << 8 | ies[pos + 5];
        kinds.push_back(oui == OUI_TYPE_WPS ? "wps" : oui == OUI_TYPE_P2P ? "p2p" : "other");
    }
    return kinds;
}

// A P2P device's elements (Probe Response or Beacon) with its device address.
Bytes device_ies(const uint8_t* dev_addr) {
    // The Device Info attribute starts with the six-byte device address. Overwriting it lets each
    // test create a distinct peer, which the engine's table is then searched for.
    Bytes info = p2ptest::device_info("Phone");
    memcpy(info.data(), dev_addr, 6);
    return p2ptest::p2p_ies(p2ptest::cat({p2ptest::attr(2, {0x25, 0}), p2ptest::attr(13, info)}));
}

// One interface on the recording driver with the engine made from it.
class P2pTransport : public ::testing::Test, public p2psupradiotest::SupRadioFixture {
protected:
    void SetUp() override {
        ASSERT_NE(iface, nullptr);
        // Reset before the engine is made, so that calls made during its creation belong to this
        // test and not to the previous one.
        transport() = TransportRecords{};
        ASSERT_TRUE(make_engine(transport_ops()));
    }
    // Passes no work type, so whatever a test left queued or started is removed while the
    // fixture's interface still exists.
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }

    // Calls the callback as the engine would, with the scan type and the extra frequency; the
    // other arguments are zero or null.
    int scan(int type, int freq = 0) {
        return p2psup_scan_cb(iface, type, freq, 0, nullptr, nullptr, 0);
    }

    // Reads the record without creating it, unlike p2psup_iface_state. It is null until the
    // transport first needs it, which is why tests assert it before they use its fields.
    P2pSupIface* state() { return static_cast<P2pSupIface*>(iface->p2p); }
};

// Each row gives a scan type, the extra frequency and the list the driver must see. Type 0 scans
// the social channels, 1 all channels, 2 the one frequency, and 3 the social channels plus that
// frequency. In type 3 the extra one is appended even if it is social already, so 2437 appears
// twice, while 5180 is dropped.
TEST_F(P2pTransport, ScanParametersOfEachScanType) {
    // The test driver's 2.4 GHz mode has channels 1, 6 and 11; 5180 MHz is not the engine's.
    struct {
        int type;
        int freq;
        std::vector<int> freqs; // -1: all channels
    } table[] = {
        {0, 0, {2412, 2437, 2462}},
        {1, 0, {-1}},
        {2, 2437, {2437}},
        {3, 2437, {2412, 2437, 2462, 2437}},
        {3, 5180, {2412, 2437, 2462}},
    };
    for (const auto& row : table) {
        // Cleared for each row so that index 0 is always the scan of this row.
        transport() = TransportRecords{};
        ASSERT_EQ(scan(row.type, row.freq), 0) << row.type;
        EXPECT_TRUE(transport().scan_ssids.empty()); // a radio work: never inside the call
        run_due();
        ASSERT_EQ(transport().scan_ssids.size(), 1u) << row.type;
        EXPECT_EQ(transport().scan_ssids[0], "DIRECT-");
        EXPECT_EQ(transport().scan_freqs[0], row.freqs) << row.type << " " << row.freq;
        EXPECT_TRUE(transport().scan_no_cck[0]);
        // The WPS element first, then the engine's P2P element with its Listen Channel.
        const Bytes& ies = transport().scan_ies[0];
        EXPECT_EQ(vendor_kinds(ies), (std::vector<std::string>{"wps", "p2p"}));
        // The gathered buffer holds the attributes alone, without the element header, so its first
        // byte is already an attribute identifier.
        ByteBufferPtr p2p(ieee80211_vendor_ie_gather(ies.data(), ies.size(), OUI_TYPE_P2P));
        ASSERT_NE(p2p, nullptr);
        EXPECT_EQ(p2p->data[0], 2); // P2P Capability
        bool listen_channel = false;
        // An attribute has one identifier byte and a two-byte little-endian length, so the step is
        // 3 plus the length. The bytes 02 02 00 25 00 make a step of 5. Identifier 6 is the Listen
        // Channel.
        for (size_t pos = 0; pos + 3 <= p2p->used; pos += 3 + (p2p->data[pos + 1] | p2p->data[pos + 2] << 8))
            listen_channel |= p2p->data[pos] == 6;
        EXPECT_TRUE(listen_channel);
        // Started: the find's handler takes the results and the scan is the interface's own.
        ASSERT_NE(iface->p2p_scan_work, nullptr);
        EXPECT_EQ(iface->scan_res_handler, p2psup_scan_results_cb);
        EXPECT_EQ(iface->own_scan_requested, 1);
        // No results arrive in this test, so the work and the handler are removed by hand. Left in
        // place, the running work would make the next row's scan fail.
        radio_work_remove_all(iface, P2P_SCAN_WORK, 0);
        EXPECT_EQ(iface->p2p_scan_work, nullptr);
        iface->scan_res_handler = nullptr;
    }
    // A scan type outside 0 to 3 is refused at once.
    EXPECT_EQ(scan(4), -1);
}

TEST_F(P2pTransport, SocialChannelsOfADriverWithout24GHz) {
    // Without the driver's 2.4 GHz support only the engine's social channels are scanned.
    run.global->p2p_24ghz_social_channels = 0;
    // Class 81 with channels 1 and 11 stands for 2412 and 2462. Channel 6 is left out on purpose,
    // so 2437 must be missing from the scan.
    P2pChannels own = p2penginetest::channels({{81, {1, 11}}});
    P2pChannels none{};
    p2pcore_update_channel_lists(engine, &own, &none);
    ASSERT_EQ(scan(0), 0);
    run_due();
    ASSERT_EQ(transport().scan_freqs.size(), 1u);
    EXPECT_EQ(transport().scan_freqs[0], (std::vector<int>{2412, 2462}));

    // No usable social channel at all: no scan of every channel instead.
    radio_work_remove_all(iface, P2P_SCAN_WORK, 0);
    // Class 115 with channel 36 is 5180 MHz, which is not a social channel. The call must return
    // -1, because a scan without a frequency list would cover every channel.
    own = p2penginetest::channels({{115, {36}}});
    p2pcore_update_channel_lists(engine, &own, &none);
    EXPECT_EQ(scan(0), -1);
}

TEST_F(P2pTransport, OneScanAtATimeAndAFailedStartEndsTheWork) {
    ASSERT_EQ(scan(0), 0);
    // The first scan is still waiting for the radio, so the second takes its place. After run_due
    // just one scan reaches the driver, and it is the full one.
    ASSERT_EQ(scan(1), 0); // replaces the queued one
    run_due();
    ASSERT_EQ(transport().scan_freqs.size(), 1u);
    EXPECT_EQ(transport().scan_freqs[0], (std::vector<int>{-1}));
    // Once the scan has started it can no longer be replaced, and a new request is refused.
    EXPECT_EQ(scan(0), -1); // one runs
    radio_work_remove_all(iface, P2P_SCAN_WORK, 0);
    iface->scan_res_handler = nullptr;

    // The callback still returns 0, since it only queues the work. The driver's refusal shows when
    // run_due starts it: the work must be gone, and the find's handler must not wait for results
    // that never come.
    transport().scan_result = -16;
    ASSERT_EQ(scan(0), 0);
    run_due();
    EXPECT_EQ(iface->p2p_scan_work, nullptr);
    EXPECT_EQ(radio_work_find(iface, P2P_SCAN_WORK), nullptr);
    EXPECT_NE(iface->scan_res_handler, p2psup_scan_results_cb);

    // The global switch refuses a scan even though the engine still exists.
    run.global->p2p_disabled = 1;
    EXPECT_EQ(scan(0), -1);
    run.global->p2p_disabled = 0;
}

// Follows results from the driver event through the fetch and the find's handler into the peer
// table. Each P2P entry has its own device address, so a missing peer shows which of the cases
// failed.
TEST_F(P2pTransport, ScanResultsReachTheEngine) {
    const uint8_t in_probe_resp[6] = {0x02, 0xaa, 0, 0, 0, 1};
    const uint8_t in_beacon[6] = {0x02, 0xaa, 0, 0, 0, 2};
    const uint8_t after_hit[6] = {0x02, 0xaa, 0, 0, 0, 3};
    Bytes ssid = wifi_test::element(0, "DIRECT-xy");
    Bytes plain = wifi_test::element(0, "Office");
    std::vector<wifi_test::ScanResultPtr> list;
    list.push_back(wifi_test::scan_result(1, 2412, -40, ssid + device_ies(in_probe_resp)));
    // The Probe Response lacks the P2P element that the Beacon carries.
    list.push_back(wifi_test::scan_result(2, 2437, -45, ssid, ssid + device_ies(in_beacon)));
    // This network has no P2P element. It stands before the last device to show that such an entry
    // is skipped and does not end the walk.
    list.push_back(wifi_test::scan_result(4, 2462, -50, plain));
    list.push_back(wifi_test::scan_result(3, 2462, -55, ssid + device_ies(after_hit)));

    ASSERT_EQ(scan(0), 0);
    run_due();
    ASSERT_NE(iface->p2p_scan_work, nullptr);
    // The list is built on the heap because ownership moves on: each result is released into the
    // array, and rec_fetch then gives the whole structure away. The test must not free it.
    auto* results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    results->res = static_cast<ScanResult**>(calloc(list.size(), sizeof(ScanResult*)));
    for (auto& result : list) results->res[results->num++] = result.release();
    transport().results = results;
    DriverEventData data{};
    // Only now are the results fetched; until this event the scan work stays active.
    driver_event(DriverEvent::SCAN_RESULTS, &data);

    EXPECT_NE(p2pcore_peer_find(engine, in_probe_resp), nullptr);
    EXPECT_NE(p2pcore_peer_find(engine, in_beacon), nullptr);
    EXPECT_NE(p2pcore_peer_find(engine, after_hit), nullptr);
    EXPECT_EQ(iface->p2p_scan_work, nullptr); // the work ended
    EXPECT_EQ(radio_work_find(iface, P2P_SCAN_WORK), nullptr);
    EXPECT_EQ(iface->scan_res_handler, nullptr);
}

// A scan that the driver has started still delivers its results after the find was stopped. The
// other handler must then end the radio work, or the radio would stay taken, without adding the
// device to the peer table.
TEST_F(P2pTransport, ResultsOfAStoppedFindAreOnlyAcknowledged) {
    const uint8_t late[6] = {0x02, 0xbb, 0, 0, 0, 1};
    ASSERT_EQ(scan(0), 0);
    run_due();
    p2psup_stop_find(iface);
    EXPECT_EQ(iface->scan_res_handler, p2psup_scan_results_ignore_cb);
    auto* results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    results->res = static_cast<ScanResult**>(calloc(1, sizeof(ScanResult*)));
    results->res[results->num++] =
        wifi_test::scan_result(1, 2412, -40, wifi_test::element(0, "DIRECT-ab") + device_ies(late))
            .release();
    transport().results = results;
    DriverEventData data{};
    driver_event(DriverEvent::SCAN_RESULTS, &data);
    EXPECT_EQ(p2pcore_peer_find(engine, late), nullptr);
    EXPECT_EQ(iface->p2p_scan_work, nullptr);
}

// Follows a Listen period from the queue through the driver's start and end events, then a second
// one that the engine stops early. The pending frequency marks the wait for the start event, while
// listen_work lasts until the period ends.
TEST_F(P2pTransport, ListenIsARemainOnChannelWork) {
    ByteBufferPtr ies(bytebuf_from_hex("dd06506f9a090201"));
    ASSERT_EQ(p2psup_start_listen_cb(iface, 2437, 500, ies.get()), 0);
    EXPECT_EQ(p2psup_start_listen_cb(iface, 2462, 500, ies.get()), -1); // one at a time
    // The period is a radio work, so nothing reaches the driver before run_due.
    EXPECT_TRUE(calls_of("roc").empty());
    run_due();
    // By the time the period has been asked for, the Probe Response elements are set and Probe
    // Request reporting is on.
    EXPECT_EQ(transport().wps_ies, (std::vector<std::string>{"dd06506f9a090201"}));
    EXPECT_EQ(transport().reporting, (std::vector<int>{1}));
    auto roc = calls_of("roc");
    ASSERT_EQ(roc.size(), 1u);
    EXPECT_EQ(roc[0].freq, 2437u);
    EXPECT_EQ(roc[0].wait, 500u);
    ASSERT_NE(state(), nullptr);
    EXPECT_EQ(state()->pending_listen_freq, 2437u);
    EXPECT_EQ(state()->roc_freq, 2437u);

    roc_event(true, 2462, 500); // another period (an Action frame's) is not the Listen's
    EXPECT_EQ(state()->pending_listen_freq, 2437u);
    roc_event(true, 2437, 500);
    // The start event on the matching frequency clears only the pending mark. The work must
    // remain, as it holds the radio for the whole period.
    EXPECT_EQ(state()->pending_listen_freq, 0u);
    EXPECT_NE(state()->listen_work, nullptr);

    roc_event(false, 2437, 0);
    EXPECT_EQ(state()->listen_work, nullptr);
    EXPECT_EQ(radio_work_find(iface, P2P_LISTEN_WORK), nullptr);

    // The next period, then the engine's stop: cancelled, elements and reporting off.
    ASSERT_EQ(p2psup_start_listen_cb(iface, 2412, 300, nullptr), 0);
    run_due();
    // The records are emptied so that the checks below see only what the stop itself does.
    records().calls.clear();
    transport().wps_ies.clear();
    transport().reporting.clear();
    p2psup_stop_listen_cb(iface);
    EXPECT_EQ(calls_of("roc_cancel").size(), 1u);
    EXPECT_EQ(transport().wps_ies, (std::vector<std::string>{"<none>"}));
    EXPECT_EQ(transport().reporting, (std::vector<int>{0}));
    EXPECT_EQ(state()->listen_work, nullptr);
    EXPECT_EQ(state()->roc_freq, 0u);
    EXPECT_EQ(radio_work_find(iface, P2P_LISTEN_WORK), nullptr);
}

TEST_F(P2pTransport, ListenWithoutProbeRequestReportingEnds) {
    // A Listen that cannot receive Probe Requests has no use, so this failure must end the work
    // before any remain-on-channel is asked for.
    transport().reporting_result = -95;
    ASSERT_EQ(p2psup_start_listen_cb(iface, 2437, 500, nullptr), 0);
    run_due();
    EXPECT_TRUE(calls_of("roc").empty());
    EXPECT_EQ(radio_work_find(iface, P2P_LISTEN_WORK), nullptr);

    // A refused remain-on-channel ends the work too, and the pending frequency is cleared.
    transport().reporting_result = 0;
    // Here the reporting works and the remain-on-channel fails, so one attempt is recorded. The
    // cleared frequency matters because a leftover value would make the next Listen look like a
    // second one.
    records().roc_result = -16;
    ASSERT_EQ(p2psup_start_listen_cb(iface, 2437, 500, nullptr), 0);
    run_due();
    EXPECT_EQ(calls_of("roc").size(), 1u);
    EXPECT_EQ(radio_work_find(iface, P2P_LISTEN_WORK), nullptr);
    EXPECT_EQ(state()->pending_listen_freq, 0u);
    EXPECT_EQ(p2psup_start_listen_cb(iface, 2437, 500, nullptr), 0); // the next one may run
}

// An Action frame takes the radio as its own work: the radio goes to the frequency, the start
// event lets the frame out, and the TX status begins the wait for the peer's answer.
TEST_F(P2pTransport, ActionFrameWorkEndsAfterItsTxStatusAndWait) {
    ASSERT_EQ(p2psup_send_action_cb(iface, 2437, PEER, iface->own_addr, PEER, BODY, sizeof BODY,
                                    200),
              0);
    // Another frequency while the work exists is refused.
    EXPECT_EQ(p2psup_send_action_cb(iface, 2462, PEER, iface->own_addr, PEER, BODY, sizeof BODY,
                                    200),
              -1);
    run_due();
    ASSERT_NE(state(), nullptr);
    ASSERT_NE(state()->send_action_work, nullptr);
    auto roc = calls_of("roc"); // the radio goes to 2437 for the frame
    ASSERT_EQ(roc.size(), 1u);
    EXPECT_EQ(roc[0].freq, 2437u);
    // The frame is sent only after the driver reports that it is on the channel, so both the event
    // and another run_due are needed.
    roc_event(true, 2437, roc[0].wait);
    run_due();
    auto sent = calls_of("action");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame, hex_of(BODY, sizeof BODY));
    EXPECT_EQ(sent[0].dst, hex_of(PEER, 6));

    // The TX status: the work stays for its wait time, then ends.
    tx_status_event(PEER, std::vector<uint8_t>(BODY, BODY + sizeof BODY), true);
    EXPECT_NE(state()->send_action_work, nullptr);
    // The wait asked for was 200 ms. After 199 ms the work must still exist; two more make 201,
    // and it must have ended.
    advance_ms(199);
    run_due();
    EXPECT_NE(state()->send_action_work, nullptr);
    advance_ms(2);
    run_due();
    EXPECT_EQ(state()->send_action_work, nullptr);
    EXPECT_EQ(radio_work_find(iface, P2P_SEND_ACTION_WORK), nullptr);
}

// When the radio already listens on the frame's frequency, a separate work would only queue behind
// the Listen. The frame is sent within that period instead.
TEST_F(P2pTransport, ActionFrameOnTheListenFrequencyGoesAtOnce) {
    ASSERT_EQ(p2psup_start_listen_cb(iface, 2412, 500, nullptr), 0);
    run_due();
    roc_event(true, 2412, 500);
    // Drops the Listen's own remain-on-channel call from the records, so that an empty list later
    // proves the frame asked for none.
    records().calls.clear();
    ASSERT_EQ(p2psup_send_action_cb(iface, 2412, PEER, iface->own_addr, PEER, BODY, sizeof BODY,
                                    0),
              0);
    EXPECT_EQ(radio_work_find(iface, P2P_SEND_ACTION_WORK), nullptr); // no work of its own
    run_due();
    EXPECT_EQ(calls_of("action").size(), 1u);
    EXPECT_TRUE(calls_of("roc").empty()); // the Listen period carries it

    // The engine ends the exchange: the off-channel wait ends with it.
    p2psup_send_action_done_cb(iface);
    EXPECT_EQ(state()->send_action_work, nullptr);
}

TEST_F(P2pTransport, ProbeResponseGoesWithoutAcknowledgement) {
    ByteBufferPtr frame(bytebuf_from_hex("50000000"));
    EXPECT_EQ(p2psup_send_probe_resp_cb(iface, frame.get(), 2437), 0);
    EXPECT_EQ(transport().mgmt_frames, (std::vector<std::string>{"50000000"}));
    EXPECT_EQ(transport().mgmt_freqs, (std::vector<unsigned>{2437}));
    // The driver is told not to expect an acknowledgement.
    EXPECT_EQ(transport().mgmt_noack, (std::vector<int>{1}));
}

TEST_F(P2pTransport, OwnScansAndAssociationsCarryTheP2pElement) {
    // The buffer is sized by the engine's own figure, so the P2P element must fit into it.
    ByteBufferPtr ies(bytebuf_new(p2pcore_scan_ie_size(engine)));
    p2psup_add_scan_p2p_ie(iface, ies.get());
    EXPECT_EQ(vendor_kinds(Bytes(ies->data, ies->data + ies->used)),
              (std::vector<std::string>{"p2p"}));

    uint8_t buffer[300];
    // The length is both input and output: the buffer's capacity goes in and the number of bytes
    // written comes out. It is therefore set again before each call below.
    size_t length = sizeof buffer;
    // Without a BSS there is nothing to build for, and the length must come back as 0, so a caller
    // that ignores the result appends nothing.
    EXPECT_EQ(p2psup_build_assoc_p2p_ie(iface, nullptr, buffer, &length, 0), -1);
    EXPECT_EQ(length, 0u);

    // A group owner's BSS in the table.
    Bytes ssid = wifi_test::element(0, "DIRECT-go");
    Bytes p2p = device_ies(PEER);
    auto result = wifi_test::scan_result(9, 2437, -40, ssid + p2p);
    // This list lives on the stack and only borrows the entry, which result still owns. That
    // differs from the results handed to the driver's fetch, which are given away.
    ScanResults results{};
    ScanResult* one = result.get();
    results.res = &one;
    results.num = 1;
    wpa_bss_update_start(iface);
    wpa_bss_update_scan_res(iface, one, results.fetch_time);
    wpa_bss_update_end(iface, nullptr, 1);
    BssEntry* bss = wpa_bss_find_by_bssid(iface, one->bssid);
    ASSERT_NE(bss, nullptr);

    length = sizeof buffer;
    ASSERT_EQ(p2psup_build_assoc_p2p_ie(iface, bss, buffer, &length, 1), 0);
    // A vendor element's header takes six bytes, two for identifier and length and four for the
    // OUI and type, so a longer result must hold attributes.
    ASSERT_GT(length, 6u);
    EXPECT_EQ(vendor_kinds(Bytes(buffer, buffer + length)), (std::vector<std::string>{"p2p"}));

    // A group association while the configuration turns Wi-Fi Direct off adds nothing.
    iface->conf->p2p_disabled = 1;
    length = sizeof buffer;
    EXPECT_EQ(p2psup_build_assoc_p2p_ie(iface, bss, buffer, &length, 1), -1);
    iface->conf->p2p_disabled = 0;

    char text[500];
    // The return value is the number of characters written, and the string is built from it.
    // Elements without P2P content write nothing and give 0, not an error.
    int written = p2psup_scan_result_text(p2p.data(), p2p.size(), text, text + sizeof text);
    ASSERT_GT(written, 0);
    EXPECT_NE(std::string(text, size_t(written)).find("p2p_device_name=Phone"), std::string::npos)
        << std::string(text, size_t(written));
    EXPECT_EQ(p2psup_scan_result_text(ssid.data(), ssid.size(), text, text + sizeof text), 0);
}

// Checks the conditions in turn: the driver's capability, a frequency the engine may use, and
// whether an offload already runs. The counters show which calls really reach the driver.
TEST_F(P2pTransport, ListenOffloadNeedsTheDriverCapability) {
    EXPECT_EQ(p2psup_listen_offload_start(iface, 2437, 500, 1000, 3), -1);
    EXPECT_EQ(transport().offload_starts, 0);
    iface->drv_flags |= DriverFlag::P2pListenOffload;
    EXPECT_EQ(p2psup_listen_offload_start(iface, 5180, 500, 1000, 3), -1); // not the engine's
    iface->conf->num_sec_device_types = 2;
    ASSERT_EQ(p2psup_listen_offload_start(iface, 2437, 500, 1000, 3), 0);
    EXPECT_EQ(transport().offload_starts, 1);
    // Each device type takes 8 bytes, so the primary one and two secondary ones make 3 * 8 = 24.
    EXPECT_EQ(transport().offload_types_len, 24u); // primary and two secondary types
    // A second start succeeds without another driver call; the stop below behaves the same way
    // when nothing runs.
    EXPECT_EQ(p2psup_listen_offload_start(iface, 2437, 500, 1000, 3), 0); // runs already
    EXPECT_EQ(transport().offload_starts, 1);
    EXPECT_EQ(p2psup_listen(iface, 10), -1); // no Listen while offloaded
    EXPECT_EQ(p2psup_listen_offload_stop(iface), 0);
    EXPECT_EQ(transport().offload_stops, 1);
    EXPECT_EQ(p2psup_listen_offload_stop(iface), 0); // none runs
    EXPECT_EQ(transport().offload_stops, 1);
}

// The configured 500 ms applies while the station authenticates and once it is connected. Scanning
// alone gives no delay.
TEST_F(P2pTransport, SearchDelayWhileConnecting) {
    iface->conf->p2p_search_delay = 500;
    iface->wpa_state = WpaState::Scanning;
    EXPECT_EQ(p2psup_search_delay(iface), 0u);
    iface->wpa_state = WpaState::Authenticating;
    EXPECT_EQ(p2psup_search_delay(iface), 500u);
    iface->wpa_state = WpaState::Completed;
    EXPECT_EQ(p2psup_search_delay(iface), 500u);
    // Restored so that the fixture does not end with an interface that looks connected.
    iface->wpa_state = WpaState::Disconnected;
}

TEST_F(P2pTransport, PeerEventsAndPresenceResponse) {
    p2psup_dev_lost_cb(iface, PEER);
    EXPECT_EQ(events("P2P-DEVICE-LOST"),
              (std::vector<std::string>{"P2P-DEVICE-LOST p2p_dev_addr=02:11:22:33:44:55"}));

    ASSERT_EQ(scan(0), 0);
    run_due();
    // Marks the scan as running, so the report of the stopped find arrives in the middle of it.
    iface->own_scan_running = 1;
    p2psup_find_stopped_cb(iface);
    EXPECT_EQ(events("P2P-FIND-STOPPED"), (std::vector<std::string>{"P2P-FIND-STOPPED "}));

    // Only an interface that awaits a Presence Response reports one, with at most 49 NoA
    // bytes as hexadecimal text.
    std::vector<uint8_t> noa(60, 0xab);
    p2psup_presence_resp_cb(iface, PEER, 0, noa.data(), noa.size());
    EXPECT_TRUE(events("P2P-PRESENCE-RESPONSE").empty());
    // The flag makes the interface report one response, and the report clears it. A response that
    // was not asked for, like the first one, leaves no event.
    p2psup_iface_state(iface)->presence_resp_awaited = 1;
    p2psup_presence_resp_cb(iface, PEER, 1, noa.data(), noa.size());
    std::vector<std::string> seen = events("P2P-PRESENCE-RESPONSE");
    ASSERT_EQ(seen.size(), 1u);
    std::string hex;
    for (int i = 0; i < 49; i++) hex += "ab";
    EXPECT_EQ(seen[0], "P2P-PRESENCE-RESPONSE src=02:11:22:33:44:55 status=1 noa=" + hex);
    EXPECT_EQ(state()->presence_resp_awaited, 0);

    // Without an access point there is no Notice of Absence to set or read.
    EXPECT_EQ(p2psup_set_noa(iface, 1, 0, 50), -1);
    uint8_t buffer[32];
    const uint8_t stranger[6] = {0x02, 9, 9, 9, 9, 9};
    EXPECT_EQ(p2psup_get_noa_cb(iface, stranger, buffer, sizeof buffer), -1);
}

// With Wi-Fi Direct switched off, a received Probe Request is answered with 0, so it is not
// claimed, while find, Listen and extended Listen fail with -1.
TEST_F(P2pTransport, FramesWhileWiFiDirectIsOff) {
    run.global->p2p_disabled = 1;
    Bytes ies = wifi_test::element(0, "DIRECT-");
    EXPECT_EQ(p2psup_probe_req_rx(iface, PEER, PEER, PEER, ies.data(), ies.size(), 2412, -30), 0);
    EXPECT_EQ(p2psup_find(iface, P2pFindRequest{}), -1);
    EXPECT_EQ(p2psup_listen(iface, 0), -1);
    EXPECT_EQ(p2psup_ext_listen(iface, 100, 1000), -1);
    run.global->p2p_disabled = 0;
    // A group formation on this interface refuses a find too, even with Wi-Fi Direct on again.
    iface->p2p_in_provisioning = 1; // a group forms here
    EXPECT_EQ(p2psup_find(iface, P2pFindRequest{}), -1);
    iface->p2p_in_provisioning = 0;
}

// ---- What needs the engine's state machine and frame reception ----

TEST_F(P2pTransport, LongListenRunsInPeriodsOfTheDriverMaximum) {
    ASSERT_EQ(p2psup_listen(iface, 0), 0);
    EXPECT_EQ(iface->p2p_long_listen, 3600 * 1000);
    run_due();
    auto roc = calls_of("roc");
    ASSERT_EQ(roc.size(), 1u);
    EXPECT_LE(roc[0].wait, 5000u);
    roc_event(true, roc[0].freq, roc[0].wait);
    roc_event(false, roc[0].freq, 0);
    // One full period is taken off, 3600000 - 5000 = 3595000, although the test never advances the
    // clock. The remaining time is thus counted in periods and not measured.
    EXPECT_EQ(iface->p2p_long_listen, 3600 * 1000 - 5000);
    run_due();
    EXPECT_EQ(calls_of("roc").size(), 2u); // the next period
}

TEST_F(P2pTransport, LongListenStartsAgainAfterAFramesTxStatus) {
    const std::vector<uint8_t> body(BODY, BODY + sizeof BODY);
    // The case without a long Listen runs first. The other one leaves a Listen work behind, which
    // would otherwise be found in the case that expects none.
    for (bool long_listen : {false, true}) {
        SCOPED_TRACE(long_listen ? "a long Listen runs" : "no long Listen");
        iface->p2p_long_listen = long_listen ? 60 * 1000 : 0;
        records().calls.clear();
        // A frame on the current channel (a GAS answer, say) and its TX status.
        ASSERT_EQ(offchan_tx_action(iface, 0, PEER, iface->own_addr, PEER, BODY, sizeof BODY, 0,
                                    nullptr, 0),
                  0);
        run_due();
        ASSERT_EQ(calls_of("action").size(), 1u);
        tx_status_event(PEER, body, true);
        run_due();
        EXPECT_EQ(radio_work_find(iface, P2P_LISTEN_WORK) != nullptr, long_listen);
        EXPECT_EQ(calls_of("roc").size(), long_listen ? 1u : 0u);
    }
}

TEST_F(P2pTransport, ProbeRequestInListenIsAnswered) {
    ASSERT_EQ(p2psup_listen(iface, 5), 0);
    run_due();
    auto roc = calls_of("roc");
    ASSERT_EQ(roc.size(), 1u);
    roc_event(true, roc[0].freq, roc[0].wait);
    // The 24-byte management header is built by hand. Frame control 0x40 is a Probe Request; the
    // receiver at offset 4 and the BSSID at 16 are broadcast, and the sender at 10 is the peer.
    Bytes frame(24, 0);
    frame[0] = 0x40;
    memset(frame.data() + 4, 0xff, 6);
    memcpy(frame.data() + 10, PEER, 6);
    memset(frame.data() + 16, 0xff, 6);
    Bytes ies = wifi_test::element(0, "DIRECT-") + wifi_test::element(1, "\x0c\x12\x18\x24") +
                device_ies(PEER);
    frame.insert(frame.end(), ies.begin(), ies.end());
    DriverEventData data{};
    data.rx_mgmt.frame = frame.data();
    data.rx_mgmt.frame_len = frame.size();
    // The Listen channel may be a random social one, so the frequency is taken from the recorded
    // call and not written as a number.
    data.rx_mgmt.freq = int(roc[0].freq);
    driver_event(DriverEvent::RX_MGMT, &data);
    ASSERT_EQ(transport().mgmt_frames.size(), 1u);
    EXPECT_EQ(transport().mgmt_frames[0].substr(0, 2), "50"); // a Probe Response
}

// Sends a complete negotiation request through the driver event, as a real peer's frame would
// come, and then looks into the engine's record for the effect.
TEST_F(P2pTransport, ActionFrameReachesTheEngine) {
    // A GO Negotiation Request from the peer makes it a known peer; nothing is authorized
    // here, so the engine answers "not ready".
    using p2ptest::attr;
    Bytes info = p2ptest::device_info("Phone");
    // The device address inside the attribute is made equal to the frame's sender, so the lookup
    // by PEER below finds the device.
    memcpy(info.data(), PEER, 6);
    Bytes attrs = p2ptest::cat({
        attr(P2P_ATTR_CAPABILITY, {0x25, 0}),
        attr(P2P_ATTR_GROUP_OWNER_INTENT, {0x0f}),
        attr(P2P_ATTR_CONFIGURATION_TIMEOUT, {10, 10}),
        attr(P2P_ATTR_LISTEN_CHANNEL, {'X', 'X', 4, 81, 1}),
        attr(P2P_ATTR_INTENDED_INTERFACE_ADDR, Bytes(PEER, PEER + 6)),
        attr(P2P_ATTR_CHANNEL_LIST, {'X', 'X', 4, 81, 3, 1, 6, 11}),
        attr(P2P_ATTR_DEVICE_INFO, info),
        attr(P2P_ATTR_OPERATING_CHANNEL, {'X', 'X', 4, 81, 1}),
    });
    // This body starts after the category byte, which is appended to the header separately below.
    // BODY at the top of the tests includes that byte.
    Bytes body = p2ptest::cat({Bytes{0x09, 0x50, 0x6f, 0x9a, 0x09, 0x00, 0x01},
                               p2ptest::p2p_ies(attrs)});
    Bytes frame(24, 0);
    // Frame control 0xd0 is an Action frame. It is addressed to this interface, whose address also
    // fills the BSSID field.
    frame[0] = 0xd0;
    memcpy(frame.data() + 4, iface->own_addr, 6);
    memcpy(frame.data() + 10, PEER, 6);
    memcpy(frame.data() + 16, iface->own_addr, 6);
    frame.push_back(0x04);
    frame.insert(frame.end(), body.begin(), body.end());
    DriverEventData data{};
    data.rx_mgmt.frame = frame.data();
    data.rx_mgmt.frame_len = frame.size();
    data.rx_mgmt.freq = 2412;
    driver_event(DriverEvent::RX_MGMT, &data);
    P2pPeer* peer = p2pcore_peer_find(engine, PEER);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->status, 1);
    // The answer is a refusal, so the engine must record it as the failure response while it
    // awaits the TX status.
    EXPECT_EQ(engine->pending_action_state, P2P_PENDING_GO_NEG_RESPONSE_FAILURE);
}

} // namespace

} // namespace p2p_sup_transport_test
