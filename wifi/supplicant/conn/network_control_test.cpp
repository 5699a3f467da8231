// Network control, the blacklist and the notification hooks that act.
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace network_control_test {

namespace {

using wifi_test::record_events;
using wifi_test::SuppRun;

// The fifth byte tells the two addresses apart. AP1 is the address written as 02:00:00:00:01:00 in
// the disallow_aps commands below.
const uint8_t AP1[6] = {0x02, 0, 0, 0, 1, 0};
const uint8_t AP2[6] = {0x02, 0, 0, 0, 2, 0};

// blacklist_add returns the new count of the address, so repeated calls give 1, 2, 3. Removal
// drops the entry with its count, and a second removal finds nothing and returns -1.
TEST(Blacklist, CountsRemovesAndClears) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    EXPECT_EQ(blacklist_add(iface, AP1), 1);
    EXPECT_EQ(blacklist_add(iface, AP1), 2);
    EXPECT_EQ(blacklist_add(iface, AP1), 3);
    EXPECT_EQ(blacklist_remove(iface, AP1), 0);
    EXPECT_EQ(blacklist_remove(iface, AP1), -1);
    EXPECT_EQ(blacklist_find(iface, AP1), nullptr);
    EXPECT_EQ(blacklist_add(nullptr, AP1), -1);
    EXPECT_EQ(blacklist_find(iface, nullptr), nullptr);
    // After the removal AP1 starts again from one and reaches 2, while AP2 reaches 4 and, added
    // last, stands at the head of the list.
    blacklist_add(iface, AP1);
    blacklist_add(iface, AP1);
    for (int i = 0; i < 4; ++i)
        blacklist_add(iface, AP2);
    EXPECT_EQ(iface->blacklist->count, 4); // newest first
    int before = iface->extra_blacklist_count;
    blacklist_clear(iface);
    EXPECT_EQ(iface->blacklist, nullptr);
    // With counts of 2 and 4 the total grows by 4, not by the sum 6. Here the head entry also has
    // the highest count, so the test does not tell those two rules apart.
    EXPECT_EQ(iface->extra_blacklist_count, before + 4);
}

// Checks the exact texts and the order of the certificate events, then which interface a resume
// sets scanning. The states are written directly, so no real connection is needed.
TEST(NotifyHooks, CertificateEventsAndResume) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    record_events();
    const char* alternatives[] = {"DNS:printer.example", "EMAIL:admin@example"};
    // One call gives several events: the subject first, then one event for each alternative name.
    notify_certification(iface, 1, "CN=Server", alternatives, 2, nullptr, nullptr, 0);
    const uint8_t der[] = {0x30, 0x82};
    // Hash and certificate are reported in separate events, the certificate as hex: the bytes 0x30
    // 0x82 read 3082.
    notify_certification(iface, 0, "CN=Leaf", nullptr, 0, "abcd", der, sizeof der);
    std::vector<std::string> texts;
    for (const auto& event : wifi_test::recorded_events())
        texts.push_back(event.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "CTRL-EVENT-EAP-PEER-CERT depth=1 subject='CN=Server'",
                         "CTRL-EVENT-EAP-PEER-ALT depth=1 DNS:printer.example",
                         "CTRL-EVENT-EAP-PEER-ALT depth=1 EMAIL:admin@example",
                         "CTRL-EVENT-EAP-PEER-CERT depth=0 subject='CN=Leaf' hash=abcd",
                         "CTRL-EVENT-EAP-PEER-CERT depth=0 subject='CN=Leaf' cert=3082"}));

    // RESUME rescans only the interface that is disconnected, after 100 ms.
    SuppIface* connected = run.add("wlan1");
    iface->wpa_state = WpaState::Disconnected;
    connected->wpa_state = WpaState::Completed;
    // Clears scan timers left from adding the interfaces, so that a timer found below must come
    // from notify_resume.
    eloop_remove_timeouts(scan_round_timeout, ELOOP_ALL_CTX, ELOOP_ALL_CTX);
    notify_resume(run.global);
    EXPECT_TRUE(eloop_has_timeout(scan_round_timeout, iface, nullptr));
    EXPECT_FALSE(eloop_has_timeout(scan_round_timeout, connected, nullptr));
    notify_suspend(run.global);
    EXPECT_NE(run.global->suspend_time.sec, 0);
}

// Walks three networks through the commands in sequence, so each step starts from the state the
// previous one left. The group carries the persistent value, which select and disable must leave
// untouched.
TEST(NetworkControl, SelectEnableDisableRemove) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    NetworkBlock* first = supp_network_add(iface);
    NetworkBlock* second = supp_network_add(iface);
    NetworkBlock* group = supp_network_add(iface);
    group->disabled = NETWORK_P2P_PERSISTENT;
    EXPECT_EQ(first->disabled, NETWORK_DISABLED);
    EXPECT_EQ(first->key_mgmt, WpaKeyMgmt::Psk | WpaKeyMgmt::Ieee8021x);

    // A temporary disable with three failures, to show that selecting the network lifts it, clears
    // the count and sends the event.
    first->disabled_until = {100, 0};
    first->auth_failures = 3;
    record_events();
    supp_network_select(iface, first);
    EXPECT_EQ(first->disabled, NETWORK_ENABLED);
    EXPECT_EQ(second->disabled, NETWORK_DISABLED);
    EXPECT_EQ(group->disabled, NETWORK_P2P_PERSISTENT);
    EXPECT_EQ(first->auth_failures, 0);
    EXPECT_TRUE(wifi_test::event_seen("CTRL-EVENT-SSID-REENABLED id=0 ssid=\"\""));
    EXPECT_EQ(iface->current_ssid, first);
    EXPECT_TRUE(iface->reassociate);

    supp_network_select(iface, nullptr); // any: every network but the group
    EXPECT_EQ(second->disabled, NETWORK_ENABLED);
    EXPECT_EQ(group->disabled, NETWORK_P2P_PERSISTENT);
    supp_network_disable(iface, nullptr);
    EXPECT_EQ(first->disabled, NETWORK_DISABLED);
    EXPECT_EQ(second->disabled, NETWORK_DISABLED);
    EXPECT_EQ(group->disabled, NETWORK_P2P_PERSISTENT);
    supp_network_disable(iface, group);
    EXPECT_EQ(group->disabled, NETWORK_P2P_PERSISTENT);
    supp_network_enable(iface, second);
    EXPECT_EQ(second->disabled, NETWORK_ENABLED);
    // With the persistent value replaced by the ordinary one, the same network can be enabled: the
    // protection hangs on that value alone.
    group->disabled = NETWORK_DISABLED;
    supp_network_enable_one(iface, group);
    EXPECT_EQ(group->disabled, NETWORK_ENABLED);

    EXPECT_EQ(supp_network_remove(iface, 99), -1);
    EXPECT_EQ(supp_network_remove(iface, first->id), 0);
    EXPECT_EQ(iface->current_ssid, nullptr); // no pointer to the freed network stays
    EXPECT_EQ(supp_config_network_by_id(iface->conf, 0), nullptr);
}

// Sets one field per case on a fresh network and compares the verdict, then checks a disabled
// network and a null one.
TEST(NetworkControl, Usability) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0"); // the test driver has WEP40, no WEP104 or WEP128
    struct Case {
        const char* name;
        const char* field;
        const char* value;
        int unusable;
    };
    // The quoted values are text, so the key lengths are 5, 13, 16 and 6 bytes. The first two long
    // ones fail for lack of driver support, the last because no WEP cipher has that length.
    const Case cases[] = {
        {"PSK network without a key", "key_mgmt", "WPA-PSK", 1},
        {"passphrase without SSID", "psk", "\"12345678\"", 0},
        {"memory-only PSK", "mem_only_psk", "1", 0},
        {"WEP40 key", "wep_key0", "\"abcde\"", 0},
        {"WEP104 key the driver lacks", "wep_key1", "\"abcdefghijklm\"", 1},
        {"16-byte key without WEP128", "wep_key2", "\"abcdefghijklmnop\"", 1},
        {"odd key length", "wep_key3", "\"abcdef\"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkBlock* network = supp_network_add(iface);
        network->disabled = NETWORK_ENABLED;
        // The default key management includes PSK, and a PSK network without a key is unusable
        // anyway. NONE makes the verdict depend on the WEP key alone.
        if (strncmp(c.field, "wep", 3) == 0) {
            ASSERT_EQ(supp_config_network_set(network, "key_mgmt", "NONE", 0), 0);
        }
        ASSERT_GE(supp_config_network_set(network, c.field, c.value, 0), 0);
        EXPECT_EQ(supp_network_unusable(iface, network), c.unusable);
    }
    // NONE needs no key, so the disabled state is the only reason left for the refusal.
    NetworkBlock* disabled = supp_network_add(iface);
    ASSERT_EQ(supp_config_network_set(disabled, "key_mgmt", "NONE", 0), 0);
    EXPECT_EQ(supp_network_unusable(iface, disabled), 1);
    EXPECT_EQ(supp_network_unusable(iface, nullptr), 1);
}

// Tries the setters at their limits, such as age 9 refused and 10 accepted, and then the disallow
// lists as filled by the SET command.
TEST(NetworkControl, SettersAndDisallowedAccessPoints) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    EXPECT_EQ(supp_set_ap_scan(iface, 3), -1);
    EXPECT_EQ(supp_set_ap_scan(iface, 2), 0);
    EXPECT_EQ(iface->conf->ap_scan, 2);
    EXPECT_EQ(supp_set_bss_expiration_age(iface, 9), -1);
    EXPECT_EQ(supp_set_bss_expiration_age(iface, 10), 0);
    EXPECT_EQ(supp_set_bss_expiration_count(iface, 0), -1);
    EXPECT_EQ(supp_set_bss_expiration_count(iface, 1), 0);
    EXPECT_EQ(supp_set_scan_interval(iface, -1), -1);
    EXPECT_EQ(supp_set_scan_interval(iface, 0), 0);
    EXPECT_EQ(supp_concurrency_pref(iface), -1);
    run.global->conc_pref = CONC_PREF_P2P;
    EXPECT_EQ(supp_concurrency_pref(iface), 1);
    run.global->conc_pref = CONC_PREF_STA;
    EXPECT_EQ(supp_concurrency_pref(iface), 0);

    // The SSID is given as hex: 4f6666 is the text Off.
    ASSERT_EQ(SuppRun::command(iface, "SET disallow_aps bssid 02:00:00:00:01:00 ssid 4f6666"),
              "OK\n");
    EXPECT_EQ(supp_bssid_disallowed(iface, AP1), 1);
    EXPECT_EQ(supp_bssid_disallowed(iface, AP2), 0);
    EXPECT_EQ(supp_ssid_disallowed(iface, reinterpret_cast<const uint8_t*>("Off"), 3), 1);
    // A prefix must not match, since the lengths are compared before the bytes.
    EXPECT_EQ(supp_ssid_disallowed(iface, reinterpret_cast<const uint8_t*>("Of"), 2), 0);
    // Five hex digits do not form whole bytes, and the next command names no address. Both must
    // fail without touching the list in force.
    EXPECT_EQ(SuppRun::command(iface, "SET disallow_aps ssid 4f666"), "FAIL\n");
    EXPECT_EQ(SuppRun::command(iface, "SET disallow_aps bssid"), "FAIL\n");
    EXPECT_EQ(supp_bssid_disallowed(iface, AP1), 1); // a refused value changes nothing
    // An empty value is accepted and clears the list, unlike the malformed ones above.
    ASSERT_EQ(SuppRun::command(iface, "SET disallow_aps "), "OK\n");
    EXPECT_EQ(supp_bssid_disallowed(iface, AP1), 0);
    EXPECT_EQ(supp_bss_tmp_disallowed(iface, AP1), 0);
}

} // namespace

} // namespace network_control_test
