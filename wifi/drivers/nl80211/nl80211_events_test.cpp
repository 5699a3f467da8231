// The nl80211 back-end's event handlers on crafted kernel messages and link messages: what
// each reports to the core, and what it keeps to itself.
#include "wifi/drivers/nl80211/testing/unit_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <linux/errqueue.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace nl80211_events_test {

namespace {

using nl80211_test::deliver;
using nl80211_test::kernel_message;
using nl80211_test::mgmt_frame;
using nl80211_test::Reported;
using nl80211_test::UNIT_IFINDEX;
using nl80211_test::UnitDriver;

// Made-up addresses; the 0x02 in the first octet marks them as locally administered. AP is the
// access point the driver is tied to in most tests, OTHER a foreign peer and OLD a BSS used
// earlier.
const uint8_t AP[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t OTHER[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xaa};
const uint8_t OLD[6] = {0x02, 0x0d, 0x0d, 0x0d, 0x0d, 0x0d};

// Starts a message that carries the test driver's interface index, so nl80211_process_global_event
// routes it to that driver's BSS. The tests hand the result to deliver and do not free it
// afterwards, while they do free messages passed to nl80211_process_bss_event.
nl_msg* for_unit(uint8_t cmd) {
    nl_msg* msg = kernel_message(cmd);
    nla_put_u32(msg, NL80211_ATTR_IFINDEX, UNIT_IFINDEX);
    return msg;
}

void put_frame(nl_msg* msg, const std::vector<uint8_t>& frame) {
    nla_put(msg, NL80211_ATTR_FRAME, int(frame.size()), frame.data());
}

// One row per command: the message is built by attrs, delivered to a fresh driver, and must give
// either exactly one event or none. Commands whose result depends on earlier driver state have
// tests of their own further down.
TEST(Nl80211Events, CommandTable) {
    const struct {
        const char* name;
        uint8_t cmd;
        // Null sends the message with nothing but the interface index, which shows how a handler
        // treats absent attributes.
        std::function<void(nl_msg*)> attrs;
        // When false the row expects silence, and event is only there to fill the column.
        bool reported;
        DriverEvent event;
        // Looks at the payload of the single event; null leaves it at the event's type.
        std::function<void(const Reported&)> check;
    } cases[] = {
        {"stop-ap", NL80211_CMD_STOP_AP, nullptr, true, DriverEvent::INTERFACE_UNAVAILABLE, nullptr},
        {"trigger-scan", NL80211_CMD_TRIGGER_SCAN, nullptr, true, DriverEvent::SCAN_STARTED, nullptr},
        {"reg-change", NL80211_CMD_REG_CHANGE,
         [](nl_msg* msg) {
             nla_put_u8(msg, NL80211_ATTR_REG_INITIATOR, NL80211_REGDOM_SET_BY_USER);
             // A world domain must come out as 2 in the core's numbering, and the two-character
             // code as a terminated string.
             nla_put_u8(msg, NL80211_ATTR_REG_TYPE, NL80211_REGDOM_TYPE_WORLD);
             nla_put_string(msg, NL80211_ATTR_REG_ALPHA2, "00");
         },
         true, DriverEvent::CHANNEL_LIST_CHANGED,
         [](const Reported& r) {
             EXPECT_EQ(r.data.channel_list_changed.initiator, 1);
             EXPECT_EQ(r.data.channel_list_changed.type, 2);
             EXPECT_STREQ(r.data.channel_list_changed.alpha2, "00");
         }},
        {"reg-change-without-initiator", NL80211_CMD_REG_CHANGE, nullptr, false, DriverEvent::ASSOC,
         nullptr},
        {"beacon-hint", NL80211_CMD_REG_BEACON_HINT, nullptr, true, DriverEvent::CHANNEL_LIST_CHANGED,
         [](const Reported& r) { EXPECT_EQ(r.data.channel_list_changed.initiator, 4); }},
        {"mic-failure-group", NL80211_CMD_MICHAEL_MIC_FAILURE,
         [](nl_msg* msg) {
             nla_put(msg, NL80211_ATTR_MAC, 6, AP);
             // A group key must clear unicast. The next row leaves the key type out and expects
             // the pairwise default of 1.
             nla_put_u32(msg, NL80211_ATTR_KEY_TYPE, NL80211_KEYTYPE_GROUP);
         },
         true, DriverEvent::MICHAEL_MIC_FAILURE,
         [](const Reported& r) {
             EXPECT_EQ(r.data.michael_mic_failure.unicast, 0);
             EXPECT_EQ(r.addr, std::vector<uint8_t>(AP, AP + 6));
         }},
        {"mic-failure-untyped", NL80211_CMD_MICHAEL_MIC_FAILURE,
         [](nl_msg* msg) { nla_put(msg, NL80211_ATTR_MAC, 6, AP); }, true,
         DriverEvent::MICHAEL_MIC_FAILURE,
         [](const Reported& r) { EXPECT_EQ(r.data.michael_mic_failure.unicast, 1); }},
        {"pmksa-candidate", NL80211_CMD_PMKSA_CANDIDATE,
         [](nl_msg* msg) {
             // The handler reads the candidate from a nest, so index, address and flag must lie
             // between the start and the end of it; put outside, they would be outer attributes
             // and the event would be dropped.
             nlattr* nest = nla_nest_start(msg, NL80211_ATTR_PMKSA_CANDIDATE);
             nla_put_u32(msg, NL80211_PMKSA_CANDIDATE_INDEX, 3);
             nla_put(msg, NL80211_PMKSA_CANDIDATE_BSSID, 6, OTHER);
             nla_put_flag(msg, NL80211_PMKSA_CANDIDATE_PREAUTH);
             nla_nest_end(msg, nest);
         },
         true, DriverEvent::PMKID_CANDIDATE,
         [](const Reported& r) {
             EXPECT_EQ(r.data.pmkid_candidate.index, 3);
             EXPECT_EQ(r.data.pmkid_candidate.preauth, 1);
             EXPECT_EQ(0, memcmp(r.data.pmkid_candidate.bssid, OTHER, 6));
         }},
        {"tdls-setup", NL80211_CMD_TDLS_OPER,
         [](nl_msg* msg) {
             nla_put(msg, NL80211_ATTR_MAC, 6, OTHER);
             // Setup is oper 0, which is also what an untouched record would hold; the row with
             // another operation shows that unlisted ones raise no event at all.
             nla_put_u8(msg, NL80211_ATTR_TDLS_OPERATION, NL80211_TDLS_SETUP);
         },
         true, DriverEvent::TDLS, [](const Reported& r) { EXPECT_EQ(r.data.tdls.oper, 0); }},
        {"tdls-enable-link", NL80211_CMD_TDLS_OPER,
         [](nl_msg* msg) {
             nla_put(msg, NL80211_ATTR_MAC, 6, OTHER);
             // Not in the handler's switch, so it returns before reporting although address and
             // operation are both present.
             nla_put_u8(msg, NL80211_ATTR_TDLS_OPERATION, NL80211_TDLS_ENABLE_LINK);
         },
         false, DriverEvent::TDLS, nullptr},
        {"probe-client-acked", NL80211_CMD_PROBE_CLIENT,
         [](nl_msg* msg) {
             nla_put(msg, NL80211_ATTR_MAC, 6, OTHER);
             // The acknowledgement flag is the only difference from the next row, which has just
             // the address and must stay silent.
             nla_put_flag(msg, NL80211_ATTR_ACK);
         },
         true, DriverEvent::DRIVER_CLIENT_POLL_OK, nullptr},
        {"probe-client-lost", NL80211_CMD_PROBE_CLIENT,
         [](nl_msg* msg) { nla_put(msg, NL80211_ATTR_MAC, 6, OTHER); }, false,
         DriverEvent::DRIVER_CLIENT_POLL_OK, nullptr},
        {"conn-failed", NL80211_CMD_CONN_FAILED,
         [](nl_msg* msg) {
             nla_put(msg, NL80211_ATTR_MAC, 6, OTHER);
             // The kernel's number for a blocked client is passed on as it stands, hence the 1
             // expected below.
             nla_put_u32(msg, NL80211_ATTR_CONN_FAILED_REASON, NL80211_CONN_FAIL_BLOCKED_CLIENT);
         },
         true, DriverEvent::CONNECT_FAILED_REASON,
         [](const Reported& r) { EXPECT_EQ(r.data.connect_failed_reason.code, 1); }},
        {"radar-cac-aborted", NL80211_CMD_RADAR_DETECT,
         [](nl_msg* msg) {
             nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, 5260);
             nla_put_u32(msg, NL80211_ATTR_RADAR_EVENT, NL80211_RADAR_CAC_ABORTED);
             // The channel type gives the secondary channel directly: HT40MINUS means HT is on
             // with offset -1, with no width or centre frequency needed.
             nla_put_u32(msg, NL80211_ATTR_WIPHY_CHANNEL_TYPE, NL80211_CHAN_HT40MINUS);
         },
         true, DriverEvent::DFS_CAC_ABORTED,
         [](const Reported& r) {
             EXPECT_EQ(r.data.dfs_event.freq, 5260);
             EXPECT_EQ(r.data.dfs_event.ht_enabled, 1);
             EXPECT_EQ(r.data.dfs_event.ch_offset, -1);
         }},
        {"channel-switch-80", NL80211_CMD_CH_SWITCH_NOTIFY,
         [](nl_msg* msg) {
             // There is no channel type here, so the offset must be calculated. The lowest 20 MHz
             // channel is 5210 - 30 = 5180, and 5200 is one step above it. One is odd, so the
             // secondary channel is below and the offset is -1.
             nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, 5200);
             nla_put_u32(msg, NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_80);
             nla_put_u32(msg, NL80211_ATTR_CENTER_FREQ1, 5210);
         },
         true, DriverEvent::CH_SWITCH,
         [](const Reported& r) {
             EXPECT_EQ(r.data.ch_switch.freq, 5200);
             EXPECT_EQ(r.data.ch_switch.ch_width, CHAN_WIDTH_80);
             EXPECT_EQ(r.data.ch_switch.ch_offset, -1);
             EXPECT_EQ(r.data.ch_switch.cf1, 5210);
         }},
        {"ft-event", NL80211_CMD_FT_EVENT,
         [](nl_msg* msg) {
             // One element with id 54 and length 3. All five bytes, header included, must reach
             // the core.
             const uint8_t ies[] = {54, 3, 1, 2, 3};
             nla_put(msg, NL80211_ATTR_IE, sizeof ies, ies);
             nla_put(msg, NL80211_ATTR_MAC, 6, OTHER);
         },
         true, DriverEvent::FT_RESPONSE,
         [](const Reported& r) {
             EXPECT_EQ(r.bytes.size(), 5u);
             EXPECT_EQ(0, memcmp(r.data.ft_ies.target_ap, OTHER, 6));
         }},
        {"rekey", NL80211_CMD_SET_REKEY_OFFLOAD,
         [](nl_msg* msg) {
             // Exactly the eight bytes the policy asks for. The 9 at the end shows that the
             // counter was read to its last byte.
             const uint8_t counter[8] = {0, 0, 0, 0, 0, 0, 0, 9};
             nla_put(msg, NL80211_ATTR_MAC, 6, AP);
             nlattr* nest = nla_nest_start(msg, NL80211_ATTR_REKEY_DATA);
             nla_put(msg, NL80211_REKEY_DATA_REPLAY_CTR, 8, counter);
             nla_nest_end(msg, nest);
         },
         true, DriverEvent::DRIVER_GTK_REKEY,
         [](const Reported& r) { EXPECT_EQ(r.bytes.back(), 9); }},
        {"rekey-short-counter", NL80211_CMD_SET_REKEY_OFFLOAD,
         [](nl_msg* msg) {
             // Half the required length: the nested parse must refuse it and the whole event is
             // dropped, although the address is valid.
             const uint8_t counter[4] = {};
             nla_put(msg, NL80211_ATTR_MAC, 6, AP);
             nlattr* nest = nla_nest_start(msg, NL80211_ATTR_REKEY_DATA);
             nla_put(msg, NL80211_REKEY_DATA_REPLAY_CTR, 4, counter);
             nla_nest_end(msg, nest);
         },
         false, DriverEvent::DRIVER_GTK_REKEY, nullptr},
        {"sched-scan-stopped", NL80211_CMD_SCHED_SCAN_STOPPED, nullptr, true,
         DriverEvent::SCHED_SCAN_STOPPED, nullptr},
        {"sched-scan-started", NL80211_CMD_START_SCHED_SCAN, nullptr, false, DriverEvent::SCAN_STARTED,
         nullptr},
        {"cqm-packet-loss", NL80211_CMD_NOTIFY_CQM,
         [](nl_msg* msg) {
             // The address goes outside the nest, as the handler takes it from the outer message.
             // The packet count of 50 only has to be present; it does not appear in the event.
             nla_put(msg, NL80211_ATTR_MAC, 6, AP);
             nlattr* nest = nla_nest_start(msg, NL80211_ATTR_CQM);
             nla_put_u32(msg, NL80211_ATTR_CQM_PKT_LOSS_EVENT, 50);
             nla_nest_end(msg, nest);
         },
         true, DriverEvent::STATION_LOW_ACK,
         [](const Reported& r) { EXPECT_EQ(0, memcmp(r.data.low_ack.addr, AP, 6)); }},
        {"unprot-deauth", NL80211_CMD_UNPROT_DEAUTHENTICATE,
         [](nl_msg* msg) {
             const uint8_t group[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
             // The frame goes to the broadcast address and comes from a BSS the driver has no tie
             // to, and is still reported. 0x00C0 is the frame control of a deauthentication, and
             // the body 06 00 is reason 6 in little-endian order.
             put_frame(msg, mgmt_frame(0x00C0, group, OTHER, OTHER, {0x06, 0x00}));
         },
         true, DriverEvent::UNPROT_DEAUTH,
         [](const Reported& r) {
             EXPECT_EQ(r.data.unprot_deauth.reason_code, 6);
             EXPECT_EQ(r.addr, std::vector<uint8_t>(OTHER, OTHER + 6));
         }},
        {"vendor", NL80211_CMD_VENDOR, nullptr, false, DriverEvent::ASSOC, nullptr},
        {"unknown-command", 250, nullptr, false, DriverEvent::ASSOC, nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new driver for each row, so that flags and scan state left by one command cannot
        // affect the next.
        UnitDriver unit;
        nl_msg* msg = for_unit(row.cmd);
        if (row.attrs) row.attrs(msg);
        deliver(unit, msg);
        // For a silent row the absence of events is the whole check; the event and check columns
        // are not read.
        if (!row.reported) {
            EXPECT_TRUE(unit.events().empty());
            continue;
        }
        // Exactly one: a handler that reported twice would fail here, not just one that reported
        // the wrong event.
        ASSERT_EQ(unit.events().size(), 1u);
        EXPECT_EQ(unit.events()[0].event, row.event);
        if (row.check) row.check(unit.events()[0]);
    }
}

TEST(Nl80211Events, RoamIsDroppedWhenTheDriverManagesKeys) {
    // Built without SME on purpose: with it connect_event would drop the message anyway, and the
    // test would pass without KeyMgmtOffload having any effect.
    UnitDriver unit(false);
    unit.drv->capa.flags |= DriverFlag::KeyMgmtOffload;
    nl_msg* roam = for_unit(NL80211_CMD_ROAM);
    nla_put(roam, NL80211_ATTR_MAC, 6, OTHER);
    deliver(unit, roam);
    EXPECT_TRUE(unit.events().empty());
}

// A driver associated to AP (or left it) as a deauthentication finds it.
struct DeauthState {
    // The rows below set these fields by position, so adding or moving one changes what the rows
    // mean. An empty {} gives the defaults: a driver with SME that is associated to AP.
    bool sme = true;
    bool associated = true;
    // For this and the other addresses, null leaves the driver's field as it was when the driver
    // was built.
    const uint8_t* bssid = AP;
    const uint8_t* auth_bssid = AP;
    const uint8_t* auth_attempt = nullptr;
    const uint8_t* prev = nullptr;
    // With prev, describes a reassociation under way from an earlier BSS: that BSS may still send
    // a deauthentication that must not end the new association.
    bool prev_sent = false;
    // Copied to ignore_next_local_deauth, which swallows the echo of a deauthentication the driver
    // sent itself.
    bool ignore_local_deauth = false;
    // Copied to the driver's field of the same name, which covers the echo caused by a retried
    // authentication.
    bool ignore_deauth_event = false;
};

// Each row sets the driver's state, delivers one deauthentication or disassociation, and checks
// whether it is reported, whether it counts as local and whether the association survives.
// Neighbouring rows often differ in one point: the two rows for the driver's own frame differ only
// in ignore_local_deauth, which turns a local DEAUTH into silence.
TEST(Nl80211Events, DeauthenticationRules) {
    // Only a marker for the table. The real address belongs to a driver that does not exist until
    // the loop builds it, so the loop puts it in.
    const uint8_t* OWN = nullptr; // the BSS's own address, filled per driver
    const struct {
        const char* name;
        DeauthState state;
        uint8_t cmd;
        const uint8_t* sa; // nullptr: own
        // The frame's BSSID field. It is also the address that a reported event must carry.
        const uint8_t* frame_bssid;
        bool reported;
        // Compared only in rows that expect an event.
        bool locally_generated;
        // Compared in every row, since a frame can end the association without being reported, as
        // in the retry-echo row.
        bool associated_after;
    } cases[] = {
        {"from-the-ap", {}, NL80211_CMD_DEAUTHENTICATE, AP, AP, true, false, false},
        {"disassoc-from-the-ap", {}, NL80211_CMD_DISASSOCIATE, AP, AP, true, false, false},
        {"echo-of-own-deauth", {true, false, nullptr, AP, nullptr, AP, false, true, false},
         NL80211_CMD_DEAUTHENTICATE, OWN, AP, false, false, false},
        {"own-deauth-without-the-flag", {true, false, nullptr, AP, nullptr, AP, false, false, false},
         NL80211_CMD_DEAUTHENTICATE, OWN, AP, true, true, false},
        {"bss-left-already", {true, false, nullptr, OTHER, nullptr, AP, false, false, false},
         NL80211_CMD_DEAUTHENTICATE, AP, AP, false, false, false},
        {"foreign-bss-while-associated", {}, NL80211_CMD_DEAUTHENTICATE, OTHER, OTHER, false, false,
         true},
        {"previous-bss-after-reassociation", {false, true, AP, AP, AP, OLD, true, false, false},
         NL80211_CMD_DEAUTHENTICATE, OLD, OLD, false, false, true},
        {"retry-echo", {true, true, AP, AP, nullptr, nullptr, false, false, true},
         NL80211_CMD_DEAUTHENTICATE, AP, AP, false, false, false},
        {"retry-echo-spares-disassoc", {true, true, AP, AP, nullptr, nullptr, false, false, true},
         NL80211_CMD_DISASSOCIATE, AP, AP, true, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        UnitDriver unit(row.state.sme);
        Nl80211Driver* drv = unit.drv;
        drv->associated = row.state.associated;
        if (row.state.bssid) memcpy(drv->bssid, row.state.bssid, 6);
        if (row.state.auth_bssid) memcpy(drv->auth_bssid, row.state.auth_bssid, 6);
        if (row.state.auth_attempt) memcpy(drv->auth_attempt_bssid, row.state.auth_attempt, 6);
        if (row.state.prev) memcpy(drv->prev_bssid, row.state.prev, 6);
        drv->prev_bssid_sent = row.state.prev_sent;
        drv->ignore_next_local_deauth = row.state.ignore_local_deauth;
        drv->ignore_deauth_event = row.state.ignore_deauth_event;
        // A row with its own sender models a frame from the driver to the BSS; any other row
        // models one from that sender to the driver. Either way one end of the frame is the
        // driver's own address.
        const uint8_t* sa = row.sa ? row.sa : unit.bss->addr;
        const uint8_t* da = row.sa ? unit.bss->addr : row.frame_bssid;
        nl_msg* msg = for_unit(row.cmd);
        // Frame control 0x00C0 is a deauthentication and 0x00A0 a disassociation, and must agree
        // with the command. The body starts with reason 3 in little-endian order, followed by a
        // vendor element with one byte of data.
        put_frame(msg, mgmt_frame(row.cmd == NL80211_CMD_DEAUTHENTICATE ? 0x00C0 : 0x00A0, da, sa,
                                  row.frame_bssid, {0x03, 0x00, 0xdd, 0x01, 0x42}));
        deliver(unit, msg);
        // Placed ahead of the early continue so that silent rows are covered too.
        EXPECT_EQ(drv->associated, row.associated_after);
        // Only a deauthentication takes the flag of the retry's echo.
        EXPECT_EQ(drv->ignore_deauth_event,
                  row.cmd == NL80211_CMD_DISASSOCIATE && row.state.ignore_deauth_event);
        if (!row.reported) {
            EXPECT_TRUE(unit.events().empty());
            continue;
        }
        ASSERT_EQ(unit.events().size(), 1u);
        const Reported& event = unit.events()[0];
        EXPECT_EQ(event.event,
                  row.cmd == NL80211_CMD_DEAUTHENTICATE ? DriverEvent::DEAUTH : DriverEvent::DISASSOC);
        EXPECT_EQ(event.data.deauth_info.reason_code, 3);
        EXPECT_EQ(event.data.deauth_info.locally_generated, row.locally_generated);
        // The event names the BSS, not the sender: for the driver's own deauthentication the
        // sender is the local address, but AP is expected.
        EXPECT_EQ(event.addr, std::vector<uint8_t>(row.frame_bssid, row.frame_bssid + 6));
        // Only the elements are left; the two reason bytes must have been cut off.
        EXPECT_EQ(event.bytes, (std::vector<uint8_t>{0xdd, 0x01, 0x42}));
    }
}

// Two borders of the frame checks: a frame whose addresses do not involve the driver, and one too
// short to hold all its fields.
TEST(Nl80211Events, FramesNeitherToNorFromTheBssAreDropped) {
    UnitDriver unit;
    memcpy(unit.drv->bssid, AP, 6);
    unit.drv->associated = true;
    nl_msg* msg = for_unit(NL80211_CMD_DEAUTHENTICATE);
    // The BSSID is the associated AP, but neither the destination nor the source is the driver or
    // the AP. A check of the BSSID alone would wrongly end the association.
    put_frame(msg, mgmt_frame(0x00C0, OTHER, OLD, AP, {0x03, 0x00}));
    deliver(unit, msg);
    EXPECT_TRUE(unit.events().empty());
    EXPECT_TRUE(unit.drv->associated);
    // A short frame still ends the association, without an address or a reason.
    msg = for_unit(NL80211_CMD_DEAUTHENTICATE);
    std::vector<uint8_t> frame = mgmt_frame(0x00C0, unit.bss->addr, AP, AP, {});
    // Twenty bytes is less than the 24-byte management header: the BSSID at offset 16 is cut off
    // after four bytes and there is no room for a reason. The event must therefore have no address
    // and reason 0.
    frame.resize(20);
    put_frame(msg, frame);
    deliver(unit, msg);
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_TRUE(unit.events()[0].addr.empty());
    EXPECT_EQ(unit.events()[0].data.deauth_info.reason_code, 0);
}

// A scan entry for AP that the kernel marks as associated, which is how the driver finds the
// frequency of its current association. The caller chooses the frequency so that it can recognize
// it in the ASSOC event.
nl_msg* associated_bss_reply(int freq) {
    nl_msg* msg = kernel_message(NL80211_CMD_NEW_SCAN_RESULTS);
    nlattr* bss = nla_nest_start(msg, NL80211_ATTR_BSS);
    nla_put(msg, NL80211_BSS_BSSID, 6, AP);
    nla_put_u32(msg, NL80211_BSS_FREQUENCY, uint32_t(freq));
    nla_put_u32(msg, NL80211_BSS_STATUS, NL80211_BSS_STATUS_ASSOCIATED);
    nla_nest_end(msg, bss);
    return msg;
}

// Runs CONNECT and ROAM through connect_event: success, refusal, refusals while a disconnect is to
// be ignored, and a driver with SME, for which nothing may be reported.
TEST(Nl80211Events, ConnectResult) {
    // An SSID element of length 4 holding "roam", then a rates element with one rate. The SSID
    // matters only in the roam row.
    const uint8_t REQ_IE[] = {0, 4, 'r', 'o', 'a', 'm', 1, 1, 0x82};
    const uint8_t RESP_IE[] = {1, 1, 0x82};
    const struct {
        const char* name;
        uint8_t cmd;
        // 0 is success; 17 stands for a refusal and must come back unchanged in status_code.
        uint16_t status;
        bool sme;
        // With this set, a refusal is reported only if it comes from the address in attempt. Every
        // message comes from AP, so OTHER makes it an older answer and AP the current one.
        bool ignore_local_disconnect;
        const uint8_t* attempt;
        bool reported;
        DriverEvent event;
    } cases[] = {
        {"success", NL80211_CMD_CONNECT, 0, false, false, nullptr, true, DriverEvent::ASSOC},
        {"refused", NL80211_CMD_CONNECT, 17, false, false, nullptr, true, DriverEvent::ASSOC_REJECT},
        {"refused-older-attempt", NL80211_CMD_CONNECT, 17, false, true, OTHER, false,
         DriverEvent::ASSOC_REJECT},
        {"refused-current-attempt", NL80211_CMD_CONNECT, 17, false, true, AP, true,
         DriverEvent::ASSOC_REJECT},
        {"roam", NL80211_CMD_ROAM, 0, false, false, nullptr, true, DriverEvent::ASSOC},
        {"sme-driver", NL80211_CMD_CONNECT, 0, true, false, nullptr, false, DriverEvent::ASSOC},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        UnitDriver unit(row.sme);
        unit.drv->ignore_next_local_disconnect = row.ignore_local_disconnect;
        if (row.attempt) memcpy(unit.drv->auth_attempt_bssid, row.attempt, 6);
        // Set up before the delivery because connect_event asks for the frequency while it handles
        // the message. A new reply is made for each query.
        unit.replies(NL80211_CMD_GET_SCAN,
                     [](std::vector<nl_msg*>* replies) { replies->push_back(associated_bss_reply(2462)); });
        nl_msg* msg = for_unit(row.cmd);
        nla_put(msg, NL80211_ATTR_MAC, 6, AP);
        nla_put_u16(msg, NL80211_ATTR_STATUS_CODE, row.status);
        nla_put(msg, NL80211_ATTR_REQ_IE, sizeof REQ_IE, REQ_IE);
        nla_put(msg, NL80211_ATTR_RESP_IE, sizeof RESP_IE, RESP_IE);
        // Only refusals carry the flag, so timed_out can be checked below without disturbing the
        // successful rows.
        if (row.status) nla_put_flag(msg, NL80211_ATTR_TIMED_OUT);
        deliver(unit, msg);
        if (!row.reported) {
            EXPECT_TRUE(unit.events().empty());
            continue;
        }
        ASSERT_EQ(unit.events().size(), 1u);
        const Reported& event = unit.events()[0];
        ASSERT_EQ(event.event, row.event);
        // Both outcomes must carry the response elements, not the request ones.
        EXPECT_EQ(event.bytes, std::vector<uint8_t>(RESP_IE, RESP_IE + sizeof RESP_IE));
        if (row.event == DriverEvent::ASSOC_REJECT) {
            EXPECT_EQ(event.data.assoc_reject.status_code, row.status);
            EXPECT_EQ(event.data.assoc_reject.timed_out, 1);
            // The driver starts unassociated, and a refusal must not change that.
            EXPECT_FALSE(unit.drv->associated);
            continue;
        }
        EXPECT_EQ(event.data.assoc_info.freq, 2462u);
        EXPECT_TRUE(unit.drv->associated);
        EXPECT_EQ(0, memcmp(unit.drv->bssid, AP, 6));
        // Only a roam takes its SSID from the request elements. The string is built from the
        // stored length, so it does not depend on a terminator.
        if (row.cmd == NL80211_CMD_ROAM) {
            EXPECT_EQ(std::string(unit.drv->ssid, unit.drv->ssid + unit.drv->ssid_len), "roam");
        }
    }
}

// Runs the same finished scan twice, once as a foreign scan and once as the driver's own, and
// checks both the limit on the frequency list and the effect on the scan state.
TEST(Nl80211Events, ScanReportTakesFortyNineOfSixtyFrequencies) {
    for (bool own_scan : {false, true}) {
        SCOPED_TRACE(own_scan);
        UnitDriver unit;
        unit.drv->scan_state = ScanState::ScanRequested;
        // This is what makes the scan the driver's own; without it the report must say
        // external_scan.
        if (own_scan) unit.drv->last_scan_cmd = NL80211_CMD_TRIGGER_SCAN;
        nl_msg* msg = for_unit(NL80211_CMD_NEW_SCAN_RESULTS);
        nlattr* freqs = nla_nest_start(msg, NL80211_ATTR_SCAN_FREQUENCIES);
        // The entries of the nest are numbered from 1 and hold 2412 to 2471. The first 49 are
        // kept, so the last one expected is 2412 + 48 = 2460.
        for (int i = 0; i < 60; ++i)
            nla_put_u32(msg, i + 1, uint32_t(2412 + i));
        nla_nest_end(msg, freqs);
        nlattr* ssids = nla_nest_start(msg, NL80211_ATTR_SCAN_SSIDS);
        // Five bytes without a terminator, as an SSID is bounded by its length. The empty entry
        // after it is the wildcard SSID and counts as well, which makes two.
        nla_put(msg, 1, 5, "print");
        nla_put(msg, 2, 0, nullptr);
        nla_nest_end(msg, ssids);
        deliver(unit, msg);
        const Reported* results = unit.find(DriverEvent::SCAN_RESULTS);
        ASSERT_NE(results, nullptr);
        ASSERT_EQ(results->freqs.size(), 49u);
        EXPECT_EQ(results->freqs.front(), 2412);
        EXPECT_EQ(results->freqs.back(), 2412 + 48);
        EXPECT_EQ(results->data.scan_info.num_ssids, 2u);
        EXPECT_EQ(results->data.scan_info.external_scan, own_scan ? 0 : 1);
        EXPECT_EQ(results->data.scan_info.nl_scan_event, 1);
        // Someone else's scan must not complete the one this driver has requested, so the state
        // stays ScanRequested in that case.
        EXPECT_EQ(unit.drv->scan_state, own_scan ? ScanState::ScanCompleted : ScanState::ScanRequested);
        // Holds for foreign scans too, since any finished scan shows that the driver announces
        // them.
        EXPECT_TRUE(unit.drv->scan_complete_events);
    }
}

// The driver remembers cookie 5 for its last Action frame. A station must ignore the status of any
// other frame, while an access point or P2P group owner reports it whatever the cookie.
TEST(Nl80211Events, TransmitStatusOfForeignCookies) {
    const struct {
        int nlmode;
        uint64_t cookie;
        bool reported;
    } cases[] = {
        {NL80211_IFTYPE_STATION, 5, true},
        {NL80211_IFTYPE_STATION, 6, false},
        {NL80211_IFTYPE_AP, 6, true},
        {NL80211_IFTYPE_P2P_GO, 6, true},
    };
    for (const auto& row : cases) {
        // Packs mode and cookie into one number for the failure message: a station, mode 2, with
        // cookie 5 shows as 205.
        SCOPED_TRACE(row.nlmode * 100 + int(row.cookie));
        UnitDriver unit;
        unit.drv->nlmode = row.nlmode;
        unit.drv->send_action_cookie = 5;
        nl_msg* msg = for_unit(NL80211_CMD_FRAME_TX_STATUS);
        // In frame control 0x00D0 bits 2 and 3 give type 0, management, and bits 4 to 7 give
        // subtype 13, Action; both are expected below.
        put_frame(msg, mgmt_frame(0x00D0, OTHER, unit.bss->addr, OTHER, {0x04, 0x0a}));
        nla_put_u64(msg, NL80211_ATTR_COOKIE, row.cookie);
        nla_put_flag(msg, NL80211_ATTR_ACK);
        deliver(unit, msg);
        if (!row.reported) {
            EXPECT_TRUE(unit.events().empty());
            continue;
        }
        ASSERT_EQ(unit.events().size(), 1u);
        const Reported& status = unit.events()[0];
        EXPECT_EQ(status.event, DriverEvent::TX_STATUS);
        EXPECT_EQ(status.data.tx_status.type, 0);
        EXPECT_EQ(status.data.tx_status.stype, 13);
        EXPECT_EQ(status.data.tx_status.ack, 1);
        EXPECT_EQ(status.addr, std::vector<uint8_t>(OTHER, OTHER + 6));
    }
}

// Sends several frames to one driver in turn. Events pile up over the test, so each check searches
// by type and does not rely on a position.
TEST(Nl80211Events, ManagementFrames) {
    UnitDriver unit;
    // Authentication: algorithm, transaction and status, the elements after them.
    nl_msg* msg = for_unit(NL80211_CMD_AUTHENTICATE);
    // In little-endian order the body is algorithm 1, transaction 2 and status 0; the empty vendor
    // element after them is all that may appear in bytes.
    put_frame(msg, mgmt_frame(0x00B0, unit.bss->addr, AP, AP, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xdd, 0x00}));
    deliver(unit, msg);
    const Reported* auth = unit.find(DriverEvent::AUTH);
    ASSERT_NE(auth, nullptr);
    EXPECT_EQ(auth->data.auth.auth_type, 1);
    EXPECT_EQ(auth->data.auth.auth_transaction, 2);
    EXPECT_EQ(auth->bytes, (std::vector<uint8_t>{0xdd, 0x00}));
    // The authentication must also be remembered, because the deauthentication rules compare
    // against this address.
    EXPECT_EQ(0, memcmp(unit.drv->auth_bssid, AP, 6));
    // A refused association.
    msg = for_unit(NL80211_CMD_ASSOCIATE);
    // The body is the capabilities, then status 0x0011, which is 17, then the association id. A
    // status other than 0 must turn the event into ASSOC_REJECT.
    put_frame(msg, mgmt_frame(0x0010, unit.bss->addr, AP, AP, {0x11, 0x04, 0x11, 0x00, 0x00, 0x00}));
    deliver(unit, msg);
    const Reported* reject = unit.find(DriverEvent::ASSOC_REJECT);
    ASSERT_NE(reject, nullptr);
    EXPECT_EQ(reject->data.assoc_reject.status_code, 17);
    // Timeouts.
    msg = for_unit(NL80211_CMD_ASSOCIATE);
    // There is no frame this time, only the flag and the address, so the handler cannot depend on
    // frame contents.
    nla_put_flag(msg, NL80211_ATTR_TIMED_OUT);
    nla_put(msg, NL80211_ATTR_MAC, 6, AP);
    deliver(unit, msg);
    ASSERT_NE(unit.find(DriverEvent::ASSOC_TIMED_OUT), nullptr);
    // A received Action frame, on the BSS's registration socket: its frequency is kept. The
    // event socket does not take frames.
    for (bool own_socket : {false, true}) {
        msg = for_unit(NL80211_CMD_FRAME);
        put_frame(msg, mgmt_frame(0x00D0, unit.bss->addr, AP, AP, {0x04, 0x0b}));
        nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, 2462);
        // The signal is negative but the attribute is unsigned; the handler has to turn it back
        // into -48.
        nla_put_u32(msg, NL80211_ATTR_RX_SIGNAL_DBM, uint32_t(-48));
        if (own_socket) {
            // Goes straight to the per-BSS handler and not through deliver, so the message is
            // freed here.
            nl80211_process_bss_event(msg, unit.bss);
            nlmsg_free(msg);
        } else {
            deliver(unit, msg);
            // Holds only because the event socket's turn comes first: after the other turn an
            // RX_MGMT event would be on record.
            EXPECT_EQ(unit.find(DriverEvent::RX_MGMT), nullptr);
        }
    }
    const Reported* rx = unit.find(DriverEvent::RX_MGMT);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->data.rx_mgmt.freq, 2462);
    EXPECT_EQ(rx->data.rx_mgmt.ssi_signal, -48);
    // Kept in the driver as well as in the event.
    EXPECT_EQ(unit.drv->last_mgmt_freq, 2462u);
    // A connect-only driver forced to CONNECT ignores the kernel's authentication echo.
    UnitDriver forced(false);
    // Together with the missing SME support this is the state under test; the same kind of frame
    // raised AUTH for the first driver above.
    forced.drv->force_connect_cmd = true;
    msg = for_unit(NL80211_CMD_AUTHENTICATE);
    put_frame(msg, mgmt_frame(0x00B0, forced.bss->addr, AP, AP, {0, 0, 2, 0, 0, 0}));
    deliver(forced, msg);
    EXPECT_TRUE(forced.events().empty());
}

TEST(Nl80211Events, PerBssHandlerReportsUnexpectedFrames) {
    UnitDriver unit;
    // Needs no interface index, because the per-BSS handler is given its BSS by the caller and
    // does no lookup.
    nl_msg* msg = kernel_message(NL80211_CMD_UNEXPECTED_4ADDR_FRAME);
    nla_put(msg, NL80211_ATTR_MAC, 6, OTHER);
    nl80211_process_bss_event(msg, unit.bss);
    nlmsg_free(msg);
    const Reported* unknown = unit.find(DriverEvent::RX_FROM_UNKNOWN);
    ASSERT_NE(unknown, nullptr);
    // Marks the frame as one with four addresses.
    EXPECT_EQ(unknown->data.rx_from_unknown.wds, 1);
}

// The kernel's notice says only that the threshold was crossed. Station and survey replies are
// prepared so that the test can tell that cqm_event fetched each figure from the right query.
TEST(Nl80211Events, SignalChangeCarriesTheStationAndTheSurvey) {
    UnitDriver unit;
    memcpy(unit.drv->bssid, AP, 6);
    // The noise is asked for on this frequency, so the survey reply below has to name the same
    // one.
    unit.drv->assoc_freq = 2437;
    unit.replies(NL80211_CMD_GET_STATION, [](std::vector<nl_msg*>* replies) {
        nl_msg* reply = kernel_message(NL80211_CMD_NEW_STATION);
        nlattr* info = nla_nest_start(reply, NL80211_ATTR_STA_INFO);
        // The signal travels as one byte: -61 is stored as 195 and must be read back as a signed
        // value.
        nla_put_u8(reply, NL80211_STA_INFO_SIGNAL, uint8_t(-61));
        nlattr* rate = nla_nest_start(reply, NL80211_STA_INFO_TX_BITRATE);
        // In units of 100 kbit/s, so 540 is 54 Mbit/s and has to be reported as 54000 kbit/s.
        nla_put_u16(reply, NL80211_RATE_INFO_BITRATE, 540);
        nla_nest_end(reply, rate);
        nla_nest_end(reply, info);
        replies->push_back(reply);
    });
    unit.replies(NL80211_CMD_GET_SURVEY, [](std::vector<nl_msg*>* replies) {
        nl_msg* reply = kernel_message(NL80211_CMD_NEW_SURVEY_RESULTS);
        nlattr* survey = nla_nest_start(reply, NL80211_ATTR_SURVEY_INFO);
        nla_put_u32(reply, NL80211_SURVEY_INFO_FREQUENCY, 2437);
        // Also a signed value in one byte, as with the station's signal.
        nla_put_u8(reply, NL80211_SURVEY_INFO_NOISE, uint8_t(-95));
        nla_nest_end(reply, survey);
        replies->push_back(reply);
    });
    nl_msg* msg = for_unit(NL80211_CMD_NOTIFY_CQM);
    nlattr* cqm = nla_nest_start(msg, NL80211_ATTR_CQM);
    // HIGH means the signal rose above the threshold, hence above_threshold of 1.
    nla_put_u32(msg, NL80211_ATTR_CQM_RSSI_THRESHOLD_EVENT, NL80211_CQM_RSSI_THRESHOLD_EVENT_HIGH);
    nla_nest_end(msg, cqm);
    deliver(unit, msg);
    const Reported* change = unit.find(DriverEvent::SIGNAL_CHANGE);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->data.signal_change.above_threshold, 1);
    EXPECT_EQ(change->data.signal_change.current_signal, -61);
    EXPECT_EQ(change->data.signal_change.current_txrate, 54000);
    EXPECT_EQ(change->data.signal_change.current_noise, -95);
}

// Checks how nl80211_process_global_event finds a BSS by index, by device id or with neither.
TEST(Nl80211Events, MessagesFindTheirBssOrNone) {
    UnitDriver unit;
    // Wider than 32 bits on purpose. The unknown id in the table, 0x200000001, has the same lower
    // half, so a comparison cut to 32 bits would match it and fail the test.
    unit.bss->wdev_id = 0x100000001;
    unit.bss->wdev_id_set = true;
    const struct {
        const char* name;
        // Adds whatever identifies the BSS. The last row adds nothing, and the message must then
        // go to the first BSS.
        std::function<void(nl_msg*)> names;
        bool reported;
    } cases[] = {
        {"by-index", [](nl_msg* msg) { nla_put_u32(msg, NL80211_ATTR_IFINDEX, UNIT_IFINDEX); }, true},
        {"unknown-index", [](nl_msg* msg) { nla_put_u32(msg, NL80211_ATTR_IFINDEX, 4242); }, false},
        {"by-device", [](nl_msg* msg) { nla_put_u64(msg, NL80211_ATTR_WDEV, 0x100000001); }, true},
        {"unknown-device", [](nl_msg* msg) { nla_put_u64(msg, NL80211_ATTR_WDEV, 0x200000001); },
         false},
        {"naming-none", [](nl_msg*) {}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The driver is shared by all rows, so events from the row before have to be removed.
        unit.events().clear();
        // STOP_AP needs no attributes and reports at once, so an event shows that a BSS was found
        // and nothing more.
        nl_msg* msg = kernel_message(NL80211_CMD_STOP_AP);
        row.names(msg);
        deliver(unit, msg);
        EXPECT_EQ(!unit.events().empty(), row.reported);
    }
}

// A route-netlink link message's header and attributes.
struct LinkMessage {
    ifinfomsg header{};
    std::vector<uint8_t> attributes;
    // Without a name, or with a master of 0, that attribute is left out altogether. AF_BRIDGE as
    // the family together with a master makes the message speak of a bridge port.
    LinkMessage(int index, unsigned flags, const char* name, int family = AF_UNSPEC, int master = 0) {
        header.ifi_family = uint8_t(family);
        header.ifi_index = index;
        header.ifi_flags = flags;
        // The length includes the terminator, as the kernel sends interface names.
        if (name) add(IFLA_IFNAME, name, strlen(name) + 1);
        if (master) add(IFLA_MASTER, &master, 4);
    }
    // Appends a header, the data and zero padding. The length field leaves the padding out:
    // "wlan0" with its terminator is 6 bytes, so rta_len is 10 while 12 bytes are used.
    void add(uint16_t type, const void* data, size_t length) {
        rtattr attr{};
        attr.rta_len = uint16_t(RTA_LENGTH(length));
        attr.rta_type = type;
        const auto* raw = reinterpret_cast<const uint8_t*>(&attr);
        attributes.insert(attributes.end(), raw, raw + sizeof attr);
        const auto* bytes = static_cast<const uint8_t*>(data);
        attributes.insert(attributes.end(), bytes, bytes + length);
        // The next attribute has to start on a four-byte boundary, or a reader stepping with
        // RTA_NEXT would look in the wrong place.
        attributes.resize(RTA_ALIGN(attributes.size()), 0);
    }
};

// The header and the attributes are passed separately, so they need not be adjacent in memory as
// they are in a real message.
void new_link(UnitDriver& unit, const LinkMessage& link) {
    nl80211_new_link(&unit.global, &link.header, link.attributes.data(), link.attributes.size());
}

void del_link(UnitDriver& unit, const LinkMessage& link) {
    nl80211_del_link(&unit.global, &link.header, link.attributes.data(), link.attributes.size());
}

// A mode change takes the interface down for a moment. The flag hides exactly one such message,
// and the next one is a real loss of the interface.
TEST(Nl80211Links, LinkDownAfterAModeChangeRaisesNothingOnce) {
    UnitDriver unit;
    unit.drv->ignore_if_down_event = true;
    // Flags of 0 lack IFF_UP, so the link counts as down.
    new_link(unit, LinkMessage(UNIT_IFINDEX, 0, "wlan0"));
    EXPECT_TRUE(unit.events().empty());
    // Spent by the first message, which must not mark the interface as disabled either.
    EXPECT_FALSE(unit.drv->ignore_if_down_event);
    EXPECT_FALSE(unit.drv->if_disabled);
    new_link(unit, LinkMessage(UNIT_IFINDEX, 0, "wlan0"));
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_EQ(unit.events()[0].event, DriverEvent::INTERFACE_DISABLED);
    EXPECT_TRUE(unit.drv->if_disabled);
    // Down again while disabled: nothing more.
    new_link(unit, LinkMessage(UNIT_IFINDEX, 0, "wlan0"));
    EXPECT_EQ(unit.events().size(), 1u);
}

TEST(Nl80211Links, UnknownAndRemovedInterfaces) {
    UnitDriver unit;
    // Another interface, of no driver: to the global context.
    new_link(unit, LinkMessage(4242, IFF_UP, "eth9"));
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_EQ(unit.events()[0].event, DriverEvent::INTERFACE_STATUS);
    // No driver owns the interface, so the event has to go to the global context and not to a BSS.
    EXPECT_TRUE(unit.events()[0].global);
    EXPECT_EQ(unit.events()[0].data.interface_status.ievent, driver_event::INTERFACE_ADDED);
    EXPECT_STREQ(unit.events()[0].data.interface_status.ifname, "eth9");
    unit.events().clear();
    del_link(unit, LinkMessage(4242, 0, "eth9"));
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_TRUE(unit.events()[0].global);
    EXPECT_EQ(unit.events()[0].data.interface_status.ievent, driver_event::INTERFACE_REMOVED);
    // The driver's own interface goes: once to its owner, marked removed.
    unit.events().clear();
    del_link(unit, LinkMessage(UNIT_IFINDEX, 0, "wlan0"));
    // The repeated message finds the interface already marked as removed and must add no second
    // event.
    del_link(unit, LinkMessage(UNIT_IFINDEX, 0, "wlan0"));
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_FALSE(unit.events()[0].global);
    EXPECT_TRUE(unit.drv->if_removed);
    // A name too long for an interface is not taken.
    unit.events().clear();
    // Seventeen characters. IFNAMSIZ is 16 with the terminator, so the longest interface name has
    // 15.
    new_link(unit, LinkMessage(4343, IFF_UP, "a-name-of-sixteen"));
    EXPECT_TRUE(unit.events().empty());
}

// In the bridge family a link message is about membership, not about the interface itself: it adds
// or removes a pair of port and bridge in the driver's list.
TEST(Nl80211Links, BridgePortsJoinTheInterfaceIndexList) {
    UnitDriver unit;
    const int BRIDGE = 5151;
    new_link(unit, LinkMessage(UNIT_IFINDEX, IFF_UP, "wlan0", AF_BRIDGE, BRIDGE));
    EXPECT_TRUE(nl80211_if_index_have(unit.drv, BRIDGE, UNIT_IFINDEX));
    del_link(unit, LinkMessage(UNIT_IFINDEX, IFF_UP, "wlan0", AF_BRIDGE, BRIDGE));
    EXPECT_FALSE(nl80211_if_index_have(unit.drv, BRIDGE, -1));
    // Leaving the bridge must not count as removal of the interface, unlike the removal without
    // AF_BRIDGE in the test above.
    EXPECT_FALSE(unit.drv->if_removed);
}

// A message from an error queue with the control messages a test chooses.
struct ErrorQueueMessage {
    // Control records are read in place through cmsghdr pointers, so the buffer needs that type's
    // alignment.
    alignas(cmsghdr) uint8_t control[256] = {};
    msghdr message{};
    // Bytes taken by the records so far, and so the place where the next one goes.
    size_t used = 0;
    ErrorQueueMessage() {
        // Points into this same object, so a copy of the struct would still refer to the buffer of
        // the original.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    // Appends one record without checking for room. The test adds at most two, 24 and 32 bytes on
    // a 64-bit system, well within the 256.
    void add(int level, int type, const void* data, size_t length) {
        auto* header = reinterpret_cast<cmsghdr*>(control + used);
        header->cmsg_level = level;
        header->cmsg_type = type;
        // CMSG_LEN leaves out the padding behind the data, while CMSG_SPACE below includes it and
        // so puts the next record on an aligned boundary.
        header->cmsg_len = CMSG_LEN(length);
        memcpy(CMSG_DATA(header), data, length);
        used += CMSG_SPACE(length);
        message.msg_controllen = used;
    }
};

// A transmit status counts only when the socket-level record with the acknowledgement and a
// packet-level record of transmit status origin are both there; each alone, or another origin,
// must be refused.
TEST(Nl80211Links, TransmitStatusNeedsBothControlMessages) {
    constexpr int WIFI_STATUS = 41;
    constexpr int TX_TIMESTAMP = 16;
    sock_extended_err tx_status{};
    tx_status.ee_origin = SO_EE_ORIGIN_TXSTATUS;
    sock_extended_err other{};
    // Same level and type as the valid record, so only the origin can make the parser turn it
    // down.
    other.ee_origin = SO_EE_ORIGIN_LOCAL;
    const int acked = 1;
    const struct {
        const char* name;
        bool status, origin, wrong_origin;
        bool parsed;
    } cases[] = {
        {"both", true, true, false, true},
        {"status-only", true, false, false, false},
        {"origin-only", false, true, false, false},
        {"other-origin", true, false, true, false},
        {"none", false, false, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ErrorQueueMessage message;
        if (row.status) message.add(SOL_SOCKET, WIFI_STATUS, &acked, sizeof acked);
        if (row.origin) message.add(SOL_PACKET, TX_TIMESTAMP, &tx_status, sizeof tx_status);
        if (row.wrong_origin) message.add(SOL_PACKET, TX_TIMESTAMP, &other, sizeof other);
        // With no record added, the length still covers the whole zeroed buffer; setting it to 0
        // makes the message one without any control data.
        if (message.used == 0) message.message.msg_controllen = 0;
        // Neither of the usual results, so the 1 checked below can only have been written by the
        // parser.
        int ack = -1;
        EXPECT_EQ(nl80211_tx_status_parse(&message.message, &ack), row.parsed);
        if (row.parsed) {
            EXPECT_EQ(ack, 1);
        }
    }
}

} // namespace

} // namespace nl80211_events_test
