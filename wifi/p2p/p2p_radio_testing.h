// Test support for the engine's state machine: a frozen clock the tests move, a fixed random
// source, and a fake radio behind the engine's callbacks that reports Listen periods and P2P
// scans back through the event loop, as the glue does, and records what the engine asked for.
#pragma once

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/supplicant/radio/radio_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace p2pradiotest {

using radio_test::advance_ms;
using radio_test::fake_clock;
using radio_test::fake_now;

// The random source's bytes: the value, little-endian, repeated; or a failing source.
inline uint32_t& random_value() {
    static uint32_t value = 0;
    return value;
}
inline bool& random_fails() {
    static bool fails = false;
    return fails;
}
inline int fake_random(uint8_t* buffer, size_t n) {
    if (random_fails()) return -1;
    for (size_t i = 0; i < n; i++) buffer[i] = uint8_t(random_value() >> (8 * (i % 4)));
    return 0;
}

// Runs every timeout due by now, also those the handlers add for now.
inline void run_due() {
    for (int i = 0; i < 4; i++) radio_test::run_due();
}
// Moves the clock in steps, running what falls due; stops early when done() holds.
template <typename Done> bool run_for(long ms, long step_ms, Done done) {
    for (long t = 0; t < ms; t += step_ms) {
        advance_ms(step_ms);
        run_due();
        if (done()) return true;
    }
    return false;
}

struct Scan {
    int type;
    int freq;
};

struct Action {
    unsigned int freq;
    std::vector<uint8_t> body;
};

// The driver and the glue as the engine sees them through its callbacks.
struct Radio {
    P2pEngine* engine = nullptr;
    p2penginetest::DebugLines debug;

    bool accept_listen = true;
    bool auto_scan = true; // a started scan reports its start and, 50 ms later, its end
    int scan_result = 0;
    int concurrent = 0;

    std::vector<Scan> scans;
    std::vector<unsigned int> listens; // ms asked for
    unsigned int listening = 0;        // MHz of the running remain-on-channel
    int stop_listens = 0;
    std::vector<Action> actions;
    int actions_done = 0;
    int find_stopped = 0;
    std::vector<P2pGroupParams> outcomes;
    std::vector<int> invitation_results;

    void attach(P2pEngineConfig* cfg) {
        cfg->cb_ctx = this;
        cfg->debug_print = [](void* ctx, int level, const char* text) {
            p2penginetest::DebugLines::collect(&self(ctx)->debug, level, text);
        };
        cfg->p2p_scan = on_scan;
        cfg->start_listen = on_start_listen;
        cfg->stop_listen = on_stop_listen;
        cfg->send_action = on_send_action;
        cfg->send_action_done = [](void* ctx) { self(ctx)->actions_done++; };
        cfg->find_stopped = [](void* ctx) { self(ctx)->find_stopped++; };
        cfg->go_neg_completed = [](void* ctx, P2pGroupParams* params) {
            self(ctx)->outcomes.push_back(*params);
        };
        cfg->is_concurrent_session_active = [](void* ctx) { return self(ctx)->concurrent; };
        cfg->invitation_result = [](void* ctx, int status, const uint8_t*, const P2pChannels*,
                                    const uint8_t*, int, int) {
            self(ctx)->invitation_results.push_back(status);
        };
    }

    // Drops the reports still due to the engine.
    void forget() {
        for (EloopTimeoutHandler handler : {scan_started, scan_done, listen_started, listen_ended})
            eloop_remove_timeouts(handler, this, ELOOP_ALL_CTX);
    }

    static Radio* self(void* ctx) { return static_cast<Radio*>(ctx); }

    static int on_scan(void* ctx, int type, int freq, unsigned int, const uint8_t*,
                       const uint8_t*, uint16_t) {
        Radio* radio = self(ctx);
        radio->scans.push_back({type, freq});
        if (radio->scan_result == 0 && radio->auto_scan)
            eloop_add_timeout(0, 0, scan_started, radio, nullptr);
        return radio->scan_result;
    }
    static void scan_started(void* ctx, void*) {
        Radio* radio = self(ctx);
        p2pcore_scan_started(radio->engine, 0);
        eloop_add_timeout(0, 50000, scan_done, radio, nullptr);
    }
    static void scan_done(void* ctx, void*) { p2pcore_scan_done(self(ctx)->engine); }

    static int on_start_listen(void* ctx, unsigned int freq, unsigned int duration,
                               const ByteBuffer*) {
        Radio* radio = self(ctx);
        radio->listens.push_back(duration);
        if (!radio->accept_listen) return -1;
        radio->listening = freq;
        eloop_add_timeout(0, 0, listen_started, radio, reinterpret_cast<void*>(uintptr_t(duration)));
        eloop_add_timeout(duration / 1000, (duration % 1000) * 1000, listen_ended, radio, nullptr);
        return 0;
    }
    static void listen_started(void* ctx, void* duration) {
        Radio* radio = self(ctx);
        p2pcore_listen_started(radio->engine, radio->listening,
                               unsigned(reinterpret_cast<uintptr_t>(duration)));
    }
    static void listen_ended(void* ctx, void*) {
        Radio* radio = self(ctx);
        unsigned int freq = radio->listening;
        radio->listening = 0;
        p2pcore_listen_ended(radio->engine, freq);
    }
    static void on_stop_listen(void* ctx) {
        Radio* radio = self(ctx);
        radio->stop_listens++;
        if (!radio->listening) return;
        eloop_remove_timeouts(listen_started, radio, ELOOP_ALL_CTX);
        eloop_remove_timeouts(listen_ended, radio, ELOOP_ALL_CTX);
        eloop_add_timeout(0, 0, listen_ended, radio, nullptr);
    }
    static int on_send_action(void* ctx, unsigned int freq, const uint8_t*, const uint8_t*,
                              const uint8_t*, const uint8_t* body, size_t length, unsigned int) {
        self(ctx)->actions.push_back({freq, std::vector<uint8_t>(body, body + length)});
        return 0;
    }
};

// The fixture: one engine on a fresh event loop and a frozen clock, behind a fake radio.
class RadioTest : public p2penginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        fake_now() = {5000, 0};
        random_value() = 0;
        random_fails() = false;
        os_clock_set_source(fake_clock);
        os_random_set_source(fake_random);
    }
    void TearDown() override {
        EngineTest::TearDown();
        os_random_set_source(nullptr);
        os_clock_set_source(nullptr);
    }
    P2pEngine* make_engine(P2pEngineConfig cfg) {
        radio.attach(&cfg);
        radio.engine = make(cfg);
        return radio.engine;
    }
    P2pEngine* make_engine() { return make_engine(config()); }

    bool state_timeout_armed() const {
        return eloop_has_timeout(p2pcore_state_timeout, radio.engine, nullptr) == 1;
    }
    int lines_with(const std::string& part) const {
        int count = 0;
        for (const std::string& line : radio.debug.lines)
            if (line.find(part) != std::string::npos) count++;
        return count;
    }

    Radio radio;
};

} // namespace p2pradiotest
