/*
 * Runs wifi_configure against a fake supplicant that records each request, and compares the
 * recorded lines with the ones expected for a set of parameters. The code under test waits for
 * replies, so it runs in a task of its own while the test body drives run_until with a manual
 * clock. The first test covers what is sent and in which order, the second what happens on
 * refusal, silence, a bad network id or no supplicant, and the third the length limit in
 * ctrl_set_network. The global param_block and the certificate files are the only inputs besides
 * the mode and the interface.
 */
#include "net/wifi/wifi_configure.h"

#include "core/params_test_fixture.h"
#include "core/testing/kernel_test_support.h"
#include "net/testing/net_test_support.h"
#include "net/tls/cert_test_support.h"
#include "net/wifi/testing/fake_supplicant.h"
#include "net/wifi/wifi_client.h"
#include "net/wifi/wifi_ctrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// 64 hexadecimal digits are a finished key, which is expected on the psk line without quotes; a
// pass phrase is expected in quotes.
const std::string HEX_KEY(64, 'a');
// 17 characters of text and 238 of filling make 255.
const std::string ADDON_255 = "eap_workaround 1 " + std::string(238, 'x');

class WifiConfigure : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ParamsTest::SetUp();
        // default_name comes back in the "SET device_name" line of the group owner case.
        set_product("default_name=PS-5E1001\nhw_project=303\n");
        // Cleared before and after each test, so that no certificate file passes from one test to
        // the next.
        cert_test::reset_store();
    }
    void TearDown() override {
        cert_test::reset_store();
        ParamsTest::TearDown();
    }

    // Runs wifi_configure in a task (against the fake supplicant the caller set up): its
    // result.
    int run_configure(int mode) {
        // -1 means still running: wifi_configure returns 0 or 1, so any value from 0 up ends the
        // wait below.
        int result = -1;
        // The task works on body and result in this stack frame, which is why the wait for its end
        // comes before the return.
        std::function<void()> body = [&] { result = wifi_configure(mode, "wlan0"); };
        EXPECT_GE(net_test::start_task(&body, "configure"), 0);
        EXPECT_TRUE(net_test::run_until(
            clock, [&] { return result >= 0; }, 20000));
        return result;
    }
    // The lines the supplicant received.
    Lines configure(int mode) {
        // A new fake for each call, so the list holds the lines of this run alone.
        wifi_test::FakeSupplicant supplicant;
        EXPECT_EQ(run_configure(mode), 1);
        return supplicant.requests;
    }

    // The device certificate (common name "ps-device") and, with root, a CA certificate.
    void certificates(bool root) {
        auto key = cert_test::make_key();
        cert_test::write_file("/etc/certs/cert_pkey.pem", cert_test::pem_of(key.get()));
        auto certificate =
            cert_test::make_certificate("ps-device", key.get(), nullptr, nullptr, false);
        // The device certificate also serves as the CA file below. That is enough here, because
        // the expected lines depend on the file paths and the common name, not on a chain.
        cert_test::write_file("/etc/certs/cert_srv.pem", cert_test::pem_of(certificate.get()));
        if (root)
            cert_test::write_file("/etc/certs/cert_root.pem", cert_test::pem_of(certificate.get()));
    }

    kernel_test::ManualClock clock;
};

// SET_NETWORK lines of network 0.
Lines set(std::initializer_list<const char*> fields) {
    // The 0 has to agree with the id the fake gives out for "ADD_NETWORK", which wifi_configure
    // puts into the lines that follow.
    Lines lines;
    for (const char* field : fields)
        lines.push_back(std::string("SET_NETWORK 0 ") + field);
    return lines;
}

// Takes the left list by value, so the shared start and end lists stay unchanged when the cases
// are put together.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Compares whole lists, so a missing, additional or moved line fails the case just as a wrong
// value does. A change to the order in wifi_configure therefore has to be made here too.
TEST_F(WifiConfigure, ParameterSetsGiveExactlyTheseLines) {
    struct Case {
        const char* name;
        int mode;
        // Whether the device and CA certificate files exist during the run.
        bool certificates;
        // Changes only the fields the case is about; the rest keep the values of
        // params_defaults_reset.
        std::function<void(ParamBlock&)> settings;
        Lines expected;
    };
    const Lines start = {"ADD_NETWORK", "SET_NETWORK 0 priority 10"};
    // The ending for mode 1. The wired cases write out their own, because they end with "AP_SCAN
    // 0".
    const Lines end = {"ENABLE_NETWORK 0", "AP_SCAN 1"};
    const Case cases[] = {
        {"WPA2 with AES and a raw key", 1, false,
         [](ParamBlock& p) {
             // wifi_encrypt 6 gives CCMP alone with RSN; compare 8 (both ciphers, RSN) and 9 (both
             // ciphers, RSN and WPA) further down.
             p.wifi_mode = 1;
             p.wifi_name = "Office";
             p.wifi_encrypt = 6;
             p.wifi_psk = HEX_KEY.c_str();
         },
         start +
             set({"key_mgmt WPA-PSK", "ssid \"Office\"", "scan_ssid 1", "mode 0", "group CCMP",
                  "pairwise CCMP", "proto RSN"}) +
             Lines{"SET_NETWORK 0 psk " + HEX_KEY} + end},
        {"WEP, open system, the second key in hexadecimal", 1, false,
         [](ParamBlock& p) {
             // The settings count keys from 1 and the supplicant from 0: wifi_wepkey2 becomes
             // wep_key1 and wifi_keyid 2 becomes wep_tx_keyidx 1. The 0x is dropped and the digits
             // go without quotes. The second priority line replaces the 10 from the start with 5.
             p.wifi_mode = 1;
             p.wifi_name = "Lab";
             p.wifi_encrypt = 1;
             p.wifi_wepkey2 = "0x0102030405";
             p.wifi_keyid = 2;
         },
         start +
             set({"key_mgmt NONE", "ssid \"Lab\"", "scan_ssid 1", "mode 0", "wep_key1 0102030405",
                  "wep_tx_keyidx 1", "priority 5", "group WEP104 WEP40"}) +
             end},
        {"WEP, shared key, text keys in ad-hoc mode", 1, false,
         [](ParamBlock& p) {
             // wifi_mode 3 is sent as mode 1 with a fixed frequency. The five-character text key
             // is quoted, while the one with a capital 0X counts as hexadecimal. Keys 2 and 3 are
             // not set and produce no line.
             p.wifi_mode = 3;
             p.wifi_name = "Cell";
             p.wifi_encrypt = 2;
             p.wifi_wepkey1 = "abcde";
             p.wifi_wepkey4 = "0Xfedcba9876";
             p.wifi_keyid = 4;
         },
         start +
             set({"key_mgmt NONE", "ssid \"Cell\"", "scan_ssid 1", "mode 1", "frequency 2412",
                  "wep_key0 \"abcde\"", "wep_key3 fedcba9876", "wep_tx_keyidx 3", "priority 5", "auth_alg SHARED"}) +
             end},
        {"PEAP without encryption", 1, false,
         [](ParamBlock& p) {
             // An EAP method without wifi_encrypt gives IEEE8021X instead of WPA-EAP, and no
             // cipher or protocol lines. With no password set there is no password line either.
             p.wifi_mode = 1;
             p.wifi_name = "Campus";
             p.eap_auth_type = 6;
             p.eap_auth_name = "alice";
         },
         start +
             set({"key_mgmt IEEE8021X", "eapol_flags 0", "ssid \"Campus\"", "scan_ssid 1", "mode 0",
                  "eap PEAP", "identity \"alice\""}) +
             end},
        {"the group owner", 1, false,
         [](ParamBlock& p) {
             // wifi_mode 4 has no mode line; the group commands go out between the network's
             // fields and "ENABLE_NETWORK".
             p.wifi_mode = 4;
             p.wifi_name = "DIRECT-ps";
         },
         start + set({"key_mgmt NONE", "ssid \"DIRECT-ps\"", "scan_ssid 1"}) +
             Lines{"SET device_name PS-5E1001", "SET device_type 1-0050F204-1", "P2P_GROUP_ADD",
                   "SCAN"} +
             end},
        {"wired TLS: the certificate's name and files", 0, true,
         [](ParamBlock& p) {
             // With TLS the identity is the common name of the device certificate, so
             // eap_auth_name must not appear in the lines.
             p.eap_auth_type = 4;
             p.eap_auth_name = "not-used";
         },
         start +
             set({"key_mgmt IEEE8021X", "eap TLS", "identity \"ps-device\"",
                  "ca_cert \"/etc/certs/cert_root.pem\"", "client_cert \"/etc/certs/cert_srv.pem\"",
                  "private_key \"/etc/certs/cert_pkey.pem\""}) +
             Lines{"ENABLE_NETWORK 0", "AP_SCAN 0"}},
        {"wired MD5", 0, false,
         [](ParamBlock& p) {
             p.eap_auth_type = 3;
             p.eap_auth_name = "dave";
             p.eap_auth_pwd = "pw";
         },
         start + set({"key_mgmt IEEE8021X", "eap MD5", "identity \"dave\"", "password \"pw\""}) +
             Lines{"ENABLE_NETWORK 0", "AP_SCAN 0"}},
        {"TTLS with both phases", 1, false,
         [](ParamBlock& p) {
             // wifi_encrypt 6 together with an EAP method turns WPA-PSK into WPA-EAP. Here
             // eap_auth_opt 2 yields the phase1 line and eap_auth_inner 3 the phase2 line.
             p.wifi_mode = 1;
             p.wifi_name = "Corp";
             p.wifi_encrypt = 6;
             p.eap_auth_type = 5;
             p.eap_auth_name = "bob";
             p.eap_auth_pwd = "s3cret";
             p.eap_auth_anonymous_name = "anonymous";
             p.eap_auth_inner = 3;
             p.eap_auth_opt = 2;
         },
         start +
             set({"key_mgmt WPA-EAP", "ssid \"Corp\"", "scan_ssid 1", "mode 0", "group CCMP",
                  "pairwise CCMP", "proto RSN", "eap TTLS", "identity \"bob\"",
                  "password \"s3cret\"", "phase1 \"peapver=0\"", "phase2 \"auth=MSCHAPV2\"",
                  "anonymous_identity \"anonymous\""}) +
             end},
        {"FAST with inner TLS", 1, true,
         [](ParamBlock& p) {
             // The certificates belong to the inner method, so their fields carry the suffix 2,
             // and the identity stays the configured name although a device certificate exists.
             p.wifi_mode = 1;
             p.wifi_name = "Corp";
             p.wifi_encrypt = 9;
             p.eap_auth_type = 7;
             p.eap_auth_name = "carol";
             p.eap_auth_inner = 5;
             p.eap_auth_opt = 5;
         },
         start +
             set({"key_mgmt WPA-EAP", "ssid \"Corp\"", "scan_ssid 1", "mode 0", "group CCMP TKIP",
                  "pairwise CCMP TKIP", "proto RSN WPA", "eap FAST", "pac_file \"/var/cert_pac\"",
                  "identity \"carol\"", "ca_cert2 \"/etc/certs/cert_root.pem\"",
                  "client_cert2 \"/etc/certs/cert_srv.pem\"",
                  "private_key2 \"/etc/certs/cert_pkey.pem\"", "phase1 \"fast_provisioning=2\"",
                  "phase2 \"autheap=TLS\""}) +
             end},
        {"a pass phrase with roaming and an add-on line", 1, false,
         [](ParamBlock& p) {
             // The add-on line is passed on as it stands, without quotes, and comes before the
             // bgscan line that wifi_roaming adds.
             p.wifi_mode = 1;
             p.wifi_name = "Home";
             p.wifi_encrypt = 8;
             p.wifi_psk = "a pass phrase";
             p.wifi_roaming = 1;
             p.eap_auth_wpa_addon = "fragment_size 1200";
         },
         start +
             set({"key_mgmt WPA-PSK", "ssid \"Home\"", "scan_ssid 1", "mode 0", "group CCMP TKIP",
                  "pairwise CCMP TKIP", "proto RSN", "psk \"a pass phrase\"", "fragment_size 1200",
                  "bgscan \"simple:30:-65:300\""}) +
             end},
        {"the longest add-on line goes whole", 1, false,
         [](ParamBlock& p) {
             // With the 14 characters of "SET_NETWORK 0 " the line has 269, well below
             // CTRL_LINE_SIZE.
             p.wifi_mode = 1;
             p.wifi_name = "Home";
             p.eap_auth_wpa_addon = ADDON_255.c_str();
         },
         start + set({"key_mgmt NONE", "ssid \"Home\"", "scan_ssid 1", "mode 0"}) +
             Lines{"SET_NETWORK 0 " + ADDON_255} + end},
    };
    // Keeps the last case honest: with another length it would no longer test the longest add-on
    // line.
    ASSERT_EQ(ADDON_255.size(), 255u);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // param_block is global, so without this reset a case would inherit the fields set by the
        // one before it. It has to come before settings is applied.
        params_defaults_reset();
        cert_test::reset_store();
        if (test.certificates) certificates(true);
        test.settings(param_block);
        EXPECT_EQ(configure(test.mode), test.expected);
    }
}

// Each block has its own fake, so refusals and recorded lines do not carry over to the next block.
TEST_F(WifiConfigure, RefusedLinesDoNotStopTheSequenceAndTheLastCommandDecides) {
    param_block.wifi_mode = 1;
    param_block.wifi_name = "Office";
    // A refused command changes the LED only while it shows this pattern, so it has to be set
    // before the run.
    wifi_led_pattern(WIFI_LED_SEARCHING);
    {
        wifi_test::FakeSupplicant supplicant;
        // The entry is the beginning of a line and matches the ssid field whatever its value.
        supplicant.refused = {"SET_NETWORK 0 ssid"};
        EXPECT_EQ(run_configure(1), 1);
        EXPECT_EQ(supplicant.requests.back(), "AP_SCAN 1");
        // The refused line counts too: "ADD_NETWORK", priority, key_mgmt, ssid, scan_ssid, mode,
        // "ENABLE_NETWORK" and "AP_SCAN" make eight.
        EXPECT_EQ(supplicant.requests.size(), 8u);
        // A refusal while the LED still searched switches it off.
        EXPECT_EQ(wifi_led_state(), WIFI_LED_OFF);
    }
    {
        wifi_test::FakeSupplicant supplicant;
        // "AP_SCAN" is the last command, so its refusal alone turns the result into 0.
        supplicant.refused = {"AP_SCAN"};
        EXPECT_EQ(run_configure(1), 0);
    }
    {
        wifi_test::FakeSupplicant supplicant;
        // No reply at all costs the full reply wait, after which the sequence goes on as after a
        // refusal.
        supplicant.unanswered = {"SET_NETWORK 0 scan_ssid"};
        EXPECT_EQ(run_configure(1), 1);
        EXPECT_EQ(supplicant.requests.back(), "AP_SCAN 1");
    }
    {
        wifi_test::FakeSupplicant supplicant;
        supplicant.network_id = ""; // no line end: no network id
        EXPECT_EQ(run_configure(1), 0);
        // Without an id no field can be addressed, so nothing may follow the first command.
        EXPECT_EQ(supplicant.requests, Lines{"ADD_NETWORK"});
    }
    // No supplicant at all: 15 attempts to reach it, then nothing.
    int result = -1;
    // run_configure is bound to "wlan0", so this run on another interface starts its own task.
    std::function<void()> body = [&] { result = wifi_configure(1, "wlan9"); };
    ASSERT_GE(net_test::start_task(&body, "configure"), 0);
    EXPECT_TRUE(net_test::run_until(
        clock, [&] { return result >= 0; }, 2000));
    EXPECT_EQ(result, 0);
}

TEST_F(WifiConfigure, ALineLongerThanTheBufferIsNotSent) {
    wifi_test::FakeSupplicant supplicant;
    // Both results start with values the checks below reject, so a task that never got to the
    // calls cannot pass.
    int too_long = 0;
    int fitting = 1;
    bool done = false;
    std::function<void()> body = [&] {
        NetSocket* socket = control_socket_open("wlan0");
        // The filling alone is as long as the whole buffer, so the line is too long with any
        // prefix.
        std::string field(CTRL_LINE_SIZE, 'x');
        too_long = ctrl_set_network(socket, "0", "eap_workaround %s", field.c_str());
        fitting = ctrl_set_network(socket, "0", "scan_ssid %d", 1);
        control_socket_close(socket);
        done = true;
    };
    ASSERT_GE(net_test::start_task(&body, "configure"), 0);
    EXPECT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 2000));
    EXPECT_EQ(too_long, -1);
    EXPECT_EQ(fitting, 0);
    // Only the second line arrives, which also shows that the socket still works after the line
    // that was held back.
    EXPECT_EQ(supplicant.requests, Lines{"SET_NETWORK 0 scan_ssid 1"});
}

} // namespace
