/*
 * Runs a printer engine and a phone engine against each other in memory and checks Provision
 * Discovery from both ends. Each engine's callbacks write into its own Glue; deliver() then takes
 * the newest frame out of that Glue and calls the other engine's request or response handler,
 * chosen by the frame's subtype byte. Nothing crosses between the engines by itself, so a test has
 * to deliver in protocol order, and a response left undelivered leaves the requester waiting. Some
 * tests skip the sender and feed a hand-built body straight to a handler. SentFrame parses
 * captured bodies for the assertions.
 */
#include "wifi/p2p/p2p_prov_disc.h"

#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstring>
#include <string>
#include <vector>

namespace p2p_prov_disc_test {

using namespace p2penginetest;

namespace {

const uint8_t PRINTER[6] = {0x02, 0x50, 0x52, 0x4e, 0x54, 0x01};
const uint8_t PHONE[6] = {0x02, 0x50, 0x48, 0x4f, 0x4e, 0x02};
// ADV_ID and SESSION_ID tie a P2PS request, its answer and a follow-on together. The mismatch
// tests use SESSION_ID + 1, which is 0x78.
constexpr uint32_t ADV_ID = 0x1234;
constexpr uint32_t SESSION_ID = 0x77;

using Bytes = std::vector<uint8_t>;

// One engine's side of the glue: the frames it sends and what it reports.
struct Glue {
    DebugLines debug;
    // Holds copies of the addresses and the body, so a test can inspect, alter or redeliver a
    // frame long after the send callback has returned.
    struct Frame {
        unsigned int freq;
        uint8_t dst[6];
        uint8_t bssid[6];
        Bytes body;
        unsigned int wait;
    };
    std::vector<Frame> sent;
    // One shape serves four callbacks. Each callback fills in the fields it is given and leaves
    // the others zero or empty, so a zero here can also mean that the callback does not set the
    // field.
    struct Report {
        uint8_t peer[6];
        uint16_t methods;
        int status;
        uint32_t adv_id;
        std::string info;
        int passwd_id;
        uint8_t conncap;
        int prov_start;
        int response_done;
        bool has_group_bssid;
    };
    std::vector<Report> pd_reqs, pd_resps, pd_fails, p2ps_done;
    int stale_calls = 0;
    int action_done = 0;
    uint8_t group_capability = 1; // the resulting capability the glue picks

    static Glue* of(void* ctx) { return static_cast<Glue*>(ctx); }
    static void on_debug(void* ctx, int level, const char* text) {
        DebugLines::collect(&of(ctx)->debug, level, text);
    }
    // Records the frame and returns 0 without calling back into an engine. That leaves the test
    // free to decide when, whether and in what form the peer sees it.
    static int on_send(void* ctx, unsigned int freq, const uint8_t* dst, const uint8_t*,
                       const uint8_t* bssid, const uint8_t* body, size_t length,
                       unsigned int wait) {
        Frame frame{freq, {}, {}, Bytes(body, body + length), wait};
        memcpy(frame.dst, dst, 6);
        memcpy(frame.bssid, bssid, 6);
        of(ctx)->sent.push_back(frame);
        return 0;
    }
    static void on_action_done(void* ctx) { of(ctx)->action_done++; }
    static void on_pd_req(void* ctx, const uint8_t* peer, uint16_t methods, const uint8_t*,
                          const uint8_t*, const char*, uint16_t, uint8_t, uint8_t, const uint8_t*,
                          size_t) {
        Report r{};
        memcpy(r.peer, peer, 6);
        r.methods = methods;
        of(ctx)->pd_reqs.push_back(r);
    }
    static void on_pd_resp(void* ctx, const uint8_t* peer, uint16_t methods) {
        Report r{};
        memcpy(r.peer, peer, 6);
        r.methods = methods;
        of(ctx)->pd_resps.push_back(r);
    }
    static void on_pd_fail(void* ctx, const uint8_t* peer, int status, uint32_t adv_id,
                           const uint8_t*, const char* info) {
        Report r{};
        memcpy(r.peer, peer, 6);
        r.status = status;
        r.adv_id = adv_id;
        // Constructing a std::string from a null pointer is undefined, so a missing info text is
        // stored as an empty string.
        r.info = info ? info : "";
        of(ctx)->pd_fails.push_back(r);
    }
    static void on_p2ps_done(void* ctx, uint8_t status, const uint8_t* dev, const uint8_t*,
                             const uint8_t*, const uint8_t* grp_mac, uint32_t adv_id, uint32_t,
                             uint8_t conncap, int passwd_id, const uint8_t*, size_t,
                             int response_done, int prov_start, const char* info, const uint8_t*,
                             size_t, unsigned int, const uint8_t*, size_t) {
        Report r{};
        memcpy(r.peer, dev, 6);
        r.status = status;
        r.adv_id = adv_id;
        r.info = info ? info : "";
        r.passwd_id = passwd_id;
        r.conncap = conncap;
        r.prov_start = prov_start;
        r.response_done = response_done;
        // Keeps just whether a group address was passed, not its value.
        r.has_group_bssid = grp_mac != nullptr;
        of(ctx)->p2ps_done.push_back(r);
    }
    static int on_stale(void* ctx, const uint8_t*, const uint8_t*, const uint8_t*, size_t) {
        of(ctx)->stale_calls++;
        return 0;
    }
    // The incoming and own capabilities are ignored, and the answer is whatever the test put in
    // group_capability. With 1 there, the response is expected to carry connection capability 1.
    static uint8_t on_group_capab(void* ctx, uint8_t, uint8_t, unsigned int*, unsigned int*) {
        return of(ctx)->group_capability;
    }
};

// The subtype and the P2P and WPS attributes of a sent frame.
struct SentFrame {
    uint8_t subtype = 0xff;
    uint8_t dialog_token = 0;
    P2pMessage msg{};
    bool parsed = false;
    bool has_p2p_ie = false;
    // A body shorter than 8 bytes leaves subtype 0xff and parsed false. Otherwise byte 6 is the
    // subtype, byte 7 the dialog token, and the parser starts at the token: a 20-byte body hands
    // it 13 bytes.
    explicit SentFrame(const Bytes& body) {
        if (body.size() < 8) return;
        subtype = body[6];
        dialog_token = body[7];
        parsed = p2pcore_parse(body.data() + 7, body.size() - 7, &msg) == 0;
        has_p2p_ie = parsed && msg.p2p_attributes != nullptr;
    }
    // The message is released with the object, so attribute pointers taken from msg must not be
    // used after the SentFrame goes out of scope.
    ~SentFrame() { p2pcore_parse_free(&msg); }
    // Returns -1 when there is no Status attribute, which keeps that apart from Status 0. An
    // answer with a WPS element alone therefore reads as -1.
    int status() const { return msg.status ? msg.status[0] : -1; }
};

// The starting point is lopsided on purpose: the phone has a peer entry for the printer, but the
// printer has none for the phone until a request arrives. Tests that start on the printer need
// such a request delivered first.
class ProvDiscTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        printer = make_engine(&printer_glue, "Printer", PRINTER);
        phone = make_engine(&phone_glue, "Phone", PHONE);
        ASSERT_NE(printer, nullptr);
        ASSERT_NE(phone, nullptr);
        // The phone found the printer in a scan.
        ASSERT_EQ(learn(phone, printer, 2437), 0);
    }

    P2pEngine* make_engine(Glue* glue, const char* name, const uint8_t* addr) {
        P2pEngineConfig cfg = config(name);
        memcpy(cfg.dev_addr, addr, 6);
        // The static callbacks get this pointer back as ctx and cast it to Glue, so it must point
        // to this engine's Glue and nothing else.
        cfg.cb_ctx = glue;
        cfg.debug_print = Glue::on_debug;
        cfg.send_action = Glue::on_send;
        cfg.send_action_done = Glue::on_action_done;
        cfg.prov_disc_req = Glue::on_pd_req;
        cfg.prov_disc_resp = Glue::on_pd_resp;
        cfg.prov_disc_fail = Glue::on_pd_fail;
        cfg.p2ps_prov_complete = Glue::on_p2ps_done;
        cfg.remove_stale_groups = Glue::on_stale;
        cfg.p2ps_group_capability = Glue::on_group_capab;
        return make(cfg);
    }

    // The other engine's Device Info as a scan result of `engine`.
    static int learn(P2pEngine* engine, P2pEngine* other, int freq) {
        ByteBufferPtr ies(bytebuf_new(300));
        // The position returned here must go to p2pcore_ie_end, and the attributes must be added
        // between the two calls to end up inside the P2P element.
        size_t pos = p2pcore_ie_start(ies.get());
        p2pcore_add_capability(ies.get(), other->dev_capab, 0);
        p2pcore_add_device_info(ies.get(), other, nullptr);
        p2pcore_ie_end(ies.get(), pos);
        // A negative result becomes -1 and any other becomes 0, so callers can compare with 0.
        return p2pcore_peer_add(engine, other->cfg->dev_addr, freq, nullptr, -40, ies->data,
                                ies->used, 1) < 0
                   ? -1
                   : 0;
    }

    // Hands the last frame one glue sent to the engine it names.
    void deliver(Glue& from, P2pEngine* to, const uint8_t* src, int freq = 2437) {
        // Calling back() on an empty vector is undefined, so a missing frame has to stop the
        // helper here. The assertion leaves this helper, not the calling test.
        ASSERT_FALSE(from.sent.empty());
        Bytes body = from.sent.back().body;
        deliver_body(body, to, src, freq);
    }
    // Subtypes other than the two Provision Discovery ones are dropped silently. The handlers get
    // the body from the dialog token on, without the 7 bytes before it, and a response takes no
    // frequency.
    static void deliver_body(const Bytes& body, P2pEngine* to, const uint8_t* src, int freq) {
        ASSERT_GE(body.size(), 8u);
        if (body[6] == P2P_PROV_DISC_REQ)
            p2pcore_prov_disc_req_rx(to, src, body.data() + 7, body.size() - 7, freq);
        else if (body[6] == P2P_PROV_DISC_RESP)
            p2pcore_prov_disc_resp_rx(to, src, body.data() + 7, body.size() - 7);
    }

    // A P2PS record for the printer's advertisement and a session of the phone: the phone's
    // as seeker (status -1), the printer's answer to a deferred session (status 12).
    static P2psProvision* record(int status, uint32_t session_id, uint8_t conncap,
                                 uint16_t method) {
        // The engine takes over a record passed to p2pcore_prov_disc_req, even when that call
        // returns -1, so tests do not free it afterwards.
        P2psProvision* prov = p2ps_provision_alloc(0);
        // The role follows from the status: -1 gives seeker 1, while 12, the follow-on of the
        // advertiser, gives seeker 0.
        prov->seeker = status == -1 ? 1 : 0;
        prov->status = status;
        prov->adv_id = ADV_ID;
        prov->session_id = session_id;
        // The session address is the phone's and the advertisement address the printer's whichever
        // side sends. A follow-on built by the printer thus still matches the phone's session.
        memcpy(prov->session_mac, PHONE, 6);
        memcpy(prov->adv_mac, PRINTER, 6);
        prov->conncap = conncap;
        prov->method = method;
        prov->cpt_mask = P2PS_CPT_UDP;
        prov->cpt_priority[0] = P2PS_CPT_UDP;
        return prov;
    }
    static P2psProvision* seeker_record(uint8_t conncap, uint16_t method) {
        return record(-1, SESSION_ID, conncap, method);
    }

    // The default 0x1108 is 0x1000 for P2PS, 0x0100 for keypad and 0x0008 for display together.
    void advertise(uint8_t auto_accept, uint16_t methods = 0x1108) {
        // The transport list is passed without a length, so it needs the closing 0.
        const uint8_t cpt[] = {P2PS_CPT_UDP, 0};
        ASSERT_EQ(p2pcore_asp_add(printer, auto_accept, ADV_ID, "org.wi-fi.wfds.print.tx", 1,
                                  methods, "", cpt),
                  0);
    }

    Glue printer_glue;
    Glue phone_glue;
    P2pEngine* printer = nullptr;
    P2pEngine* phone = nullptr;
};

// Follows one push button request (0x0080) all the way: the printer learns the phone from the
// request itself, answers, and the phone then closes its pending request.
TEST_F(ProvDiscTest, PushButtonFromUnknownPhoneIsAnsweredWithOnlyAWpsElement) {
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0080, 0, 0, 1), 0);
    ASSERT_EQ(phone_glue.sent.size(), 1u);
    // No frequency was forced, so the request goes out on the one learned from the scan in SetUp.
    EXPECT_EQ(phone_glue.sent[0].freq, 2437u);
    EXPECT_EQ(phone_glue.sent[0].wait, 200u);
    EXPECT_EQ(memcmp(phone_glue.sent[0].dst, PRINTER, 6), 0);

    // Shows that the entry found after the delivery comes from the request and not from the setup.
    ASSERT_EQ(p2pcore_peer_find(printer, PHONE), nullptr);
    deliver(phone_glue, printer, PHONE);
    P2pPeer* phone_entry = p2pcore_peer_find(printer, PHONE);
    ASSERT_NE(phone_entry, nullptr);
    EXPECT_STREQ(phone_entry->info.device_name, "Phone");
    EXPECT_EQ(phone_entry->wps_prov_info, 0x0080);

    ASSERT_EQ(printer_glue.sent.size(), 1u);
    const Glue::Frame& answer = printer_glue.sent[0];
    EXPECT_EQ(answer.wait, 50u);
    EXPECT_EQ(memcmp(answer.bssid, PRINTER, 6), 0);
    SentFrame response(answer.body);
    EXPECT_EQ(response.subtype, P2P_PROV_DISC_RESP);
    // The phone matches answers by dialog token, so the printer has to echo the one it received.
    EXPECT_EQ(response.dialog_token, phone_glue.sent[0].body[7]);
    EXPECT_FALSE(response.has_p2p_ie);
    EXPECT_EQ(response.msg.wps_config_methods, 0x0080);
    EXPECT_EQ(answer.body.size(), 8u + 12u); // header and dialog token, then the WPS element
    ASSERT_EQ(printer_glue.pd_reqs.size(), 1u);
    EXPECT_EQ(printer_glue.pd_reqs[0].methods, 0x0080);
    // The two sides differ here: 7 after sending a response, while a sent request leaves 6, as the
    // start test checks.
    EXPECT_EQ(printer->pending_action_state, 7);

    // The phone takes the answer.
    deliver(printer_glue, phone, PRINTER);
    ASSERT_EQ(phone_glue.pd_resps.size(), 1u);
    EXPECT_EQ(phone_glue.pd_resps[0].methods, 0x0080);
    P2pPeer* printer_entry = p2pcore_peer_find(phone, PRINTER);
    // Clearing the requested method is what ends the request. Without it, the repeated response
    // below would be reported a second time.
    EXPECT_EQ(printer_entry->req_config_methods, 0);
    EXPECT_EQ(printer_entry->wps_prov_info, 0x0080);
    EXPECT_EQ(phone->user_initiated_pd, 0);
    EXPECT_EQ(phone->pd_retries, 0);
    EXPECT_EQ(phone_glue.action_done, 1);

    // The same Response again finds no pending request.
    deliver(printer_glue, phone, PRINTER);
    EXPECT_EQ(phone_glue.pd_resps.size(), 1u);
    EXPECT_TRUE(phone_glue.debug.mentions("with no pending request"));
}

// The rows share both engines, so peer entries carry over from one to the next. Display and keypad
// are answered, while a label request and a join to a group the printer does not have are refused
// with status 2.
TEST_F(ProvDiscTest, PlainRequestsByMethodAndGroup) {
    struct Case {
        const char* name;
        uint16_t methods;
        int join;
        int status; // -1: no P2P element in the answer
        uint16_t answered;
        uint32_t flag;
        // The printer stores its own side of the method, the mirror of what was asked: a display
        // request (0x0008) is stored as keypad (0x0100), and the other way round.
        uint16_t prov_info;
    } cases[] = {
        {"display", 0x0008, 0, -1, 0x0008, P2P_DEV_PD_PEER_KEYPAD, 0x0100},
        {"keypad", 0x0100, 0, -1, 0x0100, P2P_DEV_PD_PEER_DISPLAY, 0x0008},
        {"label only", 0x0002, 0, 2, 0, 0, 0},
        {"unknown group", 0x0080, 1, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per row, so earlier results must go. The phone's sent frames may
        // stay because just the last one is read.
        printer_glue.sent.clear();
        printer_glue.pd_reqs.clear();
        phone_glue.pd_fails.clear();
        phone_glue.pd_resps.clear();
        ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, c.methods, c.join, 0, 0), 0);
        // A join request names the group to be joined. The printer looks for it, finds none and
        // refuses.
        if (c.join) {
            SentFrame request(phone_glue.sent.back().body);
            EXPECT_NE(request.msg.group_id, nullptr);
        }
        deliver(phone_glue, printer, PHONE);
        ASSERT_EQ(printer_glue.sent.size(), 1u);
        SentFrame response(printer_glue.sent[0].body);
        EXPECT_EQ(response.status(), c.status);
        EXPECT_EQ(response.msg.wps_config_methods, c.answered);
        P2pPeer* entry = p2pcore_peer_find(printer, PHONE);
        ASSERT_NE(entry, nullptr);
        if (c.status < 0) {
            // Both bits are tested together because the entry persists: after the display row has
            // set the keypad bit, the keypad row passes only if that bit was cleared again.
            EXPECT_EQ(entry->flags & (P2P_DEV_PD_PEER_DISPLAY | P2P_DEV_PD_PEER_KEYPAD), c.flag);
            EXPECT_EQ(entry->wps_prov_info, c.prov_info);
        }
        // A refused request must not reach the user of the printer, so it produces no report.
        EXPECT_EQ(printer_glue.pd_reqs.size(), c.status < 0 ? 1u : 0u);

        deliver(printer_glue, phone, PRINTER);
        if (c.status < 0) {
            ASSERT_EQ(phone_glue.pd_resps.size(), 1u);
            EXPECT_EQ(phone_glue.pd_resps[0].methods, c.methods);
        } else {
            ASSERT_EQ(phone_glue.pd_fails.size(), 1u);
            EXPECT_EQ(phone_glue.pd_fails[0].status, 2);
            EXPECT_TRUE(phone_glue.debug.mentions("Peer rejected our Provision Discovery Request"));
        }
    }
}

// A Status attribute in a request suppresses the response, but the request is still reported.
TEST_F(ProvDiscTest, RequestWithStatusGetsNoResponse) {
    // A plain request whose P2P element carries Status 0.
    ByteBufferPtr body(bytebuf_new(300));
    // The handler is called directly here, so the body begins with the dialog token and has no
    // header bytes in front.
    p2p_put_u8(body.get(), 9);
    size_t pos = p2pcore_ie_start(body.get());
    p2pcore_add_status(body.get(), 0);
    p2pcore_add_capability(body.get(), 0, 0);
    p2pcore_add_device_info(body.get(), phone, nullptr);
    p2pcore_ie_end(body.get(), pos);
    // Added after the P2P element is closed, because the config methods travel in a separate WPS
    // element.
    p2pcore_buf_add_wps_config_methods(body.get(), 0x0080);
    p2pcore_prov_disc_req_rx(printer, PHONE, body->data, body->used, 2437);
    EXPECT_TRUE(printer_glue.sent.empty());
    EXPECT_EQ(printer_glue.pd_reqs.size(), 1u);
}

// A normal accepted exchange comes first so that the printer holds a session. Requests with Status
// 0 then arrive for it, and neither is answered.
TEST_F(ProvDiscTest, P2psRequestWithStatus0ReportsOnlyWhenComplete) {
    advertise(1);
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, seeker_record(1, 0x1000), 0, 0, 0, 1), 0);
    deliver(phone_glue, printer, PHONE);
    ASSERT_EQ(printer_glue.p2ps_done.size(), 1u);
    struct Case {
        const char* name;
        bool session_id;
        // The count is a running total that includes the accepted exchange: it stays at 1 without
        // a session ID and rises to 2 with one. Swapping the rows would break these numbers.
        size_t reports;
    } cases[] = {{"without session id", false, 1}, {"complete", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t sent = printer_glue.sent.size();
        ByteBufferPtr body(bytebuf_new(300));
        p2p_put_u8(body.get(), 5);
        size_t pos = p2pcore_ie_start(body.get());
        p2pcore_add_status(body.get(), 0);
        p2pcore_add_capability(body.get(), 0, 0);
        p2pcore_add_device_info(body.get(), phone, nullptr);
        p2pcore_add_adv_id(body.get(), ADV_ID, PRINTER);
        if (c.session_id) p2pcore_add_session_id(body.get(), SESSION_ID, PHONE);
        const uint8_t feature[2] = {1, 0};
        p2pcore_add_feature_capab(body.get(), feature, 2);
        p2pcore_ie_end(body.get(), pos);
        p2pcore_buf_add_wps_config_methods(body.get(), 0x1000);
        p2pcore_prov_disc_req_rx(printer, PHONE, body->data, body->used, 2437);
        EXPECT_EQ(printer_glue.sent.size(), sent);
        ASSERT_EQ(printer_glue.p2ps_done.size(), c.reports);
        EXPECT_EQ(printer_glue.p2ps_done.back().status, 0);
    }
}

// An ignored response leaves the phone's request pending, which is why one request can serve every
// row. Each row spoils a single point of an otherwise acceptable answer.
TEST_F(ProvDiscTest, MalformedP2psResponsesAreIgnored) {
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, seeker_record(1, 0x1000), 0, 0, 0, 1), 0);
    // Uses the token of the real request. With another token the phone would drop the frame before
    // reaching the check under test.
    uint8_t token = phone_glue.sent.back().body[7];
    enum Change {
        NO_STATUS,
        OTHER_SESSION,
        LISTEN_CHANNEL,
        BOTH_CONNCAP_AND_GROUP,
        CLIENT_NO_CHANNELS
    };
    struct Case {
        Change change;
        const char* line;
    } cases[] = {
        {NO_STATUS, "P2PS PD Response missing status"},
        {OTHER_SESSION, "Ignore PD Response with unexpected Session ID"},
        {LISTEN_CHANNEL, "Ignore malformed PD Response - unexpected Listen Channel"},
        {BOTH_CONNCAP_AND_GROUP,
         "Ignore malformed PD Response - either conn_cap or persistent group should be present"},
        {CLIENT_NO_CHANNELS, "P2PS PD Response missing channel_list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ByteBufferPtr body(bytebuf_new(400));
        p2p_put_u8(body.get(), token);
        size_t pos = p2pcore_ie_start(body.get());
        if (c.change != NO_STATUS) p2pcore_add_status(body.get(), 0);
        p2pcore_add_capability(body.get(), 0, 0);
        p2pcore_add_device_info(body.get(), printer, nullptr);
        if (c.change == LISTEN_CHANNEL) p2pcore_add_listen_channel(body.get(), "XX\x04", 81, 6);
        // Capability 2 needs a channel list, which no row supplies, so it triggers the missing
        // list error. The other rows use 1, which does not need it.
        p2pcore_add_conn_capab(body.get(), c.change == CLIENT_NO_CHANNELS ? 2 : 1);
        // The length 9 covers the characters of the SSID without the terminating zero. The
        // connection capability is already present, so this makes the two exclude each other.
        if (c.change == BOTH_CONNCAP_AND_GROUP)
            p2pcore_add_persistent_group(body.get(), PRINTER,
                                         reinterpret_cast<const uint8_t*>("DIRECT-pg"), 9);
        p2pcore_add_adv_id(body.get(), ADV_ID, PRINTER);
        p2pcore_add_session_id(body.get(), c.change == OTHER_SESSION ? SESSION_ID + 1 : SESSION_ID,
                               PHONE);
        const uint8_t feature[2] = {1, 0};
        p2pcore_add_feature_capab(body.get(), feature, 2);
        p2pcore_ie_end(body.get(), pos);
        p2pcore_buf_add_wps_config_methods(body.get(), 0x1000);
        p2pcore_prov_disc_resp_rx(phone, PRINTER, body->data, body->used);
        EXPECT_TRUE(phone_glue.debug.has(c.line));
        EXPECT_TRUE(phone_glue.p2ps_done.empty());
        EXPECT_TRUE(phone_glue.pd_fails.empty());
        // The record, the requested method and the user flag must all survive, or a later valid
        // response could no longer be matched.
        ASSERT_NE(phone->p2ps_prov, nullptr);
        EXPECT_EQ(p2pcore_peer_find(phone, PRINTER)->req_config_methods, 0x1000);
        EXPECT_EQ(phone->user_initiated_pd, 1);
    }
}

// The same answer has two different sequels, depending on a peer flag in the first half and on the
// engine state in the second.
TEST_F(ProvDiscTest, ResponseLeadsToGoNegotiationOrBackToFind) {
    // A connection that asked for Provision Discovery first negotiates next.
    P2pPeer* entry = p2pcore_peer_find(phone, PRINTER);
    entry->flags |= P2P_DEV_PD_BEFORE_GO_NEG;
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0080, 0, 0, 1), 0);
    deliver(phone_glue, printer, PHONE);
    deliver(printer_glue, phone, PRINTER);
    EXPECT_TRUE(phone_glue.debug.mentions("Start GO Neg after the PD-before-GO-Neg workaround"));
    EXPECT_FALSE(entry->flags & P2P_DEV_PD_BEFORE_GO_NEG);
    // When the answer leads on to negotiation it is not reported as a finished Provision
    // Discovery.
    EXPECT_TRUE(phone_glue.pd_resps.empty());

    // A PD during find reports and lets the find go on (the negotiation above is left).
    phone->state = P2P_IDLE;
    // State and negotiation peer are reset by hand because the first half has just started a
    // negotiation. Left in place, they could hold back the next request as busy.
    phone->go_neg_peer = nullptr;
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0080, 0, 0, 0), 0);
    // Set after the request has gone out, so that the answer is what meets this state.
    phone->state = P2P_PD_DURING_FIND;
    deliver(phone_glue, printer, PHONE);
    deliver(printer_glue, phone, PRINTER);
    EXPECT_EQ(phone_glue.pd_resps.size(), 1u);
    EXPECT_EQ(phone->state, P2P_SEARCH);
}

TEST_F(ProvDiscTest, ResponseForAnotherDialogTokenIsIgnored) {
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0080, 0, 0, 1), 0);
    deliver(phone_glue, printer, PHONE);
    Bytes answer = printer_glue.sent.back().body;
    // Flipping one bit guarantees a different token and leaves the rest of the frame valid, so
    // nothing else can cause the rejection.
    answer[7] ^= 0x40;
    deliver_body(answer, phone, PRINTER, 2437);
    EXPECT_TRUE(phone_glue.debug.mentions(
        "Ignore Provision Discovery Response with unexpected Dialog Token"));
    EXPECT_TRUE(phone_glue.pd_resps.empty());
    P2pPeer* entry = p2pcore_peer_find(phone, PRINTER);
    EXPECT_EQ(entry->req_config_methods, 0x0080);
    EXPECT_EQ(phone->user_initiated_pd, 1);
}

TEST_F(ProvDiscTest, StartSetsRetriesTokenJoinAndWaitsWhileBusy) {
    P2pPeer* entry = p2pcore_peer_find(phone, PRINTER);
    // The next token after 255 would be 0 in eight bits. Zero is skipped, so 1 is expected.
    entry->dialog_token = 255;
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0080, 1, 0, 1), 0);
    EXPECT_EQ(entry->dialog_token, 1);
    // A request started by the user gets 120 retries. The later one, with the last argument 0,
    // gets none.
    EXPECT_EQ(phone->pd_retries, 120);
    EXPECT_EQ(phone->user_initiated_pd, 1);
    EXPECT_EQ(phone->pending_action_state, 6);
    EXPECT_EQ(memcmp(phone->pending_pd_devaddr, PRINTER, 6), 0);
    EXPECT_TRUE(entry->flags & P2P_DEV_PD_FOR_JOIN);
    // A PD for a join keeps its method when the pending PD ends.
    p2pcore_prov_disc_clear(phone);
    EXPECT_EQ(entry->req_config_methods, 0x0080);
    EXPECT_EQ(phone->pd_retries, 0);

    // A forced frequency wins over the learned one: 2412 is used although the scan gave 2437. This
    // plain request also has to remove the join flag left by the one before.
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0008, 0, 2412, 0), 0);
    EXPECT_EQ(phone_glue.sent.back().freq, 2412u);
    EXPECT_EQ(phone->pd_retries, 0);
    EXPECT_EQ(phone->user_initiated_pd, 0);
    EXPECT_FALSE(entry->flags & P2P_DEV_PD_FOR_JOIN);
    p2pcore_prov_disc_clear(phone);
    // Unlike the join above, a plain request loses its method when the pending one is cleared.
    EXPECT_EQ(entry->req_config_methods, 0);

    // Busy: the method is kept for the state machine, nothing is sent.
    size_t sent = phone_glue.sent.size();
    // In this state the call still returns 0, so success means accepted and not necessarily sent.
    phone->state = P2P_CONNECT;
    EXPECT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0x0100, 0, 0, 1), 0);
    EXPECT_EQ(phone_glue.sent.size(), sent);
    EXPECT_EQ(entry->req_config_methods, 0x0100);
    EXPECT_TRUE(phone_glue.debug.mentions("Busy with other operations"));
    // Back to idle, so that the failures below come from their arguments and not from the busy
    // state.
    phone->state = P2P_IDLE;

    // Unknown destinations and a request without method or record fail.
    const uint8_t stranger[6] = {0x02, 9, 9, 9, 9, 9};
    EXPECT_EQ(p2pcore_prov_disc_req(phone, stranger, seeker_record(1, 0), 0, 0, 0, 1), -1);
    EXPECT_TRUE(phone_glue.debug.mentions("not yet known"));
    EXPECT_EQ(p2pcore_prov_disc_req(phone, PRINTER, nullptr, 0, 0, 0, 1), -1);
}

// The pick follows the order of the list and takes the first entry the mask allows: with MAC alone
// in the mask, UDP is passed over although it comes first. No common transport gives 0.
TEST_F(ProvDiscTest, HelpersPickTransportAndWriteConfigMethods) {
    const uint8_t udp_first[3] = {P2PS_CPT_UDP, P2PS_CPT_MAC, 0};
    const uint8_t mac_only[3] = {P2PS_CPT_MAC, 0, 0};
    EXPECT_EQ(p2pcore_cpt_pick(udp_first, P2PS_CPT_MAC), P2PS_CPT_MAC);
    EXPECT_EQ(p2pcore_cpt_pick(udp_first, P2PS_CPT_UDP | P2PS_CPT_MAC), P2PS_CPT_UDP);
    EXPECT_EQ(p2pcore_cpt_pick(mac_only, P2PS_CPT_UDP), 0);

    // Exactly the size of one element, so the second append meets a full buffer. It must write
    // nothing at all instead of a partial element.
    ByteBufferPtr buffer(bytebuf_new(12));
    p2pcore_buf_add_wps_config_methods(buffer.get(), 0x1108);
    // The value is stored high byte first: 0x1108 ends the element as 0x11, 0x08.
    const Bytes expected = {0xdd, 0x0a, 0x00, 0x50, 0xf2, 0x04, 0x10, 0x08, 0x00, 0x02, 0x11, 0x08};
    EXPECT_EQ(Bytes(buffer->data, buffer->data + buffer->used), expected);
    p2pcore_buf_add_wps_config_methods(buffer.get(), 0x0080); // no room: nothing
    EXPECT_EQ(buffer->used, 12u);
}

TEST_F(ProvDiscTest, P2psRequestWithoutAdvertisementIsAnsweredWithStatus2) {
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, seeker_record(1, 0x1000), 0, 0, 0, 1), 0);
    SentFrame request(phone_glue.sent.back().body);
    ASSERT_TRUE(request.parsed);
    EXPECT_EQ(request.msg.wps_config_methods, 0x1000);
    EXPECT_NE(request.msg.conn_cap, nullptr);
    EXPECT_NE(request.msg.group_id, nullptr);
    EXPECT_NE(request.msg.listen_channel, nullptr);
    // A first request carries no status. One that did would be taken as a later step of a session.
    EXPECT_EQ(request.msg.status, nullptr);

    deliver(phone_glue, printer, PHONE);
    EXPECT_TRUE(printer_glue.debug.has("P2PS PD invalid adv_id=0x1234"));
    SentFrame response(printer_glue.sent.back().body);
    EXPECT_EQ(response.status(), 2);
    ASSERT_NE(response.msg.adv_id, nullptr);
    EXPECT_EQ(p2p_get_le32(response.msg.adv_id), ADV_ID);
    // A refusal offers no method but still names the advertisement, so the phone can tell which
    // request failed.
    EXPECT_EQ(response.msg.wps_config_methods, 0);
    EXPECT_TRUE(printer_glue.p2ps_done.empty());
    EXPECT_TRUE(printer_glue.pd_reqs.empty());
    // The stale group callback runs on the printer even though the request is refused.
    EXPECT_EQ(printer_glue.stale_calls, 1);

    deliver(printer_glue, phone, PRINTER);
    ASSERT_EQ(phone_glue.pd_fails.size(), 1u);
    EXPECT_EQ(phone_glue.pd_fails[0].status, 2);
    EXPECT_EQ(phone_glue.pd_fails[0].adv_id, ADV_ID);
    // A final refusal releases the seeker's record, whereas a deferral keeps it.
    EXPECT_EQ(phone->p2ps_prov, nullptr);
}

// The printer advertises nothing here, yet the answer is 4 and not 2. The attribute checks
// therefore have to come before the search for the advertisement.
TEST_F(ProvDiscTest, P2psRequestAttributeChecksAnswerStatus4) {
    struct Case {
        const char* name;
        uint8_t conncap;
        const char* line;
    } cases[] = {
        {"capability 3", 3, "Invalid P2PS PD connection capability"},
        {"capability 8", 8, "Invalid P2PS PD connection capability"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            p2pcore_prov_disc_req(phone, PRINTER, seeker_record(c.conncap, 0x1000), 0, 0, 0, 1), 0);
        deliver(phone_glue, printer, PHONE);
        EXPECT_TRUE(printer_glue.debug.has(c.line));
        SentFrame response(printer_glue.sent.back().body);
        EXPECT_EQ(response.status(), 4);
        EXPECT_EQ(response.msg.wps_config_methods, 0);
    }
    // A Client request that lacks its Listen Channel names it.
    ByteBufferPtr body(bytebuf_new(300));
    p2p_put_u8(body.get(), 3);
    size_t pos = p2pcore_ie_start(body.get());
    p2pcore_add_capability(body.get(), 0, 0);
    p2pcore_add_device_info(body.get(), phone, nullptr);
    // The channel list is included so that the Listen Channel is what the check finds missing.
    p2pcore_add_channel_list(body.get(), "XX\x04", &phone->cfg->channels);
    p2pcore_add_conn_capab(body.get(), 2);
    p2pcore_add_adv_id(body.get(), ADV_ID, PRINTER);
    p2pcore_add_session_id(body.get(), SESSION_ID, PHONE);
    const uint8_t feature[2] = {1, 0};
    p2pcore_add_feature_capab(body.get(), feature, 2);
    p2pcore_ie_end(body.get(), pos);
    p2pcore_buf_add_wps_config_methods(body.get(), 0x1000);
    p2pcore_prov_disc_req_rx(printer, PHONE, body->data, body->used, 2437);
    EXPECT_TRUE(printer_glue.debug.has("Not P2PS PD Request. Missing listen_channel"));
    SentFrame response(printer_glue.sent.back().body);
    EXPECT_EQ(response.status(), 4);
}

// The printer accepts at once, so both sides report success after one request and one response.
TEST_F(ProvDiscTest, AutoAcceptedNewSessionIsReportedAndAnswered) {
    advertise(1);
    printer_glue.group_capability = 1;
    // Without a method of its own the seeker asks for P2PS, which the printer offers, and
    // keeps it in its record.
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, seeker_record(1, 0), 0, 0, 0, 1), 0);
    ASSERT_NE(phone->p2ps_prov, nullptr);
    // The record was built with method 0. The engine writes its choice back, so that the answer
    // can be judged against what was really asked.
    EXPECT_EQ(phone->p2ps_prov->method, 0x1000);
    deliver(phone_glue, printer, PHONE);
    SentFrame response(printer_glue.sent.back().body);
    EXPECT_EQ(response.status(), 0);
    EXPECT_EQ(response.msg.wps_config_methods, 0x1000);
    ASSERT_NE(response.msg.conn_cap, nullptr);
    EXPECT_EQ(response.msg.conn_cap[0], 1);
    ASSERT_NE(response.msg.feature_cap, nullptr);
    EXPECT_EQ(response.msg.feature_cap[0], P2PS_CPT_UDP);
    ASSERT_EQ(printer_glue.p2ps_done.size(), 1u);
    EXPECT_EQ(printer_glue.p2ps_done[0].status, 0);
    EXPECT_EQ(printer_glue.p2ps_done[0].passwd_id, 8);
    EXPECT_EQ(printer_glue.p2ps_done[0].conncap, 1);
    // The printer reports with 0 while its response is still on the way; the phone reports 1
    // because it has the response in hand.
    EXPECT_EQ(printer_glue.p2ps_done[0].response_done, 0);
    // The printer keeps its record after answering, whereas the phone drops its own once the
    // response is taken.
    ASSERT_NE(printer->p2ps_prov, nullptr);
    EXPECT_EQ(printer->p2ps_prov->status, 0);
    EXPECT_TRUE(printer_glue.pd_reqs.empty()); // P2PS default PIN: nothing to show

    deliver(printer_glue, phone, PRINTER);
    ASSERT_EQ(phone_glue.p2ps_done.size(), 1u);
    EXPECT_EQ(phone_glue.p2ps_done[0].status, 0);
    EXPECT_EQ(phone_glue.p2ps_done[0].passwd_id, 8);
    EXPECT_EQ(phone_glue.p2ps_done[0].response_done, 1);
    EXPECT_EQ(phone->p2ps_prov, nullptr);
    EXPECT_EQ(p2pcore_peer_find(phone, PRINTER)->flags & P2P_DEV_PD_PEER_P2PS,
              P2P_DEV_PD_PEER_P2PS);
}

// Covers the long path: the printer defers, its user accepts later, and the printer itself then
// starts the follow-on exchange with the roles of sender and receiver swapped.
TEST_F(ProvDiscTest, DeferredSessionThenFollowOn) {
    advertise(1);
    // The phone asks the printer to type the phone's PIN: always deferred to the user.
    P2psProvision* base = seeker_record(1, 0x0100);
    const char info[] = "job 'a'";
    // Room for the text has to be asked for at allocation. sizeof counts the terminating zero, so
    // the 7 characters take 8 bytes.
    P2psProvision* with_info = p2ps_provision_alloc(sizeof info);
    // The copy of the whole struct overwrites the info pointer with that of base. It is saved
    // first and put back after, or the record would point into memory freed with base.
    char* text = with_info->info;
    memcpy(with_info, base, sizeof *base);
    with_info->info = text;
    memcpy(text, info, sizeof info);
    p2ps_provision_free(base);
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, with_info, 0, 0, 0, 1), 0);
    deliver(phone_glue, printer, PHONE);
    EXPECT_TRUE(printer_glue.debug.has("Keypad - always defer"));
    SentFrame deferred(printer_glue.sent.back().body);
    // Status 1 on the air means deferred, not refused. The printer still reports 0 locally, with
    // prov_start 1, so that its user can be asked.
    EXPECT_EQ(deferred.status(), 1);
    EXPECT_EQ(deferred.msg.wps_config_methods, 0x0100);
    ASSERT_EQ(printer_glue.p2ps_done.size(), 1u);
    EXPECT_EQ(printer_glue.p2ps_done[0].status, 0);
    EXPECT_EQ(printer_glue.p2ps_done[0].prov_start, 1);
    // Each single quote gains a backslash before the text is reported.
    EXPECT_EQ(printer_glue.p2ps_done[0].info, "job \\'a\\'");
    ASSERT_EQ(printer_glue.pd_reqs.size(), 1u); // the printer enters the phone's PIN
    ASSERT_NE(printer->p2ps_prov, nullptr);
    EXPECT_EQ(printer->p2ps_prov->status, 1);

    deliver(printer_glue, phone, PRINTER);
    ASSERT_EQ(phone_glue.pd_fails.size(), 1u);
    // The phone reports the deferral as a failure with 4, not with the received 1. The session is
    // still alive, as the kept record below shows.
    EXPECT_EQ(phone_glue.pd_fails[0].status, 4);
    ASSERT_EQ(phone_glue.pd_resps.size(), 1u); // the phone shows its PIN
    EXPECT_EQ(phone_glue.stale_calls, 1);
    ASSERT_NE(phone->p2ps_prov, nullptr); // kept for the follow-on

    // The printer's user accepts: the follow-on request with status 12.
    P2psProvision* answer = record(12, SESSION_ID, 1, 0);
    ASSERT_EQ(p2pcore_prov_disc_req(printer, PHONE, answer, 0, 0, 2437, 1), 0);
    SentFrame follow(printer_glue.sent.back().body);
    EXPECT_EQ(follow.status(), 12);
    // The new record has method 0, so the method comes from the deferred one. It is mirrored
    // because the printer is now the sender: keypad 0x0100 becomes display 0x0008.
    EXPECT_EQ(follow.msg.wps_config_methods, 0x0008); // the record's Keypad swapped

    deliver(printer_glue, phone, PRINTER);
    SentFrame follow_answer(phone_glue.sent.back().body);
    EXPECT_EQ(follow_answer.subtype, P2P_PROV_DISC_RESP);
    // A follow-on with status 12 is answered with 12, unlike a request with Status 0, which gets
    // no answer.
    EXPECT_EQ(follow_answer.status(), 12);
    ASSERT_EQ(phone_glue.p2ps_done.size(), 1u);
    EXPECT_EQ(phone_glue.p2ps_done[0].status, 12);
    EXPECT_EQ(phone_glue.p2ps_done[0].conncap, 1);

    deliver(phone_glue, printer, PHONE);
    // The total includes the earlier deferral, so index 1 is the final result. It arrives only
    // after the phone's answer has been delivered, and then the record goes.
    ASSERT_EQ(printer_glue.p2ps_done.size(), 2u);
    EXPECT_EQ(printer_glue.p2ps_done[1].status, 12);
    EXPECT_EQ(printer_glue.p2ps_done[1].passwd_id, 5);
    EXPECT_EQ(printer->p2ps_prov, nullptr);
}

// Everything matches but the session ID. The phone must send nothing, report nothing and keep its
// own session waiting for the right follow-on.
TEST_F(ProvDiscTest, FollowOnForAnotherSessionIsDropped) {
    advertise(1);
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, seeker_record(1, 0x0100), 0, 0, 0, 1), 0);
    deliver(phone_glue, printer, PHONE);
    deliver(printer_glue, phone, PRINTER);
    P2psProvision* answer = record(12, SESSION_ID + 1, 1, 0);
    ASSERT_EQ(p2pcore_prov_disc_req(printer, PHONE, answer, 0, 0, 2437, 1), 0);
    size_t phone_sent = phone_glue.sent.size();
    deliver(printer_glue, phone, PRINTER);
    EXPECT_TRUE(phone_glue.debug.has("P2PS Follow-on PD with mismatch Session ID/MAC"));
    EXPECT_EQ(phone_glue.sent.size(), phone_sent);
    EXPECT_TRUE(phone_glue.p2ps_done.empty());
    ASSERT_NE(phone->p2ps_prov, nullptr);
    EXPECT_EQ(phone->p2ps_prov->session_id, SESSION_ID);
}

// Feeds every prefix that fails to parse to both handlers and checks that neither engine changes,
// so a handler must parse before it touches any state.
TEST_F(ProvDiscTest, TruncatedRequestsChangeNothing) {
    ASSERT_EQ(p2pcore_prov_disc_req(phone, PRINTER, seeker_record(1, 0x1000), 0, 0, 0, 1), 0);
    const Bytes full = phone_glue.sent.back().body;
    for (size_t cut = 8; cut < full.size(); cut++) {
        // Starts after the 7 header bytes, so the first cut of 8 leaves the dialog token alone and
        // the last one lacks a single byte of the frame.
        Bytes body(full.begin() + 7, full.begin() + long(cut));
        P2pMessage msg{};
        bool parses = p2pcore_parse(body.data(), body.size(), &msg) == 0;
        p2pcore_parse_free(&msg);
        // A cut can fall where the remaining bytes still form a readable message. Such a prefix
        // may rightly have effects, so it is left out.
        if (parses) continue;
        SCOPED_TRACE(cut);
        p2pcore_prov_disc_req_rx(printer, PHONE, body.data(), body.size(), 2437);
        p2pcore_prov_disc_resp_rx(phone, PRINTER, body.data(), body.size());
        EXPECT_TRUE(printer_glue.sent.empty());
        // The printer must not create a peer entry from a frame it could not parse.
        EXPECT_EQ(p2pcore_peer_find(printer, PHONE), nullptr);
        EXPECT_EQ(printer->p2ps_prov, nullptr);
        ASSERT_NE(phone->p2ps_prov, nullptr);
        EXPECT_EQ(p2pcore_peer_find(phone, PRINTER)->req_config_methods, 0x1000);
    }
}

} // namespace

} // namespace p2p_prov_disc_test
