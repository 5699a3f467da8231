// The enrollee and registrar exchanges against each other: PIN and push-button runs, the
// access point as enrollee (its settings in M7, new settings in M8), the device password id
// rules, M2D, the credential rules of M8 and the registrar's choice of network key.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/testing/wsc_bytes.h"
#include "wifi/security/wps/testing/wsc_party.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace wsc_exchange_test {

namespace {

using wifi_test::hex;
using wsc_test::attr;
using wsc_test::Bytes;
using wsc_test::converse;
using wsc_test::join;
using wsc_test::Party;

// Parties are locals of the test bodies, so they are destroyed before TearDown runs: whatever
// their destructors still do with the event loop happens while it is up.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override { eloop_setup(); }
    void TearDown() override { eloop_teardown(); }
};

TEST_F(Exchange, PinAndPushButtonRuns) {
    // Both PINs are null together or set together. A null one puts the enrollee into push-button
    // mode and has the registrar's button pushed instead of a PIN armed, so a mixed row would set
    // the two sides to different modes.
    struct {
        const char* name;
        const char* enrollee_pin; // nullptr: push button
        const char* registrar_pin;
    } cases[] = {
        {"8-digit PIN", "12345670", "12345670"},
        {"4-digit PIN", "1234", "1234"},
        {"push button", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Party station(1, false), ap(2, true);
        ap.set_key("correct horse");
        if (c.registrar_pin)
            ap.arm_pin(c.registrar_pin);
        else
            ASSERT_EQ(wsc_registrar_button_pushed(ap.wps->registrar, nullptr), 0);
        station.start_enrollee(c.enrollee_pin, DEV_PW_DEFAULT, !c.enrollee_pin);
        ap.start_registrar();
        // The party named first speaks first. The trace lists the messages in the order they were
        // sent, then the result of the last one: in these tests 0 after a Done that was accepted,
        // 2 when the run ended in failure.
        EXPECT_EQ(converse(station, ap), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0") << c.name;
        ASSERT_EQ(station.creds.size(), 1u) << c.name;
        EXPECT_EQ(station.cred_text(0), "ssid=HomeNet auth=0x0020 encr=0x0008 key=correct horse")
            << c.name;
        EXPECT_EQ(station.events, std::vector<std::string>{"success"}) << c.name;
        EXPECT_EQ(ap.events.back(), "success") << c.name;
        // The credential is addressed to the device that receives it, so its MAC address is the
        // station's own and not the access point's.
        EXPECT_EQ(memcmp(station.creds[0].mac_addr, station.wps->dev.mac_addr, 6), 0);
        // A finished run must use up what allowed it: push-button mode is over and the PIN is
        // gone, so a second enrollee can't join on the same permission. The device itself stays on
        // the registrar's list.
        EXPECT_EQ(ap.wps->registrar->pbc, 0) << c.name;
        EXPECT_TRUE(ap.wps->registrar->pins.empty()) << "the used PIN is gone: " << c.name;
        EXPECT_EQ(ap.wps->registrar->devices ? 1 : 0, 1) << c.name;
    }
}

// New settings for an access point: "NewNet" with the key "new passphrase".
WscCredential new_settings(uint16_t auth, uint16_t encr) {
    // The record starts zeroed, so the MAC address and the fields not set here stay empty. SSID
    // and key are counted bytes without a terminator: 6 for the name, 14 for the key.
    WscCredential update{};
    memcpy(update.ssid, "NewNet", 6);
    update.ssid_len = 6;
    update.auth_type = auth;
    update.encr_type = encr;
    memcpy(update.key, "new passphrase", 14);
    update.key_len = 14;
    return update;
}

TEST_F(Exchange, AccessPointAsEnrollee) {
    // A station registrar that knows the AP PIN learns the current settings from M7.
    {
        // The roles are turned round here: the access point starts as enrollee and sends M1, the
        // station acts as registrar and must know the AP's PIN.
        Party ap(1, true), station(2, false);
        ap.set_key("current key 1");
        // Two bits are set, 0x0002 and 0x0020, yet the station ends up with 0x0020 alone, because
        // a set of types is reduced to its strongest Personal member before it is stored as a
        // credential.
        ap.wps->ap_auth_type = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
        ap.start_enrollee("87654325");
        station.arm_pin("87654325");
        station.start_registrar();
        // Without new settings the station has nothing to put into an M8. It already has what it
        // wanted from M7 and ends the run with a NACK, so the result 2 is the normal end here.
        EXPECT_EQ(converse(ap, station), "M1 M2 M3 M4 M5 M6 M7 NACK =2");
        ASSERT_EQ(station.creds.size(), 1u);
        EXPECT_EQ(station.cred_text(0), "ssid=HomeNet auth=0x0020 encr=0x0008 key=current key 1");
        EXPECT_TRUE(station.creds[0].cred_attr) << "the settings as a Credential attribute";
        // The number after msg= is the type of the message at which the run ended, 11 for M7. The
        // extra parentheses keep the comma between the two strings from splitting the macro's
        // arguments.
        EXPECT_EQ(ap.events, (std::vector<std::string>{"ap-pin-success", "fail msg=11 error=0 "
                                                                         "indication=0"}));
        EXPECT_TRUE(station.events.empty()) << "learning is no failure";
    }
    // With new settings the station configures it: M8, the AP takes them, Done and ACK.
    {
        Party ap(1, true), station(2, false);
        ap.set_key("current key 1");
        // The weakest Personal pair is chosen on purpose, so that the widening on the access
        // point's side shows in the result.
        const WscCredential update = new_settings(WSC_AUTH_WPA_PSK, WSC_ENCR_TKIP);
        ap.start_enrollee("87654325");
        station.arm_pin("87654325");
        station.start_registrar(&update);
        EXPECT_EQ(converse(ap, station), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
        ASSERT_EQ(ap.creds.size(), 1u);
        // The access point adds the newer type to each set: 0x0002 with 0x0020 gives 0x0022, and
        // 0x0004 with 0x0008 gives 0x000c. The station, checked below, keeps the values as they
        // were given.
        EXPECT_EQ(ap.cred_text(0), "ssid=NewNet auth=0x0022 encr=0x000c key=new passphrase")
            << "TKIP gains AES, WPA gains WPA2";
        ASSERT_EQ(station.creds.size(), 1u) << "the station applies them to itself";
        EXPECT_EQ(station.cred_text(0), "ssid=NewNet auth=0x0002 encr=0x0004 key=new passphrase");
        int op_code = 0;
        // The conversation stops once the station has accepted Done, but an access point enrollee
        // still waits for the ACK. The last message is therefore carried over by hand, and the
        // AP's success is checked after it.
        WscBuffer ack(wsc_run_next_msg(station.run, &op_code));
        ASSERT_EQ(op_code, WSC_OP_ACK);
        EXPECT_EQ(wsc_run_process_msg(ap.run, op_code, ack.get()), WSC_RESULT_DONE);
        EXPECT_EQ(ap.events.back(), "success");
    }
    // Locked for all but learning: M2 is still answered with an AP PIN, M8 is refused.
    {
        Party ap(1, true), station(2, false);
        ap.wps->ap_setup_locked = 2;
        ap.set_key("current key 1");
        const WscCredential update = new_settings(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES);
        ap.start_enrollee("87654325");
        station.arm_pin("87654325");
        station.start_registrar(&update);
        // The refusal comes late: the AP has already given its current settings in M7 and turns
        // down just the change. The empty credential list below proves that the new settings were
        // not applied.
        EXPECT_EQ(converse(ap, station), "M1 M2 M3 M4 M5 M6 M7 M8 NACK =2");
        EXPECT_TRUE(ap.creds.empty());
        EXPECT_EQ(ap.run->config_error, WSC_CFG_SETUP_LOCKED);
    }
    // A locked AP (1) refuses M2; so does one without a device password.
    for (const char* pin : {"87654325", static_cast<const char*>(nullptr)}) {
        Party ap(1, true), station(2, false);
        // The two turns reach the same refusal by different ways. With a PIN the lock value 1
        // causes it; without one the lock is off and the missing password causes it. The
        // configuration error is the same for both.
        ap.wps->ap_setup_locked = pin ? 1 : 0;
        ap.start_enrollee(pin);
        station.arm_pin("87654325");
        station.start_registrar();
        EXPECT_EQ(converse(ap, station), "M1 M2 NACK =2");
        EXPECT_EQ(ap.run->config_error, WSC_CFG_SETUP_LOCKED);
    }
}

// Sets the registrar's password id after it read M1, so that M2 answers with it.
void answer_with(Party& registrar, uint16_t id) {
    // This has an effect only between the registrar's reading of M1 and its building of M2.
    // Earlier, reading M1 would set the id again; later, M2 has already gone out.
    registrar.run->dev_pw_id = id;
}

TEST_F(Exchange, DevicePasswordIdRules) {
    // The traces start at M2 because M1 is delivered by hand. The enrollee accepts a changed id
    // when it can keep using its password, as with 0 and 5, and refuses id 2 unless it holds an
    // alternative password for that id.
    struct {
        const char* name;
        bool pbc;
        uint16_t enrollee_id;
        uint16_t answered;
        bool with_alternative;
        const char* trace;
    } cases[] = {
        {"push button answered with PIN 0", true, DEV_PW_PUSHBUTTON, DEV_PW_DEFAULT, false,
         "M2 M3 M4 M5 M6 M7 M8 Done =0"},
        {"PIN 0 answered with 2", false, DEV_PW_DEFAULT, DEV_PW_MACHINE_SPECIFIED, false,
         "M2 NACK =2"},
        {"PIN 0 answered with 5", false, DEV_PW_DEFAULT, DEV_PW_REGISTRAR_SPECIFIED, false,
         "M2 M3 M4 M5 M6 M7 M8 Done =0"},
        {"PIN 5 answered with 0", false, DEV_PW_REGISTRAR_SPECIFIED, DEV_PW_DEFAULT, false,
         "M2 M3 M4 M5 M6 M7 M8 Done =0"},
        {"PIN 0 answered with 2 with an alternative of 2", false, DEV_PW_DEFAULT,
         DEV_PW_MACHINE_SPECIFIED, true, "M2 M3 M4 M5 M6 M7 M8 Done =0"},
    };
    for (const auto& c : cases) {
        Party station(1, false), ap(2, true);
        ap.set_key("correct horse");
        if (c.pbc) {
            ASSERT_EQ(wsc_registrar_button_pushed(ap.wps->registrar, nullptr), 0);
            // On the push-button branch the row's enrollee_id is not used: the third argument
            // selects the mode.
            station.start_enrollee(nullptr, 0, true);
        } else {
            // The alternative carries the registrar's PIN, the enrollee's own one differs.
            ap.arm_pin("11112222");
            // With an alternative the enrollee's main PIN is deliberately wrong. The run can then
            // reach Done only if the enrollee really switches to the other password, 11112222,
            // when M2 names its id.
            station.start_enrollee(c.with_alternative ? "99998888" : "11112222", c.enrollee_id);
            if (c.with_alternative) {
                station.run->alt_dev_password = static_cast<uint8_t*>(malloc(8));
                memcpy(station.run->alt_dev_password, "11112222", 8);
                station.run->alt_dev_password_len = 8;
                // The alternative is filed under the id that the registrar will answer with; with
                // another id the enrollee would find no match and refuse M2.
                station.run->alt_dev_pw_id = c.answered;
            }
        }
        ap.start_registrar();
        int op_code = 0;
        // M1 is passed on outside converse to open the gap in which the registrar's id can be
        // replaced. After that it is the registrar's turn, so it is named first in the
        // conversation below.
        WscBuffer m1(wsc_run_next_msg(station.run, &op_code));
        ASSERT_EQ(wsc_run_process_msg(ap.run, op_code, m1.get()), WSC_RESULT_CONTINUE);
        answer_with(ap, c.answered);
        EXPECT_EQ(converse(ap, station), c.trace) << c.name;
    }

    // M1 with id 7, or id 4 while the registrar is not in push-button mode, gets M2D; an id
    // of 16 or more finding a PIN is answered with id 0.
    for (uint16_t id :
         {uint16_t(DEV_PW_NFC_CONNECTION_HANDOVER), uint16_t(DEV_PW_PUSHBUTTON), uint16_t(0x20)}) {
        Party station(1, false), ap(2, true);
        // The PIN is armed and right for all three ids, so an M2D comes from the id alone and not
        // from a missing password.
        ap.arm_pin("11112222");
        station.start_enrollee("11112222", id);
        ap.start_registrar();
        int op_code = 0;
        WscBuffer m1(wsc_run_next_msg(station.run, &op_code));
        ASSERT_EQ(wsc_run_process_msg(ap.run, op_code, m1.get()), WSC_RESULT_CONTINUE);
        WscBuffer answer(wsc_run_next_msg(ap.run, &op_code));
        WscAttrs attrs;
        ASSERT_EQ(wsc_attrs_parse(answer.get(), &attrs), 0);
        ASSERT_TRUE(attrs.msg_type);
        // Of the three ids just 0x20, which is 32 and so above the limit of 16, falls back to the
        // armed PIN and gets a real M2.
        EXPECT_EQ(*attrs.msg_type, id == 0x20 ? WSC_M2 : WSC_M2D) << id;
        if (id == 0x20) {
            // M2 names the password that was really found, the default PIN, and does not echo the
            // 0x20 from M1.
            EXPECT_EQ(wsc_get_be16(attrs.dev_password_id), DEV_PW_DEFAULT);
        }
    }
}

TEST_F(Exchange, M2dIsAcknowledgedEachTime) {
    Party station(1, false), ap(2, true);
    station.start_enrollee("12345670");
    ap.start_registrar(); // no PIN armed: M2D
    EXPECT_EQ(converse(station, ap), "M1 M2D ACK =2") << "an ACK ends the registrar's run";
    EXPECT_EQ(station.events, std::vector<std::string>{"m2d id=0 error=0"});
    // M2D does not end the enrollee's run: it has raised its own event, no failure, and the
    // station waits for M2 with the nonce and keys of the M1 it sent.
    EXPECT_EQ(station.run->state, WscState::EXPECT_M2);

    // A second M2D is acknowledged again, and a real M2 may still follow.
    ap.arm_pin("12345670");
    ap.start_registrar();
    // The station's run goes on from its first M1, so that same message is replayed to the
    // restarted registrar. A private copy is needed because the run replaces its last message as
    // it proceeds, and m1 is used once more below.
    WscBuffer m1(bytebuf_clone(station.run->last_msg));
    ASSERT_EQ(wsc_run_process_msg(ap.run, WSC_OP_MSG, m1.get()), WSC_RESULT_CONTINUE);
    // With the PIN armed the registrar would now choose M2, as the last step of this part shows.
    // Setting the state by hand forces the second M2D.
    ap.run->state = WscState::BUILD_M2D;
    EXPECT_EQ(converse(ap, station), "M2D ACK =2");
    // The ACK ended the registrar's previous run, so it needs a new one, while the station
    // continues the run it began with. Its old M1 still leads to a complete exchange.
    ap.start_registrar();
    ASSERT_EQ(wsc_run_process_msg(ap.run, WSC_OP_MSG, m1.get()), WSC_RESULT_CONTINUE);
    EXPECT_EQ(converse(ap, station), "M2 M3 M4 M5 M6 M7 M8 Done =0");

    // An access point enrollee answers M2D with NACK.
    Party enrollee_ap(3, true), registrar(4, false);
    enrollee_ap.start_enrollee("12345670");
    registrar.start_registrar();
    EXPECT_EQ(converse(enrollee_ap, registrar), "M1 M2D NACK =2");
}

// Registrar settings whose only credential is the extra credential given.
void only_extra(Party& ap, const Bytes& credentials) {
    // With skip_cred_build the registrar adds no credential of its own, so M8 carries exactly the
    // bytes given. This is how malformed or missing credentials reach the enrollee inside an
    // otherwise valid message.
    WscRegistrarConfig config{};
    config.skip_cred_build = 1;
    config.extra_cred = credentials.data();
    config.extra_cred_len = credentials.size();
    ap.set_registrar(config);
}

// The SSID is sent with a trailing zero, so the expected "ssid=Net" also proves its removal. Types
// are two bytes, high byte first: 0x0020 becomes 00 20. With with_key false the Network Key
// attribute is left out altogether, which is not the same as an empty key.
Bytes credential(uint16_t auth, uint16_t encr, const Bytes& key, bool with_key = true) {
    Bytes body = attr(ATTR_NETWORK_INDEX, {1});
    for (const Bytes& part : {attr(ATTR_SSID, {'N', 'e', 't', 0}),
                              attr(ATTR_AUTH_TYPE, {uint8_t(auth >> 8), uint8_t(auth)}),
                              attr(ATTR_ENCR_TYPE, {uint8_t(encr >> 8), uint8_t(encr)}),
                              with_key ? attr(ATTR_NETWORK_KEY, key) : Bytes{},
                              attr(ATTR_MAC_ADDR, {2, 0, 0, 0, 0, 1})})
        body.insert(body.end(), part.begin(), part.end());
    return attr(ATTR_CRED, body);
}

// The left side is taken by value, so appending changes a copy and a chain of credentials leaves
// its operands as they were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The terminating zero is not included. A test that wants one in a key has to append it, as the
// 9-byte key does.
Bytes text(const char* value) {
    return Bytes(value, value + strlen(value));
}

TEST_F(Exchange, CredentialsOfM8) {
    const Bytes hex_key = text("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    // "password" has 8 characters and the zero makes 9, the shortest key that loses its final
    // zero. What remains is 8 bytes, just long enough to be accepted.
    Bytes nine = text("password");
    nine.push_back(0);
    // The last inner attribute announces 0x0010, 16 bytes, but just 3 follow. The outer length is
    // right, so the fault shows up only when the credential's own attributes are read. The last
    // row of the table does the opposite: there the outer length, 0x0100, runs past the settings.
    Bytes overrun = attr(ATTR_CRED, hex("1026 0001 01 1045 0010 4e6574"));
    // The rows sit on both sides of the key limits: 7 characters is too short and 8 passes, 64 hex
    // digits pass and 65 bytes do not. The indication is 2 wherever a WEP credential was offered,
    // even when another one was accepted and the run succeeded.
    struct {
        const char* name;
        Bytes credentials;
        const char* trace;
        std::vector<std::string> creds;
        uint16_t indication;
    } cases[] = {
        {"WEP and WPA2: only WPA2",
         credential(WSC_AUTH_OPEN, WSC_ENCR_WEP, text("12345")) +
             credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, text("passphrase")),
         "M8 Done =0",
         {"ssid=Net auth=0x0020 encr=0x0008 key=passphrase"},
         2},
        {"WEP only", credential(WSC_AUTH_OPEN, WSC_ENCR_WEP, text("12345")), "M8 NACK =2", {}, 2},
        {"64 hex digits",
         credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, hex_key),
         "M8 Done =0",
         {"ssid=Net auth=0x0020 encr=0x0008 key=" + std::string(hex_key.begin(), hex_key.end())},
         0},
        {"9 bytes ending in 0",
         credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, nine),
         "M8 Done =0",
         {"ssid=Net auth=0x0020 encr=0x0008 key=password"},
         0},
        {"7-character key",
         credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, text("passwor")),
         "M8 NACK =2",
         {},
         0},
        {"65-byte key",
         credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, Bytes(65, 'k')),
         "M8 NACK =2",
         {},
         0},
        {"control character",
         credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, text("pass\nword")),
         "M8 NACK =2",
         {},
         0},
        {"open without key",
         credential(WSC_AUTH_OPEN, WSC_ENCR_NONE, {}, false),
         "M8 Done =0",
         {"ssid=Net auth=0x0001 encr=0x0001 key="},
         0},
        {"WPA2 without key",
         credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, {}, false),
         "M8 NACK =2",
         {},
         0},
        {"no credential", {}, "M8 NACK =2", {}, 0},
        {"overrunning credential", overrun, "M8 NACK =2", {}, 0},
        {"credential running past the settings",
         Bytes{0x10, 0x0E, 0x01, 0x00, 0x10, 0x26},
         "M8 NACK =2",
         {},
         0},
    };
    for (const auto& c : cases) {
        Party station(1, false), ap(2, true);
        only_extra(ap, c.credentials);
        ap.arm_pin("12345670");
        station.start_enrollee("12345670");
        ap.start_registrar();
        const std::string trace = converse(station, ap);
        // Credentials travel in M8, so the conversation is the same up to M7 whatever the row
        // contains, and the table holds only what follows.
        EXPECT_EQ(trace, std::string("M1 M2 M3 M4 M5 M6 M7 ") + c.trace) << c.name;
        EXPECT_EQ(station.creds.size(), c.creds.size()) << c.name;
        // The size check above does not stop the test when it fails, so both bounds are needed to
        // keep the loop from reading past the shorter list.
        for (size_t i = 0; i < c.creds.size() && i < station.creds.size(); ++i)
            EXPECT_EQ(station.cred_text(i), c.creds[i]) << c.name;
        // The indication is read from the run and not from an event, because a run that succeeds
        // raises no fail event that could carry it.
        EXPECT_EQ(station.run->error_indication, c.indication) << c.name;
        if (std::string(c.trace).find("NACK") != std::string::npos) {
            EXPECT_EQ(station.events.back(),
                      "fail msg=12 error=0 indication=" + std::to_string(c.indication))
                << c.name;
        }
    }
}

TEST_F(Exchange, CredentialCallbackSkipsAndRefuses) {
    // Both credentials are valid, so nothing but the callback's answer can lead to the refusal,
    // and having two shows whether reading goes on after the first.
    const Bytes two = credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, text("first pass")) +
                      credential(WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, text("second pass"));
    for (int result : {-2, -1}) {
        Party station(1, false), ap(2, true);
        only_extra(ap, two);
        ap.arm_pin("12345670");
        station.cred_result = result;
        station.start_enrollee("12345670");
        ap.start_registrar();
        const std::string trace = converse(station, ap);
        EXPECT_EQ(trace, "M1 M2 M3 M4 M5 M6 M7 M8 NACK =2") << "nothing taken, " << result;
        // The station records a credential even when its callback turns it down. After -2 the next
        // one is still offered, which gives 2; after -1 reading stops at the first, which gives 1.
        // Either way nothing was accepted, hence the NACK.
        EXPECT_EQ(station.creds.size(), result == -2 ? 2u : 1u);
    }
}

TEST_F(Exchange, RegistrarChoosesTheNetworkKey) {
    // An unconfigured access point hands out a 22-character passphrase and takes it.
    {
        Party station(1, false), ap(2, true);
        ap.wps->wps_state = WSC_STATE_NOT_CONFIGURED;
        ap.arm_pin("12345670");
        station.start_enrollee("12345670");
        ap.start_registrar();
        EXPECT_EQ(converse(station, ap), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
        ASSERT_EQ(station.creds.size(), 1u);
        const WscCredential& given = station.creds[0];
        // The key consists of characters from the base64 alphabet without '=' padding. At 22
        // characters it lies within the 8 to 63 allowed for a passphrase.
        EXPECT_EQ(given.key_len, 22u);
        for (size_t i = 0; i < given.key_len; ++i)
            EXPECT_TRUE(isalnum(given.key[i]) || given.key[i] == '+' || given.key[i] == '/');
        // The access point must take the key it has just handed out, or the new station could not
        // connect to it. It stores the wider sets 0x0022 and 0x000c for itself and then counts as
        // configured.
        ASSERT_EQ(ap.creds.size(), 1u);
        EXPECT_EQ(ap.cred_text(0), "ssid=HomeNet auth=0x0022 encr=0x000c key=" +
                                       std::string(reinterpret_cast<const char*>(given.key), 22));
        EXPECT_EQ(ap.wps->wps_state, WSC_STATE_CONFIGURED);
    }
    // Without Display the enrollee gets the PSK as 64 hex digits; so does an AirPort.
    for (const char* kind : {"no display", "airport"}) {
        Party station(1, false), ap(2, true);
        ap.set_key("correct horse");
        // Passphrase and PSK are both set and do not belong together, so the key received tells
        // which of them was sent: "ab" 32 times means the PSK, "correct horse" the passphrase.
        memset(ap.wps->psk, 0xAB, 32);
        ap.wps->psk_set = 1;
        if (!strcmp(kind, "no display")) {
            station.wps->config_methods = WSC_CONFIG_VIRT_PUSHBUTTON | WSC_CONFIG_KEYPAD;
        } else {
            // The device strings are heap memory, so the old ones are freed first and the new ones
            // come from strdup, which lets them be released in the same way.
            free(station.wps->dev.manufacturer);
            free(station.wps->dev.model_name);
            station.wps->dev.manufacturer = strdup("Apple Computer");
            station.wps->dev.model_name = strdup("AirPort");
        }
        ap.arm_pin("12345670");
        station.start_enrollee("12345670");
        ap.start_registrar();
        EXPECT_EQ(converse(station, ap), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0") << kind;
        ASSERT_EQ(station.creds.size(), 1u);
        std::string psk_hex;
        for (int i = 0; i < 32; ++i)
            psk_hex += "ab";
        EXPECT_EQ(station.cred_text(0), "ssid=HomeNet auth=0x0020 encr=0x0008 key=" + psk_hex)
            << kind;
    }
    // A Personal network without a key: a new random PSK, reported to the new-PSK hook.
    {
        // The hook has no captures, so it writes to a static list. That list outlives the test
        // body and must be cleared, or a repeated run would count the earlier keys too.
        static std::vector<std::string> psks;
        psks.clear();
        Party station(1, false), ap(2, true);
        WscRegistrarConfig config{};
        config.new_psk_cb = [](void*, const uint8_t*, const uint8_t*, const uint8_t* psk,
                               size_t length) {
            psks.push_back(wsc_test::hex_text(psk, length));
            return 0;
        };
        ap.set_registrar(config);
        ap.arm_pin("12345670");
        station.start_enrollee("12345670");
        ap.start_registrar();
        EXPECT_EQ(converse(station, ap), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
        ASSERT_EQ(psks.size(), 1u);
        ASSERT_EQ(station.creds.size(), 1u);
        // The hook gets the PSK as 32 raw bytes and the station as 64 hex digits. Comparing them
        // as text proves that the network and the enrollee were given the same key.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(station.creds[0].key), 64), psks[0]);
    }
}

TEST_F(Exchange, PushButtonOverlapGivesM2dWithError12) {
    // Feeds the registrar a push-button probe request. The last MAC byte and the UUID vary
    // separately, because one device may probe from two addresses.
    auto probe = [](WscRegistrar* reg, uint8_t mac, uint8_t uuid) {
        Bytes payload = attr(ATTR_CONFIG_METHODS, {0x23, 0x88});
        for (const Bytes& part :
             {attr(ATTR_UUID_E, Bytes(16, uuid)), attr(ATTR_DEV_PASSWORD_ID, {0, 4})})
            payload.insert(payload.end(), part.begin(), part.end());
        // The buffer refers to payload's bytes without copying them, so it is valid only inside
        // this lambda and must not be freed as if it owned them.
        ByteBuffer buffer{payload.size(), payload.size(), payload.data(), BYTEBUF_SEPARATE_DATA};
        const uint8_t addr[6] = {2, 0, 0, 0, 0, mac};
        wsc_registrar_probe_req_rx(reg, addr, &buffer, 0);
    };
    for (bool other_enrollee : {true, false}) {
        Party station(1, false), ap(2, true);
        ap.set_key("correct horse");
        WscRegistrar* reg = ap.wps->registrar;
        probe(reg, 1, 1);                      // the station itself
        // A different UUID (7 against 1) is a second enrollee and makes an overlap. The same UUID
        // behind another address is the same device and makes none.
        probe(reg, 9, other_enrollee ? 7 : 1); // another one, or the station's 5 GHz
        if (other_enrollee) {
            EXPECT_EQ(wsc_registrar_button_pushed(reg, nullptr), -2);
        }
        reg->force_pbc_overlap = other_enrollee ? 1 : 0;
        // The push was refused with -2 in the overlap case, so the mode is set directly. The
        // exchange itself then has to notice the overlap when M1 arrives.
        reg->pbc = 1; // pushed on another BSS
        station.start_enrollee(nullptr, 0, true);
        ap.start_registrar();
        if (other_enrollee) {
            EXPECT_EQ(converse(station, ap), "M1 M2D ACK =2");
            EXPECT_EQ(station.events, std::vector<std::string>{"m2d id=0 error=12"});
            // The failure is searched for and not expected as the last event, since others may
            // follow it. Type 4 is M1, the message that revealed the overlap.
            EXPECT_NE(std::find(ap.events.begin(), ap.events.end(),
                                "fail msg=4 error=12 "
                                "indication=0"),
                      ap.events.end());
        } else {
            EXPECT_EQ(converse(station, ap), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
        }
    }
}

} // namespace

} // namespace wsc_exchange_test
