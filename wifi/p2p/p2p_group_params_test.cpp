/*
 * Checks the credentials and operating channel that a starting group gets. Credential tests draw
 * from the engine through p2pcore_group_credentials or straight from p2pcore_random_chars, with
 * the random source swapped for a counting or a failing one where exact bytes or errors matter.
 * Channel tests set up an engine and a peer, call p2pcore_prepare_channel, then read the engine's
 * class, channel and prepared list, the peer's flag and the collected debug texts. The random
 * source is set without an engine, so it outlives each engine and is put back after every test.
 */
#include "wifi/p2p/p2p_group_params.h"

#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstring>
#include <string>

namespace p2p_group_params_test {

using namespace p2penginetest;

namespace {

// Wraps from 255 to 0. Tests set it before drawing so that the expected characters are fixed, and
// read it afterwards to learn how many bytes were taken.
uint8_t g_next_byte = 0;

// Bytes 0, 1, 2, ... in turn.
int counting_source(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; i++) buffer[i] = g_next_byte++;
    return 0;
}

// Leaves the buffer untouched, so characters cannot come from it by accident; callers have to pass
// the -1 on.
int failing_source(uint8_t*, size_t) {
    return -1;
}

class P2pGroupParamsTest : public EngineTest {
protected:
    // Runs after a failed ASSERT too, so a counting or failing source cannot leak into the next
    // test. The source goes back before the base class tears down.
    void TearDown() override {
        os_random_set_source(nullptr);
        EngineTest::TearDown();
    }
};

std::string text(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// A zero byte lies outside all three ranges, so a text that ends before n characters fails as
// well.
bool alphanumeric(const char* text, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The SSID holds 32 bytes: 7 for "DIRECT-" and 25 for name and postfix, with the name giving way.
// A 5-byte postfix leaves 20 bytes of the name, a 23-byte one leaves 2 ("ab"). The name is copied
// as bytes and not read as a format, so its percent signs come out unchanged.
TEST_F(P2pGroupParamsTest, SsidIsDirectNameAndPostfix) {
    const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string postfix23 = "-ABCDEFGHIJKLMNOPQRSTUV";
    struct Case {
        const char* what;
        const char* name; // nullptr: none
        std::string postfix;
        std::string ssid;
    } cases[] = {
        {"7-byte name", "Printer", "", "DIRECT-Printer"},
        {"30-byte name", name30.c_str(), "", "DIRECT-" + name30.substr(0, 25)},
        {"30-byte name, 5-byte postfix", name30.c_str(), "-Lab1", "DIRECT-" + name30.substr(0, 20) + "-Lab1"},
        {"percent signs", "50%%d%s%n", "", "DIRECT-50%%d%s%n"},
        {"23-byte postfix", name30.c_str(), postfix23, "DIRECT-ab" + postfix23},
        {"neither", nullptr, "", "DIRECT-"},
        {"postfix only", nullptr, "-x", "DIRECT--x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P2pEngine* engine = make(config(c.name));
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(p2pcore_set_ssid_postfix(engine,
                                           reinterpret_cast<const uint8_t*>(c.postfix.data()),
                                           c.postfix.size()),
                  0);
        // Larger than the 32 bytes allowed and filled with 0xaa, so that a write past the reported
        // length shows up, even one past byte 32. The 99 in length shows that the call sets it and
        // does not read or add to it.
        uint8_t field[40];
        memset(field, 0xaa, sizeof field);
        size_t length = 99;
        p2pcore_build_ssid(engine, field, &length);
        EXPECT_EQ(text(field, length), c.ssid);
        EXPECT_LE(length, 32u);
        for (size_t i = length; i < sizeof field; i++) EXPECT_EQ(field[i], 0xaa) << i;
        release(engine);
    }
}

// 63 characters plus the terminator fill the 64-byte passphrase array exactly, and 8 is the
// shortest length allowed, so both ends of the range are covered.
TEST_F(P2pGroupParamsTest, PassphraseHasTheConfiguredLengthFromTheAlphabet) {
    P2pEngineConfig cfg = config("Printer");
    cfg.passphrase_len = 63;
    P2pEngine* engine = make(cfg);
    ASSERT_NE(engine, nullptr);
    P2pGroupParams params{};
    params.freq = 2437;
    ASSERT_EQ(p2pcore_group_credentials(engine, &params), 0);
    EXPECT_EQ(strlen(params.passphrase), 63u);
    EXPECT_TRUE(alphanumeric(params.passphrase, 63)) << params.passphrase;
    EXPECT_EQ(engine->cfg->passphrase_len, 63u);
    EXPECT_EQ(text(params.ssid, params.ssid_len), "DIRECT-Printer");
    EXPECT_EQ(params.freq, 2437) << "other fields stay as the caller set them";

    // A length changed on a live engine holds from the next draw on.
    ASSERT_EQ(p2pcore_set_passphrase_len(engine, 8), 0);
    P2pGroupParams shorter{};
    ASSERT_EQ(p2pcore_group_credentials(engine, &shorter), 0);
    EXPECT_EQ(strlen(shorter.passphrase), 8u);
}

// Each byte below 248 gives one character, modulo 62; the bytes 248 to 255 (which would make
// "A" to "H" likelier) give none and another byte is drawn.
TEST_F(P2pGroupParamsTest, RandomCharactersTakeBytesBelow248Modulo62AndDrawTheOthersAgain) {
    // With a counting source, position and byte agree up to 247. Position 123 takes byte 123,
    // which is 61 modulo 62, so '9'. Position 248 skips eight bytes, wraps to byte 0 and gives
    // 'A'; position 255 takes byte 7, so 'H'.
    os_random_set_source(counting_source);
    g_next_byte = 0;
    char chars[256];
    ASSERT_EQ(p2pcore_random_chars(chars, sizeof chars), 0);
    struct Case {
        size_t position;
        char c;
    } cases[] = {{0, 'A'},  {25, 'Z'},  {26, 'a'},  {51, 'z'},  {52, '0'},  {61, '9'},
                 {62, 'A'}, {123, '9'}, {124, 'A'}, {247, '9'}, {248, 'A'}, {255, 'H'}};
    for (const Case& c : cases)
        EXPECT_EQ(chars[c.position], c.c) << c.position;
    // The bytes 248 to 255 were skipped: 256 characters took 264 bytes.
    EXPECT_EQ(g_next_byte, 8);
    // 246 is 60 modulo 62, so '8', and 247 gives '9'. The next eight bytes are skipped, then 0 and
    // 1 give 'A' and 'B'.
    g_next_byte = 246;
    char drawn_again[4];
    ASSERT_EQ(p2pcore_random_chars(drawn_again, sizeof drawn_again), 0);
    EXPECT_EQ(std::string(drawn_again, sizeof drawn_again), "89AB");
    // Over all bytes below 248 each character comes up exactly four times.
    int counts[128] = {};
    // 248 is 4 times 62, so one pass over the accepted bytes has to hit each character equally
    // often; this is what rules out a bias.
    g_next_byte = 0;
    char all[248];
    ASSERT_EQ(p2pcore_random_chars(all, sizeof all), 0);
    for (char c : all)
        counts[int(c)]++;
    for (char c : std::string("AHIZaz09"))
        EXPECT_EQ(counts[int(c)], 4) << c;
    // One byte longer than the draw, so a terminator written after the third character would
    // replace the last 'x'.
    char untouched[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(p2pcore_random_chars(untouched, 3), 0);
    EXPECT_EQ(untouched[3], 'x') << "no terminator";
    os_random_set_source(failing_source);
    EXPECT_EQ(p2pcore_random_chars(chars, 8), -1);
}

// An SSID set for the next group is used once, by the first draw that gives a passphrase; a
// failing random source gives nothing and leaves it for the next attempt.
TEST_F(P2pGroupParamsTest, SsidSetForTheNextGroupIsUsedOnceByADrawThatSucceeds) {
    P2pEngine* engine = make(config("Printer"));
    ASSERT_NE(engine, nullptr);
    // Written straight into the record: 20 bytes without a terminator, so ssid_len alone marks the
    // end.
    memcpy(engine->ssid, "DIRECT-xy-persistent", 20);
    engine->ssid_len = 20;
    engine->ssid_set = 1;

    // The failing draw comes first: the flag may be cleared only once the passphrase exists,
    // otherwise the chosen SSID would be lost to an attempt that started no group.
    os_random_set_source(failing_source);
    P2pGroupParams failed{};
    EXPECT_EQ(p2pcore_group_credentials(engine, &failed), -1);
    EXPECT_STREQ(failed.passphrase, "") << "the passphrase stays as the caller left it";
    EXPECT_EQ(failed.ssid_len, 0u);
    EXPECT_EQ(engine->ssid_set, 1);

    os_random_set_source(nullptr);
    P2pGroupParams first{};
    ASSERT_EQ(p2pcore_group_credentials(engine, &first), 0);
    EXPECT_EQ(text(first.ssid, first.ssid_len), "DIRECT-xy-persistent");
    EXPECT_EQ(strlen(first.passphrase), 8u);
    EXPECT_EQ(engine->ssid_set, 0);
    // With the flag cleared, the second draw falls back to the SSID built from the device name.
    P2pGroupParams second{};
    ASSERT_EQ(p2pcore_group_credentials(engine, &second), 0);
    EXPECT_EQ(text(second.ssid, second.ssid_len), "DIRECT-Printer");
}

TEST_F(P2pGroupParamsTest, PassphraseNeverReachesTheDebugTexts) {
    P2pEngine* engine = make(config("Printer"));
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = p2pcore_peer_create(engine, (const uint8_t*)"\x02\x00\x00\x00\x00\x01");
    ASSERT_NE(peer, nullptr);
    // Each round draws a new passphrase, then runs the channel choice, a flush and a peer
    // creation, which are steps that may write debug texts. The texts add up over the rounds, so
    // each check also searches the earlier ones.
    for (int round = 0; round < 20; round++) {
        P2pGroupParams params{};
        ASSERT_EQ(p2pcore_group_credentials(engine, &params), 0);
        ASSERT_EQ(p2pcore_prepare_channel(engine, peer, 0, 0, 1), 0);
        p2pcore_flush(engine);
        // The peer is created again after the flush, so the old pointer is not used across it.
        peer = p2pcore_peer_create(engine, (const uint8_t*)"\x02\x00\x00\x00\x00\x01");
        ASSERT_NE(peer, nullptr);
        EXPECT_FALSE(debug.mentions(params.passphrase)) << params.passphrase;
    }
    // Without any collected text the checks above would pass while proving nothing.
    EXPECT_FALSE(debug.lines.empty());
}

// The channel preference: one engine per case, the choice and its debug text.
struct PrepareCase {
    // Shown in the trace when a case fails. One of these names is also compared in the test body.
    const char* what;
    P2pChannels channels;
    uint8_t op_channel;      // configured operating channel of class 81
    uint8_t configured;      // the operating channel was configured
    P2pPrefChannel pref;     // first preferred channel; class 0: none
    // In MHz, 0 for none. The order here is overall, 5 GHz, 2.4 GHz, the reverse of what
    // p2pcore_set_best_channels takes.
    int best_overall, best_5, best_24;
    unsigned int force_freq, pref_freq;
    int go;
    // With -1 the two expected values below are not looked at; the engine has to keep its old
    // class instead.
    int result;
    uint8_t op_class, op_channel_chosen; // channel 0: any the channels hold
    const char* line;                    // the choice's debug text, or its start
};

// The cases show the precedence: a forced frequency, then a preferred one, then a configured
// channel ahead of the best-channel hints. With none of these the choice goes from VHT over HT40
// and 5 GHz to a random social channel, and last to any other channel. A preferred entry outside
// the channels ends at the engine's own channel 6.
TEST_F(P2pGroupParamsTest, PrepareChannelFollowsThePreferenceCascade) {
    // Just the three social channels of 2.4 GHz. The second set offers 20, 40 and 80 MHz classes
    // together, so it shows that VHT wins over the narrower ones.
    const P2pChannels social = channels({{81, {1, 6, 11}}});
    const P2pChannels many = channels({{81, {1, 6, 11}}, {115, {36, 40}}, {116, {36}},
                                       {126, {149}}, {128, {36, 40, 44, 48}}});
    const PrepareCase cases[] = {
        {"forced outside both lists", social, 1, 0, {}, 0, 0, 0, 5180, 0, 0, -1, 0, 0,
         "Frequency 5180 MHz (oper_class 115 channel 36) not allowed for P2P"},
        {"forced, unknown frequency", social, 1, 0, {}, 0, 0, 0, 2000, 0, 0, -1, 0, 0,
         "Unsupported frequency 2000 MHz"},
        {"forced client-only, as GO", social, 1, 0, {}, 0, 0, 0, 5745, 0, 1, -1, 0, 0,
         "Frequency 5745 MHz (oper_class 124 channel 149) not allowed for P2P"},
        {"forced client-only, as client", social, 1, 0, {}, 0, 0, 0, 5745, 0, 0, 0, 124, 149,
         "Own preference for operation channel: Operating Class 124 Channel 149 (forced)"},
        {"preferred", social, 1, 0, {}, 0, 0, 0, 0, 2462, 0, 0, 81, 11,
         "Own preference for operation channel: Operating Class 81 Channel 11"},
        {"best overall", social, 6, 0, {}, 2462, 0, 2412, 0, 0, 1, 0, 81, 11,
         "Select best overall channel as operating channel preference"},
        {"unsupported best overall and 5 GHz", social, 6, 0, {}, 5180, 5180, 2412, 0, 0, 1, 0,
         81, 1, "Select best 2.4 GHz channel as operating channel preference"},
        {"configured before hints", social, 6, 1, {}, 2462, 0, 2412, 0, 0, 1, 0, 81, 6,
         "Select pre-configured channel as operating channel preference"},
        {"first preferred entry", social, 6, 0, {81, 11}, 0, 0, 0, 0, 0, 0, 0, 81, 11,
         "Select first pref_chan entry as operating channel preference"},
        {"preferred entry not in the channels", social, 6, 0, {115, 36}, 0, 0, 0, 0, 0, 0, 0, 81,
         6, "Select pre-configured channel as operating channel preference"},
        {"VHT", many, 1, 0, {}, 0, 0, 0, 0, 0, 0, 0, 128, 0,
         "Select possible VHT channel (op_class 128 channel "},
        {"HT40 by the class order", channels({{116, {36}}, {126, {149}}}), 1, 0, {}, 0, 0, 0, 0,
         0, 0, 0, 126, 149,
         "Select possible HT40 channel (op_class 126 channel 149) as operating channel "
         "preference"},
        {"5 GHz", channels({{81, {1}}, {115, {40}}}), 1, 0, {}, 0, 0, 0, 0, 0, 0, 0, 115, 40,
         "Select possible 5 GHz channel (op_class 115 channel 40) as operating channel "
         "preference"},
        {"random social", social, 3, 0, {}, 0, 0, 0, 0, 0, 0, 0, 81, 0,
         "Select random available social channel (op_class 81 channel "},
        {"random other", channels({{81, {2, 3}}}), 6, 0, {}, 0, 0, 0, 0, 0, 0, 0, 81, 0,
         "Select random available channel "},
    };
    // Given to every engine. Channel 149 (5745 MHz) is therefore refused when this device will be
    // GO and accepted when it may be a client.
    const P2pChannels cli = channels({{124, {149}}});
    for (const PrepareCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases expect the same text, so lines left from an earlier case could satisfy a
        // later one.
        debug = DebugLines{};
        P2pEngineConfig cfg = config();
        cfg.channels = c.channels;
        cfg.cli_channels = cli;
        cfg.op_channel = c.op_channel;
        cfg.cfg_op_channel = c.configured;
        // Declared outside the if so that the pointer stored in cfg stays valid until the engine
        // is released at the end of the pass.
        P2pPrefChannel pref[] = {c.pref};
        if (c.pref.op_class) {
            cfg.pref_chan = pref;
            cfg.num_pref_chan = 1;
        }
        P2pEngine* engine = make(cfg);
        ASSERT_NE(engine, nullptr);
        p2pcore_set_best_channels(engine, c.best_24, c.best_5, c.best_overall);
        P2pPeer* peer = p2pcore_peer_create(engine, (const uint8_t*)"\x02\x00\x00\x00\x00\x01");
        ASSERT_NE(peer, nullptr);
        // Set beforehand so that all three outcomes can be told apart: a refusal leaves it, an
        // unforced choice clears it, and a forced one ends with it set.
        peer->flags |= P2P_DEV_FORCE_FREQ;
        // No case expects class 7 or offers channel 7, so a value that was not written stands out.
        engine->op_reg_class = 7;
        engine->op_channel = 7;
        EXPECT_EQ(p2pcore_prepare_channel(engine, peer, c.force_freq, c.pref_freq, c.go),
                  c.result);
        if (c.result < 0) {
            EXPECT_EQ(engine->op_reg_class, 7) << "nothing changes";
            EXPECT_TRUE(peer->flags & P2P_DEV_FORCE_FREQ);
        } else {
            EXPECT_EQ(engine->op_reg_class, c.op_class);
            // Channel 0 marks a choice that may differ from run to run; then any channel of the
            // case's own list within the chosen class will do.
            if (c.op_channel_chosen) {
                EXPECT_EQ(engine->op_channel, c.op_channel_chosen);
            } else {
                EXPECT_TRUE(p2pcore_channels_includes(&c.channels, engine->op_reg_class,
                                                      engine->op_channel));
            }
            EXPECT_EQ(bool(peer->flags & P2P_DEV_FORCE_FREQ), c.force_freq != 0);
        }
        EXPECT_TRUE(debug.mentions(c.line)) << c.line;
        // Tied to the case's name: renaming that case would silently drop this check.
        if (std::string(c.what) == "random social") {
            EXPECT_TRUE(engine->op_channel == 1 || engine->op_channel == 6 ||
                        engine->op_channel == 11);
        }
        release(engine);
    }
}

// One engine goes through three calls, so each result also shows that the call before left the
// configured lists alone.
TEST_F(P2pGroupParamsTest, PreparedListFollowsForcingAndRole) {
    P2pEngineConfig cfg = config();
    cfg.cli_channels = channels({{124, {149}}});
    P2pEngine* engine = make(cfg);
    ASSERT_NE(engine, nullptr);
    FreqRangeList no_go;
    ASSERT_EQ(freq_ranges_parse(&no_go, "2437"), 0);
    ASSERT_EQ(p2pcore_set_no_go_freq(engine, &no_go), 0);
    // Freed before the first channel is prepared, so the later results depend on the engine
    // holding its own list.
    freq_ranges_free(&no_go);
    P2pPeer* peer = p2pcore_peer_create(engine, (const uint8_t*)"\x02\x00\x00\x00\x00\x01");
    ASSERT_NE(peer, nullptr);
    char list[500];

    // Forced with go 0: the client-only channel 149 is not added either.
    ASSERT_EQ(p2pcore_prepare_channel(engine, peer, 2412, 0, 0), 0);
    p2pcore_channels_text(&engine->channels, list, sizeof list);
    EXPECT_STREQ(list, " 81:1") << "a forced frequency is the only channel";

    // 2437 MHz is channel 6, so that one drops out; the preferred 2412 MHz is channel 1 and stays.
    ASSERT_EQ(p2pcore_prepare_channel(engine, peer, 0, 2412, 1), 0);
    p2pcore_channels_text(&engine->channels, list, sizeof list);
    EXPECT_STREQ(list, " 81:1,11") << "a GO leaves out the no-GO frequencies";
    EXPECT_TRUE(debug.has("prepared channels: 81:1,6,11"));
    EXPECT_TRUE(debug.has("after go/cli filter/add: 81:1,11"));

    // The same call with go 0 brings channel 6 back, since the no-GO frequencies bind only a GO.
    ASSERT_EQ(p2pcore_prepare_channel(engine, peer, 0, 2412, 0), 0);
    p2pcore_channels_text(&engine->channels, list, sizeof list);
    EXPECT_STREQ(list, " 81:1,6,11 124:149") << "a client adds its client-only channels";
}

} // namespace

} // namespace p2p_group_params_test
