// The per-interface dispatcher: its words in test order, matching, and the commands built
// on it (status, networks, credentials, settings, connection control).
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/supplicant/ctrl/ctrl_reply.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ctrl_dispatch_test {

namespace {

using wifi_test::record_events;
using wifi_test::SuppRun;

// The expected order, kept apart from the dispatcher's table so that a moved, dropped or renamed
// row shows up: 24 words, then the 37 registered for Wi-Fi Direct, then 64 more. Blanks at the end
// count, as "SCAN" and "SCAN " are two words.
const char* const WORDS[] = {"PING",
                             "IFNAME",
                             "RELOG",
                             "NOTE ",
                             "MIB",
                             "STATUS",
                             "PMKSA",
                             "PMKSA_FLUSH",
                             "SET ",
                             "DUMP",
                             "GET ",
                             "LOGON",
                             "LOGOFF",
                             "REASSOCIATE",
                             "REATTACH",
                             "RECONNECT",
                             "PREAUTH ",
                             "WPS_PBC",
                             "WPS_PBC ",
                             "WPS_PIN ",
                             "WPS_CHECK_PIN ",
                             "WPS_CANCEL",
                             "WPS_REG ",
                             "WPS_AP_PIN ",
                             "P2P_FIND ",
                             "P2P_FIND",
                             "P2P_STOP_FIND",
                             "P2P_ASP_PROVISION ",
                             "P2P_ASP_PROVISION_RESP ",
                             "P2P_CONNECT ",
                             "P2P_LISTEN ",
                             "P2P_LISTEN",
                             "P2P_GROUP_REMOVE ",
                             "P2P_GROUP_ADD",
                             "P2P_GROUP_ADD ",
                             "P2P_GROUP_MEMBER ",
                             "P2P_PROV_DISC ",
                             "P2P_GET_PASSPHRASE",
                             "P2P_SERV_DISC_REQ ",
                             "P2P_SERV_DISC_CANCEL_REQ ",
                             "P2P_SERV_DISC_RESP ",
                             "P2P_SERVICE_UPDATE",
                             "P2P_SERV_DISC_EXTERNAL ",
                             "P2P_SERVICE_FLUSH",
                             "P2P_SERVICE_ADD ",
                             "P2P_SERVICE_DEL ",
                             "P2P_SERVICE_REP ",
                             "P2P_REJECT ",
                             "P2P_INVITE ",
                             "P2P_PEER ",
                             "P2P_SET ",
                             "P2P_FLUSH",
                             "P2P_UNAUTHORIZE ",
                             "P2P_CANCEL",
                             "P2P_PRESENCE_REQ ",
                             "P2P_PRESENCE_REQ",
                             "P2P_EXT_LISTEN ",
                             "P2P_EXT_LISTEN",
                             "P2P_REMOVE_CLIENT ",
                             "P2P_LO_START ",
                             "P2P_LO_STOP",
                             "CTRL-RSP-",
                             "RECONFIGURE",
                             "TERMINATE",
                             "BSSID ",
                             "BLACKLIST",
                             "LOG_LEVEL",
                             "LIST_NETWORKS ",
                             "LIST_NETWORKS",
                             "DISCONNECT",
                             "SCAN",
                             "SCAN ",
                             "SCAN_RESULTS",
                             "ABORT_SCAN",
                             "SELECT_NETWORK ",
                             "ENABLE_NETWORK ",
                             "DISABLE_NETWORK ",
                             "ADD_NETWORK",
                             "REMOVE_NETWORK ",
                             "SET_NETWORK ",
                             "GET_NETWORK ",
                             "DUP_NETWORK ",
                             "LIST_CREDS",
                             "ADD_CRED",
                             "REMOVE_CRED ",
                             "SET_CRED ",
                             "GET_CRED ",
                             "GET_CAPABILITY ",
                             "AP_SCAN ",
                             "SCAN_INTERVAL ",
                             "INTERFACE_LIST",
                             "INTERFACES",
                             "BSS ",
                             "STA-FIRST",
                             "STA ",
                             "STA-NEXT ",
                             "DEAUTHENTICATE ",
                             "DISASSOCIATE ",
                             "CHAN_SWITCH ",
                             "STOP_AP",
                             "SUSPEND",
                             "RESUME",
                             "ROAM ",
                             "STA_AUTOCONNECT ",
                             "BSS_EXPIRE_AGE ",
                             "BSS_EXPIRE_COUNT ",
                             "BSS_FLUSH ",
                             "WMM_AC_STATUS",
                             "WMM_AC_ADDTS ",
                             "WMM_AC_DELTS ",
                             "SIGNAL_POLL",
                             "SIGNAL_MONITOR",
                             "PKTCNT_POLL",
                             "DRIVER_FLAGS",
                             "VENDOR ",
                             "REAUTHENTICATE",
                             "FLUSH",
                             "RADIO_WORK ",
                             "VENDOR_ELEM_ADD ",
                             "VENDOR_ELEM_GET ",
                             "VENDOR_ELEM_REMOVE ",
                             "NEIGHBOR_REP_REQUEST",
                             "ERP_FLUSH",
                             "MAC_RAND_SCAN ",
                             "GET_PREF_FREQ_LIST "};

// The Wi-Fi Direct words have to be registered first, since the dispatcher's count and order
// include them only from then on.
TEST(CtrlDispatch, TheWordsInTestOrder) {
    wifi_test::register_wifi_direct();
    // A different count ends the test here, before the loop reports each shifted word as a failure
    // of its own.
    ASSERT_EQ(ctrl_iface_word_count(), std::size(WORDS));
    // Pins the number itself, so a word added to both the table and this list still has to be
    // counted here on purpose.
    EXPECT_EQ(std::size(WORDS), 125u);
    for (size_t i = 0; i < std::size(WORDS); ++i)
        EXPECT_STREQ(ctrl_iface_word(i), WORDS[i]) << "word " << i;
}

// Each test gets a fresh run with one interface, wlan0, so networks, credentials and settings made
// by one test are not seen by the next. Within a test the commands share that state, and their
// order matters.
class CtrlCommands : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        // A fatal failure in SetUp() keeps the test body from running, so the bodies use iface
        // without checking it.
        ASSERT_NE(iface, nullptr);
    }
    std::string command(const std::string& request) { return SuppRun::command(iface, request); }

    SuppRun run;
    SuppIface* iface = nullptr;
};

// Tells three outcomes apart: no word matched (UNKNOWN COMMAND), a word matched but its handler
// refused (FAIL), and success. "STATUS-DRIVER" answers FAIL, which shows that the STATUS prefix
// took it. Case counts, a blank after an exact word spoils the match, and a prefix that ends in a
// blank needs that blank.
TEST_F(CtrlCommands, Matching) {
    const std::pair<std::string, std::string> cases[] = {
        {"PING", "PONG\n"},
        {"PING ", "UNKNOWN COMMAND\n"},
        {"ping", "UNKNOWN COMMAND\n"},
        {"IFNAME", "wlan0"},
        {"NOTE anything at all", "OK\n"},
        {"NOTE", "UNKNOWN COMMAND\n"},
        {"RELOG", "OK\n"},
        {"RELOGGING", "OK\n"},
        {"", "UNKNOWN COMMAND\n"},
        {std::string(4095, 'Z'), "UNKNOWN COMMAND\n"},
        {"set device_name x", "UNKNOWN COMMAND\n"},
        {"INTERFACE_LIST", ""},
        {"INTERFACES", "wlan0\n"},
        {"INTERFACES ctrl", "wlan0 ctrl_iface=N/A\n"},
        // A scan is scheduled; an unknown BSS gives an empty reply.
        {"SCAN", "OK\n"},
        {"BSS 02:00:00:00:01:00", ""},
        // The words whose work comes later answer FAIL; the access point runs nowhere.
        {"WPS_PBC", "OK\n"},
        {"P2P_GROUP_ADD", "FAIL\n"},
        {"DISCONNECT", "OK\n"},
        {"STA-FIRST", "FAIL\n"},
        {"STOP_AP", "FAIL\n"},
        {"DRIVER_FLAGS", "0000000000000420:\nSME\nP2P_DEDICATED_INTERFACE\n"},
        {"SIGNAL_POLL", "FAIL\n"},
        {"PKTCNT_POLL", "FAIL\n"},
        {"STATUS-DRIVER", "FAIL\n"},
        {"AP_SCAN 2", "OK\n"},
        {"AP_SCAN 3", "FAIL\n"},
        {"AP_SCAN -1", "FAIL\n"},
        {"PMKSA", "Index / AA / PMKID / expiration (in seconds) / opportunistic\n"},
        {"PMKSA_FLUSH", "OK\n"},
    };
    for (const auto& [request, reply] : cases) {
        // Cut to 40 characters because one of the requests is 4095 long.
        SCOPED_TRACE(request.substr(0, 40));
        EXPECT_EQ(command(request), reply);
    }
}

// Without an association STATUS has only the state, the address and the uuid; the test then puts
// the interface into a handshake by hand and looks at the lines that come in front.
TEST_F(CtrlCommands, Status) {
    EXPECT_EQ(command("STATUS"), "wpa_state=INACTIVE\naddress=02:00:00:00:00:01\n"
                                 "uuid=00000000-0000-0000-0000-000000000000\n");
    ASSERT_EQ(command("SET uuid 12345678-9abc-def0-1234-56789abcdef0"), "OK\n");
    // The suffix gives the same lines here as plain STATUS; only the uuid differs, because it was
    // just set.
    EXPECT_EQ(command("STATUS-VERBOSE"), "wpa_state=INACTIVE\naddress=02:00:00:00:00:01\n"
                                         "uuid=12345678-9abc-def0-1234-56789abcdef0\n");
    // An association shows its lines before the state.
    ASSERT_EQ(command("ADD_NETWORK"), "0\n");
    ASSERT_EQ(command("SET_NETWORK 0 ssid \"Net\""), "OK\n");
    ASSERT_EQ(command("SET_NETWORK 0 id_str \"office\""), "OK\n");
    // The association is faked by writing the fields STATUS reads, without a scan or a handshake.
    // current_ssid points at the network block held by the configuration, so network 0 has to stay
    // while it is set.
    iface->current_ssid = supp_config_network_by_id(iface->conf, 0);
    iface->wpa_state = WpaState::FourWayHandshake;
    const uint8_t bssid[6] = {0x02, 0, 0, 0, 1, 0};
    memcpy(iface->bssid, bssid, 6);
    iface->assoc_freq = 2437;
    // rfind() with position 0 is a starts-with test. The expected text stops after
    // "pairwise_cipher=", so neither the cipher's value nor the lines after it are fixed here.
    EXPECT_EQ(command("STATUS").rfind("bssid=02:00:00:00:01:00\nfreq=2437\nssid=Net\nid=0\n"
                                      "id_str=office\nmode=station\npairwise_cipher=",
                                      0),
              0u);
    // The line feed in front makes sure that wpa_state starts a line of its own and is not the
    // tail of another name.
    EXPECT_NE(command("STATUS").find("\nwpa_state=4WAY_HANDSHAKE\n"), std::string::npos);
    iface->wpa_state = WpaState::Inactive;
    EXPECT_EQ(command("MIB").find("dot11RSNAOptionImplemented=TRUE\n"), 0u);
}

// Checks that STATUS writes the session id line whole or not at all. The whole reply is taken once
// from a full-sized buffer, then the handler is called directly with buffers that end around that
// line.
TEST_F(CtrlCommands, StatusEndsBeforeASessionIdThatDoesNotFit) {
    EapPeerMachine* peer = eapolsupp_eap_peer(iface->eapol);
    ASSERT_NE(peer, nullptr);
    // One type byte and two randoms of 32 bytes: 1 + 32 + 32 = 65.
    constexpr size_t SESSION_ID_LENGTH = 65; // an EAP-TLS session id: type and two randoms
    // The buffer is handed to the peer machine, and the test does not free it.
    peer->eapSessionId = static_cast<uint8_t*>(malloc(SESSION_ID_LENGTH));
    ASSERT_NE(peer->eapSessionId, nullptr);
    memset(peer->eapSessionId, 0xab, SESSION_ID_LENGTH);
    peer->eapSessionIdLength = SESSION_ID_LENGTH;
    std::string hex;
    for (size_t i = 0; i < SESSION_ID_LENGTH; ++i)
        hex += "ab";
    // The name and its equals sign take 15 characters, the hex 130 and the line feed 1, so the
    // line is 146 long.
    const std::string line = "eap_session_id=" + hex + "\n";
    const std::string whole = command("STATUS");
    // The offset where the line starts is the length the shorter replies must have.
    const size_t start = whole.find(line);
    ASSERT_NE(start, std::string::npos) << whole;
    // A reply with room for the name and part of the hex (or all of it but the line feed)
    // ends after the line before.
    for (size_t room : {start + 20, start + line.size() - 1, start + line.size()}) {
        SCOPED_TRACE(room);
        std::string text(room, '\0');
        // Built over the string's own storage instead of by ctrl_reply_new(), so that the size is
        // exactly the room under test. The length starts at 0, as nothing is written yet.
        CtrlReply reply{text.data(), room, 0};
        // The handler takes a writable char pointer, which a string literal is not; the empty text
        // is what plain STATUS passes.
        char no_args[] = "";
        ctrl_cmd_status(iface, no_args, &reply);
        // Only the first reply.length characters are the reply; bytes after them are not compared.
        // With start + 146 bytes the line itself would fit but its NUL would not, and it must
        // still be left out.
        EXPECT_EQ(std::string(text.data(), size_t(reply.length)), whole.substr(0, start));
    }
    // One byte more (its terminating NUL) and the line is there, whole.
    const size_t room = start + line.size() + 1;
    std::string text(room, '\0');
    CtrlReply reply{text.data(), room, 0};
    char no_args[] = "";
    ctrl_cmd_status(iface, no_args, &reply);
    // The room is now start + 147. Whatever follows the line in the whole reply has no place left,
    // so the reply ends with the line.
    EXPECT_EQ(std::string(text.data(), size_t(reply.length)), whole.substr(0, start) + line);
}

// One script on one interface, where each step relies on those before it. Reading psk gives "*"
// and never the passphrase, and a field without a value fails like an unknown one. An SSID is
// refused when it is too long, has an open quote or has an odd number of hex digits (4142434 has
// 7). LAST_ID lists only the networks after that id. Once network 1 is removed, a second removal
// fails and the next ADD_NETWORK gives 1 again.
TEST_F(CtrlCommands, Networks) {
    record_events();
    const std::pair<std::string, std::string> steps[] = {
        {"ADD_NETWORK", "0\n"},
        {"ADD_NETWORK", "1\n"},
        {"LIST_NETWORKS", "network id / ssid / bssid / flags\n0\t\tany\t[DISABLED]\n"
                          "1\t\tany\t[DISABLED]\n"},
        {"SET_NETWORK 0 ssid \"Print Net\"", "OK\n"},
        {"SET_NETWORK 0 ssid \"Print Net\"", "OK\n"},
        {"SET_NETWORK 0 psk \"secret passphrase\"", "OK\n"},
        {"GET_NETWORK 0 psk", "*"},
        {"GET_NETWORK 0 ssid", "\"Print Net\""},
        {"GET_NETWORK 0 wep_key0", "FAIL\n"},
        {"GET_NETWORK 0 no_such_field", "FAIL\n"},
        {"GET_NETWORK 0", "FAIL\n"},
        {"SET_NETWORK 0 ssid", "FAIL\n"},
        {"SET_NETWORK 9 ssid \"x\"", "FAIL\n"},
        {"SET_NETWORK x ssid \"x\"", "FAIL\n"},
        {"SET_NETWORK -1 ssid \"x\"", "FAIL\n"},
        {"SET_NETWORK 0 ssid \"" + std::string(4000, 'a') + "\"", "FAIL\n"},
        {"SET_NETWORK 0 ssid \"unbalanced", "FAIL\n"},
        {"SET_NETWORK 0 ssid 4142434", "FAIL\n"},
        {"SET_NETWORK 0 priority 5", "OK\n"},
        {"BSSID 1 02:00:00:00:01:00", "OK\n"},
        {"LIST_NETWORKS LAST_ID=0", "network id / ssid / bssid / flags\n"
                                    "1\t\t02:00:00:00:01:00\t[DISABLED]\n"},
        {"BSSID 1 00:00:00:00:00:00", "OK\n"},
        {"BSSID 1 02:00", "FAIL\n"},
        {"BSSID 7 02:00:00:00:01:00", "FAIL\n"},
        {"LIST_NETWORKS LAST_ID=1", "network id / ssid / bssid / flags\n"},
        {"LIST_NETWORKS LAST_ID=x", "FAIL\n"},
        {"DUP_NETWORK 0 1 ssid", "OK\n"},
        {"DUP_NETWORK 0 1 psk", "OK\n"},
        {"GET_NETWORK 1 ssid", "\"Print Net\""},
        {"DUP_NETWORK 0 7 ssid", "FAIL\n"},
        {"DUP_NETWORK 0 1 wep_key0", "FAIL\n"},
        {"ENABLE_NETWORK 1 no-connect", "OK\n"},
        {"ENABLE_NETWORK x", "FAIL\n"},
        {"ENABLE_NETWORK 99999", "FAIL\n"},
        {"DISABLE_NETWORK x", "FAIL\n"},
        {"DISABLE_NETWORK all", "OK\n"},
        {"ENABLE_NETWORK all", "OK\n"},
        {"SELECT_NETWORK anything", "OK\n"},
        {"SELECT_NETWORK 0 freq=2412-2437", "OK\n"},
        {"REMOVE_NETWORK 1", "OK\n"},
        {"REMOVE_NETWORK 1", "FAIL\n"},
        {"ADD_NETWORK", "1\n"},
        {"REMOVE_NETWORK all", "OK\n"},
        {"LIST_NETWORKS", "network id / ssid / bssid / flags\n"},
    };
    for (const auto& [request, reply] : steps) {
        // Cut to 60 characters because one request carries an SSID of 4000.
        SCOPED_TRACE(request.substr(0, 60));
        EXPECT_EQ(command(request), reply);
    }
    // The networks made from a selection of frequencies: the test radio's channels in range.
    ASSERT_NE(iface->manual_scan_freqs, nullptr);
    // The range 2412-2437 gives two entries and not every channel between them, because the test
    // radio has only channels 1 and 6. The list ends with a 0. It was set by SELECT_NETWORK and
    // outlives the removal of all networks in the later steps.
    EXPECT_EQ(iface->manual_scan_freqs[0], 2412);
    EXPECT_EQ(iface->manual_scan_freqs[1], 2437);
    EXPECT_EQ(iface->manual_scan_freqs[2], 0);
}

// The value 2 for disabled does more than switch the network off: it marks it as a persistent
// group. ENABLE_NETWORK, SELECT_NETWORK and DISABLE_NETWORK then refuse its id, while
// LIST_NETWORKS still shows it with both flags.
TEST_F(CtrlCommands, PersistentGroupsAreNotEnabledHere) {
    ASSERT_EQ(command("ADD_NETWORK"), "0\n");
    ASSERT_EQ(command("SET_NETWORK 0 disabled 2"), "OK\n");
    EXPECT_TRUE(supp_config_network_by_id(iface->conf, 0)->p2p_persistent_group);
    EXPECT_EQ(command("ENABLE_NETWORK 0"), "FAIL\n");
    EXPECT_EQ(command("SELECT_NETWORK 0"), "FAIL\n");
    EXPECT_EQ(command("DISABLE_NETWORK 0"), "FAIL\n");
    EXPECT_EQ(command("LIST_NETWORKS"), "network id / ssid / bssid / flags\n"
                                        "0\t\tany\t[DISABLED][P2P-PERSISTENT]\n");
}

// Credentials are set with quotes and read without them, and the password reads as "*". Removal by
// provisioning_sp or sp_fqdn answers OK even when nothing matches, as with "nobody", whereas
// removal by an id that is gone fails. Credential 1 goes by its provisioning_sp and credential 0
// by its domain, which leaves the last list with its heading alone.
TEST_F(CtrlCommands, Credentials) {
    // Called before the first step, because the events checked at the end are sent while the steps
    // run.
    record_events();
    const std::pair<std::string, std::string> steps[] = {
        {"ADD_CRED", "0\n"},
        {"ADD_CRED", "1\n"},
        {"SET_CRED 0 realm \"example.com\"", "OK\n"},
        {"SET_CRED 0 username \"user\"", "OK\n"},
        {"SET_CRED 0 domain \"a.example\"", "OK\n"},
        {"SET_CRED 1 provisioning_sp \"sp.example\"", "OK\n"},
        {"SET_CRED 0 password \"pw\"", "OK\n"},
        {"SET_CRED 0 eap TTLS", "OK\n"},
        {"SET_CRED 0 eap SIM", "FAIL\n"}, // no such method here
        {"SET_CRED x realm \"r\"", "FAIL\n"},
        {"SET_CRED 0 realm", "FAIL\n"},
        {"GET_CRED 0 realm", "example.com"},
        {"GET_CRED 0 eap", "TTLS"},
        {"GET_CRED 0 password", "*"},
        {"GET_CRED 0 imsi", "FAIL\n"},
        {"GET_CRED 5 realm", "FAIL\n"},
        {"LIST_CREDS", "cred id / realm / username / domain / imsi\n"
                       "0\texample.com\tuser\ta.example\t\n1\t\t\t\t\n"},
        {"REMOVE_CRED provisioning_sp=nobody", "OK\n"},
        {"REMOVE_CRED provisioning_sp=sp.example", "OK\n"},
        {"REMOVE_CRED sp_fqdn=a.example", "OK\n"},
        {"LIST_CREDS", "cred id / realm / username / domain / imsi\n"},
        {"REMOVE_CRED 0", "FAIL\n"},
        {"REMOVE_CRED x", "FAIL\n"},
    };
    for (const auto& [request, reply] : steps) {
        SCOPED_TRACE(request);
        EXPECT_EQ(command(request), reply);
    }
    EXPECT_TRUE(wifi_test::event_seen("CRED-ADDED 1"));
    EXPECT_TRUE(wifi_test::event_seen("CRED-MODIFIED 0 realm"));
    // Credential 1 was removed by its provisioning_sp and not by number, yet the event names its
    // id.
    EXPECT_TRUE(wifi_test::event_seen("CRED-REMOVED 1"));
}

// Good and bad values alternate, and the fields are read after the last step, so those checks also
// show that a refused value leaves the earlier one in place. The limits are tried at their edges:
// 510 hex digits of lci are 255 bytes and pass, 512 are 256 and fail. LOG_LEVEL is put back at the
// end to what it first reported, EXCESSIVE without timestamps.
TEST_F(CtrlCommands, Settings) {
    const std::pair<std::string, std::string> steps[] = {
        {"SET device_name PS-5E1001", "OK\n"},
        {"GET device_name", "PS-5E1001"},
        {"SET device_type 1-0050F204-1", "OK\n"},
        {"SET device_name " + std::string(33, 'n'), "FAIL\n"},
        {"SET device_name", "FAIL\n"},
        {"SET ", "FAIL\n"},
        {"SET ap_scan x", "FAIL\n"},
        {"SET no_such_setting 1", "FAIL\n"},
        {"SET wmm_ac_be_aifs 2", "OK\n"},
        {"SET WPS_FRAGMENT_SIZE 1400", "OK\n"},
        {"SET BLOB cert 00", "FAIL\n"}, // only "blob" in lower case is a blob
        {"SET blob cert 3082", "OK\n"},
        {"SET blob cert 308", "FAIL\n"},
        {"SET uapsd 1,0,1", "FAIL\n"},
        {"SET uapsd 1,0,1,0", "OK\n"},
        {"SET setband 5G", "OK\n"},
        {"SET setband 6G", "FAIL\n"},
        {"SET ampdu 1", "FAIL\n"},
        {"SET radio_disabled 1", "FAIL\n"},
        {"SET ps 1", "FAIL\n"},
        {"SET pno 1", "FAIL\n"},
        {"SET pno 0", "OK\n"},
        {"SET lci " + std::string(510, 'a'), "OK\n"},
        {"SET lci " + std::string(512, 'a'), "FAIL\n"},
        {"SET lci \"\"", "OK\n"},
        {"SET bssid_filter 02:00:00:00:01:00 02:00:00:00:02:00", "OK\n"},
        {"SET bssid_filter 02:00:00:00:01:00 bad", "FAIL\n"},
        {"SET EAPOL::heldPeriod 30", "OK\n"},
        {"SET dot11RSNAConfigPMKLifetime 0", "FAIL\n"},
        {"SET dot11RSNAConfigPMKLifetime 3600", "OK\n"},
        {"SET country DE", "OK\n"},
        {"GET COUNTRY", "DE"},
        {"GET version", "2.6"},
        {"GET Version", "FAIL\n"},
        {"GET uuid", "FAIL\n"},
        {"GET no_such", "FAIL\n"},
        {"LOG_LEVEL", "Current level: EXCESSIVE\nTimestamp: 0\n"},
        {"LOG_LEVEL debug 1", "OK\n"},
        {"LOG_LEVEL", "Current level: DEBUG\nTimestamp: 1\n"},
        {"LOG_LEVEL loud", "FAIL\n"},
        {"LOG_LEVEL EXCESSIVE 0", "OK\n"},
        {"GET_CAPABILITY pairwise", "CCMP TKIP"},
        {"GET_CAPABILITY group", "CCMP TKIP WEP40"},
        {"GET_CAPABILITY key_mgmt", "NONE IEEE8021X WPA-EAP WPA-PSK"},
        {"GET_CAPABILITY proto", "RSN WPA"},
        {"GET_CAPABILITY auth_alg", "OPEN"},
        {"GET_CAPABILITY modes", ""},
        {"GET_CAPABILITY group_mgmt", ""},
        {"GET_CAPABILITY eap", "MD5 TLS MSCHAPV2 PEAP TTLS GTC OTP LEAP FAST WSC"},
        {"GET_CAPABILITY channels", "Mode[G] Channels: 1 6\n"},
        {"GET_CAPABILITY freq", "Mode[G] Channels:\n 1 = 2412 MHz\n 6 = 2437 MHz\n"},
        {"GET_CAPABILITY pairwise strict", "CCMP TKIP"},
        {"GET_CAPABILITY pairwise loose", "FAIL\n"},
        {"GET_CAPABILITY bogus", "FAIL\n"},
        {"GET_CAPABILITY " + std::string(30, 'p'), "FAIL\n"},
    };
    for (const auto& [request, reply] : steps) {
        SCOPED_TRACE(request.substr(0, 60));
        EXPECT_EQ(command(request), reply);
    }
    // The first number is the lowest bit: 1,0,1,0 gives 1 + 4 = 5. The three-number form before it
    // was refused.
    EXPECT_EQ(iface->uapsd, 5);
    // Still the 5G value, since "SET setband 6G" failed after it was set.
    EXPECT_EQ(iface->band, 1);
    // The name was given in capitals, so settings of this kind are found without regard to case,
    // unlike the command words.
    EXPECT_EQ(iface->wps_fragment_size, 1400);
    // From the good list of two; the later list with a bad second address failed and did not
    // replace it.
    EXPECT_EQ(iface->bssid_filter_count, 2u);
    EXPECT_EQ(iface->conf->wmm_ac_params[WMM_AC_BE].aifs, 2);
    // An empty quoted value removes the element that the 510 digits had stored.
    EXPECT_EQ(iface->lci, nullptr);
    ASSERT_NE(blob_by_name(iface->conf, "cert"), nullptr);
    // The four hex digits 3082 make 2 bytes. The odd-length 308 that came after was refused and
    // left this blob alone.
    EXPECT_EQ(blob_by_name(iface->conf, "cert")->len, 2u);
}

// The blacklist counters change again with later commands, so they are checked inside the loop,
// right after the step that sets them. TERMINATE stands last.
TEST_F(CtrlCommands, ConnectionControl) {
    record_events();
    const std::pair<std::string, std::string> steps[] = {
        {"BLACKLIST", ""},
        {"BLACKLIST 02:00:00:00:01:00", "OK\n"},
        {"BLACKLIST 02:00:00:00:01", "FAIL\n"},
        {"BLACKLIST", "02:00:00:00:01:00\n"},
        {"BLACKLIST clear", "OK\n"},
        {"BLACKLIST", ""},
        {"STA_AUTOCONNECT 0", "OK\n"},
        {"RECONFIGURE", "FAIL\n"},
        {"SUSPEND", "OK\n"},
        {"RESUME", "OK\n"},
        {"REASSOCIATE", "OK\n"},
        {"TERMINATE", "OK\n"},
    };
    for (const auto& [request, reply] : steps) {
        SCOPED_TRACE(request);
        EXPECT_EQ(command(request), reply);
        if (request == "BLACKLIST 02:00:00:00:01:00") {
            // A single BLACKLIST command already gives the address a count of 2, and that is the
            // amount the clear step below moves to the extra count.
            EXPECT_EQ(iface->blacklist->count, 2);
        }
        // Clearing the blacklist adds its highest count to the extra count; a connection
        // request starts it from 0 again.
        if (request == "BLACKLIST clear") {
            EXPECT_EQ(iface->extra_blacklist_count, 2);
        }
        if (request == "REASSOCIATE") {
            EXPECT_EQ(iface->extra_blacklist_count, 0);
        }
        // The field is the reverse of the argument: 0 sets it to 1. The value 2 then clears it, so
        // a number other than 1 also switches reconnecting on, and the remaining steps run with it
        // on.
        if (request == "STA_AUTOCONNECT 0") {
            EXPECT_EQ(iface->auto_reconnect_disabled, 1);
            EXPECT_EQ(command("STA_AUTOCONNECT 2"), "OK\n");
            EXPECT_EQ(iface->auto_reconnect_disabled, 0);
        }
    }
}

// Follows one network through a disconnect, answers to a credential request and a FLUSH, which
// must undo what the earlier parts left behind.
TEST_F(CtrlCommands, DisconnectReconnectAnswersAndFlush) {
    ASSERT_EQ(command("ADD_NETWORK"), "0\n");
    ASSERT_EQ(command("SET_NETWORK 0 ssid \"air\""), "OK\n");
    // DISCONNECT holds the interface until RECONNECT or REASSOCIATE asks again.
    EXPECT_EQ(command("DISCONNECT"), "OK\n");
    EXPECT_EQ(iface->disconnected, 1);
    // RECONNECT has to clear the flag itself, as no other command comes between the two checks.
    EXPECT_EQ(command("RECONNECT"), "OK\n");
    EXPECT_EQ(iface->disconnected, 0);

    // An answer to a credential request: the field goes into the network, any character in
    // the value; a broken answer or an unknown network fails.
    const std::pair<std::string, std::string> answers[] = {
        {"CTRL-RSP-IDENTITY-0:user name:with colon", "OK\n"},
        {"CTRL-RSP-IDENTITY-7:user", "FAIL\n"},
        {"CTRL-RSP-IDENTITY-0", "FAIL\n"},
        {"CTRL-RSP-IDENTITY", "FAIL\n"},
        {"CTRL-RSP-NOSUCHFIELD-0:x", "FAIL\n"},
    };
    for (const auto& [request, reply] : answers)
        EXPECT_EQ(command(request), reply) << request;
    // Read after all the answers, so it also shows that the broken ones did not disturb the
    // identity from the first.
    NetworkBlock* network = supp_config_network_by_id(iface->conf, 0);
    ASSERT_NE(network, nullptr);
    // Compared by its stored length, as the identity is kept as bytes with a length. Only the
    // first colon separates the id from the value; the second one is part of the identity.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(network->eap.identity), network->eap.identity_len),
              "user name:with colon");

    // ROAM needs a current network and a known BSS; PREAUTH needs an address.
    EXPECT_EQ(command("ROAM 02:00:00:00:01:00"), "FAIL\n");
    // The address has five octets instead of six.
    EXPECT_EQ(command("PREAUTH 02:00:00:00:01"), "FAIL\n");

    // FLUSH: back to the start-up state.
    EXPECT_EQ(command("BLACKLIST 02:00:00:00:01:00"), "OK\n");
    // Sets the flag again, because RECONNECT had cleared it; otherwise the check after FLUSH would
    // hold without FLUSH doing anything.
    EXPECT_EQ(command("DISCONNECT"), "OK\n");
    iface->p2p_disable_ip_addr_req = 1; // as "P2P_SET disable_ip_addr_req 1" leaves it
    EXPECT_EQ(command("FLUSH"), "OK\n");
    EXPECT_EQ(command("LIST_NETWORKS"), "network id / ssid / bssid / flags\n");
    // The list is gone as a whole, so the pointer itself is null.
    EXPECT_EQ(iface->blacklist, nullptr);
    // FLUSH differs here from "BLACKLIST clear", which would have carried the entry's count of 2
    // over into the extra count.
    EXPECT_EQ(iface->extra_blacklist_count, 0);
    EXPECT_EQ(iface->disconnected, 0);
    // A later group asks for its address in the handshake again.
    EXPECT_EQ(iface->p2p_disable_ip_addr_req, 0);
}

} // namespace

} // namespace ctrl_dispatch_test
