// What the exchanges do with wrong passwords and bad messages: the password-proof failures
// on either side with their events and PIN handling, and unparsable, misaddressed,
// incomplete, out-of-state and forged messages, answered with failure or WSC_NACK.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/testing/wsc_party.h"
#include "wifi/security/wps/wsc_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace wsc_refusal_test {

namespace {

using wsc_test::converse;
using wsc_test::Party;
using Strings = std::vector<std::string>;

// Brings the event loop up before the body and down after it; the parties, being locals of the
// body, are gone by then.
class Refusal : public ::testing::Test {
protected:
    void SetUp() override { eloop_setup(); }
    void TearDown() override { eloop_teardown(); }
};

TEST_F(Refusal, WrongPinFoundByTheEnrollee) {
    // The PIN is proved in halves, the registrar showing its proof first. Against 12345670 the PIN
    // 12355670 differs in the first half (1235 for 1234), which M4 reveals; 12345679 differs in
    // the second (5679 for 5670), which M6 reveals.
    struct {
        const char* enrollee_pin;
        const char* trace;
        Strings station_events;
        Strings ap_events;
    } cases[] = {
        {"12355670",
         "M1 M2 M3 M4 NACK =2",
         {"pwd-auth-fail enrollee=1 part=1", "fail msg=8 error=18 indication=0"},
         {"fail msg=8 error=18 indication=0"}},
        {"12345679",
         "M1 M2 M3 M4 M5 M6 NACK =2",
         {"pwd-auth-fail enrollee=1 part=2", "fail msg=10 error=18 indication=0"},
         {"fail msg=10 error=18 indication=0"}},
    };
    for (const auto& c : cases) {
        Party station(1, false), ap(2, true);
        ap.arm_pin("12345670");
        station.start_enrollee(c.enrollee_pin);
        ap.start_registrar();
        EXPECT_EQ(converse(station, ap), c.trace) << c.enrollee_pin;
        EXPECT_EQ(station.events, c.station_events) << c.enrollee_pin;
        // The access point learns of the mismatch from the NACK, so it reports the same error 18
        // but no password failure of its own.
        EXPECT_EQ(ap.events, c.ap_events) << c.enrollee_pin;
        EXPECT_TRUE(station.creds.empty());
    }
}

TEST_F(Refusal, WrongPinFoundByTheRegistrar) {
    // An enrollee that goes on after a wrong half: its secret nonce no longer matches the
    // hash it committed to.
    struct {
        const char* after; // the message after which the enrollee's nonce is spoilt
        // Byte 0 lies in the half of the secret nonce that M5 discloses, byte 16 in the half that
        // M7 discloses. The choice decides which part of the proof fails.
        int nonce_byte;
        const char* trace;
        Strings ap_events;
        bool pin_kept;
    } cases[] = {
        {"M4",
         0,
         "M1 M2 M3 M4 M5 NACK =2",
         {"pwd-auth-fail enrollee=0 part=1", "fail msg=9 error=18 indication=0"},
         true},
        {"M6",
         16,
         "M1 M2 M3 M4 M5 M6 M7 NACK =2",
         {"pwd-auth-fail enrollee=0 part=2", "fail msg=11 error=18 indication=0"},
         false},
    };
    for (const auto& c : cases) {
        // The hook below has no captures, so the case reaches it through these statics, which are
        // set anew before each conversation.
        static const char* spoil_after;
        static int spoil_byte;
        spoil_after = c.after;
        spoil_byte = c.nonce_byte;
        Party station(1, false), ap(2, true);
        ap.arm_pin("12345670");
        station.start_enrollee("12345670");
        ap.start_registrar();
        EXPECT_EQ(converse(station, ap,
                           [](const std::string& name, ByteBuffer*, Party&, Party& to) {
                               // The hook runs before the message is delivered, and its receiver
                               // is the enrollee here. The hashes went out in M3, so a bit changed
                               // now makes the nonce disclosed in the next message contradict
                               // them, although the PIN itself is right.
                               if (name == spoil_after) to.run->snonce[spoil_byte] ^= 1;
                           }),
                  c.trace)
            << c.after;
        EXPECT_EQ(ap.events, c.ap_events) << c.after;
        ap.start_registrar(); // the old run ends: its PIN is unlocked or stays invalidated
        // A failure in the first half leaves the PIN armed for another try. One in the second half
        // costs the PIN, so the list is empty even after the new run has begun.
        EXPECT_EQ(!ap.wps->registrar->pins.empty(), c.pin_kept) << c.after;
    }
}

// Tools that change a message in flight.
size_t find_attr(const ByteBuffer* msg, uint16_t type) {
    // Attributes are a 2-byte type, a 2-byte length and the value, so one with a 16-byte value is
    // stepped over by 20. The loop condition makes sure a whole header is left before it is read.
    // The result is the offset of the header, not of the value, and SIZE_MAX when the type is
    // missing.
    for (size_t at = 0; at + 4 <= msg->used;) {
        const uint16_t t = wsc_get_be16(msg->data + at), length = wsc_get_be16(msg->data + at + 2);
        if (t == type) return at;
        at += 4 + length;
    }
    return SIZE_MAX;
}

void remove_attr(ByteBuffer* msg, uint16_t type) {
    const size_t at = find_attr(msg, type);
    // A failed assertion leaves just this helper: the test is marked as failed, but its body goes
    // on.
    ASSERT_NE(at, SIZE_MAX) << type;
    const size_t whole = 4 + wsc_get_be16(msg->data + at + 2);
    // Source and destination overlap, which memmove allows. The Authenticator is not touched and
    // no longer fits afterwards, so a case that wants to get past that check must call
    // reauthenticate next.
    memmove(msg->data + at, msg->data + at + whole, msg->used - at - whole);
    msg->used -= whole;
}

void flip_in(ByteBuffer* msg, uint16_t type, size_t offset = 0) {
    const size_t at = find_attr(msg, type);
    ASSERT_NE(at, SIZE_MAX) << type;
    // The offset counts from the start of the value, 4 bytes after the header. One changed bit
    // keeps the length, so the message still parses and fails at a later check.
    msg->data[at + 4 + offset] ^= 1;
}

// Recomputes the Authenticator as the receiver checks it, after a change.
void reauthenticate(ByteBuffer* msg, const Party& receiver) {
    // The Authenticator is the last attribute, a 4-byte header and 8 bytes of value, so cutting 12
    // bytes removes it whole. The receiver must have derived its keys already, which is why this
    // is used on M3 and M4. It has to be the last change made to the message.
    msg->used -= 12;
    ASSERT_EQ(wsc_put_authenticator(receiver.run, msg), 0);
}

struct BadMessage {
    const char* name;
    const char* target; // the message that is changed
    // A plain function pointer, so the lambdas in the table can't capture anything; what they need
    // comes in through the arguments.
    void (*change)(ByteBuffer* msg, Party& receiver);
    const char* trace;
    Strings station_events;
    Strings ap_events;
};

// Lets the hook without captures find the case that is running. It must be set before the
// conversation starts.
const BadMessage* current;

TEST_F(Refusal, BadMessages) {
    // Traces tell two kinds of refusal apart: "=2" straight after the bad message means it failed
    // without an answer, while a NACK before it means that the receiver refused it openly. Empty
    // event lists check that the first kind leaves no trace with the user.
    const BadMessage cases[] = {
        {"unparsable M2", "M2", [](ByteBuffer* m, Party&) { m->used -= 3; }, "M1 M2 =2", {}, {}},
        {"M2 for another enrollee nonce",
         "M2",
         [](ByteBuffer* m, Party&) { flip_in(m, ATTR_ENROLLEE_NONCE); },
         "M1 M2 =2",
         {},
         {}},
        // Refused before its registrar nonce was taken: the NACK does not reach the registrar.
        {"M2 without message type",
         "M2",
         [](ByteBuffer* m, Party&) { remove_attr(m, ATTR_MSG_TYPE); },
         "M1 M2 NACK =2",
         {},
         {}},
        {"M2 without UUID-R",
         "M2",
         [](ByteBuffer* m, Party&) { remove_attr(m, ATTR_UUID_R); },
         "M1 M2 NACK =2",
         {},
         {"fail msg=5 error=0 indication=0"}},
        {"M2 with a public key of 189 bytes",
         "M2",
         [](ByteBuffer* m, Party&) {
             // The key shrinks from 192 to 189 bytes: the length is lowered, the rest of the
             // message moves up by 3 and the total drops by 3. The attributes stay well formed, so
             // the key's size is what gets refused and not the parsing.
             const size_t at = find_attr(m, ATTR_PUBLIC_KEY);
             m->data[at + 3] = 189;
             memmove(m->data + at + 4 + 189, m->data + at + 4 + 192, m->used - at - 4 - 192);
             m->used -= 3;
         },
         "M1 M2 NACK =2",
         {},
         {"fail msg=5 error=0 indication=0"}},
        {"M2 with a forged Authenticator",
         "M2",
         [](ByteBuffer* m, Party&) { m->data[m->used - 1] ^= 1; },
         "M1 M2 NACK =2",
         {},
         {"fail msg=5 error=0 indication=0"}},
        {"M2 of an unknown type",
         "M2",
         [](ByteBuffer* m, Party&) { m->data[find_attr(m, ATTR_MSG_TYPE) + 4] = 0x20; },
         "M1 M2 =2",
         {},
         {}},
        {"M4 with a forged Key Wrap Authenticator",
         "M4",
         [](ByteBuffer* m, Party& receiver) {
             // The first block of the settings holds the secret nonce: a flipped IV byte
             // changes it, so the Key Wrap Authenticator no longer fits.
             flip_in(m, ATTR_ENCR_SETTINGS, 8);
             reauthenticate(m, receiver);
         },
         "M1 M2 M3 M4 NACK =2",
         {"fail msg=8 error=0 indication=0"},
         {"fail msg=8 error=0 indication=0"}},
        {"M4 with broken padding",
         "M4",
         [](ByteBuffer* m, Party& receiver) {
             // Offset 36 skips the 16-byte IV and hits byte 4 of the second cipher block. In CBC
             // mode this garbles that block and flips the same bit in the block after it, where
             // the padding is.
             flip_in(m, ATTR_ENCR_SETTINGS, 16 + 20);
             reauthenticate(m, receiver);
         },
         "M1 M2 M3 M4 NACK =2",
         {"fail msg=8 error=0 indication=0"},
         {"fail msg=8 error=0 indication=0"}},
        {"M4 without R-Hash2",
         "M4",
         [](ByteBuffer* m, Party& receiver) {
             // Without a fresh Authenticator the message would be refused for its forged check
             // value, and the missing hash would never be looked at.
             remove_attr(m, ATTR_R_HASH2);
             reauthenticate(m, receiver);
         },
         "M1 M2 M3 M4 NACK =2",
         {"fail msg=8 error=0 indication=0"},
         {"fail msg=8 error=0 indication=0"}},
        {"M4 made an M6 (out of state)",
         "M4",
         [](ByteBuffer* m, Party& receiver) {
             // The two sides report different numbers: the station names the type it read, 10 for
             // M6, the access point the message it sent, 8 for M4.
             m->data[find_attr(m, ATTR_MSG_TYPE) + 4] = WSC_M6;
             reauthenticate(m, receiver);
         },
         "M1 M2 M3 M4 NACK =2",
         {"fail msg=10 error=0 indication=0"},
         {"fail msg=8 error=0 indication=0"}},
        {"M1 without OS Version",
         "M1",
         [](ByteBuffer* m, Party&) { remove_attr(m, ATTR_OS_VERSION); },
         "M1 =2",
         {},
         {}},
        {"M1 with a public key of 193 bytes",
         "M1",
         [](ByteBuffer* m, Party&) {
             // Grown in place: the buffer has room.
             const size_t at = find_attr(m, ATTR_PUBLIC_KEY);
             // The rest of the message must move first, by one byte, or the added zero would
             // overwrite the start of the next attribute. Length and total then grow by one to
             // match.
             memmove(m->data + at + 4 + 193, m->data + at + 4 + 192, m->used - at - 4 - 192);
             m->data[at + 4 + 192] = 0;
             m->data[at + 3] = 193;
             m->used += 1;
         },
         "M1 =2",
         {},
         {}},
        {"M3 for another registrar nonce",
         "M3",
         [](ByteBuffer* m, Party&) { flip_in(m, ATTR_REGISTRAR_NONCE); },
         "M1 M2 M3 =2",
         {},
         {}},
        {"M3 with a forged Authenticator",
         "M3",
         [](ByteBuffer* m, Party&) { m->data[m->used - 2] ^= 1; },
         "M1 M2 M3 NACK =2",
         {"fail msg=7 error=0 indication=0"},
         {"fail msg=7 error=0 indication=0"}},
        {"M3 without E-Hash1",
         "M3",
         [](ByteBuffer* m, Party& receiver) {
             remove_attr(m, ATTR_E_HASH1);
             reauthenticate(m, receiver);
         },
         "M1 M2 M3 NACK =2",
         {"fail msg=7 error=0 indication=0"},
         {"fail msg=7 error=0 indication=0"}},
        {"M3 made an M1",
         "M3",
         [](ByteBuffer* m, Party&) { m->data[find_attr(m, ATTR_MSG_TYPE) + 4] = WSC_M1; },
         "M1 M2 M3 =2",
         {},
         {}},
        {"WSC_Done for another registrar nonce",
         "Done",
         [](ByteBuffer* m, Party&) { flip_in(m, ATTR_REGISTRAR_NONCE); },
         "M1 M2 M3 M4 M5 M6 M7 M8 Done NACK =2",
         {"success"},
         {"fail msg=15 error=0 indication=0"}},
    };
    for (const BadMessage& c : cases) {
        current = &c;
        Party station(1, false), ap(2, true);
        ap.set_key("correct horse");
        ap.arm_pin("12345670");
        station.start_enrollee("12345670");
        ap.start_registrar();
        const std::string trace =
            converse(station, ap, [](const std::string& name, ByteBuffer* msg, Party&, Party& to) {
                // The name is worked out before the change, so the trace still shows M4 for a
                // message that has been turned into an M6.
                if (name == current->target) current->change(msg, to);
            });
        EXPECT_EQ(trace, c.trace) << c.name;
        EXPECT_EQ(station.events, c.station_events) << c.name;
        EXPECT_EQ(ap.events, c.ap_events) << c.name;
    }
}

TEST_F(Refusal, NacksAndAcksThatDoNotFit) {
    Party station(1, false), ap(2, true);
    ap.arm_pin("12345670");
    station.start_enrollee("12345670");
    ap.start_registrar();
    int op_code = 0;
    // The exchange is driven by hand as far as M3, which leaves the station waiting for M4 with
    // both nonces known. The NACKs below can therefore be judged by their registrar nonce.
    WscBuffer m1(wsc_run_next_msg(station.run, &op_code));
    ASSERT_EQ(wsc_run_process_msg(ap.run, op_code, m1.get()), WSC_RESULT_CONTINUE);
    WscBuffer m2(wsc_run_next_msg(ap.run, &op_code));
    ASSERT_EQ(wsc_run_process_msg(station.run, op_code, m2.get()), WSC_RESULT_CONTINUE);
    WscBuffer m3(wsc_run_next_msg(station.run, &op_code));
    ASSERT_EQ(wsc_run_process_msg(ap.run, op_code, m3.get()), WSC_RESULT_CONTINUE);

    // A NACK with another registrar nonce, or without a Configuration Error: failure, no
    // event, no state change seen by the events.
    WscBuffer nack(wsc_build_nack(ap.run));
    // The changes are made to copies, because the intact NACK is delivered afterwards to show that
    // the station was still willing to take a proper one.
    WscBuffer foreign(bytebuf_clone(nack.get()));
    flip_in(foreign.get(), ATTR_REGISTRAR_NONCE);
    EXPECT_EQ(wsc_run_process_msg(station.run, WSC_OP_NACK, foreign.get()), WSC_RESULT_FAILURE);
    WscBuffer bare(bytebuf_clone(nack.get()));
    remove_attr(bare.get(), ATTR_CONFIG_ERROR);
    EXPECT_EQ(wsc_run_process_msg(station.run, WSC_OP_NACK, bare.get()), WSC_RESULT_FAILURE);
    EXPECT_TRUE(station.events.empty());
    // A message without op code that is a NACK is taken as one.
    EXPECT_EQ(wsc_run_process_msg(station.run, WSC_OP_NONE, nack.get()), WSC_RESULT_FAILURE);
    EXPECT_EQ(station.events, Strings{"fail msg=7 error=0 indication=0"});
    EXPECT_EQ(station.run->state, WscState::BUILD_NACK);

    // A station enrollee does not take a WSC_ACK; the registrar no message without op code.
    WscBuffer ack(wsc_build_ack(ap.run));
    EXPECT_EQ(wsc_run_process_msg(station.run, WSC_OP_ACK, ack.get()), WSC_RESULT_FAILURE);
    // The registrar accepted this very M3 earlier with its proper op code, so it is the op code
    // that is refused here and not the content.
    EXPECT_EQ(wsc_run_process_msg(ap.run, WSC_OP_NONE, m3.get()), WSC_RESULT_FAILURE);
    EXPECT_EQ(wsc_run_process_msg(ap.run, WSC_OP_START, m3.get()), WSC_RESULT_FAILURE);
}

} // namespace

} // namespace wsc_refusal_test
