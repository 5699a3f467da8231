// GAS exchanges of the supplicant core on the test radio against a scripted access point
// (tests/e2e/air_ap.py with its GAS responder) over simair, no daemon: started through the
// start step, carried off the channel by a remain-on-channel period, or by the radio itself
// when it transmits off-channel, across comeback delays and fragments.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/radio/gas_frames.h"
#include "wifi/supplicant/radio/gas_query.h"
#include "wifi/testing/air_driver.h"
#include "wifi/testing/sim_air_process.h"
#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace air_offchan_test {

namespace {

using wifi_test::SimAir;

const uint8_t AP[6] = {0x02, 0, 0, 0, 0x24, 0};
// The query response the access point gives: 10 bytes, in fragments of 4.
const std::string RESPONSE = "00112233445566778899";

// air_ap.py with one access point on 2437 and its GAS responder; stopped at the end.
class ScriptedAp {
public:
    ScriptedAp(SimAir& air, const std::string& gas_options) {
        std::string root = wifi_test::board_root();
        std::string description = root + "/tmp/gas-ap.json";
        FILE* file = fopen(description.c_str(), "w");
        if (file) {
            fprintf(file,
                    "[{\"name\": \"gasap\", \"bssid\": \"02:00:00:00:24:00\", \"freq\": 2437, "
                    "\"ssid\": \"Gas Net\", \"gas\": {%s}}]",
                    gas_options.c_str());
            fclose(file);
        }
        std::string command = "exec /usr/bin/python3 " PRINTSRV_SOURCE_DIR
                              "/tests/e2e/air_ap.py " +
                              root + " " + description + " > /dev/null";
        m_pipe = popen(command.c_str(), "w");
        // The access point is on the air once simair knows its radio and its listener.
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(wifi_test::EVENT_WAIT_SECONDS);
        while (air.command("freq gasap 2437") != "OK" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~ScriptedAp() {
        if (m_pipe) pclose(m_pipe); // its standard input ends: it stops
    }
    ScriptedAp(const ScriptedAp&) = delete;
    ScriptedAp& operator=(const ScriptedAp&) = delete;

private:
    FILE* m_pipe = nullptr;
};

struct Outcome {
    int result = -1;
    std::string response;
    int roc_requests = 0;
    std::vector<int> request_freqs; // of the station's GAS requests on the air
};
Outcome outcome;

void on_done(void*, const uint8_t*, uint8_t, int result, const ByteBuffer*,
             const ByteBuffer* response, uint16_t) {
    outcome.result = result;
    if (response) outcome.response = wifi_test::to_hex(response->data, response->used);
    eloop_request_stop();
}

void give_up(void*, void*) {
    eloop_request_stop();
}

// The test radio, counting the remain-on-channel periods asked of it.
int counting_roc(void* priv, unsigned freq, unsigned duration) {
    ++outcome.roc_requests;
    return air_driver_ops.remain_on_channel_start(priv, freq, duration);
}

// The frequencies of the GAS requests (Public Action frames, action 10 or 12) the radio "lo"
// (address zero) sent, from the air's capture: records of a radiotap header (length at
// bytes 2-3, the channel's frequency at bytes 10-11) and the frame.
std::vector<int> request_freqs() {
    std::vector<int> freqs;
    FILE* file = fopen((wifi_test::board_root() + "/sim/air.pcap").c_str(), "rb");
    if (!file) return freqs;
    uint8_t global[24];
    if (fread(global, sizeof global, 1, file) == 1) {
        uint8_t record[16];
        while (fread(record, sizeof record, 1, file) == 1) {
            uint32_t length = uint32_t(record[8] | record[9] << 8 | record[10] << 16) |
                              uint32_t(record[11]) << 24;
            std::vector<uint8_t> data(length);
            if (length > 65536 || fread(data.data(), 1, length, file) != length) break;
            if (length < 14) continue;
            size_t radiotap = size_t(data[2] | data[3] << 8);
            if (radiotap < 14 || length < radiotap + 26) continue;
            const uint8_t* frame = data.data() + radiotap;
            static const uint8_t ZERO[6] = {};
            if (frame[0] == 0xd0 && memcmp(frame + 10, ZERO, 6) == 0 && frame[24] == 4 &&
                (frame[25] == 10 || frame[25] == 12))
                freqs.push_back(data[10] | data[11] << 8);
        }
    }
    fclose(file);
    return freqs;
}

// Runs one exchange with the access point from the radio "lo" (home 2412) with the driver
// flags: the events of the run.
void exchange(const char* capa, const std::string& gas_options) {
    outcome = Outcome{};
    SimAir air;
    ASSERT_TRUE(air.serving());
    ScriptedAp ap(air, gas_options);
    supp_test_driver_install(&air_driver_ops);
    wifi_test::register_wifi_direct();
    SuppStartParams params{};
    SuppGlobal* global = supp_global_init(&params);
    ASSERT_NE(global, nullptr);
    InterfaceParams iface_params{};
    iface_params.ifname = "lo";
    iface_params.driver = "nl80211";
    iface_params.driver_param = capa;
    SuppIface* iface = supp_iface_add(global, &iface_params, nullptr);
    ASSERT_NE(iface, nullptr);
    static DriverOps counting = air_driver_ops;
    counting.remain_on_channel_start = counting_roc;
    iface->driver = &counting;
    wifi_test::record_events();

    ByteBuffer* request = gas_anqp_initial_request_build(0, 2);
    bytebuf_put(request, "\x01\x02", 2);
    gas_anqp_length_fix(request);
    ASSERT_GE(gas_query_start(iface->gas, AP, 2437, request, on_done, nullptr), 0);
    eloop_add_timeout(wifi_test::EVENT_WAIT_SECONDS, 0, give_up, nullptr, nullptr);
    eloop_main();
    eloop_remove_timeouts(give_up, nullptr, nullptr);
    outcome.request_freqs = request_freqs();
    supp_global_deinit(global);
    supp_test_driver_install(nullptr);
}

// The exchange, asked again (at most three times in all) while it ends in a timeout: the
// scripted access point on a loaded machine may answer after the station's wait on its
// channel has ended, and the query then rightly times out, as a real one with a slow peer;
// its user asks again. Any other result ends the attempts.
void exchange_until_answered(const char* capa, const std::string& gas_options) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        exchange(capa, gas_options);
        if (::testing::Test::HasFatalFailure() || outcome.result != GAS_QUERY_TIMEOUT) return;
    }
}

TEST(AirGas, ComebackDelayAndFragmentsThroughRemainOnChannel) {
    // SME and a dedicated P2P interface (no packet socket); no off-channel transmission.
    exchange_until_answered("capa=420", "\"response\": \"" + RESPONSE +
                                            "\", \"comeback_delay\": 20, \"fragment\": 4, "
                                            "\"repeat\": 1");
    EXPECT_EQ(outcome.result, GAS_QUERY_SUCCESS);
    EXPECT_EQ(outcome.response, RESPONSE);
    EXPECT_GT(outcome.roc_requests, 0);
    // The Initial Request and three Comeback Requests (a busy machine may add a retry), all
    // on the access point's channel.
    EXPECT_GE(outcome.request_freqs.size(), 4u);
    EXPECT_EQ(outcome.request_freqs, std::vector<int>(outcome.request_freqs.size(), 2437));
    EXPECT_TRUE(wifi_test::event_seen("GAS-QUERY-START addr=02:00:00:00:24:00"));
    bool done = false;
    for (const wifi_test::EventRecord& e : wifi_test::recorded_events())
        if (e.text.rfind("GAS-QUERY-DONE addr=02:00:00:00:24:00", 0) == 0)
            done = e.text.find("freq=2437 status_code=0 result=SUCCESS") != std::string::npos;
    EXPECT_TRUE(done);
}

TEST(AirGas, RadioThatTransmitsOffChannelNeedsNoPeriod) {
    // As above, with OFFCHANNEL_TX: the frames go out on 2437 directly.
    exchange_until_answered("capa=8420", "\"response\": \"" + RESPONSE + "\"");
    EXPECT_EQ(outcome.result, GAS_QUERY_SUCCESS);
    EXPECT_EQ(outcome.response, RESPONSE);
    EXPECT_EQ(outcome.roc_requests, 0);
    EXPECT_FALSE(outcome.request_freqs.empty());
    EXPECT_EQ(outcome.request_freqs, std::vector<int>(outcome.request_freqs.size(), 2437));
}

} // namespace

} // namespace air_offchan_test
