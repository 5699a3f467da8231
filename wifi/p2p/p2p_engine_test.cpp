/*
 * Exercises the Wi-Fi Direct engine core through its public calls and then reads the engine's own
 * fields, its debug lines and the event loop's timeouts to see what each call left behind. An
 * engine comes either from the fixture's make, which frees it at teardown, or straight from
 * p2pcore_init, in which case the test frees it itself. No test here runs the event loop, so
 * timeouts are only armed, counted and cancelled. Debug lines pile up over a whole test, so a
 * check after a loop is met by a line from any of its rounds.
 */
#include "wifi/p2p/p2p_engine.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"

#include <cstring>
#include <string>

namespace p2p_engine_test {

using namespace p2penginetest;

namespace {

using P2pEngineTest = EngineTest;

// The first byte 0x02 marks a locally administered unicast address. The last byte tells the two
// peers apart and shows up in debug lines, as in 02:00:00:00:00:0a.
const uint8_t PEER_A[6] = {0x02, 0, 0, 0, 0, 0x0a};
const uint8_t PEER_B[6] = {0x02, 0, 0, 0, 0, 0x0b};

// The event loop finds a timeout by handler and both contexts, so the null second context has to
// match the one used when arming. The engine pointer serves only as a key here, which lets a test
// ask about an engine that is already freed.
bool ext_listen_armed(P2pEngine* engine) {
    return eloop_has_timeout(p2pcore_ext_listen_timeout, engine, nullptr) == 1;
}

// Walks both edges of the accepted range: lengths 8 and 63 pass while 7 and 64 fail, and one peer
// is enough while zero is not. The table changes one value at a time from a valid configuration,
// so a refusal can come only from that value.
TEST_F(P2pEngineTest, CreationRefusesZeroPeersAndPassphraseLengthsOutOfRange) {
    struct Case {
        unsigned int max_peers;
        unsigned int passphrase_len;
        bool made;
    } cases[] = {{0, 8, false}, {100, 7, false}, {100, 64, false}, {100, 0, false},
                 {100, 8, true}, {100, 63, true}, {1, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_peers << " peers, length " << c.passphrase_len);
        P2pEngineConfig cfg = config();
        cfg.max_peers = c.max_peers;
        cfg.passphrase_len = c.passphrase_len;
        // Calls p2pcore_init directly because make reports a test failure when no engine comes
        // back, and here that is the expected outcome for four of the rows.
        P2pEngine* engine = p2pcore_init(&cfg);
        EXPECT_EQ(engine != nullptr, c.made);
        // Runs for the refused rows too, so p2pcore_deinit has to accept null.
        p2pcore_deinit(engine);
    }
    EXPECT_EQ(p2pcore_init(nullptr), nullptr);
}

// Fills the configuration from local arrays, so that the test can overwrite them after creation
// and see whether the engine still reads them. It calls glue_config itself because config() would
// put the name in the fixture's own storage.
TEST_F(P2pEngineTest, CreationKeepsOwnCopiesAndSetsTheDefaults) {
    char name[] = "Lobby printer";
    char maker[] = "Maker";
    P2pPrefChannel pref[] = {{81, 11}, {115, 36}};
    P2pEngineConfig cfg = glue_config(&debug, name);
    cfg.manufacturer = maker;
    cfg.pref_chan = pref;
    cfg.num_pref_chan = 2;
    cfg.cli_channels = channels({{115, {36, 40}}});
    P2pEngine* engine = make(cfg);
    ASSERT_NE(engine, nullptr);
    // The glue's buffers change after creation; the engine's copies do not.
    strcpy(name, "Changed");
    // Each buffer is changed in place, not freed, so an engine that kept the caller's pointer
    // would show the new text or channel 1 in place of channel 11.
    maker[0] = 'X';
    pref[0] = {81, 1};
    EXPECT_NE(engine->cfg, &cfg);
    EXPECT_STREQ(engine->cfg->dev_name, "Lobby printer");
    EXPECT_STREQ(engine->cfg->manufacturer, "Maker");
    // A string the configuration leaves null must stay null and not turn into an allocated blank
    // one.
    EXPECT_EQ(engine->cfg->model_name, nullptr);
    ASSERT_EQ(engine->cfg->num_pref_chan, 2u);
    EXPECT_EQ(engine->cfg->pref_chan[0].channel, 11);
    EXPECT_EQ(engine->min_disc_int, 1);
    EXPECT_EQ(engine->max_disc_int, 3);
    EXPECT_EQ(engine->max_disc_tu, -1);
    EXPECT_EQ(engine->go_timeout, 100);
    EXPECT_EQ(engine->client_timeout, 20);
    // The tie breaker may start as 0 or 1, so only its upper bound can be checked.
    EXPECT_LE(engine->next_tie_breaker, 1);
    EXPECT_EQ(engine->state, P2P_IDLE);
    const uint8_t wfds[6] = {0x6d, 0xb8, 0x71, 0x03, 0x11, 0xf8};
    EXPECT_EQ(memcmp(engine->wild_card_hash, wfds, 6), 0);
    EXPECT_TRUE(debug.has("initialized"));
    EXPECT_TRUE(debug.has("channels: 81:1,6,11"));
    EXPECT_TRUE(debug.has("cli_channels: 115:36,40"));
}

// Treats the capability byte as a sum of bits: the base is 0x22, a service discovery callback adds
// 0x01 and concurrent operation adds 0x04, so both together give 0x27. The setters are then
// expected to change just their own bit, 0x08 for managed and 0x02 for client discoverability.
TEST_F(P2pEngineTest, CapabilityByteFollowsServiceDiscoveryAndConcurrency) {
    struct Case {
        bool sd_request;
        unsigned int concurrent;
        uint8_t capab;
    } cases[] = {{false, 0, 0x22}, {true, 0, 0x23}, {false, 1, 0x26}, {true, 1, 0x27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.capab));
        P2pEngineConfig cfg = config();
        // The callback does nothing; its mere presence is what the capability byte has to reflect.
        if (c.sd_request)
            cfg.sd_request = [](void*, int, const uint8_t*, uint8_t, uint16_t, const uint8_t*,
                                size_t) {};
        cfg.concurrent_operations = c.concurrent;
        P2pEngine* engine = make(cfg);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->dev_capab, c.capab);
        p2pcore_set_managed(engine, 1);
        EXPECT_EQ(engine->dev_capab, c.capab | 0x08);
        p2pcore_set_client_discoverability(engine, 0);
        // For the first row the expected values run 0x22, then 0x2a with managed on, then 0x28
        // with discoverability off, and 0x22 again once both are undone.
        EXPECT_EQ(engine->dev_capab, (c.capab | 0x08) & ~0x02);
        p2pcore_set_managed(engine, 0);
        p2pcore_set_client_discoverability(engine, 1);
        EXPECT_EQ(engine->dev_capab, c.capab);
    }
    EXPECT_TRUE(debug.has("Managed P2P Device operations enabled"));
    EXPECT_TRUE(debug.has("Client discoverability disabled"));
}

// Gives each setter values on both sides of its limit and then reads the stored field. In the
// tables the accepted rows come last, so the fields checked after a loop hold the last row's
// values.
TEST_F(P2pEngineTest, SettersTakeValidValuesAndRefuseTheOthers) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);

    struct Interval {
        int min, max, max_tu, result;
    } intervals[] = {{2, 1, -1, -1}, {-1, 3, -1, -1}, {0, 0, 0, 0}, {1, 5, 100, 0}};
    // The refused rows are a minimum above the maximum and a negative minimum. An interval of 0 to
    // 0 is expected to be valid, and the last row leaves 1, 5 and 100 behind for the checks below.
    for (const Interval& c : intervals) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        EXPECT_EQ(p2pcore_set_disc_interval(engine, c.min, c.max, c.max_tu), c.result);
    }
    EXPECT_EQ(engine->min_disc_int, 1);
    EXPECT_EQ(engine->max_disc_int, 5);
    EXPECT_EQ(engine->max_disc_tu, 100);
    EXPECT_TRUE(debug.has("Set discoverable interval: min=1 max=5 max_tu=100"));

    struct Passphrase {
        unsigned int length;
        int result;
    } lengths[] = {{7, -1}, {64, -1}, {8, 0}, {63, 0}};
    for (const Passphrase& c : lengths) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(p2pcore_set_passphrase_len(engine, c.length), c.result);
    }
    EXPECT_EQ(engine->cfg->passphrase_len, 63u);

    // Only the first seven bytes are text and the rest are zero, which lets one array serve three
    // lengths: 24 is one too long, 23 is the longest accepted, and 7 gives the readable debug
    // line.
    const uint8_t postfix[24] = {'-', 'o', 'f', 'f', 'i', 'c', 'e'};
    EXPECT_EQ(p2pcore_set_ssid_postfix(engine, postfix, 24), -1);
    EXPECT_EQ(engine->cfg->ssid_postfix_len, 0u);
    EXPECT_EQ(p2pcore_set_ssid_postfix(engine, postfix, 23), 0);
    EXPECT_EQ(engine->cfg->ssid_postfix_len, 23u);
    EXPECT_EQ(p2pcore_set_ssid_postfix(engine, postfix, 7), 0);
    EXPECT_TRUE(debug.has("New SSID postfix: -office"));
    // A null postfix is expected to clear the stored one and succeed, whatever length comes with
    // it.
    EXPECT_EQ(p2pcore_set_ssid_postfix(engine, nullptr, 5), 0);
    EXPECT_EQ(engine->cfg->ssid_postfix_len, 0u);

    // Operating class 81 covers channels 1 to 13, so channel 14 does not belong to it, while 44 is
    // a channel of class 115.
    EXPECT_EQ(p2pcore_set_oper_channel(engine, 81, 14, 1), -1);
    EXPECT_EQ(p2pcore_set_oper_channel(engine, 115, 44, 1), 0);
    EXPECT_EQ(engine->cfg->op_reg_class, 115);
    EXPECT_EQ(engine->cfg->op_channel, 44);
    EXPECT_EQ(engine->cfg->cfg_op_channel, 1);
    EXPECT_TRUE(debug.has("Set Operating channel: reg_class 115 channel 44"));

    const uint8_t zero[6] = {};
    p2pcore_set_peer_filter(engine, PEER_A);
    EXPECT_TRUE(debug.has("Enable peer filter for 02:00:00:00:00:0a"));
    EXPECT_EQ(memcmp(engine->peer_filter, PEER_A, 6), 0);
    // The all-zero address stands for no filter, so the same setter both enables and disables it.
    p2pcore_set_peer_filter(engine, zero);
    EXPECT_TRUE(debug.has("Disable peer filter"));

    p2pcore_set_intra_bss(engine, 1);
    p2pcore_set_cross_connect(engine, 1);
    p2pcore_set_best_channels(engine, 2412, 5180, 5180);
    p2pcore_set_own_freq_preference(engine, 2437);
    EXPECT_EQ(engine->cfg->p2p_intra_bss, 1u);
    EXPECT_EQ(engine->cross_connect, 1);
    EXPECT_EQ(engine->best_freq_overall, 5180);
    EXPECT_TRUE(debug.has("Intra BSS distribution enabled"));
    EXPECT_TRUE(debug.has("Cross connection enabled"));
    EXPECT_TRUE(debug.has("Best channel: 2.4 GHz: 2412,  5 GHz: 5180,  overall: 5180"));
    EXPECT_TRUE(debug.has("Own frequency preference: 2437 MHz"));

    unsigned int freqs[101];
    // Offers one entry more than the engine keeps. Entry 99 is 2412 + 99 = 2511, the last one
    // stored, and 2512 is dropped without an error.
    for (unsigned int i = 0; i < 101; i++) freqs[i] = 2412 + i;
    p2pcore_set_own_pref_freq_list(engine, freqs, 101);
    EXPECT_EQ(engine->num_pref_freq, 100u);
    EXPECT_EQ(engine->pref_freq_list[99], 2511u);
    EXPECT_TRUE(debug.has("Own preferred frequency list[99]=2511 MHz"));
}

// Covers the rules for period and interval in milliseconds: both zero turns the feature off, a
// single zero is refused, the period may equal the interval but not exceed it, and 65536 is the
// first interval that is too large.
TEST_F(P2pEngineTest, ExtendedListenTakesOnlyConsistentTimings) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    struct Case {
        unsigned int period, interval;
        int result;
    } refused[] = {{0, 100, -1}, {100, 0, -1}, {200, 100, -1}, {100, 65536, -1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.period << "/" << c.interval);
        EXPECT_EQ(p2pcore_set_ext_listen(engine, c.period, c.interval), -1);
        // A refused request must not leave a timeout behind, as nothing was armed before it.
        EXPECT_FALSE(ext_listen_armed(engine));
    }
    EXPECT_TRUE(debug.has("Invalid Extended Listen Timing request: period=200 interval=100"));

    // The interval is split for the event loop: 1500 ms becomes 1 second and 500000 microseconds.
    EXPECT_EQ(p2pcore_set_ext_listen(engine, 100, 1500), 0);
    EXPECT_TRUE(ext_listen_armed(engine));
    EXPECT_EQ(engine->ext_listen_interval_sec, 1u);
    EXPECT_EQ(engine->ext_listen_interval_usec, 500000u);
    EXPECT_TRUE(debug.has("Enabling Extended Listen Timing: period 100 msec, interval 1500 msec"));
    EXPECT_EQ(p2pcore_set_ext_listen(engine, 100, 100), 0);
    // Removing returns the number of timeouts found, so 1 proves that the second call did not add
    // to the first one's. It also disarms the engine, which is why the timing is set once more
    // before the 0/0 request below.
    EXPECT_EQ(eloop_remove_timeouts(p2pcore_ext_listen_timeout, engine, nullptr), 1)
        << "a new timing replaces the armed one";
    EXPECT_EQ(p2pcore_set_ext_listen(engine, 100, 100), 0);
    EXPECT_EQ(p2pcore_set_ext_listen(engine, 0, 0), 0);
    EXPECT_FALSE(ext_listen_armed(engine));
    EXPECT_EQ(engine->ext_listen_interval, 0u);
    EXPECT_TRUE(debug.has("Disabling Extended Listen Timing"));
}

// Follows the forced flag, the third number passed. A choice made with 0 can be replaced, but once
// a channel is set with 1, a later call with 0 is refused and channel 1 stays.
TEST_F(P2pEngineTest, ListenChannelKeepsAConfiguredChoiceAndWaitsForIdle) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(p2pcore_set_listen_channel(engine, 81, 14, 1), -1);
    EXPECT_EQ(p2pcore_set_listen_channel(engine, 81, 11, 0), 0);
    EXPECT_EQ(p2pcore_get_listen_channel(engine), 11);
    EXPECT_EQ(engine->cfg->channel_forced, 0);
    EXPECT_EQ(p2pcore_set_listen_channel(engine, 81, 1, 1), 0);
    EXPECT_EQ(engine->cfg->channel_forced, 1);
    EXPECT_TRUE(debug.has("Set Listen channel: reg_class 81 channel 1"));

    // An optimization may not override a configured channel.
    EXPECT_EQ(p2pcore_set_listen_channel(engine, 81, 6, 0), -1);
    EXPECT_TRUE(debug.has(
        "Listen channel was previously configured - do not override based on optimization"));
    EXPECT_EQ(p2pcore_get_listen_channel(engine), 1);

    // While searching the change waits, forced flag included.
    engine->state = P2P_SEARCH;
    // Although this call is forced, it is expected only to fill the pending fields: it returns 0,
    // yet the current channel still reads 1.
    EXPECT_EQ(p2pcore_set_listen_channel(engine, 81, 11, 1), 0);
    EXPECT_TRUE(debug.has("Defer setting listen channel"));
    EXPECT_EQ(p2pcore_get_listen_channel(engine), 1);
    EXPECT_EQ(engine->pending_reg_class, 81);
    EXPECT_EQ(engine->pending_channel, 11);
    EXPECT_EQ(engine->pending_channel_forced, 1);
    engine->state = P2P_IDLE;
}

// Changes or frees the caller's data after each setter, so that a stored pointer in place of a
// copy would show.
TEST_F(P2pEngineTest, IdentityAndListSettersCopyWhatTheyAreGiven) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    char text[] = "Printer 2";
    EXPECT_EQ(p2pcore_set_dev_name(engine, text), 0);
    EXPECT_EQ(p2pcore_set_serial_number(engine, "0042"), 0);
    text[0] = 'X';
    EXPECT_STREQ(engine->cfg->dev_name, "Printer 2");
    EXPECT_STREQ(engine->cfg->serial_number, "0042");
    // Null is a valid name and removes the stored one, unlike a failed call, which would not
    // return 0.
    EXPECT_EQ(p2pcore_set_dev_name(engine, nullptr), 0);
    EXPECT_EQ(engine->cfg->dev_name, nullptr);

    const uint8_t types[7][8] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}};
    // Seven types are offered and five kept. Index 4 is therefore the last one, {0, 5}, and the
    // sixth and seventh are dropped silently.
    p2pcore_set_sec_dev_types(engine, types, 7);
    EXPECT_EQ(engine->cfg->num_sec_dev_types, 5u);
    EXPECT_EQ(engine->cfg->sec_dev_type[4][1], 5);

    P2pPrefChannel pref[] = {{115, 40}};
    EXPECT_EQ(p2pcore_set_pref_chan(engine, 1, pref), 0);
    pref[0].channel = 44;
    ASSERT_EQ(engine->cfg->num_pref_chan, 1u);
    EXPECT_EQ(engine->cfg->pref_chan[0].channel, 40);
    // A count of zero has to reset the pointer as well as the count, so that no stale list stays
    // reachable.
    EXPECT_EQ(p2pcore_set_pref_chan(engine, 0, nullptr), 0);
    EXPECT_EQ(engine->cfg->num_pref_chan, 0u);
    EXPECT_EQ(engine->cfg->pref_chan, nullptr);

    FreqRangeList ranges;
    ASSERT_EQ(freq_ranges_parse(&ranges, "2412,5180-5240"), 0);
    EXPECT_EQ(p2pcore_set_no_go_freq(engine, &ranges), 0);
    // The engine's list is read only after this call, so its two ranges must be the engine's own.
    freq_ranges_free(&ranges);
    ASSERT_EQ(engine->no_go_freq.count, 2u);
    EXPECT_EQ(engine->no_go_freq.range[1].max, 5240u);
    EXPECT_TRUE(debug.has("Updated no GO chan list"));
    EXPECT_EQ(p2pcore_set_no_go_freq(engine, &ranges), 0); // empty: cleared
    EXPECT_EQ(engine->no_go_freq.count, 0u);

    P2pChannels own = channels({{115, {36, 40}}});
    P2pChannels cli = channels({{124, {149}}});
    p2pcore_update_channel_lists(engine, &own, &cli);
    EXPECT_TRUE(debug.has("Update channel list"));
    EXPECT_TRUE(debug.has("channels: 115:36,40"));
    EXPECT_TRUE(debug.has("cli_channels: 124:149"));
}

// Adds the same buffer ten times, which works because every slot gets its own copy. The eleventh
// is refused, and clearing must leave every slot null so that it can be filled again.
TEST_F(P2pEngineTest, VendorExtensionsFillTenSlots) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    // The length is passed explicitly because the first byte is zero and would end a C string at
    // once.
    ByteBuffer* extension = bytebuf_from_bytes("\x00\x37\x2a\x01", 4);
    ASSERT_NE(extension, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p2pcore_vendor_ext_add(engine, extension), 0);
    EXPECT_EQ(p2pcore_vendor_ext_add(engine, extension), -1);
    EXPECT_EQ(p2pcore_vendor_ext_add(engine, nullptr), -1);
    EXPECT_NE(engine->wps_vendor_ext[9], extension) << "a copy is kept";
    // The caller keeps ownership of its buffer and may free it while the slots are still filled;
    // clearing then frees only the engine's copies.
    bytebuf_free(extension);
    p2pcore_vendor_ext_clear(engine);
    for (ByteBuffer* slot : engine->wps_vendor_ext) EXPECT_EQ(slot, nullptr);
}

// Gives the engine state of three kinds, two peers, an armed Extended Listen and a set SSID flag,
// so that a flush missing one of them is caught. Two peers are used so that removing just the head
// of the list is not enough.
TEST_F(P2pEngineTest, FlushEmptiesThePeerTableAndStopsExtendedListen) {
    P2pEngineConfig cfg = config();
    P2pEngine* engine = make(cfg);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(p2pcore_peer_create(engine, PEER_A), nullptr);
    ASSERT_NE(p2pcore_peer_create(engine, PEER_B), nullptr);
    ASSERT_EQ(p2pcore_set_ext_listen(engine, 100, 1000), 0);
    engine->ssid_set = 1;
    p2pcore_flush(engine);
    EXPECT_EQ(engine->devices.head, nullptr);
    EXPECT_EQ(p2pcore_peer_info(engine, nullptr, false), nullptr);
    EXPECT_FALSE(ext_listen_armed(engine));
    EXPECT_EQ(engine->ssid_set, 0);
    // The engine stays usable.
    EXPECT_NE(p2pcore_peer_create(engine, PEER_A), nullptr);
}

// Runs both calls against an empty table first, then adds the peer and repeats them, so the same
// address gives -1 and later 0.
TEST_F(P2pEngineTest, RejectAndUnauthorizeKnowOnlyTablePeers) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(p2pcore_reject_peer(engine, PEER_A), -1);
    EXPECT_TRUE(debug.has("Peer 02:00:00:00:00:0a unknown"));
    EXPECT_EQ(p2pcore_unauthorize(engine, PEER_A), -1);

    P2pPeer* peer = p2pcore_peer_create(engine, PEER_A);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(p2pcore_reject_peer(engine, PEER_A), 0);
    // The status and the flag record the same refusal, so they have to change together.
    EXPECT_EQ(peer->status, 11);
    EXPECT_TRUE(peer->flags & P2P_DEV_USER_REJECTED);
    EXPECT_TRUE(debug.has(
        "Local request to reject connection attempts by peer 02:00:00:00:00:0a"));

    // Builds a GO Negotiation in progress by hand: a method, a password ID, both wait flags, the
    // engine's peer pointer and the wait timeout. Unauthorizing has to undo every one of them, or
    // a late timeout or response could act on a peer that is no longer authorized.
    peer->wps_method = P2pWpsMethod::PushButton;
    peer->oob_pw_id = 5;
    peer->flags |= P2P_DEV_WAIT_GO_NEG_RESPONSE | P2P_DEV_WAIT_GO_NEG_CONFIRM;
    engine->go_neg_peer = peer;
    ASSERT_EQ(eloop_add_timeout(10, 0, p2pcore_go_neg_wait_timeout, engine, nullptr), 0);
    EXPECT_EQ(p2pcore_unauthorize(engine, PEER_A), 0);
    EXPECT_EQ(engine->go_neg_peer, nullptr);
    EXPECT_EQ(eloop_has_timeout(p2pcore_go_neg_wait_timeout, engine, nullptr), 0);
    EXPECT_EQ(peer->wps_method, P2pWpsMethod::NotReady);
    EXPECT_EQ(peer->oob_pw_id, 0);
    EXPECT_FALSE(peer->flags & (P2P_DEV_WAIT_GO_NEG_RESPONSE | P2P_DEV_WAIT_GO_NEG_CONFIRM));
    EXPECT_TRUE(debug.has("Unauthorizing 02:00:00:00:00:0a"));
}

// Writes the state field directly, with no real operation behind it. The result has three values,
// not two: searching gives 2, other activity such as negotiation or listening gives 1, and idle or
// provisioning gives 0.
TEST_F(P2pEngineTest, ActivityFollowsTheState) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    struct Case {
        int state, running;
    } cases[] = {{P2P_IDLE, 0}, {P2P_PROVISIONING, 0}, {P2P_SEARCH, 2}, {P2P_GO_NEG, 1},
                 {P2P_LISTEN_ONLY, 1}, {P2P_INVITE_LISTEN, 1}};
    for (const Case& c : cases) {
        engine->state = c.state;
        EXPECT_EQ(p2pcore_operation_running(engine), c.running) << c.state;
    }
    engine->state = P2P_IDLE;
    EXPECT_EQ(p2pcore_operation_running(nullptr), 0);
}

// Gives each engine its own line collector and a different period, so a line or timeout that
// reaches the wrong engine can be told apart. The second needs glue_config because config() always
// reports to debug.
TEST_F(P2pEngineTest, TwoEnginesShareOneEventLoop) {
    char first_name[] = "first";
    char second_name[] = "second";
    P2pEngine* first = make(glue_config(&debug, first_name));
    P2pEngine* second = make(glue_config(&debug2, second_name));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(p2pcore_set_ext_listen(first, 100, 1000), 0);
    ASSERT_EQ(p2pcore_set_ext_listen(second, 200, 2000), 0);
    ASSERT_NE(p2pcore_peer_create(first, PEER_A), nullptr);
    EXPECT_TRUE(debug.mentions("period 100 msec"));
    EXPECT_FALSE(debug.mentions("period 200 msec"));
    EXPECT_TRUE(debug2.mentions("period 200 msec"));
    EXPECT_EQ(p2pcore_peer_info(second, nullptr, false), nullptr);

    // release also takes the engine off the fixture's list, so that teardown does not free it a
    // second time. From here on first is only a key for finding timeouts and must not be
    // dereferenced.
    release(first);
    EXPECT_FALSE(ext_listen_armed(first));
    EXPECT_TRUE(ext_listen_armed(second));
    EXPECT_STREQ(second->cfg->dev_name, "second");
}

// Fills every kind of storage used here, including copied strings, channel lists, a service, a
// vendor extension, frequency ranges, a peer and device types, and then frees the engine. It uses
// p2pcore_init because the fixture would free an engine from make again.
TEST_F(P2pEngineTest, TeardownFreesEverythingTheEngineHolds) {
    P2pEngineConfig cfg = config();
    char serial[] = "0042";
    cfg.serial_number = serial;
    P2pPrefChannel pref[] = {{81, 6}};
    cfg.pref_chan = pref;
    cfg.num_pref_chan = 1;
    P2pEngine* engine = p2pcore_init(&cfg);
    ASSERT_NE(engine, nullptr);
    const uint8_t methods[] = {1, 0};
    ASSERT_EQ(p2pcore_asp_add(engine, 1, 1, "org.example", 0, 0x1000, "info", methods), 0);
    ByteBuffer* extension = bytebuf_from_bytes("\x00\x37\x2a", 3);
    ASSERT_EQ(p2pcore_vendor_ext_add(engine, extension), 0);
    bytebuf_free(extension);
    FreqRangeList ranges;
    ASSERT_EQ(freq_ranges_parse(&ranges, "2412"), 0);
    ASSERT_EQ(p2pcore_set_no_go_freq(engine, &ranges), 0);
    freq_ranges_free(&ranges);
    ASSERT_NE(p2pcore_peer_create(engine, PEER_A), nullptr);
    ASSERT_EQ(p2pcore_set_ext_listen(engine, 100, 1000), 0);
    // Set by hand in place of running a find. It has to come from malloc, as the engine releases
    // this field with free.
    engine->req_dev_types = static_cast<uint8_t*>(malloc(8));
    ASSERT_EQ(eloop_add_timeout(5, 0, p2pcore_scan_timeout, engine, nullptr), 0);
    ASSERT_EQ(eloop_add_timeout(5, 0, p2pcore_go_neg_start, engine, nullptr), 0);
    p2pcore_deinit(engine); // the leak checker sees whatever stays behind
    // A timeout left armed would later call its handler with a freed engine, so each handler is
    // checked by the old pointer, which is compared but not followed.
    EXPECT_EQ(eloop_has_timeout(p2pcore_scan_timeout, engine, nullptr), 0);
    EXPECT_EQ(eloop_has_timeout(p2pcore_go_neg_start, engine, nullptr), 0);
    EXPECT_EQ(eloop_has_timeout(p2pcore_ext_listen_timeout, engine, nullptr), 0);
    p2pcore_deinit(nullptr);
}

// Checks that the text is drawn from the engine's own table entry: listen_freq is set on the peer
// itself, not on the info that is passed in.
TEST_F(P2pEngineTest, PeerTextIsTheEngineEntrysLines) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = p2pcore_peer_create(engine, PEER_A);
    ASSERT_NE(peer, nullptr);
    peer->listen_freq = 2437;
    char text[1024];
    int length = p2pcore_peer_text(engine, &peer->info, text, sizeof text);
    ASSERT_GT(length, 0);
    // The newline on both sides makes sure that this is a complete line and not the tail of a
    // longer key or value.
    EXPECT_NE(std::string(text, size_t(length)).find("\nlisten_freq=2437\n"), std::string::npos);
    // Holds a valid address that was never added to the table, so the lookup has to fail even
    // though the info pointer is not null.
    P2pPeerInfo stranger{};
    memcpy(stranger.p2p_device_addr, PEER_B, 6);
    EXPECT_EQ(p2pcore_peer_text(engine, &stranger, text, sizeof text), -1);
    EXPECT_EQ(p2pcore_peer_text(nullptr, &peer->info, text, sizeof text), -1);
}

} // namespace

} // namespace p2p_engine_test
