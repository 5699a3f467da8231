// Shared pieces of the radio periphery's unit tests: a frozen clock that the tests move, a
// run of the event loop's due timeouts, and driver records that take Action frames, traffic
// streams and remain-on-channel periods on top of the core's test driver.
#pragma once

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_hex.h"

#include <cstdio>
#include <string>
#include <vector>

namespace radio_test {

inline OsTime& fake_now() {
    static OsTime now{1000, 0};
    return now;
}
inline int fake_clock(OsTime* now) {
    *now = fake_now();
    return 0;
}
inline void advance_ms(long ms) {
    OsTime& now = fake_now();
    long usec = long(now.usec) + (ms % 1000) * 1000;
    now.sec += ms / 1000 + usec / 1000000;
    now.usec = usec % 1000000;
}
inline void stop_loop(void*, void*) {
    eloop_request_stop();
}
// Runs every timeout due by now.
inline void run_due() {
    eloop_add_timeout(0, 0, stop_loop, nullptr, nullptr);
    eloop_main();
}

inline std::string hex_of(const uint8_t* bytes, size_t n) {
    return wifi_test::to_hex(bytes, n);
}

// One call the driver records took.
struct DriverCall {
    std::string op;     // "action", "ts_add", "ts_del", "roc", "roc_cancel", "wait_cancel", ...
    unsigned freq = 0;  // action, roc
    unsigned wait = 0;  // action: wait, roc: duration
    std::string dst;    // hex
    std::string frame;  // hex (action)
    int tsid = -1;      // ts_add, ts_del
    int up = -1;        // ts_add
    int admitted = -1;  // ts_add
};

struct DriverRecords {
    std::vector<DriverCall> calls;
    int action_result = 0;
    int ts_add_result = 0;
    int roc_result = 0;
    std::string vendor_answer; // bytes the vendor command answers
    int vendor_result = -1;
};

inline DriverRecords& records() {
    static DriverRecords r;
    return r;
}

inline int rec_action(void*, unsigned freq, unsigned wait, const uint8_t* dst, const uint8_t*,
                      const uint8_t*, const uint8_t* data, size_t len, int) {
    DriverCall call;
    call.op = "action";
    call.freq = freq;
    call.wait = wait;
    call.dst = hex_of(dst, 6);
    call.frame = hex_of(data, len);
    records().calls.push_back(call);
    return records().action_result;
}
inline int rec_ts_add(void*, uint8_t tsid, const uint8_t*, uint8_t up, uint16_t admitted) {
    DriverCall call;
    call.op = "ts_add";
    call.tsid = tsid;
    call.up = up;
    call.admitted = admitted;
    records().calls.push_back(call);
    return records().ts_add_result;
}
inline int rec_ts_del(void*, uint8_t tsid, const uint8_t*) {
    DriverCall call;
    call.op = "ts_del";
    call.tsid = tsid;
    records().calls.push_back(call);
    return 0;
}
inline int rec_roc(void*, unsigned freq, unsigned duration) {
    DriverCall call;
    call.op = "roc";
    call.freq = freq;
    call.wait = duration;
    records().calls.push_back(call);
    return records().roc_result;
}
inline int rec_roc_cancel(void*) {
    DriverCall call;
    call.op = "roc_cancel";
    records().calls.push_back(call);
    return 0;
}
inline void rec_wait_cancel(void*) {
    DriverCall call;
    call.op = "wait_cancel";
    records().calls.push_back(call);
}
inline int rec_vendor(void*, unsigned, unsigned, const uint8_t*, size_t, ByteBuffer* reply) {
    const std::string& answer = records().vendor_answer;
    bytebuf_put(reply, answer.data(), answer.size());
    return records().vendor_result;
}

// The core's test driver with the recording operations added.
inline const DriverOps* recording_ops() {
    static DriverOps ops = [] {
        DriverOps o = wifi_test::test_driver_ops;
        o.action_frame_send = rec_action;
        o.tx_ts_add = rec_ts_add;
        o.tx_ts_del = rec_ts_del;
        o.remain_on_channel_start = rec_roc;
        o.remain_on_channel_cancel = rec_roc_cancel;
        o.action_wait_cancel = rec_wait_cancel;
        o.vendor_command = rec_vendor;
        return o;
    }();
    return &ops;
}

// The calls of one operation.
inline std::vector<DriverCall> calls_of(const std::string& op) {
    std::vector<DriverCall> out;
    for (const DriverCall& call : records().calls)
        if (call.op == op) out.push_back(call);
    return out;
}

// A supplicant run with one interface on the recording driver and the frozen clock.
class RadioFixture {
public:
    RadioFixture() {
        records() = DriverRecords{};
        iface = run.add("wlan0");
        if (iface) iface->driver = recording_ops();
        wifi_test::record_events();
    }

    // Drops the driver calls and events recorded so far, with the storage they took: a fuzz
    // target calls it at the end of each input, so that an input frees what it allocated and
    // libFuzzer's leak check runs only when an input really keeps memory.
    static void forget_recorded() {
        std::vector<DriverCall>().swap(records().calls);
        std::vector<wifi_test::EventRecord>().swap(wifi_test::recorded_events());
    }

    // Events whose text starts with the prefix, in order.
    static std::vector<std::string> events(const std::string& prefix) {
        std::vector<std::string> out;
        for (const wifi_test::EventRecord& e : wifi_test::recorded_events())
            if (e.text.rfind(prefix, 0) == 0) out.push_back(e.text);
        return out;
    }

    wifi_test::TestClock clock{fake_clock, &fake_now(), OsTime{1000, 0}};
    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
};

} // namespace radio_test
