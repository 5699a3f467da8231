// The Wi-Fi Direct commands through the dispatchers, and the replies they shape from their
// operations' results. They run without a Wi-Fi Direct engine, so these tests hold what the
// commands decide themselves (the interface whose settings they read, the state they set, the
// special replies and the peer report); ctrl_p2p_peer_engine_test.cpp runs the report on one.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/commands/ctrl_p2p_commands.h"
#include "wifi/p2p/commands/ctrl_p2p_replies.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ctrl_p2p_cmds_test {

namespace {

using wifi_test::bytes_at;
using wifi_test::mac;
using wifi_test::SuppRun;

// One exchange of the control interface. The reply is compared whole, so a closing line feed, or
// the lack of one, is part of what a case expects.
struct Case {
    const char* request;
    const char* reply;
};

// Sends the requests one after another to the same interface, so what one request sets is still in
// force for the next, and the order of a list matters. A wrong reply does not stop the list: the
// trace names the request and the later ones still run.
void expect_replies(SuppIface* iface, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(SuppRun::command(iface, c.request), c.reply);
    }
}

// Ids follow the order of adding within one interface's configuration, starting at 0, and these
// are the ids that persistent= refers to. The block stays in iface->conf; callers use the pointer
// just to change its fields, and do not free it.
NetworkBlock* add_network(SuppIface* iface, int mode, int disabled) {
    NetworkBlock* network = supp_config_network_add(iface->conf);
    network->mode = mode;
    network->disabled = disabled;
    return network;
}

// A Wi-Fi Direct engine of the least configuration as the global engine, so that the commands
// that need an engine get past that check.
class EngineMarker {
public:
    // The constructor checks with EXPECT_NE because gtest's ASSERT macros return from the function
    // they are in, which a constructor does not allow. A test therefore goes on even if the engine
    // could not be made.
    explicit EngineMarker(SuppGlobal* global) : m_global(global) {
        // The braces give every member not set below its zero or default value.
        P2pEngineConfig cfg{};
        cfg.max_peers = 100;
        cfg.passphrase_len = 8;
        m_global->p2p = p2pcore_init(&cfg);
        EXPECT_NE(m_global->p2p, nullptr);
    }
    // Declare the marker after the SuppRun of the test: locals are destroyed in reverse order, so
    // the engine goes while its global still exists. Clearing the pointer leaves no stale engine
    // behind for the SuppRun's own end.
    ~EngineMarker() {
        p2pcore_deinit(m_global->p2p);
        m_global->p2p = nullptr;
    }
    // A copy would release the same engine a second time when it is destroyed, so copying is ruled
    // out.
    EngineMarker(const EngineMarker&) = delete;
    EngineMarker& operator=(const EngineMarker&) = delete;

private:
    SuppGlobal* m_global;
};

// The requests go to wlan1 while wlan0 is the managing interface, so a handler that read the
// settings of the interface it was called on would give other replies. The list also holds the
// edges of two checks: go_intent passes at 15 and fails at 16, and a PIN passes with eight digits
// but not with five or seven.
TEST(CtrlP2pCmds, ConnectReadsTheSettingsOfTheInterfaceThatManagesWifiDirect) {
    SuppRun run;
    SuppIface* manager = run.add("wlan0");
    SuppIface* other = run.add("wlan1");
    ASSERT_TRUE(manager && other);
    // Without an interface that manages Wi-Fi Direct no connection is made.
    EXPECT_EQ(SuppRun::command(other, "P2P_CONNECT 02:00:00:00:02:00 12345"), "FAIL\n");

    // From here on the lookup for persistent= runs on wlan0. The pointer is set by hand.
    run.global->p2p_init_iface = manager;
    add_network(manager, NETWORK_MODE_P2P_GO, NETWORK_P2P_PERSISTENT);     // 0
    add_network(manager, NETWORK_MODE_INFRA, NETWORK_P2P_PERSISTENT);      // 1: a client's
    add_network(manager, NETWORK_MODE_P2P_GO, NETWORK_ENABLED);            // 2: not stored
    // These two make the wrong lookup visible. On wlan1 network 1 is a stored group owner's
    // network, so persistent=1 would pass there and end in "FAIL-INVALID-PIN"; on wlan0 network 1
    // is a client's and the reply is "FAIL". Network 2 fails for not being stored, and id 3 exists
    // on neither interface.
    add_network(other, NETWORK_MODE_P2P_GO, NETWORK_P2P_PERSISTENT);       // 0 of wlan1
    add_network(other, NETWORK_MODE_P2P_GO, NETWORK_P2P_PERSISTENT);       // 1 of wlan1
    // A PIN of five digits is refused after the options: "FAIL-INVALID-PIN" shows that the
    // options were taken, "FAIL" that one was refused.
    expect_replies(other, {
        {"P2P_CONNECT 02:00:00:00:02:00 12345", "FAIL-INVALID-PIN\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 persistent=0", "FAIL-INVALID-PIN\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 persistent=1", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 persistent=2", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 persistent=3", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 go_intent=15 freq=2437", "FAIL-INVALID-PIN\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 go_intent=16", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 12345 max_oper_chwidth=60", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 1234567 display", "FAIL-INVALID-PIN\n"},
        // Well-formed requests reach the engine, which does not run yet.
        {"P2P_CONNECT 02:00:00:00:02:00 pbc", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 pin persistent=0", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:00 11111115 join", "FAIL\n"},
        {"P2P_CONNECT 02:00:00:00:02:0 pbc", "FAIL\n"},
    });
}

// Calls the reply function directly with made-up results, since no engine runs to return them.
// Errors come as negative numbers, of which -2 and -3 have a reply of their own and the others
// here end in a plain "FAIL". A PIN comes as a number and is written with eight digits, so 4321
// becomes "00004321", without a line feed.
TEST(CtrlP2pCmds, ConnectRepliesFromTheEnginesResult) {
    P2pConnectRequest engine_pin; // "pin": the engine makes the PIN
    engine_pin.wps_method = P2pWpsMethod::Display;
    // Differs from engine_pin in the PIN text alone, so the pair separates a PIN the engine made,
    // which the client has to be told, from one the client already knows.
    P2pConnectRequest given_pin = engine_pin;
    given_pin.pin = "11111115";
    P2pConnectRequest push_button;
    const struct {
        int result;
        // References, so the three requests above have to outlive the table.
        const P2pConnectRequest& request;
        const char* reply;
    } cases[] = {
        {-2, engine_pin, "FAIL-CHANNEL-UNAVAILABLE\n"},
        {-3, push_button, "FAIL-CHANNEL-UNSUPPORTED\n"},
        {-1, engine_pin, "FAIL\n"},
        {-4, given_pin, "FAIL\n"},
        {4321, engine_pin, "00004321"},
        {31415927, engine_pin, "31415927"},
        {0, given_pin, "OK\n"},
        {0, push_button, "OK\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        char text[CTRL_IFACE_REPLY_SIZE];
        CtrlReply reply{text, sizeof text, 0};
        // Handlers start from a reply that already says "OK\n" and change it when there is
        // something else to say. The two cases with result 0 rely on this text being left as it
        // is.
        ctrl_reply_set(&reply, "OK\n");
        ctrl_p2p_connect_reply(c.result, c.request, &reply);
        size_t length = 0;
        // The comparison uses the returned length and not a terminator, so surplus bytes in the
        // reply would show as well.
        char* sent = ctrl_reply_finish(&reply, &length);
        EXPECT_EQ(std::string(sent, length), c.reply);
    }
}

// Goes through the conditions for a reply one at a time: a current network, a passphrase on it,
// and the group owner mode. The passphrase is sent bare, without a line feed.
TEST(CtrlP2pCmds, PassphraseOnlyOfAGroupOwnersNetwork) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(SuppRun::command(iface, "P2P_GET_PASSPHRASE"), "FAIL\n"); // no network

    NetworkBlock* group = add_network(iface, NETWORK_MODE_P2P_GO, NETWORK_ENABLED);
    // Stands in for a running group: the command looks at the current network, and adding one to
    // the configuration does not make it current.
    iface->current_ssid = group;
    EXPECT_EQ(SuppRun::command(iface, "P2P_GET_PASSPHRASE"), "FAIL\n"); // none set
    // A heap copy that the test does not free; from here on it belongs to the network block.
    group->passphrase = strdup("DIRECT group pass");
    EXPECT_EQ(SuppRun::command(iface, "P2P_GET_PASSPHRASE"), "DIRECT group pass");
    // The passphrase stays set during the loop, so the mode alone decides these refusals.
    for (int mode : {NETWORK_MODE_INFRA, NETWORK_MODE_AP, NETWORK_MODE_P2P_GROUP_FORMATION}) {
        SCOPED_TRACE(mode);
        group->mode = mode;
        EXPECT_EQ(SuppRun::command(iface, "P2P_GET_PASSPHRASE"), "FAIL\n");
    }
    // With a space after it the word no longer matches, since this command takes no arguments. The
    // dispatcher answers that it is unknown, which differs from the handler's "FAIL".
    EXPECT_EQ(SuppRun::command(iface, "P2P_GET_PASSPHRASE "), "UNKNOWN COMMAND\n");
    // Takes back the pointer set by hand before run goes out of scope.
    iface->current_ssid = nullptr;
}

// Follows settings from the request to the field they end in, first without an engine, then with
// one, then switched off again.
TEST(CtrlP2pCmds, SettingsTakeEffectWithAnEngine) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    SuppGlobal* global = run.global;
    // No engine: no setting is taken.
    EXPECT_EQ(SuppRun::command(iface, "P2P_SET disabled 1"), "FAIL\n");
    // The reply alone would not show whether the flag had been changed before the refusal.
    EXPECT_EQ(global->p2p_disabled, 0);

    // Comes after run so that it is destroyed first.
    EngineMarker engine(global);
    // Accepted values come before refused ones for the same field, and the fields are read after
    // the whole list. The checks below therefore also prove that a refusal changed nothing. Wi-Fi
    // Direct stays disabled from the first request on, and the later settings are still taken.
    expect_replies(iface, {
        {"P2P_SET disabled 1", "OK\n"},
        {"P2P_SET conc_pref p2p", "OK\n"},
        {"P2P_SET force_long_sd 1", "OK\n"},
        {"P2P_SET go_apsd 3", "OK\n"},
        {"P2P_SET client_apsd 1,0,1,0", "OK\n"},
        {"P2P_SET disallow_freq 2412-2437,5180", "OK\n"},
        {"P2P_SET per_sta_psk 5", "OK\n"},
        {"P2P_SET disable_ip_addr_req 1", "OK\n"},
        {"P2P_SET discoverability 1", "OK\n"},
        {"P2P_SET managed 0", "OK\n"},
        {"P2P_SET peer_filter 02:00:00:00:02:00", "OK\n"},
        {"P2P_SET noa 0,0,0", "FAIL\n"}, // no access point runs a group
        // Refused values leave the settings as they are.
        {"P2P_SET disabled yes", "FAIL\n"},
        {"P2P_SET conc_pref ap", "FAIL\n"},
        {"P2P_SET noa 0,0,10", "FAIL\n"},
        {"P2P_SET client_apsd 1,0", "FAIL\n"},
        {"P2P_SET no_such_field 1", "FAIL\n"},
        {"P2P_SET disabled", "FAIL\n"},
        // The engine's own settings.
        {"P2P_SET listen_channel 6", "OK\n"},
        {"P2P_SET ssid_postfix -print", "OK\n"},
        {"P2P_SET disc_int 1 3 -1", "OK\n"},
        {"P2P_SET disc_int 3 1 -1", "FAIL\n"},
        {"P2P_SET ssid_postfix -a-postfix-of-24-bytes--", "FAIL\n"},
        // The glue and the driver do not take these yet.
        {"P2P_SET cross_connect 1", "FAIL\n"},
        {"P2P_SET ps 1", "FAIL\n"},
    });
    EXPECT_EQ(global->p2p_disabled, 1);
    EXPECT_EQ(p2pcore_get_listen_channel(global->p2p), 6);
    // The listen channel is set with a last argument of 1 in apply_setting, which is seen here as
    // a forced channel.
    EXPECT_EQ(global->p2p->cfg->channel_forced, 1);
    // "-print" has 6 bytes. An SSID holds at most 32 bytes and "DIRECT-" with two random
    // characters takes 9 of them, so 23 are left and the postfix of 24 bytes is refused, leaving
    // the length at 6.
    EXPECT_EQ(global->p2p->cfg->ssid_postfix_len, 6u);
    // Comes from "1 3 -1". The refused "3 1 -1", whose minimum exceeds its maximum, would have
    // left 1 here.
    EXPECT_EQ(global->p2p->max_disc_int, 3);
    // The mask picks the two bits the requests touched, 0x02 and 0x08, so other capability bits do
    // not affect the check.
    EXPECT_EQ(global->p2p->dev_capab & 0x0a, 0x02); // discoverable, not managed
    EXPECT_EQ(global->conc_pref, CONC_PREF_P2P);
    EXPECT_EQ(iface->p2p_force_long_sd, 1);
    EXPECT_EQ(iface->set_ap_uapsd, 1);
    EXPECT_EQ(iface->ap_uapsd, 3);
    EXPECT_EQ(iface->set_uapsd, 1);
    // The four numbers of client_apsd map in order to bits 0 to 3, so 1,0,1,0 gives 0x1 and 0x4.
    // The later "1,0" is refused for having too few numbers and leaves this value.
    EXPECT_EQ(iface->uapsd, 0x1 | 0x4); // BE and VI
    // An assertion that ends the test, because the next lines read the first two ranges.
    // "2412-2437,5180" gives one range per item, and a single frequency counts as a range too.
    ASSERT_EQ(global->p2p_disallow_freq.count, 2u);
    EXPECT_EQ(global->p2p_disallow_freq.range[0].min, 2412u);
    EXPECT_EQ(global->p2p_disallow_freq.range[0].max, 2437u);
    EXPECT_EQ(global->p2p_disallow_freq.range[1].min, 5180u);
    // The request said 5: any value other than 0 is stored as 1.
    EXPECT_EQ(global->p2p_per_sta_psk, 1);
    EXPECT_EQ(iface->p2p_disable_ip_addr_req, 1);

    // "disable" switches the U-APSD settings off; the flag goes back to 0.
    expect_replies(iface, {{"P2P_SET go_apsd disable", "OK\n"},
                           {"P2P_SET client_apsd disable", "OK\n"},
                           {"P2P_SET disabled 0", "OK\n"}});
    // Only the flags are checked. Switching off leaves the stored values ap_uapsd and uapsd as
    // they were, so code that uses them has to look at the flag first.
    EXPECT_EQ(iface->set_ap_uapsd, 0);
    EXPECT_EQ(iface->set_uapsd, 0);
    EXPECT_EQ(global->p2p_disabled, 0);
}

// No engine exists in this test, so it also shows that P2P_FLUSH succeeds without one.
TEST(CtrlP2pCmds, FlushAndExternalServiceDiscovery) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    // The two refused arguments come after the accepted one, so the check below shows that neither
    // reset the flag.
    expect_replies(iface, {{"P2P_SERV_DISC_EXTERNAL 1", "OK\n"},
                           {"P2P_SERV_DISC_EXTERNAL on", "FAIL\n"},
                           {"P2P_SERV_DISC_EXTERNAL ", "FAIL\n"}});
    EXPECT_EQ(iface->p2p_sd_over_ctrl_iface, 1);

    // Sets by hand what the flush has to clear, as otherwise the fields could already be 0 and the
    // checks would pass without it.
    memcpy(iface->p2p_auth_invite, mac("02:00:00:00:02:00").data(), 6);
    iface->p2p_force_long_sd = 1;
    iface->p2ps_default_pin_mark = 1;
    EXPECT_EQ(SuppRun::command(iface, "P2P_FLUSH"), "OK\n");
    EXPECT_EQ(bytes_at(iface->p2p_auth_invite), mac("00:00:00:00:00:00"));
    EXPECT_EQ(iface->p2p_force_long_sd, 0);
    // The mark is cleared on the parent interface when there is one, and on the interface itself
    // otherwise; here it is wlan0's own that has to go.
    EXPECT_EQ(iface->p2ps_default_pin_mark, 0);
    // The external service discovery is not P2P_FLUSH's.
    EXPECT_EQ(iface->p2p_sd_over_ctrl_iface, 1);
}

// Fixes which commands succeed and which fail when global->p2p is null. Malformed requests and
// those that lack an engine both give "FAIL", so for these the reply does not tell which check
// refused them; the grouping of the list does.
TEST(CtrlP2pCmds, RepliesWithoutTheEngine) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    // Network 0 gives persistent=0 something to find, so that request passes the lookup and fails
    // later, while persistent=1 has no network to name.
    add_network(iface, NETWORK_MODE_P2P_GO, NETWORK_P2P_PERSISTENT);
    expect_replies(iface, {
        // What only acts on the interface or the local services, or has nothing to undo,
        // succeeds.
        {"P2P_STOP_FIND", "OK\n"},
        {"P2P_SERVICE_UPDATE", "OK\n"},
        {"P2P_SERVICE_FLUSH", "OK\n"},
        {"P2P_SERVICE_DEL asp all", "OK\n"},
        {"P2P_SERVICE_ADD upnp 10 uuid:1234::upnp:rootdevice", "OK\n"},
        {"P2P_REMOVE_CLIENT 02:00:00:00:02:00", "OK\n"},
        {"P2P_REMOVE_CLIENT iface=02:00:00:00:02:00", "OK\n"},
        {"P2P_SERV_DISC_RESP 2412 02:00:00:00:02:00 7 0300010100", "OK\n"},
        {"P2P_GROUP_REMOVE *", "OK\n"}, // no group anywhere
        // Malformed requests.
        {"P2P_REMOVE_CLIENT iface=02:00:00:00:02", "FAIL\n"},
        {"P2P_SERV_DISC_RESP 0 02:00:00:00:02:00 7 0300010100", "FAIL\n"},
        {"P2P_SERV_DISC_RESP 2412 02:00:00:00:02:00 7 030", "FAIL\n"},
        {"P2P_SERVICE_DEL bonjour 0b5", "FAIL\n"},
        {"P2P_SERVICE_ADD asp 3 1 0 1000 print", "FAIL\n"},
        {"P2P_GROUP_ADD max_oper_chwidth=60", "FAIL\n"},
        {"P2P_GROUP_ADD persistent=1", "FAIL\n"},
        {"P2P_GROUP_ADD ht41", "FAIL\n"},
        {"P2P_LO_START 2412 100 200", "FAIL\n"},
        {"P2P_PRESENCE_REQ 10", "FAIL\n"},
        {"P2P_EXT_LISTEN 100", "FAIL\n"},
        // The engine's and the groups' work: nothing runs yet.
        {"P2P_FIND", "FAIL\n"},
        {"P2P_FIND 10 type=social", "FAIL\n"},
        {"P2P_LISTEN", "FAIL\n"},
        {"P2P_GROUP_ADD", "FAIL\n"},
        {"P2P_GROUP_ADD freq=2437 ht40", "FAIL\n"},
        {"P2P_GROUP_ADD persistent=0", "FAIL\n"},
        {"P2P_GROUP_REMOVE wlan0", "FAIL\n"},
        {"P2P_GROUP_MEMBER 02:00:00:00:02:00", "FAIL\n"},
        {"P2P_PEER FIRST", "FAIL\n"},
        {"P2P_PROV_DISC 02:00:00:00:02:00 display join", "FAIL\n"},
        {"P2P_INVITE persistent=0 peer=02:00:00:00:02:00", "FAIL\n"},
        {"P2P_REJECT 02:00:00:00:02:00", "FAIL\n"},
        {"P2P_UNAUTHORIZE 02:00:00:00:02:00", "FAIL\n"},
        {"P2P_CANCEL", "FAIL\n"},
        {"P2P_SERV_DISC_REQ 00:00:00:00:00:00 02000001", "FAIL\n"},
        {"P2P_SERV_DISC_CANCEL_REQ 1f", "FAIL\n"},
        {"P2P_ASP_PROVISION 02:00:00:00:02:00 adv_id=1 adv_mac=02:00:00:00:02:00 "
         "session=2 session_mac=02:00:00:00:01:00",
         "FAIL\n"},
        {"P2P_LO_STOP", "OK\n"}, // no offload runs: nothing to stop
    });
}

// The global socket has no interface of its own, so a Wi-Fi Direct word sent there needs
// p2p_init_iface to say where it runs.
TEST(CtrlP2pCmds, GlobalSocketRedirectsToTheManagingInterface) {
    SuppRun run;
    SuppIface* manager = run.add("wlan0");
    SuppIface* other = run.add("wlan1");
    ASSERT_TRUE(manager && other);
    // With no managing interface the word is not redirected at all, and the reply is "UNKNOWN
    // COMMAND" and not "FAIL".
    EXPECT_EQ(run.global_command("P2P_SERV_DISC_EXTERNAL 1"), "UNKNOWN COMMAND\n");
    run.global->p2p_init_iface = manager;
    EXPECT_EQ(run.global_command("P2P_SERV_DISC_EXTERNAL 1"), "OK\n");
    EXPECT_EQ(manager->p2p_sd_over_ctrl_iface, 1);
    // Tells a redirect to the managing interface from one that reaches every interface.
    EXPECT_EQ(other->p2p_sd_over_ctrl_iface, 0);
    // A special reply of the handler comes back through the redirect unchanged.
    EXPECT_EQ(run.global_command("P2P_CONNECT 02:00:00:00:02:00 123"), "FAIL-INVALID-PIN\n");
    run.global->p2p_init_iface = nullptr;
}

// A peer as the engine would list it.
P2pPeerInfo sample_peer() {
    // Zeroing everything terminates the names, leaves vendor_elems null and makes the secondary
    // list empty until it is filled.
    P2pPeerInfo peer{};
    memcpy(peer.p2p_device_addr, mac("02:00:00:00:02:0a").data(), 6);
    // A device type is a category of two bytes, four bytes of OUI and a subcategory of two bytes,
    // both numbers big-endian: this one reads 3-0050F204-1.
    const uint8_t printer[8] = {0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    memcpy(peer.pri_dev_type, printer, sizeof printer);
    strcpy(peer.device_name, "Lobby printer");
    strcpy(peer.manufacturer, "Maker");
    strcpy(peer.model_name, "PS");
    strcpy(peer.model_number, "5");
    strcpy(peer.serial_number, "0042");
    peer.config_methods = 0x188;
    peer.dev_capab = 0x25;
    // Reported as "0xa": the hexadecimal fields are printed without leading zeros.
    peer.group_capab = 0x0a;
    peer.level = -48;
    // Two types of 8 bytes in a row. The category 0x000a of the second is printed in decimal, as
    // 10-0050F204-5.
    const uint8_t secondary[16] = {0x00, 0x01, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01,
                                   0x00, 0x0a, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x05};
    memcpy(peer.wps_sec_dev_type_list, secondary, sizeof secondary);
    // Counted in bytes, not in types: 16 bytes make two lines.
    peer.wps_sec_dev_type_list_len = sizeof secondary;
    return peer;
}

// Shrinks the buffer to just above and just below the places where lines end. The report may lose
// whole lines at its end but is not cut within one, and it needs one byte more than its text for
// the terminator.
TEST(CtrlP2pCmds, PeerReportEndsAtTheLastLineThatFits) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    P2pPeerInfo peer = sample_peer();
    const uint8_t vendor[] = {0xdd, 0x05, 0x00, 0x11, 0x22, 0x01, 0xff};
    // The peer borrows this buffer through a raw pointer, so elements has to live until the last
    // report is made.
    ByteBufferPtr elements(bytebuf_from_bytes(vendor, sizeof vendor));
    peer.vendor_elems = elements.get();
    const std::string fixed = "02:00:00:00:02:0a\npri_dev_type=3-0050F204-1\n"
                              "device_name=Lobby printer\nmanufacturer=Maker\nmodel_name=PS\n"
                              "model_number=5\nserial_number=0042\nconfig_methods=0x188\n"
                              "dev_capab=0x25\ngroup_capab=0xa\nlevel=-48\n";
    // The lines have 26 and 27 bytes. A buffer of fixed.size() + 27 thus holds the first and a
    // terminator, and has no room for the second.
    const std::string secondary = "sec_dev_type=1-0050F204-1\nsec_dev_type=10-0050F204-5\n";
    // The vendor line has 28 bytes: 13 for its name, 14 digits for 7 bytes and the line feed. With
    // whole.size() bytes of buffer 28 are left for it, one too few with the terminator.
    const std::string whole = fixed + secondary + "vendor_elems=dd0500112201ff\n";
    const struct {
        size_t size;
        std::string report;
    } cases[] = {
        {CTRL_IFACE_REPLY_SIZE, whole},
        {whole.size() + 1, whole},                      // the terminator's room is enough
        {whole.size(), fixed + secondary},              // the vendor line no longer fits
        {fixed.size() + 27, fixed + "sec_dev_type=1-0050F204-1\n"},
        {fixed.size() + 1, fixed},
        {fixed.size(), ""},                             // not even the fixed lines: empty
        {16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Exactly as large as the case says, so a write past the end leaves the allocation, where
        // a memory checker can see it.
        std::vector<char> text(c.size);
        CtrlReply reply{text.data(), text.size(), 0};
        // Starts from "OK\n" as the dispatcher does, so the cases with an empty report prove that
        // this text is dropped.
        ctrl_reply_set(&reply, "OK\n");
        ctrl_p2p_peer_report(iface, peer, &reply);
        // The length is signed. A negative one must end the test here, before the conversion to
        // size_t turns it into a huge number.
        ASSERT_GE(reply.length, 0);
        EXPECT_EQ(std::string(text.data(), size_t(reply.length)), c.report);
    }
}

} // namespace

} // namespace ctrl_p2p_cmds_test
