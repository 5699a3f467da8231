// The PMKSA cache of a key machine under the clock seam: eviction, replacement, expiry and
// re-authentication, opportunistic clones, the PMKIDs against HMAC, the table text, and the
// pre-authentication candidates.
#include "wifi/security/pmksa/pmksa_cache.h"

#include "wifi/helpers/eloop.h"
#include "wifi/security/keysm/testing/keysm_harness.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pmksa_cache_test {

using namespace wifi_test;

namespace {

// Drives the cache through a real key machine while the tests own the clock. The fixture starts
// each test at second 5000 with a fresh event loop and a harness station, whose records of driver
// calls, deauthentications and events the tests read back. Time moves only when a test advances
// it, and timeouts fire only when the test then runs the loop. Expected PMKIDs are computed
// separately with OpenSSL, so the cache's values are not checked against themselves. The last
// tests cover the choice of pre-authentication candidates, which depends on what the cache holds.
OsTime fake_now{5000, 0};
int fake_clock(OsTime* now) {
    *now = fake_now;
    return 0;
}

// Moves the clock only; a timeout that has become due waits for run_due.
void advance(int64_t seconds) {
    fake_now.sec += seconds;
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}

// Runs every timeout that is due by now.
void run_due() {
    // The stop is itself a timeout due now. Without it the loop would go on waiting for timeouts
    // that lie in the future.
    eloop_add_timeout(0, 0, stop_loop, nullptr, nullptr);
    eloop_main();
}

const Bytes SPA = hex("020000000002");
// The number becomes the last byte, so ap(1) is 02:00:00:00:01:01 and numbers up to 255 give
// distinct addresses.
Bytes ap(int n) {
    return Bytes{0x02, 0x00, 0x00, 0x00, 0x01, uint8_t(n)};
}
// 32 equal bytes, so different numbers give different keys.
Bytes pmk_of(int n) {
    return Bytes(32, uint8_t(n));
}

// PMKID = HMAC-SHA1(PMK, "PMK Name" | AA | SPA), first 16 bytes, by OpenSSL's HMAC.
std::string expected_pmkid(const Bytes& pmk, const Bytes& aa) {
    Bytes data = bytes_of("PMK Name");
    data.insert(data.end(), aa.begin(), aa.end());
    data.insert(data.end(), SPA.begin(), SPA.end());
    // SHA-1 yields 20 bytes, of which the PMKID takes the first 16.
    unsigned char mac[20];
    unsigned int length = 0;
    HMAC(EVP_sha1(), pmk.data(), int(pmk.size()), data.data(), data.size(), mac, &length);
    return to_hex(mac, 16);
}

// Only the address matters, as the cache compares handles and does not look inside. It has to be
// non-null, because a null network means any in a lookup.
int this_network; // the network handle of the tests

class Pmksa : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = OsTime{5000, 0};
        // The fake clock goes in before the event loop and the station are built, so that both
        // start from second 5000.
        os_clock_set_source(fake_clock);
        eloop_setup();
        HarnessConfig config;
        config.akm = WpaKeyMgmt::Ieee8021x;
        config.own_addr = SPA;
        config.bssid = ap(1);
        station = std::make_unique<KeysmHarness>(config);
        WpaKeyNetConfig net;
        net.network = &this_network;
        wpa_keysm_set_net_config(sm(), &net);
    }
    void TearDown() override {
        // The station goes before the event loop because destroying a cache still cancels its
        // timeouts there. The real clock comes back last.
        station.reset();
        eloop_teardown();
        os_clock_set_source(nullptr);
    }

    WpaKeyMachine* sm() { return station->sm; }
    PmkCache* cache() { return sm()->pmksa; }

    // Passes neither a PMKID nor a KCK, so the cache computes the PMKID from the key and both
    // addresses.
    PmkCacheEntry* add(int ap_number, int pmk_number, void* network = &this_network) {
        const Bytes aa = ap(ap_number);
        const Bytes pmk = pmk_of(pmk_number);
        return pmksa_cache_add(cache(), pmk.data(), pmk.size(), nullptr, nullptr, 0, aa.data(),
                               SPA.data(), network, WpaKeyMgmt::Ieee8021x);
    }
    // Looks in every network, so a null result means that no entry at all is left for the AP.
    PmkCacheEntry* find(int ap_number) {
        return pmksa_cache_find(cache(), ap(ap_number).data(), nullptr, nullptr);
    }
    // The entries, by the lines of the table after its header.
    size_t count() {
        // Must hold the full table or the count would come out short. A line takes at most about
        // 62 characters, so 32 of them need some 2000 bytes.
        static char text[8192];
        int length = pmksa_cache_text(cache(), text, sizeof(text));
        size_t lines = 0;
        for (int i = 0; i < length; ++i)
            lines += text[i] == '\n';
        // The header ends in a newline too and is taken off.
        return lines - 1;
    }
    // A failed assertion in a helper leaves only the helper; the calling test goes on.
    void make_current(int ap_number) {
        ASSERT_EQ(wpa_keysm_pick_cached_pmk(sm(), nullptr, ap(ap_number).data(), &this_network, 0),
                  0);
    }

    std::unique_ptr<KeysmHarness> station;
};

TEST_F(Pmksa, TheThirtyThirdEntryEvictsTheFirstToExpireButNeverTheCurrent) {
    // The second field is the number of the AP expected to go: 1 normally, 2 when entry 1 is
    // protected as the current one.
    struct Case {
        bool first_is_current;
        int evicted;
    } cases[] = {{false, 1}, {true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_is_current ? "first is current" : "no current entry");
        // The second case starts from an empty cache with no current entry, whatever the first one
        // left.
        pmksa_cache_flush(cache(), nullptr, nullptr, 0);
        wpa_keysm_drop_current_pmk(sm());
        // Added a second apart: entry n expires before entry n + 1.
        for (int n = 1; n <= 32; ++n) {
            ASSERT_NE(add(n, n), nullptr);
            advance(1);
        }
        if (c.first_is_current) make_current(1);
        // Forgets the 32 adds, so that only the calls caused by the 33rd remain.
        station->pmkid_calls.clear();
        ASSERT_NE(add(33, 33), nullptr);
        EXPECT_EQ(count(), PMKSA_MAX_ENTRIES);
        // Checks all 33 addresses, so that exactly one is missing and it is the expected one.
        for (int n = 1; n <= 33; ++n)
            EXPECT_EQ(find(n) != nullptr, n != c.evicted) << n;
        ASSERT_EQ(station->pmkid_calls.size(), 2u);
        // rfind with position 0 finds a match only at the start, so this tests a prefix and leaves
        // the PMKID open. The eviction has to be reported before the new entry.
        EXPECT_EQ(station->pmkid_calls[0].rfind("remove " + to_hex(ap(c.evicted)), 0), 0u);
        EXPECT_EQ(station->pmkid_calls[1].rfind("add " + to_hex(ap(33)), 0), 0u);
        EXPECT_TRUE(station->deauths.empty());
    }
}

TEST_F(Pmksa, SamePmkAndPmkidReturnTheOldEntryReplacedOtherwise) {
    PmkCacheEntry* first = add(1, 1);
    ASSERT_NE(first, nullptr);
    const int64_t expiration = first->expiration;
    // With the clock moved, a refreshed expiry would be 100 seconds later and would show.
    advance(100);
    station->pmkid_calls.clear();
    // The pointer must be the old one; the entry prepared for the second add is discarded.
    EXPECT_EQ(add(1, 1), first);
    EXPECT_EQ(first->expiration, expiration) << "unchanged";
    EXPECT_TRUE(station->pmkid_calls.empty()) << "no driver call";

    // A new PMK for the AP replaces its entry, and the old PMK's clone for another AP goes
    // with it; the current entry is only forgotten, the station stays.
    ASSERT_NE(pmksa_cache_clone_for(cache(), &this_network, ap(2).data()), nullptr);
    make_current(1);
    station->pmkid_calls.clear();
    PmkCacheEntry* second = add(1, 9);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(find(2), nullptr) << "the clone of the replaced PMK";
    EXPECT_EQ(find(1), second);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(wpa_keysm_current_pmk_entry(sm()), nullptr);
    EXPECT_TRUE(station->deauths.empty());
    // Two removes, for the clone and for the replaced entry, come before the one add.
    ASSERT_EQ(station->pmkid_calls.size(), 3u);
    EXPECT_EQ(station->pmkid_calls[2],
              "add " + to_hex(ap(1)) + " " + expected_pmkid(pmk_of(9), ap(1)));
}

TEST_F(Pmksa, ExpiryOfTheEntryInUseDeauthenticates) {
    // The cases differ in how the station is tied to the expiring entry: as its current entry,
    // through the PMK the machine itself holds, or not at all.
    struct Case {
        const char* name;
        bool current;
        bool machine_uses_pmk;
        bool deauthenticates;
    } cases[] = {
        {"current entry", true, false, true},
        {"the machine's PMK", false, true, true},
        {"another entry", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        station->deauths.clear();
        // Set before the entry is made, because the lifetime is read when an entry is added and
        // later changes do not reach it.
        ASSERT_EQ(wpa_keysm_set_param(sm(), WpaParam::PmkLifetime, 100), 0);
        const Bytes pmk = pmk_of(7);
        // No add is called in this case; the lookup below shows that setting the PMK with an
        // address put the entry into the cache.
        if (c.machine_uses_pmk)
            wpa_keysm_set_pmk(sm(), pmk.data(), pmk.size(), nullptr, ap(3).data());
        else
            ASSERT_NE(add(3, 7), nullptr);
        if (c.current) make_current(3);
        // One second short of the lifetime of 100, so the entry has to survive.
        advance(99);
        run_due();
        EXPECT_NE(find(3), nullptr) << "not yet";
        // Makes 101 seconds in all. The expiry timeout is set one second past the lifetime, so 100
        // would not be enough to fire it.
        advance(2);
        run_due();
        EXPECT_EQ(find(3), nullptr);
        EXPECT_EQ(station->deauths,
                  c.deauthenticates ? std::vector<uint16_t>{1} : std::vector<uint16_t>{});
        EXPECT_EQ(wpa_keysm_current_pmk_entry(sm()), nullptr);
        // Swaps the key held by the machine, so that the next case, which uses PMK 7 again, does
        // not match it by accident.
        wpa_keysm_set_pmk(sm(), pmk_of(0).data(), 32, nullptr, nullptr);
    }
}

TEST_F(Pmksa, ReauthenticationTimeForgetsTheCurrentEntry) {
    ASSERT_EQ(wpa_keysm_set_param(sm(), WpaParam::PmkLifetime, 1000), 0);
    ASSERT_EQ(wpa_keysm_set_param(sm(), WpaParam::PmkReauthThreshold, 70), 0);
    PmkCacheEntry* entry = add(1, 1);
    ASSERT_NE(entry, nullptr);
    // Added at 5000, the entry expires at 6000 and is due for re-authentication at 5000 + 1000 *
    // 70 / 100 = 5700, which is 300 seconds earlier.
    EXPECT_EQ(entry->reauth_time, entry->expiration - 300);
    make_current(1);
    pmksa_cache_flush(cache(), nullptr, pmk_of(5).data(), 32); // nothing removed, timers set
    // Clock at 5699, one second before the re-authentication time; the next step reaches 5700
    // exactly.
    advance(699);
    run_due();
    EXPECT_EQ(wpa_keysm_current_pmk_entry(sm()), entry);
    advance(1);
    run_due();
    EXPECT_EQ(wpa_keysm_current_pmk_entry(sm()), nullptr);
    EXPECT_EQ(find(1), entry) << "the entry stays until it expires";
    EXPECT_TRUE(station->deauths.empty());
}

TEST_F(Pmksa, OpportunisticCloneKeepsTheSourcesExpiryAndItsMark) {
    PmkCacheEntry* source = add(1, 1);
    ASSERT_NE(source, nullptr);
    // The gap separates a copied expiry from a fresh one: the source ends at 48200, while a new
    // entry made now would end at 48700.
    advance(500);
    // AP 2 has no entry yet and no entry carries a null handle, so there is neither a match nor a
    // source.
    EXPECT_EQ(pmksa_cache_clone_for(cache(), nullptr, ap(2).data()), nullptr)
        << "no entry of that network";
    // Through the key machine: no entry for the AP, so with opportunistic caching a clone.
    EXPECT_EQ(wpa_keysm_pick_cached_pmk(sm(), nullptr, ap(2).data(), &this_network, 0), -1);
    ASSERT_EQ(wpa_keysm_pick_cached_pmk(sm(), nullptr, ap(2).data(), &this_network, 1), 0);
    PmkCacheEntry* clone = wpa_keysm_current_pmk_entry(sm());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, source);
    EXPECT_EQ(clone->expiration, source->expiration);
    EXPECT_EQ(clone->reauth_time, source->reauth_time);
    EXPECT_EQ(clone->opportunistic, 1);
    EXPECT_EQ(source->opportunistic, 0);
    EXPECT_EQ(to_hex(clone->pmk, clone->pmk_length), to_hex(pmk_of(1)));
    // The key is shared but the PMKID must be that of AP 2, so a PMKID copied from the source
    // would fail here.
    EXPECT_EQ(to_hex(clone->pmkid, 16), expected_pmkid(pmk_of(1), ap(2)));
    // A second clone for the AP is the same entry.
    EXPECT_EQ(pmksa_cache_clone_for(cache(), &this_network, ap(2).data()), clone);
    // Both go when the PMK expires.
    advance(43200);
    run_due();
    EXPECT_EQ(count(), 0u);
}

TEST_F(Pmksa, PmkidsAgainstHmacAndTheirLimits) {
    for (int n : {1, 2, 3}) {
        PmkCacheEntry* entry = add(n, 10 + n);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(to_hex(entry->pmkid, 16), expected_pmkid(pmk_of(10 + n), ap(n)));
        // Searches without an address, so the PMKID has to lead to the entry by itself.
        EXPECT_EQ(pmksa_cache_find(cache(), nullptr, entry->pmkid, &this_network), entry);
    }
    // 49 bytes is one more than the cache accepts, and 48 is the largest key it takes.
    const Bytes long_pmk(49, 1), pmk(48, 2), given = hex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(pmksa_cache_add(cache(), long_pmk.data(), long_pmk.size(), nullptr, nullptr, 0,
                              ap(4).data(), SPA.data(), nullptr, WpaKeyMgmt::Ieee8021x),
              nullptr);
    EXPECT_EQ(pmksa_cache_add(cache(), pmk.data(), pmk.size(), nullptr, nullptr, 0, ap(4).data(),
                              SPA.data(), nullptr, WpaKeyMgmt::Ieee8021xSuiteB192),
              nullptr)
        << "Suite B needs the KCK";
    const uint8_t kck[24] = {};
    PmkCacheEntry* suite_b =
        pmksa_cache_add(cache(), pmk.data(), pmk.size(), nullptr, kck, sizeof(kck), ap(4).data(),
                        SPA.data(), nullptr, WpaKeyMgmt::Ieee8021xSuiteB192);
    ASSERT_NE(suite_b, nullptr);
    EXPECT_EQ(to_hex(suite_b->pmkid, 16), std::string(32, '0'));
    // A PMKID passed in is stored as given, not computed from the key.
    PmkCacheEntry* named =
        pmksa_cache_add(cache(), pmk.data(), 32, given.data(), nullptr, 0, ap(5).data(), SPA.data(),
                        nullptr, WpaKeyMgmt::Ieee8021x);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(to_hex(named->pmkid, 16), to_hex(given));
}

TEST_F(Pmksa, TableText) {
    ASSERT_NE(add(1, 1), nullptr);
    // The first entry expires at 48200, so at 5010 it has 43190 seconds left. Its clone shows the
    // same number, and the entry added now has the full 43200.
    advance(10);
    // Shares its source's expiry and is listed right after it, as equal times keep the order of
    // adding.
    ASSERT_NE(pmksa_cache_clone_for(cache(), &this_network, ap(2).data()), nullptr);
    ASSERT_NE(add(3, 3), nullptr);
    char text[512];
    int length = pmksa_cache_text(cache(), text, sizeof(text));
    const std::string header = "Index / AA / PMKID / expiration (in seconds) / opportunistic\n";
    const std::string expected =
        header + "1 02:00:00:00:01:01 " + expected_pmkid(pmk_of(1), ap(1)) + " 43190 0\n" +
        "2 02:00:00:00:01:02 " + expected_pmkid(pmk_of(1), ap(2)) + " 43190 1\n" +
        "3 02:00:00:00:01:03 " + expected_pmkid(pmk_of(3), ap(3)) + " 43200 0\n";
    EXPECT_EQ(std::string(text, size_t(length)), expected);
    EXPECT_EQ(wpa_keysm_pmk_cache_text(sm(), text, sizeof(text)), length);
    // Room for the header and one line: the table stops there.
    const size_t one_line = header.size() + 1 + 18 + 32 + 9 + 1;
    // Five spare bytes cannot hold the second line, so the result must be the end of the first
    // one, with no fragment counted.
    EXPECT_EQ(pmksa_cache_text(cache(), text, one_line + 5), int(one_line));
    // A buffer of exactly the header's length has no room for the terminator, so nothing is
    // reported.
    EXPECT_EQ(pmksa_cache_text(cache(), text, header.size()), 0);
    wpa_keysm_pmk_cache_flush(sm(), nullptr);
    EXPECT_EQ(pmksa_cache_text(cache(), text, sizeof(text)), int(header.size()));
}

// The order in which the candidates are selected, each taken by one processing.
std::vector<std::string> selections(KeysmHarness& station) {
    std::vector<std::string> selected;
    // Eight rounds are more than there are candidates, so a wrongly selected extra one would show
    // up in the result.
    for (int i = 0; i < 8; ++i) {
        station.events.clear();
        rsnpreauth_process_candidates(station.sm);
        for (const RecordedEvent& event : station.events) {
            // The address stands right before this phrase and is 17 characters long, so it is cut
            // out backwards from the match.
            size_t at = event.text.find(" selected for pre-authentication");
            if (at != std::string::npos) selected.push_back(event.text.substr(at - 17, 17));
        }
    }
    return selected;
}

TEST_F(Pmksa, CandidatesInTheirOrder) {
    const uint8_t ssid_ie[] = {0, 4, 'w', 'l', 'a', 'n'};
    // RSN element with the pre-authentication capability.
    const Bytes rsn_ie = hex("30140100000fac040100000fac040100000fac010100");
    WpaKeyNetConfig net;
    net.network = &this_network;
    memcpy(net.ssid, "wlan", 4);
    net.ssid_length = 4;
    wpa_keysm_set_net_config(sm(), &net);
    wpa_keysm_set_param(sm(), WpaParam::Proto, WpaProtoSet(WpaProto::Rsn).word());
    station->state = WpaState::Associated; // not yet: nothing starts while they are added
    ASSERT_EQ(rsnpreauth_scan_begin(sm()), 0);
    rsnpreauth_add_candidate(sm(), ap(2).data(), 0, 1);   // the driver's
    rsnpreauth_add_candidate(sm(), ap(3).data(), 500, 1); // the driver's
    rsnpreauth_add_candidate(sm(), ap(4).data(), 7, 1);
    // Shares priority 7 with AP 4.
    rsnpreauth_add_candidate(sm(), ap(5).data(), 7, 1); // a tie: the newer first
    rsnpreauth_add_candidate(sm(), ap(6).data(), 7, 0); // not allowed: never listed
    EXPECT_TRUE(station->has_event("RSN: not in suitable state for new pre-authentication"));
    rsnpreauth_scan_entry(sm(), ap(2).data(), ssid_ie, rsn_ie.data()); // keeps priority 0
    rsnpreauth_scan_entry(sm(), ap(1).data(), ssid_ie, rsn_ie.data()); // the current AP
    // Caching a key for AP 5 takes it out of the expected selections, although it was listed ahead
    // of AP 4.
    ASSERT_NE(add(5, 5), nullptr); // no longer needs pre-authentication
    station->state = WpaState::Completed;
    // Adding the entry for AP 5 has already called the driver hook. Clearing here leaves only the
    // call made while the candidates are processed.
    station->pmkid_calls.clear();
    // A lower number goes first: AP 2 with 0, AP 4 with 7, AP 3 with 500. The current AP 1, the
    // cached AP 5 and the refused AP 6 must not appear.
    EXPECT_EQ(
        selections(*station),
        (std::vector<std::string>{"02:00:00:00:01:02", "02:00:00:00:01:04", "02:00:00:00:01:03"}));
    ASSERT_EQ(station->pmkid_calls.size(), 1u) << "the cached AP's PMKID to the driver again";
    EXPECT_EQ(station->pmkid_calls[0].rfind("add " + to_hex(ap(5)), 0), 0u);
}

TEST_F(Pmksa, PskOrUnsuitableStatesStartNothing) {
    // Each case spoils one condition only: the first has a completed state but PSK, the second has
    // 802.1X but an unfinished handshake.
    struct Case {
        const char* name;
        WpaKeyMgmt akm;
        WpaState state;
    } cases[] = {
        {"PSK", WpaKeyMgmt::Psk, WpaState::Completed},
        {"not completed", WpaKeyMgmt::Ieee8021x, WpaState::FourWayHandshake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wpa_keysm_set_param(sm(), WpaParam::KeyMgmt, WpaKeyMgmtSet(c.akm).word());
        station->state = c.state;
        // Cleared in each round, so that the message expected below cannot come from the case
        // before.
        station->events.clear();
        rsnpreauth_add_candidate(sm(), ap(2).data(), 0, 1);
        EXPECT_TRUE(station->has_event("RSN: not in suitable state for new pre-authentication"));
        EXPECT_FALSE(station->has_event("selected for pre-authentication"));
        // No pre-authentication is running, so there is no status to write, and a null buffer of
        // size 0 is enough.
        EXPECT_EQ(rsnpreauth_status_text(sm(), nullptr, 0, 0), 0);
    }
    // Without an SSID a scan offers no candidates.
    WpaKeyNetConfig net;
    // A default configuration has no SSID set, and it replaces the earlier one before the scan
    // begins.
    wpa_keysm_set_net_config(sm(), &net);
    EXPECT_EQ(rsnpreauth_scan_begin(sm()), -1);
    // The refused scan must leave the candidates added above in place.
    EXPECT_NE(sm()->preauth.candidates, nullptr) << "the list is kept";
}

} // namespace

} // namespace pmksa_cache_test
