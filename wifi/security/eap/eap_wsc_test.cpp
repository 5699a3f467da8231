// EAP-WSC on the peer against an EAP server made of the WPS exchange of a second party: push
// button and PIN, fragments both ways, the requests the method ignores, NFC mode without a
// PIN, the station as registrar, and the refused phase1 texts.
#include "wifi/security/eap/eap_wsc.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/security/eapol/testing/eapol_harness.h"
#include "wifi/security/wps/testing/wsc_party.h"
#include "wifi/security/wps/wsc_phase1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eap_wsc_test {

namespace {

using eapol_test::eap_request;
using eapol_test::Harness;
using eapol_test::Settings;
using wsc_test::Party;

using Bytes = std::vector<uint8_t>;

// An EAP-WSC request: op code, flags, the length field when flagged, the data.
Bytes wsc_request(uint8_t id, uint8_t op, uint8_t flags, const Bytes& data, size_t total = 0) {
    // The expanded type header is a 3-byte vendor id and a 4-byte vendor type. The op code and the
    // flags follow it, so the data starts 9 bytes into the payload, or 11 when a length field is
    // present.
    Bytes payload = {0x00, 0x37, 0x2a, 0, 0, 0, 1, op, flags};
    // The flag alone decides whether the length field is written, and total is not compared with
    // the data. A test can therefore announce 60000 bytes and send 1396. The field is big-endian:
    // 2000 goes out as 07 d0.
    if (flags & EAPWSC_FLAG_LENGTH) {
        payload.push_back(uint8_t(total >> 8));
        payload.push_back(uint8_t(total));
    }
    payload.insert(payload.end(), data.begin(), data.end());
    return eap_request(id, EAP_TYPE_EXPANDED, payload);
}

// One EAP-WSC response of the peer, taken apart.
struct Reply {
    // Stays false for any packet that is not an EAP-WSC response, such as an answer of another EAP
    // type; the other fields then keep their zeros.
    bool wsc = false;
    uint8_t id = 0, op = 0, flags = 0;
    size_t total = 0;
    Bytes data;
};

// Offsets count from the EAP header: code, id, two length bytes, the type at 4, vendor id and type
// at 5 to 11, op code at 12 and flags at 13. The data starts at 14, or at 16 behind a length
// field.
Reply parse_reply(const Bytes& packet) {
    Reply reply;
    if (packet.size() < 14 || packet[0] != EAP_CODE_RESPONSE || packet[4] != EAP_TYPE_EXPANDED ||
        Bytes(packet.begin() + 5, packet.begin() + 12) != Bytes{0x00, 0x37, 0x2a, 0, 0, 0, 1})
        return reply;
    reply.wsc = true;
    reply.id = packet[1];
    reply.op = packet[12];
    reply.flags = packet[13];
    size_t at = 14;
    if (reply.flags & EAPWSC_FLAG_LENGTH) {
        reply.total = size_t(packet[14]) << 8 | packet[15];
        at = 16;
    }
    reply.data.assign(packet.begin() + long(at), packet.end());
    return reply;
}

// A station whose peer runs EAP-WSC with the identity and phase1.
struct Station {
    // The order of the members matters. The harness is built from party.wps and the settings, and
    // the settings point into methods, so the harness is declared after all three and destroyed
    // before them.
    Party party{1, false};
    Settings settings;
    // The list is handed over as a bare pointer without a count, so the EAP_TYPE_NONE entry has to
    // stay last to end it.
    std::vector<EapMethodType> methods{{EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC},
                                       {EAP_VENDOR_IETF, EAP_TYPE_NONE}};
    std::unique_ptr<Harness> harness;
    size_t seen = 0; // responses read so far

    // Brings the peer to the point where a method can begin: the port is enabled and the identity
    // request, id 1, has been delivered. Requests of the tests therefore start at id 2. A
    // fragment_size of 0 is what callers get when they don't choose one.
    Station(const char* identity, const char* phase1, int fragment_size = 0)
        : settings(identity, "") {
        // A null phase1 leaves the setting as Settings made it, which differs from setting an
        // empty text; RefusedSettings uses this for its case without phase1.
        if (phase1) settings.set_text(&settings.eap.phase1, phase1);
        settings.eap.eap_methods = methods.data();
        settings.eap.fragment_size = fragment_size;
        EapolSuppNetFlags flags;
        flags.accept_802_1x_keys = 1;
        harness = std::make_unique<Harness>(&settings, flags, party.wps);
        eapolsupp_set_port_enabled(harness->sm, true);
        harness->receive_eap(eap_request(1, EAP_TYPE_IDENTITY));
        // Counts the identity response as read, so that the first send() does not return it as the
        // answer to its own request.
        seen = harness->record.eap().size();
    }

    // Delivers a request; the peer's new response, if any.
    std::optional<Bytes> send(const Bytes& request) {
        harness->receive_eap(request);
        const auto packets = harness->record.eap();
        // An unchanged count means the peer stayed silent. If one request produced several
        // packets, only the last would be returned and the others counted as read.
        if (packets.size() == seen) return std::nullopt;
        seen = packets.size();
        return packets.back();
    }
    int client_timeout() { return eapolsupp_eap_peer(harness->sm)->ClientTimeout; }
};

// The EAP server side: the access point's run, its messages cut at fragment_size.
struct Conversation {
    // Keeps references only, so the station and the access point must outlive the conversation.
    Conversation(Station& station_, Party& ap_, size_t fragment_size_)
        : station(station_), ap(ap_), fragment_size(fragment_size_) {}
    Station& station;
    Party& ap;
    size_t fragment_size;
    // Id 1 went to the identity request in Station's constructor.
    uint8_t id = 2;
    std::string trace;                 // the messages, both ways
    std::vector<Reply> station_frags;  // every fragment the station sent
    int server_frag_acks = 0;          // acknowledgements the station sent

    // Sends one whole message; the station's first response that is not a FRAG_ACK.
    std::optional<Reply> send_message(int op, const Bytes& message) {
        // The fragment size covers the op code and the flags as well as the data. With size 100, a
        // 250-byte message goes as 96 bytes with flags and length, 98 bytes with MORE only, and 56
        // bytes without flags. The station acknowledges the first two and answers the third. An
        // empty message still goes out as one request.
        size_t sent = 0;
        for (;;) {
            const size_t remaining = message.size() - sent;
            uint8_t flags = 0;
            size_t length = remaining;
            if (2 + remaining > fragment_size) {
                flags = EAPWSC_FLAG_MORE;
                length = fragment_size - 2;
                // Only the first fragment announces the total, and the two bytes of that field are
                // taken from its data: 100 - 2 - 2 leaves 96.
                if (sent == 0) {
                    flags |= EAPWSC_FLAG_LENGTH;
                    length -= 2;
                }
            }
            const Bytes part(message.begin() + long(sent), message.begin() + long(sent + length));
            // The total is passed each time, but wsc_request writes it only when the length flag
            // is set.
            auto response = station.send(wsc_request(id, uint8_t(op), flags, part, message.size()));
            sent += length;
            if (!response) return std::nullopt;
            Reply reply = parse_reply(*response);
            if (!reply.wsc || reply.id != id) return std::nullopt;
            // The id moves on only after a response that matched it, so a silent station leaves id
            // at the request it did not answer.
            ++id;
            // This test comes before the FRAG_ACK test because the response to the last part is
            // the station's answer to the whole message; before that, anything but an
            // acknowledgement ends the attempt.
            if (sent == message.size()) return reply;
            if (reply.op != WSC_OP_FRAG_ACK) return std::nullopt;
            ++server_frag_acks;
        }
    }

    // Reads the station's message starting with reply, acknowledging its fragments.
    std::optional<Bytes> receive_message(Reply reply) {
        Bytes message;
        for (;;) {
            // Every fragment is recorded with its flags, unfragmented messages too, so that
            // FragmentsBothWays can check how the station cut them.
            station_frags.push_back(reply);
            message.insert(message.end(), reply.data.begin(), reply.data.end());
            if (!(reply.flags & EAPWSC_FLAG_MORE)) return message;
            // In this direction the server acknowledges, and an EAP server can only send requests,
            // so each acknowledgement takes a new id and the next fragment comes as its response.
            ByteBuffer* ack = eapwsc_build_frag_ack(id++, EAP_CODE_REQUEST);
            auto response = station.send(Bytes(ack->data, ack->data + ack->used));
            bytebuf_free(ack);
            if (!response) return std::nullopt;
            reply = parse_reply(*response);
        }
    }

    // message_name takes a ByteBuffer, so the bytes are copied into one that is freed here. Names
    // are separated by a blank, which the expected traces include before the end mark.
    void note(int op, const Bytes& message) {
        ByteBuffer* buffer = bytebuf_from_bytes(message.data(), message.size());
        trace += wsc_test::message_name(op, buffer) + " ";
        bytebuf_free(buffer);
    }

    // Runs until a side ends; the trace ends with "|" and what stopped it.
    std::string run() {
        std::optional<Reply> reply;
        // The enrollee speaks first with M1. When the access point is the registrar, WSC_Start
        // prompts the station to send it; otherwise the access point's own M1 opens the exchange
        // and no WSC_Start is sent. WSC_Start is not noted, so both kinds of trace begin with M1.
        if (ap.run->registrar) {
            auto response = station.send(wsc_request(id, WSC_OP_START, 0, {}));
            ++id;
            if (response) reply = parse_reply(*response);
        } else {
            int op = 0;
            ByteBuffer* first = wsc_run_next_msg(ap.run, &op);
            Bytes message(first->data, first->data + first->used);
            bytebuf_free(first);
            note(op, message);
            reply = send_message(op, message);
        }
        // One round is a message from the station and the access point's answer. A full exchange
        // with the station as enrollee takes five: M1/M2, M3/M4, M5/M6, M7/M8 and Done. The limit
        // of 20 keeps two sides that go on answering each other from hanging the test.
        for (int round = 0; round < 20; ++round) {
            if (!reply || !reply->wsc) return trace + "| silent";
            // The op code is taken from the first fragment, before receive_message joins the rest.
            const int op = reply->op;
            auto message = receive_message(*reply);
            if (!message) return trace + "| silent";
            note(op, *message);
            ByteBuffer* buffer = bytebuf_from_bytes(message->data(), message->size());
            const int result = wsc_run_process_msg(ap.run, op, buffer);
            bytebuf_free(buffer);
            // The exchange is over when the station says Done or NACK, or when the access point's
            // run reports anything but CONTINUE. The message has been noted by then, so it is the
            // last name before the end mark.
            if (op == WSC_OP_DONE || op == WSC_OP_NACK || result != WSC_RESULT_CONTINUE) {
                // WPS closes with EAP-Failure even when the credential was delivered. id already
                // points at the next request, so id - 1 names the one the station answered last.
                station.send(eapol_test::eap_failure(uint8_t(id - 1)));
                return trace + "| end";
            }
            int next_op = 0;
            ByteBuffer* next = wsc_run_next_msg(ap.run, &next_op);
            if (!next) return trace + "| server has nothing";
            Bytes out(next->data, next->data + next->used);
            bytebuf_free(next);
            note(next_op, out);
            reply = send_message(next_op, out);
        }
        return trace + "| ...";
    }
};

// Starts the crypto library before each test; a failed start ends the test before its body runs.
class EapWsc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(crypt_lib_start(), 0); }
};

// The credential must come out the same whether the button or a PIN authorises the exchange. The
// access point gets its key and its PIN or button push before start_registrar, since the run is
// made from that state.
TEST_F(EapWsc, PushButtonAndPinEndWithTheCredential) {
    const struct {
        const char* name;
        const char* phase1;
        const char* ap_pin; // nullptr: the button is pushed
    } cases[] = {
        {"push button", "pbc=1", nullptr},
        {"PIN", "pin=12345670", "12345670"},
        {"PIN with id", "pin=12345670 dev_pw_id=1", "12345670"},
    };
    for (const auto& c : cases) {
        Station station(EAPWSC_ID_ENROLLEE, c.phase1);
        Party ap(2, true);
        ap.set_key("correct horse");
        if (c.ap_pin)
            ap.arm_pin(c.ap_pin);
        else
            ASSERT_EQ(wsc_registrar_button_pushed(ap.wps->registrar, nullptr), 0);
        ap.start_registrar();
        // Read before WSC_Start, while the peer still has its default timeout; the check after the
        // run shows that the method changed it.
        EXPECT_EQ(station.client_timeout(), EAP_CLIENT_TIMEOUT) << c.name;
        Conversation conversation(station, ap, 1400);
        EXPECT_EQ(conversation.run(), "M1 M2 M3 M4 M5 M6 M7 M8 Done | end") << c.name;
        ASSERT_EQ(station.party.creds.size(), 1u) << c.name;
        EXPECT_EQ(station.party.cred_text(0),
                  "ssid=HomeNet auth=0x0020 encr=0x0008 key=correct horse")
            << c.name;
        EXPECT_EQ(station.client_timeout(), 2) << "lowered after Done: " << c.name;
        // With 1400 bytes per fragment each access point message fits whole, so this test covers
        // the exchange without fragments.
        EXPECT_EQ(conversation.server_frag_acks, 0) << c.name;
        // The failure event is expected here although the credential arrived, because run() ends
        // with EAP-Failure.
        EXPECT_TRUE(station.harness->record.has_event("CTRL-EVENT-EAP-FAILURE")) << c.name;
    }
}

TEST_F(EapWsc, FragmentsBothWays) {
    // The same limit is given to both sides. At 100 at least four messages have to be cut each
    // way, at 300 at least one.
    for (const size_t size : {size_t(100), size_t(300)}) {
        Station station(EAPWSC_ID_ENROLLEE, "pin=12345670", int(size));
        Party ap(2, true);
        ap.set_key("correct horse");
        ap.arm_pin("12345670");
        ap.start_registrar();
        Conversation conversation(station, ap, size);
        EXPECT_EQ(conversation.run(), "M1 M2 M3 M4 M5 M6 M7 M8 Done | end") << size;
        EXPECT_EQ(station.party.creds.size(), 1u) << size;
        EXPECT_GE(conversation.server_frag_acks, size == 100 ? 4 : 1) << size;
        // The station's fragments: the first of a message with the length, the middle ones
        // full, the last without flags; a message that fits goes whole.
        bool first = true;
        // first is true when the next fragment starts a message. total is what that message
        // announced, got is what has arrived of it, and fragmented counts the messages that were
        // cut.
        size_t total = 0, got = 0, fragmented = 0;
        for (const Reply& r : conversation.station_frags) {
            if (first && !(r.flags & EAPWSC_FLAG_MORE)) {
                EXPECT_EQ(r.flags, 0) << size;
                EXPECT_LE(r.data.size() + 2, size) << size;
                // A message sent whole leaves first set, so the next entry starts a new message
                // again.
                continue;
            }
            if (first) {
                total = r.total;
                got = 0;
                ++fragmented;
                EXPECT_EQ(r.flags, EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH) << size;
                // Op code, flags and the two length bytes take 4 of the limit: 96 data bytes at
                // 100 and 296 at 300. Later full fragments have no length field and carry two
                // more.
                EXPECT_EQ(r.data.size(), size - 4) << size;
            } else if (r.flags & EAPWSC_FLAG_MORE) {
                EXPECT_EQ(r.flags, EAPWSC_FLAG_MORE) << size;
                EXPECT_EQ(r.data.size(), size - 2) << size;
            } else {
                EXPECT_EQ(r.flags, 0) << size;
                EXPECT_LE(r.data.size(), size - 2) << size;
            }
            got += r.data.size();
            first = !(r.flags & EAPWSC_FLAG_MORE);
            if (first) {
                // The pieces must add up to the announced length, so a byte lost or sent twice at
                // a cut would show here.
                EXPECT_EQ(got, total) << size;
            }
        }
        EXPECT_GE(fragmented, size == 100 ? 4u : 1u) << size;
    }
}

// A fragment size too small for the header still moves one byte per fragment.
TEST_F(EapWsc, TinyFragmentSize) {
    // Op code, flags and length field alone need 4 bytes, one more than this limit, so subtracting
    // the header from it would leave less than nothing.
    Station station(EAPWSC_ID_ENROLLEE, "pbc=1", 3);
    auto first = station.send(wsc_request(2, WSC_OP_START, 0, {}));
    ASSERT_TRUE(first);
    const Reply reply = parse_reply(*first);
    EXPECT_EQ(reply.flags, EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH);
    EXPECT_EQ(reply.data.size(), 1u);
    EXPECT_GT(reply.total, 100u);
    ByteBuffer* ack = eapwsc_build_frag_ack(3, EAP_CODE_REQUEST);
    auto second = station.send(Bytes(ack->data, ack->data + ack->used));
    bytebuf_free(ack);
    ASSERT_TRUE(second);
    // The fragment after the acknowledgement carries 3 data bytes, against 1 in the first, so the
    // message keeps moving.
    EXPECT_EQ(parse_reply(*second).data.size(), 3u);
}

// After WSC_Start (the station sent M1), one request and whether the station answers.
TEST_F(EapWsc, IgnoredRequests) {
    // With op code, flags and length field, 1396 bytes make a fragment of 1400.
    const Bytes junk(1396, 0x10);
    // Silence can have different causes. 1396 + 604 completes the announced 2000 bytes and the
    // message is processed without an answer, while 1396 + 605 makes 2001 and exceeds the
    // announcement. Only the fragment announced as 2000 is acknowledged, which shows that the
    // length checks let a valid one through.
    const struct {
        const char* name;
        std::vector<Bytes> before; // requests answered first
        Bytes request;
        int answer_op; // -1: none
    } cases[] = {
        {"60000 announced", {}, wsc_request(3, WSC_OP_MSG, 3, junk, 60000), -1},
        {"announced below the data", {}, wsc_request(3, WSC_OP_MSG, 3, junk, 1000), -1},
        {"first fragment without length", {}, wsc_request(3, WSC_OP_MSG, 1, junk), -1},
        {"second WSC_Start", {}, wsc_request(3, WSC_OP_START, 0, {}), -1},
        {"op code 7", {}, wsc_request(3, 7, 0, junk), -1},
        {"FRAG_ACK with nothing pending", {}, wsc_request(3, WSC_OP_FRAG_ACK, 0, {}), -1},
        {"length field cut", {}, eap_request(3, EAP_TYPE_EXPANDED, {0, 0x37, 0x2a, 0, 0, 0, 1, 4, 2, 7}), -1},
        {"2000 announced", {}, wsc_request(3, WSC_OP_MSG, 3, junk, 2000), WSC_OP_FRAG_ACK},
        {"2000 in 1396 and 604", {wsc_request(3, WSC_OP_MSG, 3, junk, 2000)},
         wsc_request(4, WSC_OP_MSG, 0, Bytes(604, 0x10)), -1}, // processed: not an M2
        {"a fragment past the announced length",
         {wsc_request(3, WSC_OP_MSG, 3, junk, 2000)},
         wsc_request(4, WSC_OP_MSG, 0, Bytes(605, 0x10)), -1},
        {"another op code within a message",
         {wsc_request(3, WSC_OP_MSG, 3, junk, 2000)},
         wsc_request(4, WSC_OP_ACK, 0, Bytes(604, 0x10)), -1},
    };
    for (const auto& c : cases) {
        // Each case gets a new station, so a half-received message does not reach the next case.
        // WSC_Start takes id 2, which is why the requests use 3, or 4 after an earlier fragment.
        Station station(EAPWSC_ID_ENROLLEE, "pbc=1");
        auto m1 = station.send(wsc_request(2, WSC_OP_START, 0, {}));
        ASSERT_TRUE(m1) << c.name;
        EXPECT_EQ(parse_reply(*m1).op, WSC_OP_MSG) << c.name;
        for (const Bytes& before : c.before)
            ASSERT_TRUE(station.send(before)) << c.name;
        auto answer = station.send(c.request);
        if (c.answer_op < 0) {
            EXPECT_FALSE(answer) << c.name;
            continue;
        }
        ASSERT_TRUE(answer) << c.name;
        const Reply reply = parse_reply(*answer);
        EXPECT_EQ(reply.op, c.answer_op) << c.name;
        // Byte 1 of a request is its EAP id, which the response has to repeat.
        EXPECT_EQ(reply.id, c.request[1]) << c.name;
        EXPECT_EQ(reply.flags, 0) << c.name;
    }
}

// A message that comes too early is dropped without ending the method: the WSC_Start after it
// still brings M1. The client timeout is 30 from then on, until Done lowers it.
TEST_F(EapWsc, WaitsForStart) {
    Station station(EAPWSC_ID_ENROLLEE, "pbc=1");
    EXPECT_FALSE(station.send(wsc_request(2, WSC_OP_MSG, 0, Bytes(20, 1))))
        << "WSC_MSG before WSC_Start";
    auto m1 = station.send(wsc_request(3, WSC_OP_START, 0, {}));
    ASSERT_TRUE(m1);
    EXPECT_EQ(parse_reply(*m1).op, WSC_OP_MSG);
    EXPECT_EQ(station.client_timeout(), 30);
}

// The access point is armed with an ordinary PIN, so it does answer M1 with M2. The station must
// then stop, since none of these phase1 texts gives it a PIN. Only the first six characters of the
// trace are fixed; how the exchange ends after M2 is left open, as long as no M3 and no credential
// appear.
TEST_F(EapWsc, NfcModeStopsBeforeM3) {
    for (const char* phase1 : {"pin=nfc-pw", "pin=nfc-pw dev_pw_id=7", "dev_pw_id=7"}) {
        Station station(EAPWSC_ID_ENROLLEE, phase1);
        Party ap(2, true);
        ap.arm_pin("12345670");
        ap.start_registrar();
        Conversation conversation(station, ap, 1400);
        const std::string trace = conversation.run();
        EXPECT_EQ(trace.substr(0, 6), "M1 M2 ") << phase1 << ": " << trace;
        EXPECT_EQ(trace.find("M3"), std::string::npos) << phase1 << ": " << trace;
        EXPECT_TRUE(station.party.creds.empty()) << phase1;
    }
}

// Here the access point is the enrollee and the station needs its PIN. Without a complete set of
// new settings the station reads the current ones from M7 and answers NACK, so the second case
// ends like the first. With new_key it sends M8 instead. SSID and key are hex in phase1:
// 4e65774e6574 arrives as NewNet.
TEST_F(EapWsc, StationAsRegistrar) {
    const struct {
        const char* name;
        const char* phase1;
        const char* trace;
        const char* cred;
    } cases[] = {
        {"learns the settings", "pin=87654325", "M1 M2 M3 M4 M5 M6 M7 NACK | end",
         "ssid=HomeNet auth=0x0020 encr=0x0008 key=current key 1"},
        {"new settings without key learn", "pin=87654325 new_ssid=4e65774e6574 "
         "new_auth=WPA2PSK new_encr=CCMP", "M1 M2 M3 M4 M5 M6 M7 NACK | end",
         "ssid=HomeNet auth=0x0020 encr=0x0008 key=current key 1"},
        {"new settings", "pin=87654325 new_ssid=4e65774e6574 new_auth=WPA2PSK new_encr=CCMP "
         "new_key=6e65772070617373706872617365", "M1 M2 M3 M4 M5 M6 M7 M8 Done",
         nullptr},
    };
    for (const auto& c : cases) {
        Station station(EAPWSC_ID_REGISTRAR, c.phase1);
        Party ap(2, true);
        ap.set_key("current key 1");
        ap.start_enrollee("87654325");
        Conversation conversation(station, ap, 1400);
        const std::string trace = conversation.run();
        // Only the expected part is compared. The last case stops at the access point's Done, so
        // whatever the station does after it is not checked.
        EXPECT_EQ(trace.substr(0, strlen(c.trace)), c.trace) << c.name;
        // A null cred means the settings travelled the other way, and the access point must hold
        // the new ones.
        if (c.cred) {
            ASSERT_EQ(station.party.creds.size(), 1u) << c.name;
            EXPECT_EQ(station.party.cred_text(0), c.cred) << c.name;
        } else {
            ASSERT_EQ(ap.creds.size(), 1u) << c.name;
            EXPECT_EQ(ap.cred_text(0), "ssid=NewNet auth=0x0020 encr=0x0008 key=new passphrase")
                << c.name;
        }
    }
}

// Settings that make no method: the peer answers WSC_Start with no WSC response.
TEST_F(EapWsc, RefusedSettings) {
    // Each case breaks one condition, such as the exact identity, a PIN or push button, a 20-byte
    // pkhash in hex, or new settings that are complete and known. An odd SSID is one with a half
    // byte: 414 has three digits.
    const struct {
        const char* name;
        const char* identity;
        const char* phase1;
    } cases[] = {
        {"other identity", "WFA-SimpleConfig-Enrollee-1-1", "pbc=1"},
        {"identity with a quote", "\"WFA-SimpleConfig-Enrollee-1-0\"", "pbc=1"},
        {"no phase1", EAPWSC_ID_ENROLLEE, nullptr},
        {"neither PIN nor push button", EAPWSC_ID_ENROLLEE, "pbc=0"},
        {"short pkhash", EAPWSC_ID_ENROLLEE, "pin=12345670 pkhash=0011"},
        {"pkhash not hex", EAPWSC_ID_ENROLLEE,
         "pin=12345670 pkhash=00112233445566778899aabbccddeeff0011223x"},
        {"new settings without auth", EAPWSC_ID_REGISTRAR, "pin=1234 new_ssid=41 new_encr=CCMP"},
        {"unknown encryption", EAPWSC_ID_REGISTRAR,
         "pin=1234 new_ssid=41 new_auth=OPEN new_encr=WEP"},
        {"odd SSID", EAPWSC_ID_REGISTRAR, "pin=1234 new_ssid=414 new_auth=OPEN new_encr=NONE"},
        {"key not hex", EAPWSC_ID_REGISTRAR,
         "pin=1234 new_ssid=41 new_auth=OPEN new_encr=NONE new_key=zz"},
    };
    for (const auto& c : cases) {
        Station station(c.identity, c.phase1);
        auto answer = station.send(wsc_request(2, WSC_OP_START, 0, {}));
        // Silence and an answer of another EAP type both count as refusal, because either shows
        // that no WSC method took the request.
        EXPECT_TRUE(!answer || !parse_reply(*answer).wsc) << c.name;
    }
}

TEST(WscPhase1, Words) {
    // One object serves all the reads, so the test also shows that a read replaces earlier values:
    // pin is null after the text without one, though the reads before had set it.
    WscPhase1 words;
    ASSERT_EQ(wsc_phase1_read("pin=1234 dev_pw_id=5 pkhash=00112233445566778899aabbccddeeff00112233",
                              &words), 0);
    EXPECT_EQ(std::string(words.pin, words.pin_length), "1234");
    EXPECT_EQ(words.dev_pw_id, 5);
    EXPECT_TRUE(words.pkhash_set);
    // 40 hex digits make 20 bytes, so index 19 is the last one and shows that the whole hash was
    // read.
    EXPECT_EQ(words.pkhash[19], 0x33);
    EXPECT_FALSE(words.pbc) << "pbc is read only without a PIN";
    ASSERT_EQ(wsc_phase1_read("pin=1234 pbc=1", &words), 0);
    EXPECT_FALSE(words.pbc);
    ASSERT_EQ(wsc_phase1_read("pbc=1", &words), 0);
    EXPECT_TRUE(words.pbc);
    EXPECT_FALSE(words.pin);
    // An empty new_key is accepted and gives a key of length 0, which differs from leaving the
    // word out. The SSID 4142 is two bytes.
    ASSERT_EQ(wsc_phase1_read("pin=1 new_ssid=4142 new_auth=WPAPSK new_encr=TKIP new_key=", &words),
              0);
    EXPECT_TRUE(words.new_settings);
    EXPECT_EQ(words.settings.ssid_len, 2u);
    EXPECT_EQ(words.settings.auth_type, WSC_AUTH_WPA_PSK);
    EXPECT_EQ(words.settings.encr_type, WSC_ENCR_TKIP);
    EXPECT_EQ(words.settings.key_len, 0u);
    // 66 hex digits are 33 bytes, one more than the 32 an SSID may have. The key below has 130
    // digits, 65 bytes against a limit of 64.
    const std::string long_ssid = "pin=1 new_ssid=" + std::string(66, 'a') +
                                  " new_auth=OPEN new_encr=NONE";
    EXPECT_EQ(wsc_phase1_read(long_ssid.c_str(), &words), -1) << "33-byte SSID";
    const std::string long_key = "pin=1 new_ssid=41 new_auth=OPEN new_encr=NONE new_key=" +
                                 std::string(130, 'a');
    EXPECT_EQ(wsc_phase1_read(long_key.c_str(), &words), -1) << "65-byte key";
}

} // namespace

} // namespace eap_wsc_test
