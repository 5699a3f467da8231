// The EAP server's WSC method in a session of the EAP server, against a station played here
// with the WPS enrollee and registrar runs: a whole registration, the station's fragments put
// together and the server's own fragments acknowledged, the WSC_NACK for an external registrar
// without an AP PIN, bad packets that end in EAP-Failure, and the retransmissions of an
// unanswered request.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/testing/wsc_party.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace eap_server_wsc_test {

namespace {

using Packet = std::vector<uint8_t>;
using wsc_test::Party;

constexpr uint8_t STA_ADDR[6] = {0x02, 0, 0, 0, 0, 0x02};
constexpr char PIN[] = "12345670";

// One EAP server session with the WSC method on the access point's WPS context.
struct Server {
    Server(Party& ap, const char* ap_pin, int fragment_size) : pin(ap_pin ? ap_pin : "") {
        cb.get_eap_user = [](void* ctx, const uint8_t*, size_t, int, EapUser* user) {
            auto* self = static_cast<Server*>(ctx);
            user->methods[0] = {EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC};
            user->methods[1] = {EAP_VENDOR_IETF, EAP_TYPE_NONE};
            if (!self->pin.empty()) {
                user->password = static_cast<uint8_t*>(malloc(self->pin.size()));
                memcpy(user->password, self->pin.data(), self->pin.size());
                user->password_len = self->pin.size();
            }
            return 0;
        };
        EapServerConfig conf;
        conf.wps = ap.wps;
        conf.peer_addr = STA_ADDR;
        conf.fragment_size = fragment_size;
        session = eapsrv_session_new(this, &cb, &conf);
        session->eap_if.portEnabled = true;
        eapsrv_step(session);
    }
    ~Server() { eapsrv_session_free(session); }

    // The request the server wants sent, or an empty packet.
    Packet take() {
        EapServerInterface& eap_if = session->eap_if;
        if (!eap_if.eapReq || !eap_if.eapReqData) return {};
        eap_if.eapReq = false;
        ++requests;
        return Packet(eap_if.eapReqData->data, eap_if.eapReqData->data + eap_if.eapReqData->used);
    }
    void respond(const Packet& packet) {
        EapServerInterface& eap_if = session->eap_if;
        bytebuf_free(eap_if.eapRespData);
        eap_if.eapRespData = bytebuf_from_bytes(packet.data(), packet.size());
        eap_if.eapResp = true;
        eapsrv_step(session);
    }
    // The retransmission timer runs out.
    void expire() {
        session->eap_if.retransWhile = 0;
        eapsrv_step(session);
    }
    bool failed() const { return session->eap_if.eapFail; }

    std::string pin;
    EapServerCallbacks cb;
    EapServerSession* session = nullptr;
    int requests = 0;
};

Packet response(uint8_t id, const std::string& text) {
    const size_t length = 5 + text.size();
    Packet packet(length);
    packet[0] = EAP_CODE_RESPONSE;
    packet[1] = id;
    packet[2] = uint8_t(length >> 8);
    packet[3] = uint8_t(length);
    packet[4] = EAP_TYPE_IDENTITY;
    memcpy(packet.data() + 5, text.data(), text.size());
    return packet;
}

// An EAP-WSC response with the type data.
Packet wsc_response(uint8_t id, const Packet& type_data) {
    ByteBuffer* packet = eap_packet_new(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, type_data.size(),
                                        EAP_CODE_RESPONSE, id);
    bytebuf_put(packet, type_data.data(), type_data.size());
    Packet bytes(packet->data, packet->data + packet->used);
    bytebuf_free(packet);
    return bytes;
}

// The type data of an EAP-WSC request (empty when the packet is something else).
Packet wsc_data(const Packet& packet) {
    ByteBuffer view{packet.size(), packet.size(), const_cast<uint8_t*>(packet.data()),
                    BYTEBUF_SEPARATE_DATA};
    size_t length = 0;
    const uint8_t* payload = eap_packet_payload(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, &view, &length);
    if (!payload || packet[0] != EAP_CODE_REQUEST) return {};
    return Packet(payload, payload + length);
}

std::string message_of(const Packet& data) {
    if (data.size() < 2) return "-";
    const size_t skip = (data[1] & EAPWSC_FLAG_LENGTH) ? 4 : 2;
    ByteBuffer msg{data.size() - skip, data.size() - skip, const_cast<uint8_t*>(data.data() + skip),
                   BYTEBUF_SEPARATE_DATA};
    return wsc_test::message_name(data[0], &msg);
}

// The station: its run answers whole messages; its own are cut at its fragment size.
struct Station {
    explicit Station(Party& p, size_t fragment = EAPWSC_DEFAULT_FRAGMENT_SIZE)
        : party(p), fragment_size(fragment) {}

    // The answer to the server's request, or an empty packet when the station has none.
    Packet answer(const Packet& request) {
        const Packet data = wsc_data(request);
        if (data.size() < 2) return {};
        const uint8_t id = request[1];
        const int op = data[0];
        if (op == WSC_OP_FRAG_ACK) {
            trace += "ack ";
            return next_fragment(id);
        }
        if (op == WSC_OP_START) trace += "start ";
        if (op != WSC_OP_START) {
            const size_t skip = (data[1] & EAPWSC_FLAG_LENGTH) ? 4 : 2;
            incoming.insert(incoming.end(), data.begin() + long(skip), data.end());
            if (data[1] & EAPWSC_FLAG_MORE) {
                trace += "frag ";
                ByteBuffer* ack = eapwsc_build_frag_ack(id, EAP_CODE_RESPONSE);
                Packet bytes(ack->data, ack->data + ack->used);
                bytebuf_free(ack);
                return bytes;
            }
            ByteBuffer msg{incoming.size(), incoming.size(), incoming.data(), BYTEBUF_SEPARATE_DATA};
            trace += wsc_test::message_name(op, &msg) + " ";
            last_result = wsc_run_process_msg(party.run, op, &msg);
            incoming.clear();
        }
        bytebuf_free(out);
        out = wsc_run_next_msg(party.run, &out_op);
        out_sent = 0;
        if (!out) return {};
        if (pad_next) pad(out);
        pad_next = false;
        return next_fragment(id);
    }
    Packet next_fragment(uint8_t id) {
        if (!out) return {};
        ByteBuffer* packet = eapwsc_build_fragment(out, out_op, &out_sent, fragment_size,
                                                   EAP_CODE_RESPONSE, id);
        Packet bytes(packet->data, packet->data + packet->used);
        bytebuf_free(packet);
        return bytes;
    }
    // Grows the message to 1500 bytes with vendor extensions of at most 500 bytes.
    static void pad(ByteBuffer*& msg) {
        bytebuf_grow(&msg, 1500 - msg->used);
        while (msg->used < 1500) {
            size_t extension = 1500 - msg->used - 4;
            if (extension > 500) extension = 500;
            uint8_t* head = bytebuf_put_space(msg, 4);
            head[0] = 0x10;
            head[1] = 0x49;
            head[2] = uint8_t(extension >> 8);
            head[3] = uint8_t(extension);
            memset(bytebuf_put_space(msg, extension), 0x5A, extension);
        }
    }
    ~Station() { bytebuf_free(out); }

    Party& party;
    size_t fragment_size;
    Packet incoming;
    ByteBuffer* out = nullptr;
    int out_op = 0;
    size_t out_sent = 0;
    bool pad_next = false;
    int last_result = -1;
    std::string trace;
};

class EapWscServer : public ::testing::Test {
protected:
    void SetUp() override {
        eloop_setup();
        ASSERT_EQ(eapsrv_identity_register(), 0);
        ASSERT_EQ(eapsrv_wsc_register(), 0);
        ap.set_key("secret passphrase");
    }
    void TearDown() override { eloop_teardown(); }

    // Identity, then request and answer until the station has nothing to say.
    static void converse(Server& server, Station& station, const char* identity) {
        Packet request = server.take();
        ASSERT_FALSE(request.empty());
        server.respond(response(request[1], identity));
        for (int round = 0; round < 40 && !server.failed(); ++round) {
            request = server.take();
            if (request.empty()) return;
            Packet answer = station.answer(request);
            if (answer.empty()) return;
            server.respond(answer);
        }
    }

    Party ap{1, true};
    Party sta{2, false};
};

TEST_F(EapWscServer, EnrolleeGetsTheCredentialAndEapFailure) {
    ap.arm_pin(PIN);
    sta.start_enrollee(PIN);
    Server server(ap, nullptr, 0);
    Station station(sta);
    converse(server, station, EAPWSC_ID_ENROLLEE);
    EXPECT_EQ(station.trace, "start M2 M4 M6 M8 ");
    EXPECT_TRUE(server.failed());
    EXPECT_EQ(server.session->EAP_state, EAPSRV_FAILURE);
    ASSERT_EQ(sta.creds.size(), 1u);
    EXPECT_EQ(sta.cred_text(0), "ssid=HomeNet auth=0x0020 encr=0x0008 key=secret passphrase");
    EXPECT_EQ(ap.events, std::vector<std::string>{"success"});
}

TEST_F(EapWscServer, FragmentsBothWays) {
    // The station's 1500-byte M1 with fragment size 1400 arrives in two pieces: 1396 bytes
    // with flags 0x03 and the length, then 104; the first is acknowledged and M2 follows the
    // second.
    ap.arm_pin(PIN);
    sta.start_enrollee(PIN);
    Server server(ap, nullptr, 0);
    Station station(sta);
    station.pad_next = true;
    Packet request = server.take();
    server.respond(response(request[1], EAPWSC_ID_ENROLLEE));
    request = server.take();
    Packet first = station.answer(request);
    // After the expanded header of 12 bytes: op code, flags, length, data.
    ASSERT_EQ(first.size(), 12u + 4u + 1396u);
    EXPECT_EQ(first[12], WSC_OP_MSG);
    EXPECT_EQ(first[13], EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH);
    EXPECT_EQ((first[14] << 8) | first[15], 1500);
    server.respond(first);
    request = server.take();
    EXPECT_EQ(wsc_data(request), (Packet{WSC_OP_FRAG_ACK, 0}));
    Packet second = station.answer(request);
    ASSERT_EQ(second.size(), 12u + 2u + 104u);
    EXPECT_EQ(second[13], 0);
    server.respond(second);
    request = server.take();
    EXPECT_EQ(message_of(wsc_data(request)), "M2");
    EXPECT_FALSE(server.failed());

    // The server's own messages in fragments of 200 bytes, each acknowledged: the exchange
    // still completes.
    Party sta2(3, false);
    ap.arm_pin(PIN);
    sta2.start_enrollee(PIN);
    Server small(ap, nullptr, 200);
    Station station2(sta2);
    converse(small, station2, EAPWSC_ID_ENROLLEE);
    EXPECT_EQ(station2.trace.rfind("start frag", 0), 0u) << station2.trace;
    EXPECT_NE(station2.trace.find("frag M2 "), std::string::npos) << station2.trace;
    EXPECT_NE(station2.trace.find(" M8 "), std::string::npos) << station2.trace;
    EXPECT_EQ(sta2.creds.size(), 1u);
    EXPECT_TRUE(small.failed());
}

TEST_F(EapWscServer, RegistrarWithoutApPinGetsNack) {
    // The station registers the access point; without an AP PIN it may read M1, and its M2
    // is refused with configuration error 15.
    Party reg(4, false);
    reg.start_registrar();
    reg.arm_pin(PIN);
    Server server(ap, nullptr, 0);
    Station station(reg);
    Packet request = server.take();
    server.respond(response(request[1], EAPWSC_ID_REGISTRAR));
    request = server.take();
    EXPECT_EQ(message_of(wsc_data(request)), "M1");
    server.respond(station.answer(request));
    request = server.take();
    const Packet nack = wsc_data(request);
    ASSERT_EQ(message_of(nack), "NACK");
    WscAttrs attrs;
    ASSERT_EQ(wsc_attrs_parse(nack.data() + 2, nack.size() - 2, &attrs), 0);
    ASSERT_NE(attrs.config_error, nullptr);
    EXPECT_EQ((attrs.config_error[0] << 8) | attrs.config_error[1], 15);
    server.respond(station.answer(request));
    EXPECT_TRUE(server.failed());
}

TEST_F(EapWscServer, ProtocolViolationsEndInFailure) {
    struct {
        const char* what;
        std::vector<Packet> data; // type data the station sends after WSC_Start
    } cases[] = {
        {"FRAG_ACK out of turn", {{WSC_OP_FRAG_ACK, 0}}},
        {"WSC_Start from the station", {{WSC_OP_START, 0}}},
        {"unknown op code", {{9, 0, 1, 2}}},
        {"more fragments without length", {{WSC_OP_MSG, EAPWSC_FLAG_MORE, 1, 2, 3}}},
        {"fragment beyond the announced length",
         {{WSC_OP_MSG, EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH, 0, 4, 1, 2, 3},
          {WSC_OP_MSG, 0, 4, 5, 6}}},
        {"continuation with another op code",
         {{WSC_OP_MSG, EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH, 0, 6, 1, 2, 3}, {WSC_OP_ACK, 0, 4, 5, 6}}},
        {"M1 of garbage attributes", {{WSC_OP_MSG, 0, 0x10, 0x4A, 0xFF, 0xFF, 1}}},
    };
    for (const auto& c : cases) {
        Server server(ap, nullptr, 0);
        Packet request = server.take();
        server.respond(response(request[1], EAPWSC_ID_ENROLLEE));
        for (const Packet& data : c.data) {
            request = server.take();
            ASSERT_FALSE(request.empty()) << c.what;
            server.respond(wsc_response(request[1], data));
        }
        EXPECT_TRUE(server.failed()) << c.what;
    }
}

TEST_F(EapWscServer, BadLengthsAreIgnored) {
    // An announced length above 50000, or below the data held, changes nothing: the server
    // asks again with WSC_Start, and a right answer still goes on.
    ap.arm_pin(PIN);
    sta.start_enrollee(PIN);
    Server server(ap, nullptr, 0);
    Station station(sta);
    Packet request = server.take();
    server.respond(response(request[1], EAPWSC_ID_ENROLLEE));
    const Packet bad[] = {{WSC_OP_MSG, EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH, 0xC3, 0x51, 1},
                          {WSC_OP_MSG, EAPWSC_FLAG_MORE | EAPWSC_FLAG_LENGTH, 0, 1, 1, 2},
                          {WSC_OP_MSG, EAPWSC_FLAG_LENGTH, 0}};
    for (const Packet& data : bad) {
        request = server.take();
        ASSERT_EQ(wsc_data(request), (Packet{WSC_OP_START, 0}));
        server.respond(wsc_response(request[1], data));
        EXPECT_FALSE(server.failed());
    }
    request = server.take();
    server.respond(station.answer(request));
    EXPECT_EQ(message_of(wsc_data(server.take())), "M2");
}

TEST_F(EapWscServer, UnansweredRequestIsSentThreeTimesFiveSecondsApart) {
    Server server(ap, nullptr, 0);
    Packet request = server.take();
    server.respond(response(request[1], EAPWSC_ID_ENROLLEE));
    const Packet start = server.take();
    EXPECT_EQ(wsc_data(start), (Packet{WSC_OP_START, 0}));
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(server.session->eap_if.retransWhile, 5);
        server.expire();
        EXPECT_EQ(server.take(), start);
    }
    EXPECT_EQ(server.session->eap_if.retransWhile, 5);
    server.expire();
    EXPECT_TRUE(server.take().empty());
    EXPECT_TRUE(server.session->eap_if.eapTimeout);
    EXPECT_EQ(server.requests, 4); // Identity and three times WSC_Start
}

} // namespace

} // namespace eap_server_wsc_test
