/*
 * Exercises the supplicant configuration through its calls: networks with their ids and priority
 * groups, credentials, named blobs, and the text form of credential fields. The tests start from
 * an empty configuration, so ids begin at 0 and unset fields show their defaults. Field text goes
 * in through cred_set and comes back through cred_get and take, which lets one table hold accepted
 * and refused spellings together. Setters and removals give 0 for done and -1 for refused or not
 * found; supp_config_network_set gives 1 when the value was already there.
 */
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace supp_config_test {

namespace {

using wifi_test::Config;
using wifi_test::take;

// Follows pnext, the chain inside one priority group, so the ids come out in group order. The
// group must be below num_prio, which the callers assert first.
std::vector<int> group_ids(const SuppConfig* config, size_t group) {
    std::vector<int> ids;
    for (const NetworkBlock* network = config->pssid[group]; network; network = network->pnext)
        ids.push_back(network->id);
    return ids;
}

TEST(SuppConfig, NetworkIdsAndPriorityGroups) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    int priorities[] = {5, 1, 5};
    for (int priority : priorities) {
        NetworkBlock* network = supp_config_network_add(config.get());
        ASSERT_NE(network, nullptr);
        network->priority = priority;
    }
    // The priorities were written straight into the blocks, so the groups need a rebuild: 5, 1, 5
    // puts ids 0 and 2 in group 0 and id 1 in group 1.
    ASSERT_EQ(supp_config_priority_rebuild(config.get()), 0);
    ASSERT_EQ(config->num_prio, 2u);
    EXPECT_EQ(group_ids(config.get(), 0), (std::vector<int>{0, 2}));
    EXPECT_EQ(group_ids(config.get(), 1), (std::vector<int>{1}));

    // A removed id at the top is given out again; one below is not.
    ASSERT_EQ(supp_config_network_remove(config.get(), 0), 0);
    EXPECT_EQ(supp_config_network_add(config.get())->id, 3);
    ASSERT_EQ(supp_config_network_remove(config.get(), 3), 0);
    EXPECT_EQ(supp_config_network_add(config.get())->id, 3);
    EXPECT_EQ(supp_config_network_remove(config.get(), 99), -1);
    EXPECT_EQ(supp_config_network_by_id(config.get(), 0), nullptr);
    ASSERT_NE(supp_config_network_by_id(config.get(), 2), nullptr);
    // The groups follow removals: 2 (priority 5), then 1 and 3 (priority 1 and 0).
    ASSERT_EQ(config->num_prio, 3u);
    EXPECT_EQ(group_ids(config.get(), 0), (std::vector<int>{2}));
}

TEST(SuppConfig, SettingTheSameSsidTwice) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    NetworkBlock* network = supp_config_network_add(config.get());
    EXPECT_EQ(supp_config_network_set(network, "ssid", "\"Print\"", 0), 0);
    EXPECT_EQ(supp_config_network_set(network, "ssid", "\"Print\"", 0), 1);
}

TEST(SuppConfig, CredentialsAndBlobs) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    SuppCredential* first = cred_add(config.get());
    SuppCredential* second = cred_add(config.get());
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(second->id, 1);
    EXPECT_EQ(first->sim_num, 1);
    ASSERT_EQ(cred_remove(config.get(), 1), 0);
    EXPECT_EQ(cred_remove(config.get(), 1), -1);
    EXPECT_EQ(cred_add(config.get())->id, 1);

    auto* blob = new ConfigBlob{nullptr, strdup("cert"), static_cast<uint8_t*>(malloc(1)), 1};
    blob_add(config.get(), blob);
    auto* replacement =
        new ConfigBlob{nullptr, strdup("cert"), static_cast<uint8_t*>(malloc(2)), 2};
    // Adding under a name in use swaps the entry: the lookup gives the new pointer itself, its
    // null next shows that the old blob is not chained behind it, and the second removal finds
    // nothing left.
    blob_add(config.get(), replacement);
    EXPECT_EQ(blob_by_name(config.get(), "cert"), replacement);
    EXPECT_EQ(replacement->next, nullptr);
    EXPECT_EQ(blob_remove(config.get(), "cert"), 0);
    EXPECT_EQ(blob_remove(config.get(), "cert"), -1);
}

TEST(CredFields, SetAndRead) {
    struct Case {
        const char* name;
        const char* value;
        int result;
        const char* read;
    };
    // Quoted strings are plain text and unquoted ones hex, so 757365 reads back as "use". Some
    // rows sit on a limit: 255 fits sp_priority and 256 does not, and the refused excluded_ssid
    // has 33 bytes, one more than an SSID may have.
    const Case cases[] = {
        {"realm", "\"example.com\"", 0, "example.com"},
        {"realm", "\"a\nb\"", -1, "<null>"},
        {"realm", "\"unterminated", -1, "<null>"},
        {"username", "757365", 0, "use"},
        {"password", "\"secret\"", 0, "*"},
        {"password", "ext:store", 0, "*"},
        {"milenage", "\"m\"", 0, "*"},
        {"priority", "7", 0, "7"},
        {"sp_priority", "255", 0, "255"},
        {"sp_priority", "256", -1, "0"},
        {"max_bss_load", "30", 0, "30"},
        {"eap", "TTLS", -1, "<null>"},
        {"roaming_consortium", "001bc504bd", 0, "001bc504bd"},
        {"roaming_consortium", "0011", -1, "<null>"},
        {"excluded_ssid", "\"Guest\"", 0, "Guest"},
        {"excluded_ssid", "\"123456789012345678901234567890123\"", -1, "<null>"},
        {"roaming_partner", "\"example.net,1,2,US\"", 0, "example.net,1,2,US"},
        {"roaming_partner", "\"example.net,1,2\"", -1, "<null>"},
        {"roaming_partner", "\"example.net,1,2,USA\"", -1, "<null>"},
        {"req_conn_capab", "6:80,443", 0, "6:80,443"},
        {"req_conn_capab", "17", 0, "17"},
        {"no_such_field", "\"x\"", -1, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        // With a new credential for each case, a refused value must leave the field as it started:
        // "<null>" for text, 0 for sp_priority.
        Config config(supp_config_new_empty(nullptr, nullptr));
        SuppCredential* cred = cred_add(config.get());
        EXPECT_EQ(cred_set(cred, c.name, c.value, 0), c.result);
        EXPECT_EQ(take(cred_get(cred, c.name)), c.read);
    }
}

TEST(CredFields, ListsJoinWithLineFeeds) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    SuppCredential* cred = cred_add(config.get());
    ASSERT_EQ(cred_set(cred, "domain", "\"a.example\"", 0), 0);
    ASSERT_EQ(cred_set(cred, "domain", "\"b.example\"", 0), 0);
    ASSERT_EQ(cred_set(cred, "excluded_ssid", "0a41", 0), 0);
    ASSERT_EQ(cred_set(cred, "req_conn_capab", "6:80", 0), 0);
    ASSERT_EQ(cred_set(cred, "req_conn_capab", "17:500", 0), 0);
    EXPECT_EQ(take(cred_get(cred, "domain")), "a.example\nb.example");
    // 0a41 is a line feed and an A. The line feed comes back as a backslash and an n, so it cannot
    // be taken for the one that separates list entries.
    EXPECT_EQ(take(cred_get(cred, "excluded_ssid")), "\\nA");
    EXPECT_EQ(take(cred_get(cred, "req_conn_capab")), "6:80\n17:500");
    // A later plain password ends the external store.
    ASSERT_EQ(cred_set(cred, "password", "ext:store", 0), 0);
    EXPECT_EQ(cred->ext_password, 1);
    ASSERT_EQ(cred_set(cred, "password", "\"plain\"", 0), 0);
    EXPECT_EQ(cred->ext_password, 0);
}

} // namespace

} // namespace supp_config_test
