// The state machine's device discovery against a fake radio: Listen lengths, search rounds,
// progressive search, the Action frame and Listen held back by a scan, and a refused Listen.
#include "wifi/p2p/p2p_state.h"

#include "wifi/p2p/p2p_radio_testing.h"

#include <gtest/gtest.h>

namespace p2p_find_test {

using namespace p2pradiotest;

namespace {

using P2pFindTest = RadioTest;

// The timeout counts in seconds: a find started with 3 is still searching after 2900 ms and idle
// by 3100 ms.
int social_find(P2pEngine* engine, unsigned int timeout = 0) {
    return p2pcore_find(engine, timeout, P2P_FIND_ONLY_SOCIAL, 0, nullptr, nullptr, 0, 0, nullptr,
                        0);
}

// Each row gives the interval in hundreds of TU, the cap in TU and the Listen length expected from
// them. The length is min plus random modulo the size of the range: random 5 over 1..3 gives 1 + 5
// % 3 = 3, so 300 TU, which a cap of 150 cuts to 150. A cap of 50 shortens the Listen only in the
// row with dev_disc set; without it the length stays 100. A driver maximum of 100 ms allows 97 TU,
// since 98 TU would already be 100.352 ms.
TEST_F(P2pFindTest, FindListenLengthsFollowTheIntervalTheCapAndTheDriverMaximum) {
    struct Case {
        int min_int, max_int, cap_tu;
        unsigned int max_listen_ms;
        uint32_t random;
        int dev_disc;
        unsigned int tu;
    } cases[] = {
        {1, 3, -1, 0, 0, 0, 100},   {1, 3, -1, 0, 1, 0, 200},   {1, 3, -1, 0, 2, 0, 300},
        {1, 3, -1, 0, 5, 0, 300},   {1, 3, 150, 0, 0, 0, 100},  {1, 3, 150, 0, 1, 0, 150},
        {1, 3, 150, 0, 2, 0, 150},  {1, 3, -1, 100, 2, 0, 97},  {1, 3, -1, 100, 0, 0, 97},
        {1, 3, 50, 0, 0, 0, 100},   {1, 3, 50, 0, 0, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min_int << ".." << c.max_int << " cap " << c.cap_tu
                                        << " max " << c.max_listen_ms << " r " << c.random);
        // A fresh radio for every row, so that the single entry expected in listens belongs to
        // this row's engine.
        radio = Radio{};
        P2pEngineConfig cfg = config();
        cfg.max_listen = c.max_listen_ms;
        P2pEngine* engine = make_engine(cfg);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(p2pcore_set_disc_interval(engine, c.min_int, c.max_int, c.cap_tu), 0);
        // Fixes the random draw before the Listen picks its length; set any later, the row would
        // test another length.
        random_value() = c.random;
        p2pcore_listen_in_find(engine, c.dev_disc);
        ASSERT_EQ(radio.listens.size(), 1u);
        // The driver gets whole milliseconds, rounded down: 100 TU are 102400 us, so 102 ms. The
        // engine keeps the exact microseconds, checked two lines below.
        EXPECT_EQ(radio.listens[0], c.tu * 1024 / 1000);
        EXPECT_EQ(engine->pending_listen_freq, 2437);
        EXPECT_EQ(engine->pending_listen_usec, c.tu * 1024);
        radio.forget();
        release(engine);
    }
}

// The driver's Listen is shorter than the engine's own timer, so two ends arrive for one Listen.
// Only the state timeout may move the find on; acting on the driver's report too would start the
// next search twice.
TEST_F(P2pFindTest, AListenEndsWithItsStateTimeoutNotWithTheDriversEarlierReport) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    random_value() = 0; // 100 TU: 102 ms at the driver, 102.4 + 20 ms at the engine
    // The state is set by hand to get one Listen of a search without a scan before it.
    engine->state = P2P_SEARCH;
    p2pcore_listen_in_find(engine, 0);
    run_due();
    // 102.4 ms of Listen plus the 20 ms margin make 122.4 ms, printed here in seconds.
    EXPECT_TRUE(radio.debug.has("Set timeout (state=SEARCH): 0.122400 sec"));
    EXPECT_EQ(engine->in_listen, 1);
    EXPECT_EQ(engine->drv_in_listen, 2437);
    // The driver's own end comes first: it is noted and nothing else happens.
    EXPECT_EQ(p2pcore_listen_ended(engine, 2437), 0);
    EXPECT_EQ(engine->state, P2P_SEARCH);
    EXPECT_TRUE(state_timeout_armed());
    EXPECT_TRUE(radio.scans.empty());
    // Reports for another frequency are not this Listen's.
    engine->pending_listen_freq = 2437;
    // With a Listen pending on 2437 again, a start reported for 2412 must be recognised as foreign
    // and logged.
    p2pcore_listen_started(engine, 2412, 100);
    EXPECT_TRUE(radio.debug.mentions("Unexpected listen callback for freq=2412"));
}

TEST_F(P2pFindTest, FindAlternatesScansAndListensUntilItsTimeout) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(social_find(engine, 3), 0);
    EXPECT_EQ(engine->state, P2P_SEARCH);
    ASSERT_EQ(radio.scans.size(), 1u);
    EXPECT_EQ(radio.scans[0].type, P2P_SCAN_SOCIAL);
    // The predicate that returns false keeps run_for going for its whole time. 2900 ms stay just
    // short of the 3 s timeout, and the 200 ms further down step over it.
    run_for(2900, 5, [] { return false; });
    EXPECT_EQ(engine->state, P2P_SEARCH);
    // Lower bounds, not exact counts: a round is one scan plus a Listen of about 122 ms, and how
    // many fit depends on how long the fake scan takes.
    EXPECT_GE(radio.scans.size(), 4u);
    EXPECT_GE(radio.listens.size(), 3u);
    for (unsigned int ms : radio.listens) EXPECT_EQ(ms, 102u); // random 0: 100 TU
    for (const Scan& scan : radio.scans) EXPECT_EQ(scan.type, P2P_SCAN_SOCIAL);
    run_for(200, 5, [] { return false; });
    EXPECT_EQ(engine->state, P2P_IDLE);
    EXPECT_TRUE(radio.debug.has("Find timeout -> stop"));
    // One stop notice for the whole find, not one for each round.
    EXPECT_EQ(radio.find_stopped, 1);
}

// The same find type can lead to different scans: a full start with a frequency of 2462 scans only
// that frequency, while without one it scans everything. Progressive search also opens with a full
// scan.
TEST_F(P2pFindTest, FindTypesPickTheirFirstScan) {
    struct Case {
        int type;
        int freq;
        int scan_type;
        int scan_freq;
    } cases[] = {{P2P_FIND_START_WITH_FULL, 0, P2P_SCAN_FULL, 0},
                 {P2P_FIND_START_WITH_FULL, 2462, P2P_SCAN_SPECIFIC, 2462},
                 {P2P_FIND_ONLY_SOCIAL, 0, P2P_SCAN_SOCIAL, 0},
                 {P2P_FIND_PROGRESSIVE, 0, P2P_SCAN_FULL, 0}};
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    // Scans are recorded but do not finish by themselves, so the list holds the first scan of each
    // find and nothing that would follow it.
    radio.auto_scan = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        radio.scans.clear();
        ASSERT_EQ(p2pcore_find(engine, 0, c.type, 0, nullptr, nullptr, 0, 0, nullptr, c.freq), 0);
        ASSERT_EQ(radio.scans.size(), 1u);
        EXPECT_EQ(radio.scans[0].type, c.scan_type);
        EXPECT_EQ(radio.scans[0].freq, c.scan_freq);
        p2pcore_stop_find(engine);
    }
    // A refused scan ends the find at once and hands back the driver's answer.
    radio.scan_result = -5;
    EXPECT_EQ(social_find(engine, 10), -5);
    EXPECT_EQ(engine->state, P2P_IDLE);
    // The refused find was given 10 s. Its timer must be gone as well, or it would later fire into
    // an idle engine.
    EXPECT_EQ(eloop_has_timeout(p2pcore_find_timeout, engine, nullptr), 0);
    // Refused because a scan already runs: that scan carries the find on.
    engine->p2p_scan_running = 1;
    // The radio would still answer -5, so the result 0 shows that the running scan, not a new one,
    // decides here.
    EXPECT_EQ(social_find(engine), 0);
    EXPECT_EQ(engine->state, P2P_SEARCH);
}

// After the full scan each round takes the next channel of the list. Channels 1, 6 and 11 are
// social already and need only a social scan; 36 and 40 are added as the extra channel, 5180 and
// 5200 MHz. Then the walk wraps to channel 1, which gives 1 + 5 + 2 = 8 scans.
TEST_F(P2pFindTest, ProgressiveSearchWalksTheChannelListAfterItsFullScan) {
    P2pEngineConfig cfg = config();
    cfg.channels = p2penginetest::channels({{81, {1, 6, 11}}, {115, {36, 40}}});
    P2pEngine* engine = make_engine(cfg);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(p2pcore_find(engine, 0, P2P_FIND_PROGRESSIVE, 0, nullptr, nullptr, 0, 0, nullptr, 0),
              0);
    // Stops at the eighth scan, with 10 s only as a ceiling. Running on would start a third pass
    // and break the exact count of log lines at the end.
    run_for(10000, 5, [&] { return radio.scans.size() >= 8; });
    ASSERT_GE(radio.scans.size(), 8u);
    const Scan expected[] = {{P2P_SCAN_FULL, 0},
                             {P2P_SCAN_SOCIAL, 0},
                             {P2P_SCAN_SOCIAL, 0},
                             {P2P_SCAN_SOCIAL, 0},
                             {P2P_SCAN_SOCIAL_PLUS_ONE, 5180},
                             {P2P_SCAN_SOCIAL_PLUS_ONE, 5200},
                             {P2P_SCAN_SOCIAL, 0},
                             {P2P_SCAN_SOCIAL, 0}};
    for (size_t i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(radio.scans[i].type, expected[i].type);
        EXPECT_EQ(radio.scans[i].freq, expected[i].freq);
    }
    EXPECT_TRUE(radio.debug.has("Next progressive search channel: reg_class 81 channel 1 -> 2412 MHz"));
    EXPECT_TRUE(radio.debug.has("Next progressive search channel: reg_class 115 channel 40 -> 5200 MHz"));
    // Channel 1 is picked for the second scan and, after the wrap, for the seventh. The space
    // after the 1 keeps channel 11 from matching.
    EXPECT_EQ(lines_with("Next progressive search channel: reg_class 81 channel 1 "), 2);
}

TEST_F(P2pFindTest, ARefusedListenDelaysTheNextSearchInsteadOfStallingTheFind) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    radio.accept_listen = false;
    ASSERT_EQ(social_find(engine), 0);
    run_for(60, 5, [] { return false; }); // the first scan ends, its Listen is refused
    // The fake radio records a Listen even when it refuses it, so one entry here means one
    // attempt.
    ASSERT_EQ(radio.listens.size(), 1u);
    EXPECT_TRUE(radio.debug.has("Failed to start listen mode"));
    EXPECT_EQ(engine->pending_listen_freq, 0);
    // With no Listen running, the state timeout is what brings the next search. Were it not armed,
    // the find would stay in SEARCH and do nothing more.
    EXPECT_TRUE(state_timeout_armed());
    EXPECT_EQ(radio.scans.size(), 1u);
    // The retry is delayed, not immediate: still one scan after 60 ms, a second one by 160 ms.
    run_for(100, 5, [] { return false; });
    EXPECT_EQ(radio.scans.size(), 2u);
    EXPECT_EQ(engine->state, P2P_SEARCH);
    // Once the driver takes Listen again the rounds go on as usual.
    radio.accept_listen = true;
    run_for(1000, 5, [] { return false; });
    EXPECT_GE(radio.scans.size(), 4u);
}

// While a scan runs the engine has room for one Action frame, so a second replaces the first, and
// both calls still return 0. The frame goes out before the held Listen, because listening is only
// started when its TX status is in.
TEST_F(P2pFindTest, AScanHoldsBackOneActionFrameAndAListen) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    radio.auto_scan = false;
    p2pcore_scan_started(engine, 0);
    ASSERT_EQ(engine->p2p_scan_running, 1);
    const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 0x0a};
    const uint8_t first[] = {0x04, 0x09, 0x50, 0x6f, 0x9a, 0x09, 0x07, 0x01};
    // Differs from the first frame in content and length, so the body compared below shows which
    // of the two was sent.
    const uint8_t second[] = {0x04, 0x09, 0x50, 0x6f, 0x9a, 0x09, 0x08, 0x02, 0x03};
    EXPECT_EQ(p2pcore_send_action(engine, 2412, dst, engine->cfg->dev_addr, dst, first,
                                  sizeof first, 200),
              0);
    EXPECT_EQ(p2pcore_send_action(engine, 2437, dst, engine->cfg->dev_addr, dst, second,
                                  sizeof second, 200),
              0);
    EXPECT_TRUE(radio.debug.has("Dropped previous pending Action frame TX"));
    EXPECT_EQ(p2pcore_listen(engine, 1500), 0);
    EXPECT_TRUE(radio.debug.has("p2p_scan running - delay start of listen state"));
    EXPECT_TRUE(radio.actions.empty());
    EXPECT_TRUE(radio.listens.empty());

    // The scan's end sends the newer frame; its TX status starts the Listen.
    p2pcore_scan_done(engine);
    ASSERT_EQ(radio.actions.size(), 1u);
    EXPECT_EQ(radio.actions[0].freq, 2437u);
    EXPECT_EQ(radio.actions[0].body, std::vector<uint8_t>(second, second + sizeof second));
    // The slot must be empty again, or the same frame would go out after the next scan too.
    EXPECT_EQ(engine->after_scan_tx, nullptr);
    EXPECT_TRUE(radio.listens.empty());
    p2pcore_action_tx_status(engine, 2437, dst, engine->cfg->dev_addr, dst, 0);
    ASSERT_EQ(radio.listens.size(), 1u);
    // The wait does not shorten the Listen: the full 1500 ms asked for are used.
    EXPECT_EQ(radio.listens[0], 1500u);
    EXPECT_EQ(engine->state, P2P_LISTEN_ONLY);
    EXPECT_EQ(engine->send_action_in_progress, 0);
}

TEST_F(P2pFindTest, AQueuedActionFrameGoesOutWhenTheScanTimesOut) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    // The scan is only announced to the engine, not requested from the radio, so no end is
    // reported and the engine's own scan timeout has to release the frame.
    p2pcore_scan_started(engine, 0);
    const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 0x0a};
    const uint8_t body[] = {0x04, 0x09};
    ASSERT_EQ(p2pcore_send_action(engine, 2412, dst, dst, dst, body, sizeof body, 0), 0);
    // The two steps bracket the limit: nothing is sent at 34990 ms, and the timeout has fired by
    // 35010 ms.
    advance_ms(34990);
    run_due();
    EXPECT_TRUE(radio.actions.empty());
    advance_ms(20);
    run_due();
    EXPECT_TRUE(radio.debug.has("p2p_scan timeout (running=1)"));
    EXPECT_EQ(radio.actions.size(), 1u);
    EXPECT_EQ(engine->p2p_scan_running, 0);
}

TEST_F(P2pFindTest, AListenChannelChangeDuringFindWaitsForItsEnd) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    radio.auto_scan = false;
    ASSERT_EQ(social_find(engine), 0);
    // The call succeeds at once but only stores the change. The configured channel stays 6 as long
    // as the find runs, and stopping the find applies channel 11.
    ASSERT_EQ(p2pcore_set_listen_channel(engine, 81, 11, 1), 0);
    EXPECT_EQ(engine->cfg->channel, 6);
    p2pcore_stop_find(engine);
    EXPECT_TRUE(radio.debug.has("Apply change in listen channel"));
    EXPECT_EQ(engine->cfg->channel, 11);
    EXPECT_EQ(engine->state, P2P_IDLE);
}

TEST_F(P2pFindTest, SeekNamesBecomeHashesOrTheWildcard) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    radio.auto_scan = false;
    const char* one[] = {"org.example.print"};
    ASSERT_EQ(p2pcore_find(engine, 0, 1, 0, nullptr, nullptr, 0, 1, one, 0), 0);
    EXPECT_EQ(engine->p2ps_seek, 1);
    EXPECT_EQ(engine->p2ps_seek_count, 1);
    uint8_t hash[6];
    ASSERT_EQ(p2pcore_service_hash(engine, "org.example.print", hash), 1);
    EXPECT_EQ(memcmp(engine->p2ps_seek_hash, hash, 6), 0);
    const char* empty[] = {""};
    const char* seven[] = {"a", "b", "c", "d", "e", "f", "g"};
    // Both lists collapse into a single wildcard hash, so the count is 1 even for seven names.
    for (auto [count, names] : {std::pair<uint8_t, const char**>{1, empty}, {7, seven}}) {
        ASSERT_EQ(p2pcore_find(engine, 0, 1, 0, nullptr, nullptr, 0, count, names, 0), 0);
        EXPECT_EQ(engine->p2ps_seek, 1);
        EXPECT_EQ(engine->p2ps_seek_count, 1);
        EXPECT_EQ(memcmp(engine->p2ps_seek_hash, engine->wild_card_hash, 6), 0);
    }
    // A find without names must clear the seek left by the finds before it.
    ASSERT_EQ(p2pcore_find(engine, 0, 1, 0, nullptr, nullptr, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(engine->p2ps_seek, 0);
}

TEST_F(P2pFindTest, ListenOnlyAndExtendedListen) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(p2pcore_set_ext_listen(engine, 300, 1000), 0);
    // The interval of 1000 ms runs first and then opens a Listen of 300 ms.
    advance_ms(1000);
    run_due();
    ASSERT_EQ(radio.listens.size(), 1u);
    EXPECT_EQ(radio.listens[0], 300u);
    EXPECT_EQ(engine->state, P2P_LISTEN_ONLY);
    EXPECT_EQ(engine->ext_listen_only, 1);
    run_for(400, 5, [] { return false; });
    EXPECT_TRUE(radio.debug.has("Extended Listen Timing - Listen State completed"));
    EXPECT_EQ(engine->state, P2P_IDLE);
    // A busy engine skips its Extended Listen period.
    engine->state = P2P_GO_NEG;
    // Takes the clock from 1400 to 2100 ms, past the second period at 2000 ms, so the skip is seen
    // while the state is GO_NEG.
    run_for(700, 5, [] { return false; });
    EXPECT_TRUE(radio.debug.has("Skip Extended Listen timeout in active state (GO_NEG)"));
    EXPECT_EQ(radio.listens.size(), 1u);
    engine->state = P2P_IDLE;

    // Listen-only refused by the driver, and stopped by the user.
    p2pcore_set_ext_listen(engine, 0, 0);
    // Extended Listen has just been switched off with 0, 0, so the Listens from here on are the
    // ones asked for directly.
    radio.accept_listen = false;
    EXPECT_EQ(p2pcore_listen(engine, 500), -1);
    EXPECT_EQ(engine->state, P2P_IDLE);
    radio.accept_listen = true;
    ASSERT_EQ(p2pcore_listen(engine, 500), 0);
    EXPECT_EQ(p2pcore_listen(engine, 500), -1); // one is pending already
    run_due();
    EXPECT_EQ(engine->drv_in_listen, 2437);
    p2pcore_stop_listen(engine);
    EXPECT_EQ(engine->state, P2P_IDLE);
    EXPECT_EQ(engine->drv_in_listen, 0);
    // A second stop finds no listen-only state and only logs that, so stopping twice does no harm.
    p2pcore_stop_listen(engine);
    EXPECT_TRUE(radio.debug.has("Skip stop_listen since not in listen_only state."));
}

} // namespace

} // namespace p2p_find_test
