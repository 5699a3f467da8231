// Test support for the engine core's tests: a configuration as the glue fills it, a real
// engine made from it on a fresh event loop, its debug lines, and channel lists written as
// tables.
#pragma once

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace p2penginetest {

struct ClassSpec {
    uint8_t op_class;
    std::initializer_list<uint8_t> channels;
};

inline P2pChannels channels(std::initializer_list<ClassSpec> classes) {
    P2pChannels list{};
    for (const ClassSpec& spec : classes) {
        P2pRegClass& c = list.reg_class[list.reg_classes++];
        c.reg_class = spec.op_class;
        for (uint8_t ch : spec.channels) c.channel[c.channels++] = ch;
    }
    return list;
}

// The debug lines of an engine, kept with their levels.
struct DebugLines {
    std::vector<std::string> lines;
    std::vector<int> levels;

    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    bool mentions(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static void collect(void* ctx, int level, const char* text) {
        static_cast<DebugLines*>(ctx)->lines.push_back(text);
        static_cast<DebugLines*>(ctx)->levels.push_back(level);
    }
};

// A configuration as the glue fills it: 100 peers, passphrase length 8, social channels.
inline P2pEngineConfig glue_config(DebugLines* debug, char* dev_name) {
    P2pEngineConfig cfg{};
    cfg.country[0] = 'X';
    cfg.country[1] = 'X';
    cfg.country[2] = 4;
    cfg.reg_class = 81;
    cfg.channel = 6;
    cfg.op_reg_class = 81;
    cfg.op_channel = 1;
    cfg.channels = channels({{81, {1, 6, 11}}});
    cfg.dev_name = dev_name;
    cfg.config_methods = 0x1188;
    cfg.max_peers = 100;
    cfg.passphrase_len = 8;
    cfg.cb_ctx = debug;
    cfg.debug_print = DebugLines::collect;
    return cfg;
}

// A fresh event loop for the engines' timeouts; the engines are freed with the fixture.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { eloop_setup(); }
    void TearDown() override {
        for (P2pEngine* engine : engines_) p2pcore_deinit(engine);
        eloop_teardown();
    }
    // An engine that the fixture frees; the test fails when none is made.
    P2pEngine* make(const P2pEngineConfig& cfg) {
        P2pEngine* engine = p2pcore_init(&cfg);
        EXPECT_NE(engine, nullptr);
        if (engine) engines_.push_back(engine);
        return engine;
    }
    // The glue's configuration with that device name, reporting to debug.
    P2pEngineConfig config(const char* name = "p") {
        names_.emplace_back(name ? name : "");
        return glue_config(&debug, name ? names_.back().data() : nullptr);
    }
    void release(P2pEngine* engine) {
        std::erase(engines_, engine);
        p2pcore_deinit(engine);
    }

    // The engines' debug lines; they outlive the engines, which report until their teardown.
    DebugLines debug;
    DebugLines debug2;

private:
    std::vector<P2pEngine*> engines_;
    std::deque<std::string> names_; // the configurations' device names, kept in place
};

} // namespace p2penginetest
