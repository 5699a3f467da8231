// Stored persistent groups on a group owner whose access point runs on the recording driver:
// the group stored when it starts, its client list (at most 100, the newest last), the
// per-client PSKs (at most 101, newest first, handed to the access point when the group starts
// again), "P2P_REMOVE_CLIENT" with the Deauthentication it sends, and "P2P_GROUP_ADD
// persistent=<id>" for a stored group that runs already and for one that does not.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/ap/sta/ap_sta.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_sup_go_run.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/p2p/p2p_test_bytes.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace p2p_sup_persistent_test {

namespace {

using p2p_test::GoRun;
using wifi_test::SuppRun;

// The i-th client's P2P device address (02:00:00:00:hi:lo) or interface address (06:...).
std::vector<uint8_t> client(int i, bool iface_addr = false) {
    return {uint8_t(iface_addr ? 0x06 : 0x02), 0, 0, 0, uint8_t(i >> 8), uint8_t(i)};
}

std::string text_of(const std::vector<uint8_t>& address) {
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
             address[3], address[4], address[5]);
    return text;
}

size_t psk_count(const NetworkBlock* network) {
    size_t count = 0;
    for (const PskListEntry* entry = network->psk_list; entry; entry = entry->next)
        count++;
    return count;
}

bool lists_client(const NetworkBlock* network, const std::vector<uint8_t>& address) {
    for (size_t i = 0; i < network->num_p2p_clients; i++)
        if (memcmp(network->p2p_client_list + 6 * i, address.data(), 6) == 0) return true;
    return false;
}

// A running persistent group owner and its stored group.
struct PersistentGo {
    PersistentGo() {
        if (!go.engine_made) return;
        if (SuppRun::command(go.iface, "P2P_GROUP_ADD persistent") != "OK\n" || go.connect() != 0)
            return;
        stored = p2psup_find_persistent(go.iface, nullptr, nullptr, 0);
    }
    GoRun go;
    NetworkBlock* stored = nullptr;
};

TEST(P2pSupPersistent, AStartedGroupIsStored) {
    PersistentGo run;
    ASSERT_NE(run.stored, nullptr);
    const NetworkBlock* group = run.go.iface->current_ssid;
    ASSERT_NE(group, nullptr);
    const NetworkBlock* stored = run.stored;
    EXPECT_NE(stored, group);
    EXPECT_EQ(stored->disabled, NETWORK_P2P_PERSISTENT);
    EXPECT_EQ(stored->mode, NETWORK_MODE_P2P_GO);
    EXPECT_TRUE(stored->p2p_group && stored->p2p_persistent_group);
    EXPECT_FALSE(stored->temporary);
    EXPECT_EQ(memcmp(stored->bssid, run.go.ap.run.global->p2p_dev_addr, 6), 0);
    ASSERT_EQ(stored->ssid_len, group->ssid_len);
    EXPECT_EQ(memcmp(stored->ssid, group->ssid, group->ssid_len), 0);
    ASSERT_NE(stored->passphrase, nullptr);
    EXPECT_STREQ(stored->passphrase, group->passphrase);
    EXPECT_EQ(memcmp(stored->psk, group->psk, sizeof stored->psk), 0);
    EXPECT_TRUE(stored->key_mgmt.has(WpaKeyMgmt::Psk));
    EXPECT_TRUE(stored->pairwise_cipher.has(WpaCipher::Ccmp));
    // Storing the same group again changes nothing and adds no network.
    SuppIface* iface = run.go.iface;
    EXPECT_EQ(p2psup_persistent_group_store(iface, group, run.go.ap.run.global->p2p_dev_addr),
              stored->id);
    size_t networks = 0;
    for (const NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        networks++;
    EXPECT_EQ(networks, 2u);
}

TEST(P2pSupPersistent, TheClientListKeepsTheNewestHundred) {
    PersistentGo run;
    ASSERT_NE(run.stored, nullptr);
    SuppIface* iface = run.go.iface;
    for (int i = 0; i <= 100; i++)
        p2psup_go_client_authorized(iface, client(i).data());
    const NetworkBlock* stored = run.stored;
    ASSERT_EQ(stored->num_p2p_clients, 100u);
    // The 101st client pushed out the oldest.
    EXPECT_FALSE(lists_client(stored, client(0)));
    EXPECT_EQ(memcmp(stored->p2p_client_list, client(1).data(), 6), 0);
    EXPECT_EQ(memcmp(stored->p2p_client_list + 6 * 99, client(100).data(), 6), 0);
    // A client that connects again moves to the end; nothing drops.
    p2psup_go_client_authorized(iface, client(5).data());
    EXPECT_EQ(stored->num_p2p_clients, 100u);
    EXPECT_TRUE(lists_client(stored, client(1)));
    EXPECT_EQ(memcmp(stored->p2p_client_list + 6 * 99, client(5).data(), 6), 0);
    // Every listed client finds the group.
    EXPECT_EQ(p2psup_find_persistent(iface, client(50).data(), nullptr, 0), stored);
    EXPECT_EQ(p2psup_find_persistent(iface, client(0).data(), nullptr, 0), nullptr);
}

TEST(P2pSupPersistent, ClientPsksAreCappedAndReachTheRestartedAccessPoint) {
    PersistentGo run;
    ASSERT_NE(run.stored, nullptr);
    SuppIface* iface = run.go.iface;
    uint8_t psk[32];
    for (int i = 0; i < 150; i++) {
        memset(psk, i, sizeof psk);
        p2psup_store_client_psk(iface, client(i, true).data(), client(i).data(), psk, sizeof psk);
    }
    NetworkBlock* stored = run.stored;
    EXPECT_EQ(psk_count(stored), 101u);
    ASSERT_NE(stored->psk_list, nullptr);
    EXPECT_EQ(stored->psk_list->p2p, 1);
    EXPECT_EQ(memcmp(stored->psk_list->address, client(149).data(), 6), 0);
    // A new PSK of a known client replaces its old one; other lengths are ignored; without a
    // P2P device address the interface address is kept.
    memset(psk, 0xAA, sizeof psk);
    p2psup_store_client_psk(iface, client(149, true).data(), client(149).data(), psk, sizeof psk);
    p2psup_store_client_psk(iface, client(200, true).data(), nullptr, psk, 31);
    EXPECT_EQ(psk_count(stored), 101u);
    EXPECT_EQ(stored->psk_list->psk[0], 0xAA);
    static const uint8_t zero[6] = {};
    p2psup_store_client_psk(iface, client(201, true).data(), zero, psk, sizeof psk);
    EXPECT_EQ(stored->psk_list->p2p, 0);
    EXPECT_EQ(memcmp(stored->psk_list->address, client(201, true).data(), 6), 0);
    EXPECT_EQ(psk_count(stored), 101u);

    // The group ends and starts again from the stored one: same SSID and passphrase, the
    // PSKs of the clients in the access point's list.
    std::string passphrase = stored->passphrase;
    ASSERT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    ASSERT_EQ(iface->ap_iface, nullptr);
    EXPECT_EQ(SuppRun::command(iface, "P2P_GROUP_ADD persistent=" + std::to_string(stored->id)),
              "OK\n");
    ASSERT_NE(iface->connect_without_scan, nullptr);
    EXPECT_STREQ(iface->connect_without_scan->passphrase, passphrase.c_str());
    EXPECT_TRUE(iface->connect_without_scan->p2p_persistent_group);
    ASSERT_EQ(run.go.connect(), 0);
    ASSERT_NE(run.go.ap.first_bss(), nullptr);
    size_t per_client = 0;
    for (const ApPskEntry* entry = run.go.ap.first_bss()->conf->wpa_psk; entry; entry = entry->next)
        if (!entry->group) per_client++;
    EXPECT_EQ(per_client, 101u);
    // Still one stored group.
    EXPECT_EQ(p2psup_find_persistent(iface, nullptr, nullptr, 0), stored);
}

TEST(P2pSupPersistent, RemoveClientForgetsAndDeauthenticates) {
    PersistentGo run;
    ASSERT_NE(run.stored, nullptr);
    SuppIface* iface = run.go.iface;
    ApBss* bss = run.go.ap.first_bss();
    ASSERT_NE(bss, nullptr);
    uint8_t psk[32] = {1};
    for (int i = 1; i <= 2; i++) {
        p2psup_go_client_authorized(iface, client(i).data());
        p2psup_store_client_psk(iface, client(i, true).data(), client(i).data(), psk, sizeof psk);
        ApStation* sta = apsta_add(bss, client(i, true).data());
        ASSERT_NE(sta, nullptr);
        // The station's P2P element names its device (P2P Device ID attribute).
        std::vector<uint8_t> device_id = p2ptest::attr(3, client(i));
        sta->p2p_ie = bytebuf_from_bytes(device_id.data(), device_id.size());
    }
    run.go.ap.drv.deauths.clear();

    const struct {
        std::string command;
        std::vector<uint8_t> device; // the client that goes
    } cases[] = {
        {"P2P_REMOVE_CLIENT " + text_of(client(1)), client(1)},
        {"P2P_REMOVE_CLIENT iface=" + text_of(client(2, true)), client(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        run.go.ap.drv.deauths.clear();
        EXPECT_EQ(SuppRun::command(iface, c.command), "OK\n");
        ASSERT_EQ(run.go.ap.drv.deauths.size(), 1u);
        EXPECT_EQ(run.go.ap.drv.deauths[0].reason, 3);
        std::vector<uint8_t> station = c.device;
        station[0] = 0x06;
        EXPECT_EQ(run.go.ap.drv.deauths[0].addr, station);
    }
    // Removed by device address: out of the client list and the PSKs. By interface address:
    // only the PSKs kept under that address would go, and this one was kept by device.
    EXPECT_FALSE(lists_client(run.stored, client(1)));
    EXPECT_TRUE(lists_client(run.stored, client(2)));
    EXPECT_EQ(psk_count(run.stored), 1u);
    EXPECT_EQ(SuppRun::command(iface, "P2P_REMOVE_CLIENT nonsense"), "FAIL\n");
}

TEST(P2pSupPersistent, ReAddingARunningGroupOwnerStartsNothing) {
    PersistentGo run;
    ASSERT_NE(run.stored, nullptr);
    SuppIface* iface = run.go.iface;
    const NetworkBlock* running = iface->current_ssid;
    std::string command = "P2P_GROUP_ADD persistent=" + std::to_string(run.stored->id);
    EXPECT_EQ(SuppRun::command(iface, command), "OK\n");
    EXPECT_EQ(
        p2psup_group_add_persistent(iface, run.stored, 0, 0, 0, false, false, 0, nullptr, 0, false),
        0);
    EXPECT_EQ(iface->current_ssid, running);
    size_t groups = 0;
    for (const NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        groups += network->disabled != NETWORK_P2P_PERSISTENT;
    EXPECT_EQ(groups, 1u);
    // Not a stored group: refused.
    EXPECT_EQ(SuppRun::command(iface, "P2P_GROUP_ADD persistent=" + std::to_string(running->id)),
              "FAIL\n");
    // A passphrase longer than 63 characters cannot start a group owner.
    ASSERT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    os_free_string_wiped(run.stored->passphrase);
    run.stored->passphrase = strdup(std::string(64, 'p').c_str());
    EXPECT_EQ(SuppRun::command(iface, command), "FAIL\n");
}

TEST(P2pSupPersistent, AStoredClientGroupLooksForItsOwner) {
    GoRun go;
    ASSERT_TRUE(go.engine_made);
    SuppIface* iface = go.iface;
    // A client group that ran with the peer as its owner is stored under the owner's address.
    NetworkBlock* ran = supp_config_network_add(iface->conf);
    ASSERT_NE(ran, nullptr);
    supp_config_network_defaults(ran);
    ran->p2p_group = 1;
    ran->mode = NETWORK_MODE_INFRA;
    ASSERT_EQ(supp_config_network_set(ran, "ssid", "\"DIRECT-phone\"", 0), 0);
    ASSERT_EQ(supp_config_network_set(ran, "psk", "\"client-passphrase\"", 0), 0);
    std::vector<uint8_t> owner = client(7);
    int id = p2psup_persistent_group_store(iface, ran, owner.data());
    supp_config_network_remove(iface->conf, ran->id);
    NetworkBlock* stored = supp_config_network_by_id(iface->conf, id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mode, NETWORK_MODE_INFRA);
    EXPECT_EQ(memcmp(stored->bssid, owner.data(), 6), 0);
    EXPECT_TRUE(stored->psk_set);
    EXPECT_EQ(p2psup_find_persistent(iface, owner.data(), nullptr, 0), stored);

    // Restarted: a temporary client network of the group, selected, with the formation
    // timeout armed while the owner is looked for.
    std::string command = "P2P_GROUP_ADD persistent=" + std::to_string(id);
    EXPECT_EQ(SuppRun::command(iface, command), "OK\n");
    NetworkBlock* temporary = iface->current_ssid;
    ASSERT_NE(temporary, nullptr);
    EXPECT_NE(temporary, stored);
    EXPECT_TRUE(temporary->temporary && temporary->p2p_group && temporary->p2p_persistent_group);
    EXPECT_EQ(temporary->mode, NETWORK_MODE_INFRA);
    EXPECT_STREQ(temporary->passphrase, "client-passphrase");
    EXPECT_EQ(memcmp(temporary->psk, stored->psk, sizeof stored->psk), 0);
    EXPECT_EQ(iface->p2p_in_invitation, 1);
    EXPECT_EQ(go.ap.run.global->p2p_group_formation, iface);
    EXPECT_TRUE(eloop_has_timeout(p2psup_formation_timeout_cb, iface->p2pdev, nullptr));
    // Asked again while it runs: nothing new.
    EXPECT_EQ(SuppRun::command(iface, command), "OK\n");
    EXPECT_EQ(iface->current_ssid, temporary);
}

} // namespace

} // namespace p2p_sup_persistent_test
