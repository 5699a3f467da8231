/*
 * Exercises the peer table through its public functions: eviction, expiry, updates from scan
 * results, Probe Requests and negotiation requests, the queries and the listing text. Each test
 * builds a fixture holding an engine and its configuration, whose callbacks record found and lost
 * devices and log lines for later checks. Time comes from a fake clock that stands still at 1000 s
 * unless a test moves it, so ages are exact. Frames are assembled byte by byte by small helpers
 * and passed in as if received. The fixture's destructor frees the remaining entries and removes
 * the fake clock.
 */
#include "wifi/p2p/p2p_peers.h"

#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace p2p_peers_test {

using namespace p2ptest;

namespace {

// Shared by all tests in this file, because the clock source is a plain function without a context
// argument. The fixture's constructor sets it back to 1000 s, so a test that moves it does not
// affect the next one.
OsTime g_now{1000, 0};

int fake_clock(OsTime* now) {
    *now = g_now;
    return 0;
}

struct Address {
    uint8_t b[6];
};

// Spreads n over the last two bytes: 42 gives 02:00:00:00:00:2a and 500 (0x01f4) gives
// 02:00:00:00:01:f4. Numbers below 256 differ only in the last byte, which is what the membership
// callbacks compare.
Address address(int n) {
    return {{0x02, 0, 0, 0, uint8_t(n >> 8), uint8_t(n)}};
}

// The engine points to cfg, and cfg points back to the fixture through cb_ctx, so a Table has to
// stay where it was constructed; a copy would still refer to the first object.
struct Table {
    P2pEngineConfig cfg{};
    P2pEngine engine{};
    std::vector<std::string> lines;
    std::vector<std::string> found;
    std::vector<std::string> lost;
    std::vector<int> found_new;
    // Last address byte of the peer that counts as connected GO. An address byte is never
    // negative, so -1 matches nobody; the same holds for the group member below.
    int connected_to = -1;
    int member = -1;

    static std::string mac(const uint8_t* a) {
        // 17 characters for the address and one for the terminator.
        char text[18];
        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
        return text;
    }

    Table() {
        g_now = {1000, 0};
        // Installed before any engine call, so that no entry is stamped with the real time.
        os_clock_set_source(fake_clock);
        engine.cfg = &cfg;
        cfg.max_peers = 100;
        const uint8_t own[6] = {0x02, 0xee, 0xee, 0xee, 0xee, 0xee};
        memcpy(cfg.dev_addr, own, 6);
        cfg.cb_ctx = this;
        // The callbacks are captureless lambdas, as plain function pointers require, and get back
        // to the fixture through the context pointer.
        cfg.debug_print = [](void* ctx, int, const char* text) {
            static_cast<Table*>(ctx)->lines.push_back(text);
        };
        cfg.dev_found = [](void* ctx, const uint8_t* addr, const P2pPeerInfo*, int new_device) {
            static_cast<Table*>(ctx)->found.push_back(mac(addr));
            static_cast<Table*>(ctx)->found_new.push_back(new_device);
        };
        cfg.dev_lost = [](void* ctx, const uint8_t* addr) {
            static_cast<Table*>(ctx)->lost.push_back(mac(addr));
        };
        cfg.go_connected = [](void* ctx, const uint8_t* addr) {
            return int(static_cast<Table*>(ctx)->connected_to == addr[5]);
        };
        // This hook receives the engine instead of a context, so it takes the way round through
        // the configuration.
        engine.is_group_member = [](P2pEngine* e, const uint8_t* addr) {
            return int(static_cast<Table*>(e->cfg->cb_ctx)->member == addr[5]);
        };
    }
    ~Table() {
        // Freeing here, in the destructor's body, matters: entries that were reported once still
        // call dev_lost, which appends to `lost`, and the members are alive until the body ends.
        p2pcore_peers_free_all(&engine);
        os_clock_set_source(nullptr);
    }

    bool logged(const std::string& prefix) const {
        // A match at position 0 only, so a test can give the fixed start of a message and leave
        // out its variable rest.
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// The elements of a P2P device's Probe Response or Beacon.
Bytes device_ies(const Address& a, uint16_t methods = 0x0188, const Bytes& extra = {}) {
    Bytes info = device_info("Dev", methods);
    // The device info begins with the six-byte device address, so overwriting the start makes the
    // frame describe the device the test asked for.
    memcpy(info.data(), a.b, 6);
    // Attribute 2 carries the capabilities (device 0x25, group 0) and attribute 13 the device
    // info. Further attributes go into the same P2P element, after these two.
    return cat({p2p_ies(cat({attr(2, {0x25, 0}), attr(13, info), extra}))});
}

int scan(Table& t, const Address& a, int freq, OsTime rx, const Bytes& ies) {
    // The time is passed by address; `rx` is this function's own copy, so it lives through the
    // call.
    return p2pcore_scan_result(&t.engine, a.b, freq, &rx, -40, ies.data(), ies.size());
}

// The update itself, whose result the scan-result entry point does not pass on.
int add(Table& t, const Address& a, int freq, OsTime rx, const Bytes& ies) {
    return p2pcore_peer_add(&t.engine, a.b, freq, &rx, -40, ies.data(), ies.size(), 1);
}

TEST(P2pPeers, FullTableEvictsTheLeastRecentlySeen) {
    Table t;
    for (int i = 0; i < 100; i++) {
        P2pPeer* peer = p2pcore_peer_create(&t.engine, address(i).b);
        ASSERT_NE(peer, nullptr);
        // Entry i is last seen at 500 + i, except number 42 at 400. The oldest therefore sits in
        // the middle of the list, and simply evicting the head or the tail would fail the test.
        peer->last_seen = {500 + (i == 42 ? -100 : i), 0};
        // Without this flag the eviction would happen silently and `lost` would stay empty.
        peer->flags |= P2P_DEV_REPORTED_ONCE;
    }
    // The table already holds 100 entries, so this new address forces exactly one eviction.
    ASSERT_EQ(scan(t, address(500), 5180, {1000, 0}, device_ies(address(500))), 0);
    EXPECT_EQ(t.engine.devices.count, 100u);
    EXPECT_EQ(p2pcore_peer_find(&t.engine, address(42).b), nullptr);
    ASSERT_EQ(t.lost.size(), 1u);
    EXPECT_EQ(t.lost[0], "02:00:00:00:00:2a");
    EXPECT_NE(p2pcore_peer_find(&t.engine, address(500).b), nullptr);
    // A known address is returned, not added.
    EXPECT_EQ(p2pcore_peer_create(&t.engine, address(7).b), p2pcore_peer_find(&t.engine, address(7).b));
    EXPECT_EQ(t.engine.devices.count, 100u);
    // Equal times: the one nearer the head goes.
    Table same;
    // No time is set on these entries, so all of them are at 0. New entries go to the head, which
    // makes the order 2, 1 when address 3 arrives: 2 is picked first, and 1 is not strictly older.
    same.cfg.max_peers = 2;
    p2pcore_peer_create(&same.engine, address(1).b);
    p2pcore_peer_create(&same.engine, address(2).b);
    p2pcore_peer_create(&same.engine, address(3).b);
    EXPECT_EQ(p2pcore_peer_find(&same.engine, address(2).b), nullptr);
    same.cfg.max_peers = 0;
    // An unknown address is needed here: the lookup comes before the check of the maximum, so a
    // known one would still be returned.
    EXPECT_EQ(p2pcore_peer_create(&same.engine, address(9).b), nullptr);
}

TEST(P2pPeers, AGroupOwnerIsNotEvictedByItsOwnClients) {
    Table t;
    t.cfg.max_peers = 3;
    // The GO is the least recently seen entry when its Beacon adds two clients.
    Bytes clients = cat({client_descriptor(0x31, "a"), client_descriptor(0x32, "b")});
    Address go = address(0x10);
    ASSERT_EQ(scan(t, go, 5180, {900, 0}, device_ies(go, 0x0188, attr(14, clients))), 0);
    // With 950 and 960 set here, an entry still at 900 is the first choice when room is needed,
    // unless it is passed as the one to keep.
    p2pcore_peer_create(&t.engine, address(0x20).b)->last_seen = {950, 0};
    p2pcore_peer_create(&t.engine, address(0x21).b)->last_seen = {960, 0};
    ASSERT_EQ(scan(t, go, 5180, {1000, 0}, device_ies(go, 0x0188, attr(14, clients))), 0);
    P2pPeer* owner = p2pcore_peer_find(&t.engine, go.b);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(t.engine.devices.count, 3u);
    // Shows that the second scan's time reached the entry, besides the entry being present.
    EXPECT_EQ(owner->last_seen.sec, 1000);
}

TEST(P2pPeers, Expiry) {
    struct Case {
        const char* name;
        int age;
        bool go_neg_peer, connected, member, expired;
    } cases[] = {
        {"60 s", 60, false, false, false, false},
        {"61 s", 61, false, false, false, true},
        {"negotiation peer", 61, true, false, false, false},
        {"GO this device is connected to", 61, false, true, false, false},
        {"member of an own group", 61, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        P2pPeer* peer = p2pcore_peer_create(&t.engine, address(5).b);
        // The clock stands at 1000, so age 60 gives 940, which still passes the limit (940 + 60 >=
        // 1000), and age 61 gives 939, which does not.
        peer->last_seen = {1000 - c.age, 0};
        // Makes an expiry visible: dev_lost is called only for peers that were reported at some
        // time.
        peer->flags |= P2P_DEV_REPORTED_ONCE;
        if (c.go_neg_peer) t.engine.go_neg_peer = peer;
        // 5 is the last byte of address(5), which is all the callback compares.
        if (c.connected) t.connected_to = 5;
        if (c.member) t.member = 5;
        p2pcore_expire_peers(&t.engine);
        EXPECT_EQ(p2pcore_peer_find(&t.engine, address(5).b) == nullptr, c.expired);
        EXPECT_EQ(t.lost.size(), c.expired ? 1u : 0u);
        // The entry is read only in the cases where it must have survived; in the expired case
        // `peer` points to freed memory. The negotiation peer also survives, but its time is not
        // refreshed, so it is left out here.
        if (c.connected || c.member) {
            EXPECT_EQ(peer->last_seen.sec, 1000);
        }
        // Ends the pretended negotiation before the fixture's destructor frees the peer.
        t.engine.go_neg_peer = nullptr;
    }
    p2pcore_expire_peers(nullptr);
}

TEST(P2pPeers, OldFramesAndGroupClients) {
    Table t;
    Address a = address(1);
    ASSERT_EQ(add(t, a, 5180, {1000, 500000}, device_ies(a)), 0);
    // Only 0.1 s older than the first frame, yet refused: an ordinary entry has no tolerance for
    // late frames.
    EXPECT_EQ(add(t, a, 5180, {1000, 400000}, device_ies(a)), -1) << "older than last seen";
    EXPECT_TRUE(t.logged("Do not update peer entry based on old frame"));
    P2pPeer* peer = p2pcore_peer_find(&t.engine, a.b);
    peer->flags |= P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT;
    // From 1000.5 back to 999.5 is exactly 1 s, the largest step back that is still accepted for
    // an entry last seen as a group client.
    EXPECT_EQ(add(t, a, 5180, {999, 500000}, device_ies(a)), 0) << "1 s older, group client";
    // The accepted update may have changed the flag and the time, so both are set again. The next
    // frame is then 1.000001 s older, just past the limit.
    peer->flags |= P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT;
    peer->last_seen = {1000, 500000};
    EXPECT_EQ(add(t, a, 5180, {999, 499999}, device_ies(a)), -1) << "more than 1 s older";
    // Results from before the find started are dropped before any parse.
    t.engine.find_start = {2000, 0};
    size_t before = t.lines.size();
    // The entry point returns 0 for a dropped result too, so the log has to tell the difference:
    // exactly one new line, the one about ignoring it, means nothing further was logged for this
    // frame.
    EXPECT_EQ(scan(t, a, 5180, {1500, 0}, device_ies(a)), 0);
    EXPECT_TRUE(t.lines.size() == before + 1 && t.lines.back().rfind("Ignore old scan result", 0) == 0);
}

TEST(P2pPeers, ListenFrequencyAndReporting) {
    struct Case {
        const char* name;
        int freq;
        Bytes extra_ies;
        uint16_t methods;
        uint32_t flags;
        int listen_freq;
        bool reported;
    } cases[] = {
        {"DS channel 6 on 2412", 2412, Bytes{3, 1, 6}, 0x0188, 0, 2437, true},
        {"no config methods on a social channel", 2437, {}, 0, 0, 2437, false},
        {"no config methods on 5180", 5180, {}, 0, 0, 5180, true},
        {"rejected", 5180, {}, 0x0188, P2P_DEV_USER_REJECTED, 5180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        Address a = address(3);
        // The entry has to exist with its flag before the scan, since the flag is meant to
        // influence how the scan result is handled.
        if (c.flags) p2pcore_peer_create(&t.engine, a.b)->flags |= c.flags;
        // In the first case the DS element comes in front: id 3, length 1, channel 6. Channel 6 is
        // 2407 + 5 * 6 = 2437 MHz, which must win over the 2412 MHz the frame was received on.
        Bytes ies = cat({c.extra_ies, device_ies(a, c.methods)});
        ASSERT_EQ(scan(t, a, c.freq, {1000, 0}, ies), 0);
        P2pPeer* peer = p2pcore_peer_find(&t.engine, a.b);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->listen_freq, c.listen_freq);
        EXPECT_EQ(t.found.size(), c.reported ? 1u : 0u);
        // The flag has to agree with the callback, because it is what suppresses a second report.
        EXPECT_EQ(bool(peer->flags & P2P_DEV_REPORTED), c.reported);
    }
    // A reported peer is not reported again in the same find.
    Table t;
    Address a = address(4);
    scan(t, a, 5180, {1000, 0}, device_ies(a));
    scan(t, a, 5180, {1001, 0}, device_ies(a));
    ASSERT_EQ(t.found.size(), 1u);
    EXPECT_EQ(t.found_new[0], 1);
    // Clearing only this flag makes the peer reportable again, while P2P_DEV_REPORTED_ONCE stays
    // set. The next scan therefore reports it a second time, now with new_device 0.
    p2pcore_peer_find(&t.engine, a.b)->flags &= ~P2P_DEV_REPORTED;
    scan(t, a, 5180, {1002, 0}, device_ies(a));
    ASSERT_EQ(t.found.size(), 2u);
    EXPECT_EQ(t.found_new[1], 0);
}

TEST(P2pPeers, ScanDataThatIsNotKept) {
    Table t;
    Address a = address(6);
    // Capabilities without device info: the frame does not say which device address it belongs to.
    Bytes no_address = p2p_ies(attr(2, {0x25, 0}));
    EXPECT_EQ(add(t, a, 5180, {1000, 0}, no_address), -1);
    // Attribute 2 announces a length of 5 (low byte first), but no data follows.
    Bytes malformed = p2p_ies(Bytes{2, 5, 0});
    EXPECT_EQ(add(t, a, 5180, {1000, 0}, malformed), -1);
    // The filter names another device. Being filtered out is not an error, so the call returns 0,
    // and only the empty table shows that nothing was stored.
    memcpy(t.engine.peer_filter, address(7).b, 6);
    EXPECT_EQ(add(t, a, 5180, {1000, 0}, device_ies(a)), 0);
    EXPECT_EQ(t.engine.devices.count, 0u);
}

TEST(P2pPeers, GroupInfoClientsAndElements) {
    Table t;
    Address go = address(0x10);
    Address go_iface = address(0x11);
    P2pPeer* known = p2pcore_peer_create(&t.engine, address(0x02).b);
    // Made known in advance, so that one client in the list below meets an existing entry and the
    // other is new.
    known->last_seen = {990, 0};
    known->info.dev_capab = 0x25;
    // The byte 0x05 at the end of the first name is not printable and checks how names are cleaned
    // up. The third descriptor is for this device's own address.
    Bytes clients = cat({client_descriptor(0x01, "new\x05"), client_descriptor(0x02, "known"),
                         client_descriptor(0xee, "own")});
    Bytes info = device_info("GO");
    memcpy(info.data(), go.b, 6);
    // Four vendor elements of 6, 5, 4 and 6 bytes. Only the first two are expected to be kept,
    // which gives the 11 bytes compared below: the third is too short for a three-byte OUI, and
    // the last one, starting with 00 50 f2, is left out as well.
    Bytes vendor = {221, 4, 0x00, 0x11, 0x22, 0x01, 221, 3, 0x00, 0x11, 0x22, 221, 2, 0x00, 0x11,
                    221, 4, 0x00, 0x50, 0xf2, 0x02};
    Bytes ies = cat({Bytes{0, 9}, text("DIRECT-xy"), vendor,
                     p2p_ies(cat({attr(2, {0x25, 0x01}), attr(13, info), attr(14, clients)}))});
    // Own device address in a client list is skipped.
    t.cfg.dev_addr[4] = 0;
    // With the line above, this turns 02:ee:ee:ee:ee:ee into 02:00:00:00:00:ee, the address of the
    // third client. The last byte is 0xee already.
    t.cfg.dev_addr[1] = t.cfg.dev_addr[2] = t.cfg.dev_addr[3] = 0;
    // The frame is sent from the interface address, while the device info inside names the device
    // address. The entry must be filed under the device address and remember the interface address
    // separately.
    ASSERT_EQ(p2pcore_scan_result(&t.engine, go_iface.b, 2437, nullptr, -30, ies.data(), ies.size()), 0);
    P2pPeer* owner = p2pcore_peer_find(&t.engine, go.b);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(0, memcmp(owner->interface_addr, go_iface.b, 6));
    EXPECT_EQ(owner->oper_freq, 2437);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(owner->oper_ssid), owner->oper_ssid_len), "DIRECT-xy");
    ASSERT_NE(owner->info.vendor_elems, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(owner->info.vendor_elems->data,
                                   owner->info.vendor_elems->data + owner->info.vendor_elems->used),
              Bytes(vendor.begin(), vendor.begin() + 11));

    P2pPeer* fresh = p2pcore_peer_find(&t.engine, address(0x01).b);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->flags & P2P_DEV_GROUP_CLIENT_ONLY);
    EXPECT_TRUE(fresh->flags & P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT);
    // The unprintable byte has become an underscore.
    EXPECT_STREQ(fresh->info.device_name, "new_");
    EXPECT_EQ(0, memcmp(fresh->member_in_go_dev, go.b, 6));
    EXPECT_EQ(0, memcmp(fresh->member_in_go_iface, go_iface.b, 6));
    EXPECT_EQ(fresh->interface_addr[0], 0x06);
    // The known entry takes only the Client Discoverability bit (descriptor 0x25: clear).
    EXPECT_EQ(known->info.dev_capab, 0x25);
    EXPECT_STREQ(known->info.device_name, "");
    EXPECT_EQ(p2pcore_peer_find(&t.engine, t.cfg.dev_addr), nullptr);
    EXPECT_EQ(t.found.size(), 2u); // the new client and the GO

    // Queries.
    uint8_t out[6];
    EXPECT_EQ(p2pcore_get_dev_addr(&t.engine, go_iface.b, out), 0);
    EXPECT_EQ(0, memcmp(out, go.b, 6));
    EXPECT_EQ(p2pcore_get_interface_addr(&t.engine, go.b, out), 0);
    // This entry was created with a zero interface address, for which the query returns -1.
    // Getting 0 shows that the client list filled the address in, although the name was left
    // alone.
    EXPECT_EQ(p2pcore_get_interface_addr(&t.engine, address(0x02).b, out), 0);
    EXPECT_EQ(p2pcore_get_oper_freq(&t.engine, go_iface.b), 2437);
    EXPECT_EQ(p2pcore_get_oper_freq(&t.engine, address(0x77).b), -1);
    const P2pPeerInfo* first = p2pcore_peer_info(&t.engine, nullptr, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &t.engine.devices.head->info);
    // Without an address, `next` steps from the head, giving the second entry.
    EXPECT_EQ(p2pcore_peer_info(&t.engine, nullptr, true), &t.engine.devices.head->next->info);
    // Stepping past the last entry ends the walk with nullptr, so a caller can list all peers by
    // passing back each address it received.
    EXPECT_EQ(p2pcore_peer_info(&t.engine, t.engine.devices.tail->info.p2p_device_addr, true), nullptr);
    EXPECT_EQ(p2pcore_peer_info(&t.engine, address(0x77).b, false), nullptr);
}

TEST(P2pPeers, ProbeRequestsAndNegotiationRequests) {
    Table t;
    Address a = address(8);
    Bytes info = device_info("Phone");
    memcpy(info.data(), a.b, 6);
    // Attribute 6 is the listen channel: country, operating class 81 and channel 11, which is 2407
    // + 5 * 11 = 2462 MHz.
    Bytes p2p = p2p_ies(cat({attr(2, {0x27, 0x00}), attr(6, cat({text("DE"), Bytes{4, 81, 11}})),
                             attr(13, info)}));
    Bytes probe = cat({Bytes{0, 7}, text("DIRECT-"), p2p});
    // The same P2P data under an ordinary network name, so the SSID is the only reason for the
    // frame to be ignored.
    Bytes not_p2p_ssid = cat({Bytes{0, 4}, text("Home"), p2p});
    p2pcore_peer_from_probe_req(&t.engine, a.b, not_p2p_ssid.data(), not_p2p_ssid.size());
    EXPECT_EQ(t.engine.devices.count, 0u);
    p2pcore_peer_from_probe_req(&t.engine, a.b, probe.data(), probe.size());
    P2pPeer* peer = p2pcore_peer_find(&t.engine, a.b);
    ASSERT_NE(peer, nullptr);
    // Compared for equality, not just tested for the bit: a peer known only from a Probe Request
    // must not carry a reported flag.
    EXPECT_EQ(peer->flags, P2P_DEV_PROBE_REQ_ONLY);
    EXPECT_EQ(peer->listen_freq, 2462);
    EXPECT_EQ(peer->info.config_methods, 0) << "not taken from a Probe Request";
    // The frame says 0x27; the Client Discoverability bit 0x02 is not taken over, which leaves
    // 0x25.
    EXPECT_EQ(peer->info.dev_capab, 0x25);
    EXPECT_TRUE(t.found.empty());
    EXPECT_TRUE(t.logged("Created device entry based on Probe Req: 02:00:00:00:00:08 dev_capab=0x25"));

    P2pMessage msg{};
    // A negotiation request's body starts with the dialog token, here 1, and the P2P element
    // follows.
    Bytes body = cat({Bytes{1}, p2p});
    ASSERT_EQ(p2pcore_parse(body.data(), body.size(), &msg), 0);
    EXPECT_EQ(p2pcore_peer_from_go_neg_req(&t.engine, a.b, &msg), peer);
    // The equality also shows that P2P_DEV_PROBE_REQ_ONLY is gone: the request completed the same
    // entry, which is now reported for the first time.
    EXPECT_EQ(peer->flags, P2P_DEV_REPORTED | P2P_DEV_REPORTED_ONCE);
    EXPECT_EQ(peer->info.config_methods, 0x0188);
    EXPECT_TRUE(t.logged("Completed device entry based on data from GO Negotiation Request"));
    ASSERT_EQ(t.found.size(), 1u);
    // A known, complete entry only refreshes its time.
    g_now = {1010, 0};
    EXPECT_EQ(p2pcore_peer_from_go_neg_req(&t.engine, a.b, &msg), peer);
    EXPECT_EQ(peer->last_seen.sec, 1010);
    EXPECT_EQ(t.found.size(), 1u);
    // Pairs with the successful parse above and comes after the last use of the message.
    p2pcore_parse_free(&msg);
}

TEST(P2pPeers, ListingText) {
    Table t;
    P2pPeer* peer = p2pcore_peer_create(&t.engine, address(9).b);
    peer->last_seen = {990, 0};
    peer->listen_freq = 2412;
    peer->wps_method = P2pWpsMethod::PushButton;
    peer->go_state = 2;
    // The third flag is set on purpose but does not appear in the expected text, so the listing
    // has to leave it out.
    peer->flags = P2P_DEV_PROBE_REQ_ONLY | P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT | P2P_DEV_REPORTED_ONCE;
    char text[1000];
    int n = p2pcore_peer_entry_text(peer, text, sizeof text);
    // The age is 1000 - 990 = 10 by the fake clock, and the zeroed country bytes are printed as
    // underscores.
    const std::string fixed =
        "age=10\nlisten_freq=2412\nwps_method=PBC\ninterface_addr=00:00:00:00:00:00\n"
        "member_in_go_dev=00:00:00:00:00:00\nmember_in_go_iface=00:00:00:00:00:00\n"
        "go_neg_req_sent=0\ngo_state=remote\ndialog_token=0\nintended_addr=00:00:00:00:00:00\n"
        "country=__\noper_freq=0\nreq_config_methods=0x0\n"
        "flags=[PROBE_REQ_ONLY][LAST_SEEN_AS_GROUP_CLIENT]\nstatus=0\ninvitation_reqs=0\n";
    EXPECT_EQ(std::string(text, size_t(n)), fixed);
    peer->ext_listen_period = 100;
    peer->ext_listen_interval = 500;
    // Nine bytes including the line feed. It has to come out escaped, or the SSID would break the
    // line-based listing in two.
    memcpy(peer->oper_ssid, "DIRECT-a\n", 9);
    peer->oper_ssid_len = 9;
    n = p2pcore_peer_entry_text(peer, text, sizeof text);
    EXPECT_EQ(std::string(text, size_t(n)),
              fixed + "ext_listen_period=100\next_listen_interval=500\noper_ssid=DIRECT-a\\n\n");
    // Ten bytes beyond the fixed lines are too few for any of the optional ones, so the text ends
    // after the fixed part instead of in the middle of a line.
    EXPECT_EQ(p2pcore_peer_entry_text(peer, text, fixed.size() + 10), int(fixed.size()));
    // Not even the fixed lines fit, which gives 0, as opposed to the -1 for a missing entry.
    EXPECT_EQ(p2pcore_peer_entry_text(peer, text, 20), 0);
    EXPECT_EQ(p2pcore_peer_entry_text(nullptr, text, sizeof text), -1);
    // 7 is not one of the named methods, so the fallback text is expected.
    EXPECT_STREQ(p2pcore_peer_wps_method_text(P2pWpsMethod(7)), "??");
}

TEST(P2pPeers, PersistentModesAndProvisioningInfo) {
    Table t;
    P2pPeer* peer = p2pcore_peer_create(&t.engine, address(1).b);
    struct Case {
        int mode;
        uint32_t flags;
    } cases[] = {{2, P2P_DEV_PREFER_PERSISTENT_GROUP | P2P_DEV_PREFER_PERSISTENT_RECONN},
                 {7, P2P_DEV_PREFER_PERSISTENT_GROUP | P2P_DEV_PREFER_PERSISTENT_RECONN},
                 {1, P2P_DEV_PREFER_PERSISTENT_GROUP},
                 {0, 0}};
    // The cases build on each other, as all use the same peer: 2 sets both flags, the unknown mode
    // 7 has to leave them, 1 has to drop the reconnect flag and 0 the remaining one. Reordering
    // them would change what is proved.
    for (const Case& c : cases) {
        p2pcore_peer_set_persistent(peer, c.mode);
        EXPECT_EQ(peer->flags, c.flags) << c.mode;
    }
    peer->wps_prov_info = 0x0080;
    EXPECT_EQ(p2pcore_prov_info_get(&t.engine, address(1).b), 0x0080);
    p2pcore_prov_info_clear(&t.engine, address(1).b);
    EXPECT_EQ(p2pcore_prov_info_get(&t.engine, address(1).b), 0);
    // Never added to the table, so the 0 here comes from the failed lookup, not from a cleared
    // value.
    EXPECT_EQ(p2pcore_prov_info_get(&t.engine, address(2).b), 0);
    EXPECT_EQ(p2pcore_get_go_neg_peer(&t.engine), nullptr);
    // Freeing the negotiation peer fails the negotiation and clears the engine's pointers.
    static int failed_status = 0;
    // The lambda has to convert to a plain function pointer and so cannot capture; the static
    // variable is how it hands the status out.
    t.engine.go_neg_failed = [](P2pEngine*, int status) { failed_status = status; };
    t.engine.go_neg_peer = t.engine.invite_peer = peer;
    EXPECT_EQ(p2pcore_get_go_neg_peer(&t.engine), &peer->info);
    // Needed before the free: the entry would otherwise stay in the list, and the fixture's
    // destructor would free it again.
    t.engine.devices.unlink(peer);
    p2pcore_peer_free(&t.engine, peer);
    EXPECT_EQ(failed_status, -1);
    EXPECT_EQ(t.engine.go_neg_peer, nullptr);
    EXPECT_EQ(t.engine.invite_peer, nullptr);
}

} // namespace

} // namespace p2p_peers_test
