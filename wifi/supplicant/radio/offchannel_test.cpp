// Off-channel Action frames against the recording driver: the current channel from the
// 0-second timer, remain-on-channel with the 20 ms default and the driver's cap, the
// driver's own off-channel transmission, the TX-status match and the finish.
#include "wifi/supplicant/radio/offchannel.h"

#include "wifi/supplicant/radio/radio_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace offchannel_test {

namespace {

using namespace radio_test;

const uint8_t PEER[6] = {0x02, 0, 0, 0, 7, 0};
const uint8_t FRAME[] = {0x04, 0x0a, 0x01};

struct Status {
    int calls = 0;
    unsigned freq = 0;
    OffchanTxResult result = OffchanTxResult::Success;
};
Status status;

void on_status(SuppIface*, unsigned freq, const uint8_t*, const uint8_t*, const uint8_t*,
               const uint8_t*, size_t, OffchanTxResult result) {
    ++status.calls;
    status.freq = freq;
    status.result = result;
}

class Offchan : public ::testing::Test, public RadioFixture {
protected:
    void SetUp() override {
        ASSERT_NE(iface, nullptr);
        status = Status{};
        iface->assoc_freq = 2412;
        iface->max_remain_on_chan = 1000;
    }
    void TearDown() override { offchannel_deinit(iface); }

    int send(unsigned freq, unsigned wait) {
        return offchan_tx_action(iface, freq, PEER, iface->own_addr, PEER, FRAME, sizeof FRAME,
                                 wait, on_status, 0);
    }
    // The driver's TX status of the frame as sent (header and body).
    void report(bool ack, const uint8_t* dst = PEER, size_t extra = 0) {
        std::vector<uint8_t> frame(24, 0);
        frame.insert(frame.end(), FRAME, FRAME + sizeof FRAME);
        frame.resize(frame.size() + extra);
        offchan_tx_status(iface, 0, dst, frame.data(), frame.size(),
                          ack ? OffchanTxResult::Success : OffchanTxResult::NoAck);
    }
};

TEST_F(Offchan, CurrentChannelGoesOutFromTheTimer) {
    for (unsigned freq : {0u, 2412u}) {
        records().calls.clear();
        ASSERT_EQ(send(freq, 300), 0);
        EXPECT_TRUE(records().calls.empty()); // never inside the call
        run_due();
        ASSERT_EQ(records().calls.size(), 1u) << freq;
        EXPECT_EQ(records().calls[0].op, "action");
        EXPECT_EQ(records().calls[0].freq, freq);
        EXPECT_EQ(records().calls[0].wait, 0u);
        EXPECT_EQ(records().calls[0].frame, "040a01");
    }
}

TEST_F(Offchan, OtherChannelWaitsForRemainOnChannel) {
    struct {
        unsigned wait;
        unsigned asked;
    } table[] = {{0, OFFCHAN_DEFAULT_ROC_MS}, {500, 500}, {5000, 1000}};
    for (const auto& row : table) {
        offchannel_deinit(iface);
        records().calls.clear();
        ASSERT_EQ(send(2437, row.wait), 0);
        std::vector<DriverCall> roc = calls_of("roc");
        ASSERT_EQ(roc.size(), 1u);
        EXPECT_EQ(roc[0].freq, 2437u);
        EXPECT_EQ(roc[0].wait, row.asked) << row.wait;
    }
    // A second frame for the period already asked for asks nothing more.
    ASSERT_EQ(send(2437, 100), 0);
    EXPECT_EQ(calls_of("roc").size(), 1u);
    run_due();
    EXPECT_TRUE(calls_of("action").empty());
    offchan_roc_started(iface, 2437, 1000);
    ASSERT_EQ(calls_of("action").size(), 1u);
    EXPECT_EQ(calls_of("action")[0].freq, 2437u);

    // The status of another destination, or of a frame of another length, is not ours.
    const uint8_t other[6] = {0x02, 0, 0, 0, 8, 0};
    report(true, other);
    report(true, PEER, 1);
    EXPECT_EQ(status.calls, 0);
    EXPECT_NE(offchan_tx_pending(iface), nullptr);
    report(false);
    EXPECT_EQ(status.calls, 1);
    EXPECT_EQ(status.freq, 2437u);
    EXPECT_EQ(status.result, OffchanTxResult::NoAck);
    EXPECT_EQ(offchan_tx_pending(iface), nullptr);

    // On the running period a new frame needs no new request; the finish ends the period.
    ASSERT_EQ(send(2437, 100), 0);
    run_due();
    EXPECT_EQ(calls_of("action").size(), 2u);
    EXPECT_EQ(calls_of("roc").size(), 1u);
    offchan_tx_finish(iface);
    EXPECT_EQ(calls_of("roc_cancel").size(), 1u);
    EXPECT_EQ(offchan_tx_pending(iface), nullptr);
}

TEST_F(Offchan, DriverThatTransmitsOffChannelSendsDirectly) {
    iface->drv_flags = iface->drv_flags | BitSet<DriverFlag>(DriverFlag::OffchannelTx);
    ASSERT_EQ(send(5180, 300), 0);
    std::vector<DriverCall> sent = calls_of("action");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].freq, 5180u);
    EXPECT_EQ(sent[0].wait, 300u);
    EXPECT_TRUE(calls_of("roc").empty());
    // A later remain-on-channel period does not send it again.
    offchan_roc_started(iface, 5180, 100);
    EXPECT_EQ(calls_of("action").size(), 1u);
    report(true);
    EXPECT_EQ(status.calls, 1);
    offchan_tx_finish(iface);
    EXPECT_EQ(calls_of("wait_cancel").size(), 1u);
    EXPECT_TRUE(calls_of("roc_cancel").empty());
}

TEST_F(Offchan, FailuresReachTheSender) {
    records().roc_result = -1;
    EXPECT_EQ(send(2437, 100), -1);
    records().roc_result = 0;
    records().action_result = -1;
    ASSERT_EQ(send(0, 0), 0);
    run_due();
    EXPECT_EQ(status.calls, 1);
    EXPECT_EQ(status.result, OffchanTxResult::Failed);
    EXPECT_EQ(offchan_tx_pending(iface), nullptr);
}

} // namespace

} // namespace offchannel_test
