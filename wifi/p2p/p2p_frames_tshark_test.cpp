// Every kind of P2P frame the engine builds, read back by an independent dissector: engines on
// one air (p2p_air_testing.h) run GO Negotiation, device and GO discoverability, invitation,
// Provision Discovery and presence; the Probe Request, Probe Response and the group owner's
// Beacon elements come from the builders. The frames go into one pcap of 802.11 frames, and
// tshark's wifi_p2p, wlan and wps dissectors must read from it the subtypes, dialog tokens,
// attribute ids and the main values the engine put in. Skipped when tshark is missing.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_air_testing.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_go_test_group.h"
#include "wifi/p2p/p2p_invite.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_rx.h"
#include "wifi/p2p/p2p_test_bytes.h"
#include "wifi/p2p/p2p_wps_method.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/testing/tshark_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace p2p_frames_tshark_test {

using namespace p2pairtest;
using namespace p2ptest;
using p2pgotest::client_attrs;
using p2pgotest::client_dev;
using p2pgotest::client_iface;

namespace {

// The printer's device address and its group address differ only in the first byte, 02 against 06.
// The checks below name one or the other on purpose: Group ID attributes carry the device address,
// while the intended interface and the Beacon's BSSID carry the group address.
const uint8_t PHONE[6] = {0x02, 0x50, 0x48, 0x4f, 0x4e, 0x02};
const uint8_t PRINTER[6] = {0x02, 0x50, 0x52, 0x4e, 0x54, 0x01};
const uint8_t GROUP[6] = {0x06, 0x50, 0x52, 0x4e, 0x54, 0x01}; // the printer's group BSSID
const uint8_t SEEKER[6] = {0x02, 0x53, 0x45, 0x45, 0x4b, 0x05};
const uint8_t INVITER[6] = {0x02, 0x49, 0x4e, 0x56, 0x54, 0x06};
const uint8_t CAMERA[6] = {0x02, 0x43, 0x41, 0x4d, 0x45, 0x07};
const uint8_t TV[6] = {0x02, 0x54, 0x56, 0x00, 0x00, 0x08};
const uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Two different names, so a Group ID read from a frame shows whether it belongs to the printer's
// group or the inviter's.
const char GROUP_SSID[] = "DIRECT-ab-Printer";
const char INVITED_SSID[] = "DIRECT-iv-Inviter";
// Printer, with the WPS OUI, subcategory 1: what the printer's engine announces.
const uint8_t PRINTER_TYPE[8] = {0x00, 0x03, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x01};
// Telephone, Windows Mobile: the phone's.
const uint8_t PHONE_TYPE[8] = {0x00, 0x0a, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x01};
constexpr uint8_t LAPTOP = 1; // client 1 of the printer's group
constexpr uint16_t PASSWORD_PBC = 4;
constexpr uint16_t METHOD_PUSHBUTTON = 0x0080;
// First body byte of a Public Action frame. action_case takes any other value as the vendor Action
// header, which is one byte shorter.
constexpr uint8_t CATEGORY_PUBLIC = 4;

// Lower-case digits without separators, the form tshark prints for byte fields: 01, 06 and 0b
// become "01060b".
std::string hex(const uint8_t* bytes, size_t length) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < length; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string mac(const uint8_t* a) {
    // Six pairs of digits, five colons and the terminator need exactly 18 characters. The caller
    // must pass at least six bytes.
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4],
             a[5]);
    return text;
}

std::string mac(const Bytes& a) {
    return mac(a.data());
}

// The ids of the P2P attributes in the frame's P2P elements (elements from `start` on), in
// order, walked here without the engine's parser.
std::string attribute_ids(const Bytes& frame, size_t start) {
    // P2P attributes may be spread over several elements and even cut at an element's end, so the
    // element bodies are first joined into one stream and only then split into attributes.
    Bytes stream;
    // Each element is an id, a length and that many bytes. The walk ends at the first element that
    // would run past the frame, so no byte beyond it is read.
    for (size_t pos = start; pos + 2 <= frame.size() && pos + 2 + frame[pos + 1] <= frame.size();
         pos += 2 + frame[pos + 1]) {
        const uint8_t* body = frame.data() + pos + 2;
        size_t length = frame[pos + 1];
        // Vendor element 221 with 50 6f 9a 09 is P2P. The WPS element is a vendor element as well
        // but has another OUI, and is left out here.
        if (frame[pos] == 221 && length >= 4 && body[0] == 0x50 && body[1] == 0x6f &&
            body[2] == 0x9a && body[3] == 0x09)
            stream.insert(stream.end(), body + 4, body + length);
    }
    std::string ids;
    // An attribute has a three-byte header: the id, then the length with the low byte first. With
    // 02 02 00 the id is 2 and the next attribute starts 3 + 2 = 5 bytes further on. Values are
    // skipped unread.
    for (size_t pos = 0; pos + 3 <= stream.size();
         pos += 3 + (stream[pos + 1] | stream[pos + 2] << 8)) {
        // The same separator tshark_fields gives tshark for repeated fields, so the two strings
        // can be compared as they are.
        if (!ids.empty()) ids += "|";
        ids += std::to_string(stream[pos]);
    }
    return ids;
}

// An 802.11 management frame: frame control, duration, three addresses, sequence, body.
Bytes management(uint8_t subtype, const uint8_t* dst, const uint8_t* src, const uint8_t* bssid,
                 const Bytes& body) {
    // Type 0, management, leaves the low bits clear and the subtype fills the upper four: 0x0d
    // gives d0. With two bytes each for frame control, duration and sequence and 18 for the
    // addresses, the header is 24 bytes, the offset used wherever a body is walked.
    Bytes frame{uint8_t(subtype << 4), 0, 0, 0};
    frame.insert(frame.end(), dst, dst + 6);
    frame.insert(frame.end(), src, src + 6);
    frame.insert(frame.end(), bssid, bssid + 6);
    frame.insert(frame.end(), {0, 0});
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes action_frame(const Frame& sent) {
    // 0x0d is the Action subtype. The addresses are the ones the engine handed to the radio, so
    // tshark sees the frame as it was sent.
    return management(0x0d, sent.dst.data(), sent.src.data(), sent.bssid.data(), sent.body);
}

// tshark's values of the fields, per frame in file order: every occurrence of a field,
// joined by "|".
std::vector<std::map<std::string, std::string>>
tshark_fields(const std::string& pcap, const std::vector<std::string>& fields) {
    // Asks for all occurrences of a field, since a frame repeats wifi_p2p.type for each attribute.
    // The quotes keep a shell from reading the bar as a pipe.
    std::string options = "-T fields -E occurrence=a -E aggregator='|'";
    for (const std::string& field : fields)
        options += " -e " + field;
    std::vector<std::map<std::string, std::string>> rows;
    for (const std::vector<std::string>& values : tsharktest::tshark_rows(pcap, options)) {
        std::map<std::string, std::string> row;
        // tshark's values come in the order of the -e options. A row shorter than the field list
        // leaves its last fields out of the map.
        for (size_t i = 0; i < fields.size() && i < values.size(); i++)
            row[fields[i]] = values[i];
        rows.push_back(row);
    }
    return rows;
}

// One frame of the table with what tshark must read from it.
struct Case {
    std::string what;
    Bytes frame;
    // Field name and the exact text tshark must print for it. Repeated occurrences stand in one
    // value, joined by "|".
    std::vector<std::pair<std::string, std::string>> expected;
};

// Copies the bytes, so the result outlives the buffer. The buffer must not be null.
Bytes buffer_bytes(const ByteBuffer* buffer) {
    return Bytes(buffer->data, buffer->data + buffer->used);
}

// The Beacon elements the group installed last.
Bytes g_beacon_ies;

// The callback owns both buffers and must free them, so the Beacon elements are copied out first.
// A call without a Beacon leaves the last recorded one in place.
void record_beacon(void*, ByteBuffer* beacon, ByteBuffer* probe_resp) {
    if (beacon) g_beacon_ies = buffer_bytes(beacon);
    bytebuf_free(beacon);
    bytebuf_free(probe_resp);
}

// Seven engines share one air. The printer is also owner of a running group with the laptop as its
// client, because discoverability, presence and the Beacon need a group that already exists before
// the test body starts.
class FramesOnTheAirTest : public AirTest {
protected:
    void SetUp() override {
        AirTest::SetUp();
        phone = add_station(phone_station, "Phone", PHONE);
        printer = add_station(printer_station, "Printer", PRINTER, GROUP);
        seeker = add_station(seeker_station, "Seeker", SEEKER);
        inviter = add_station(inviter_station, "Inviter", INVITER);
        camera = add_station(camera_station, "Camera", CAMERA);
        tv = add_station(tv_station, "TV", TV);
        // The laptop sleeps in the printer's group: it hears its group address, and its own
        // only while it listens.
        Bytes laptop_dev = client_dev(LAPTOP);
        laptop = add_station(laptop_station, "Laptop", laptop_dev.data());
        // Replaces the addresses the station answers to, so that a frame to the laptop's device
        // address is missed until a wake-up makes it listen.
        laptop_station.addrs = {client_iface(LAPTOP)};
        laptop_station.wake_addr = laptop_dev;
        for (P2pEngine* engine : {phone, printer, seeker, inviter, camera, tv, laptop})
            ASSERT_NE(engine, nullptr);
        // Set before any frame is built, so that Device Info carries different types for the two
        // and a mix-up shows in the comparison.
        memcpy(printer->cfg->pri_dev_type, PRINTER_TYPE, 8);
        memcpy(phone->cfg->pri_dev_type, PHONE_TYPE, 8);
        // The recorded elements are global and survive a test. They are cleared before the group
        // is created, as creating it may already install a Beacon.
        g_beacon_ies.clear();
        group = p2pgo_group_new(printer, group_config(GROUP, GROUP_SSID, record_beacon));
        ASSERT_NE(group, nullptr);
        Bytes laptop_ies = p2p_ies(client_attrs(LAPTOP, "laptop"));
        // Joins the laptop with its own P2P elements. From them the group learns the client's
        // device address, by which the seeker asks for it later.
        ASSERT_EQ(p2pgo_client_joined(group, client_iface(LAPTOP).data(), laptop_ies.data(),
                                      laptop_ies.size()),
                  0);
    }
    void TearDown() override {
        // The group was made on the printer's engine, so it goes first, while that engine still
        // exists.
        p2pgo_group_free(group);
        AirTest::TearDown();
    }

    // The first frame of that kind the station sent; fails the test when there is none.
    const Frame* first_of(const Station& station, int kind) {
        // Uses EXPECT because an ASSERT cannot return from a function with a result. A missing
        // frame therefore comes back as null, and the caller has to check it.
        auto frames = station.sent_of_kind(kind);
        EXPECT_FALSE(frames.empty()) << "no frame of kind " << kind;
        return frames.empty() ? nullptr : frames[0];
    }

    Station phone_station, printer_station, seeker_station, inviter_station, camera_station,
        tv_station, laptop_station;
    P2pEngine* phone = nullptr;
    P2pEngine* printer = nullptr;
    P2pEngine* seeker = nullptr;
    P2pEngine* inviter = nullptr;
    P2pEngine* camera = nullptr;
    P2pEngine* tv = nullptr;
    P2pEngine* laptop = nullptr;
    P2pGroup* group = nullptr;
};

// The table's entries common to an Action frame: the subtype and dialog token tshark reads
// (from the Public Action or the vendor Action header), and the attribute ids.
Case action_case(const std::string& what, const Frame& sent,
                 std::vector<std::pair<std::string, std::string>> values) {
    // The header decides every offset below. Public Action: category, action, OUI, type, then the
    // subtype at 6, the token at 7 and elements from 8. The vendor Action header has no action
    // byte, so the subtype is at 5, the token at 6 and elements start at 7.
    bool public_action = sent.body[0] == CATEGORY_PUBLIC;
    std::string prefix = public_action ? "wifi_p2p.public_action." : "wifi_p2p.action.";
    Case c{what, action_frame(sent), {}};
    c.expected.push_back(
        {prefix + "subtype", std::to_string(public_action ? sent.body[6] : sent.body[5])});
    c.expected.push_back({prefix + "dialog_token", std::to_string(sent.dialog_token())});
    // Counted from the start of the 802.11 frame: 24 + 8 = 32 for a Public Action frame, 24 + 7 =
    // 31 for a vendor one.
    c.expected.push_back({"wifi_p2p.type", attribute_ids(c.frame, 24 + (public_action ? 8 : 7))});
    c.expected.insert(c.expected.end(), values.begin(), values.end());
    return c;
}

// The tie breaker is the lowest bit of the GO Intent byte, with the intent above it: intent 7 with
// the bit set is 0x0f. The test does not choose the bit, so the expected value has to come from
// the frame itself. Without the attribute the result is an empty string.
std::string tie_breaker_of(const Frame& sent) {
    Parsed parsed(sent);
    return parsed.msg.go_intent ? std::to_string(parsed.msg.go_intent[0] & 1) : "";
}

// First all exchanges run on the shared air, then the frames are collected into a table with their
// expected values, and last the whole table goes through tshark in one capture. Row i of the
// output belongs to entry i of the table, so the order must stay the same throughout.
TEST_F(FramesOnTheAirTest, TsharkReadsWhatTheBuildersWrote) {
    if (!tsharktest::tshark_installed()) GTEST_SKIP() << "tshark is not installed";

    // GO Negotiation: the printer authorized the phone for push button with intent 15.
    learn(phone, printer);
    learn(printer, phone);
    // Must come before the phone connects: it lets the printer answer the first request with
    // status 0. Intent 15 against the phone's 7 makes the printer the group owner whatever the tie
    // breaker says, which the Group ID in its response relies on.
    ASSERT_EQ(p2pcore_authorize(printer, PHONE, int(P2pWpsMethod::PushButton), 15, GROUP, 0, 0,
                                nullptr, 0, 0, 0),
              0);
    ASSERT_EQ(p2pcore_connect(phone, PRINTER, int(P2pWpsMethod::PushButton), 7, PHONE, 0, 0,
                              nullptr, 0, 0, 0, 0),
              0);
    // The Confirm is the last of the three frames, so once it is out the other two are recorded as
    // well.
    ASSERT_TRUE(
        run_until(2000, [&] { return !phone_station.sent_of_kind(P2P_GO_NEG_CONF).empty(); }));

    // Device discoverability: the seeker wants the sleeping laptop; the printer, its GO,
    // wakes it with a GO Discoverability Request.
    P2pPeer* client = learn_group_client(seeker, printer, GROUP_SSID, client_dev(LAPTOP));
    // The target is known only as a client of the printer's group, so the seeker first asks the
    // group owner to make it reachable. That request is the frame wanted here.
    ASSERT_EQ(p2pcore_connect(seeker, client->info.p2p_device_addr, int(P2pWpsMethod::PushButton),
                              7, SEEKER, 0, 0, nullptr, 0, 0, 0, 0),
              0);
    settle();

    // Invitation into the inviter's persistent group, which the camera accepts.
    learn(inviter, camera);
    // The inviter invites as group owner, so the Group ID names the inviter's own address, and the
    // persistent flag 1 shows up as invitation flags 0x01. The SSID length leaves out the
    // terminator.
    ASSERT_EQ(p2pcore_invite(inviter, CAMERA, P2P_INVITE_ROLE_GO, nullptr,
                             reinterpret_cast<const uint8_t*>(INVITED_SSID), strlen(INVITED_SSID),
                             0, nullptr, 1, 0, -1),
              0);
    settle();

    // Provision Discovery for push button, TV to camera.
    learn(tv, camera);
    // Asks for push button alone; the camera agrees by returning the same method, so request and
    // response are both expected to show 0x0080.
    ASSERT_EQ(p2pcore_prov_disc_req(tv, CAMERA, nullptr, METHOD_PUSHBUTTON, 0, 0, 1), 0);
    settle();

    // Presence: the laptop asks its GO, which advertises no absence, for 20 ms every 100 ms.
    printer->cfg->get_noa = [](void*, const uint8_t*, uint8_t*, size_t) { return 0; };
    // Times are in microseconds: 20000 is 20 ms, and 102400 is 100 TU of 1024 us. The request goes
    // between group interface addresses, not device addresses.
    ASSERT_EQ(p2pcore_presence_req_send(laptop, GROUP, client_iface(LAPTOP).data(), 2437, 20000,
                                        102400, 0, 0),
              0);
    settle();

    // Collected after the last exchange, so nothing more is sent while these pointers into the
    // stations' records are in use.
    const Frame* go_neg_req = first_of(phone_station, P2P_GO_NEG_REQ);
    const Frame* go_neg_resp = first_of(printer_station, P2P_GO_NEG_RESP);
    const Frame* go_neg_conf = first_of(phone_station, P2P_GO_NEG_CONF);
    const Frame* dev_disc_req = first_of(seeker_station, P2P_DEV_DISC_REQ);
    const Frame* dev_disc_resp = first_of(printer_station, P2P_DEV_DISC_RESP);
    // Frames with the vendor Action header are filed under 100 plus their subtype, which keeps
    // them apart from Public Action frames with the same subtype number.
    const Frame* go_disc_req = first_of(printer_station, 100 + P2P_GO_DISC_REQ);
    const Frame* invitation_req = first_of(inviter_station, P2P_INVITATION_REQ);
    const Frame* invitation_resp = first_of(camera_station, P2P_INVITATION_RESP);
    const Frame* pd_req = first_of(tv_station, P2P_PROV_DISC_REQ);
    const Frame* pd_resp = first_of(camera_station, P2P_PROV_DISC_RESP);
    const Frame* presence_req = first_of(laptop_station, 100 + P2P_PRESENCE_REQ);
    const Frame* presence_resp = first_of(printer_station, 100 + P2P_PRESENCE_RESP);
    // first_of only notes a missing frame and goes on; this check ends the test before a null
    // pointer is dereferenced.
    for (const Frame* frame :
         {go_neg_req, go_neg_resp, go_neg_conf, dev_disc_req, dev_disc_resp, go_disc_req,
          invitation_req, invitation_resp, pd_req, pd_resp, presence_req, presence_resp})
        ASSERT_NE(frame, nullptr);

    // Channels 1, 6 and 11 as hex bytes, 11 being 0b.
    const std::string social = "01060b";
    const std::string phone_type = hex(PHONE_TYPE, 8);
    const std::string printer_type = hex(PRINTER_TYPE, 8);
    std::vector<Case> cases;
    // The phone passed its own address as the interface address to p2pcore_connect, so device
    // address and intended interface are equal here. Listen channel 6 of class 81 is 2437 MHz.
    cases.push_back(action_case("GO Negotiation Request", *go_neg_req,
                                {{"wifi_p2p.go_intent", "7"},
                                 {"wifi_p2p.go_intent_tie_breaker", tie_breaker_of(*go_neg_req)},
                                 {"wifi_p2p.dev_info.p2p_dev_addr", mac(PHONE)},
                                 {"wifi_p2p.dev_info.dev_name", "Phone"},
                                 {"wifi_p2p.dev_info.pri_dev_type", phone_type},
                                 {"wifi_p2p.intended_interface_addr", mac(PHONE)},
                                 {"wifi_p2p.listen_channel.operating_class", "81"},
                                 {"wifi_p2p.listen_channel.channel_number", "6"},
                                 {"wifi_p2p.channel_list.operating_class", "81"},
                                 {"wifi_p2p.channel_list.channel_list", social},
                                 {"wps.device_password_id", "0x0004"}}));
    // Here the two addresses differ: the intended interface is the group address given to
    // p2pcore_authorize, while Device Info and Group ID hold the device address. The Group ID is
    // present because the printer becomes group owner.
    cases.push_back(action_case("GO Negotiation Response", *go_neg_resp,
                                {{"wifi_p2p.status", "0"},
                                 {"wifi_p2p.go_intent", "15"},
                                 {"wifi_p2p.go_intent_tie_breaker", tie_breaker_of(*go_neg_resp)},
                                 {"wifi_p2p.dev_info.p2p_dev_addr", mac(PRINTER)},
                                 {"wifi_p2p.dev_info.dev_name", "Printer"},
                                 {"wifi_p2p.dev_info.pri_dev_type", printer_type},
                                 {"wifi_p2p.intended_interface_addr", mac(GROUP)},
                                 {"wifi_p2p.channel_list.channel_list", social},
                                 {"wifi_p2p.p2p_group_id.p2p_dev_addr", mac(PRINTER)},
                                 {"wps.device_password_id", "0x0004"}}));
    cases.push_back(action_case("GO Negotiation Confirm", *go_neg_conf,
                                {{"wifi_p2p.status", "0"},
                                 {"wifi_p2p.operating_channel.operating_class", "81"},
                                 {"wifi_p2p.channel_list.channel_list", social}}));
    // Three identities meet in this frame: the Device ID is the sleeping laptop's device address,
    // and the Group ID pairs the owner's device address with the SSID.
    cases.push_back(action_case("Device Discoverability Request", *dev_disc_req,
                                {{"wifi_p2p.device_id", mac(client_dev(LAPTOP))},
                                 {"wifi_p2p.p2p_group_id.p2p_dev_addr", mac(PRINTER)},
                                 {"wifi_p2p.p2p_group_id.ssid", GROUP_SSID}}));
    cases.push_back(
        action_case("Device Discoverability Response", *dev_disc_resp, {{"wifi_p2p.status", "0"}}));
    // No values of its own; action_case still compares subtype, dialog token and attribute ids.
    cases.push_back(action_case("GO Discoverability Request", *go_disc_req, {}));
    // Configuration Timeout counts in units of 10 ms: 100 is one second as group owner, 20 is 200
    // ms as client.
    cases.push_back(action_case("Invitation Request", *invitation_req,
                                {{"wifi_p2p.invitation_flags", "0x01"},
                                 {"wifi_p2p.config_timeout.go", "100"},
                                 {"wifi_p2p.config_timeout.client", "20"},
                                 {"wifi_p2p.p2p_group_id.p2p_dev_addr", mac(INVITER)},
                                 {"wifi_p2p.p2p_group_id.ssid", INVITED_SSID},
                                 {"wifi_p2p.channel_list.channel_list", social},
                                 {"wifi_p2p.dev_info.dev_name", "Inviter"}}));
    cases.push_back(
        action_case("Invitation Response", *invitation_resp,
                    {{"wifi_p2p.status", "0"}, {"wifi_p2p.channel_list.channel_list", social}}));
    cases.push_back(action_case("Provision Discovery Request", *pd_req,
                                {{"wifi_p2p.dev_info.dev_name", "TV"},
                                 {"wifi_p2p.dev_info.p2p_dev_addr", mac(TV)},
                                 {"wps.config_methods", "0x0080"}}));
    cases.push_back(
        action_case("Provision Discovery Response", *pd_resp, {{"wps.config_methods", "0x0080"}}));
    cases.push_back(action_case("Presence Request", *presence_req,
                                {{"wifi_p2p.noa.count_type", "1"},
                                 {"wifi_p2p.noa.duration", "20000"},
                                 {"wifi_p2p.noa.interval", "102400"}}));
    // The printer's get_noa returns 0 bytes, so there is no absence schedule to compare and only
    // the index is expected, as 0.
    cases.push_back(action_case("Presence Response", *presence_resp,
                                {{"wifi_p2p.status", "0"}, {"wifi_p2p.noa.index", "0"}}));

    // A Probe Request of the phone's search for the printer: the WPS element for push button,
    // then the P2P element with the Device ID (and Device Info, as on 60 GHz).
    {
        ByteBufferPtr ies(bytebuf_new(p2pcore_scan_ie_size(phone) + 200));
        ASSERT_EQ(p2pcore_build_wps_ie(phone, ies.get(), PASSWORD_PBC, 0), 0);
        // Appends to the same buffer, so the WPS element written just before stays in front. The
        // 60 GHz flag is what brings in Device Info, on which the device name check below depends.
        p2pcore_probe_req_ie(phone, ies.get(), PRINTER, WSC_RF_24GHZ | WSC_RF_60GHZ);
        // A Probe Request has no fixed fields, so the body opens with the SSID element: id 0,
        // length 7, "DIRECT-". Elements can therefore be walked from offset 24.
        Bytes body = cat({{0, 7}, text("DIRECT-"), buffer_bytes(ies.get())});
        Case c{"Probe Request", management(0x04, BROADCAST, PHONE, BROADCAST, body), {}};
        c.expected = {{"wlan.fc.type_subtype", "0x0004"},
                      {"wifi_p2p.type", attribute_ids(c.frame, 24)},
                      {"wifi_p2p.device_id", mac(PRINTER)},
                      {"wifi_p2p.listen_channel.channel_number", "6"},
                      {"wifi_p2p.dev_info.dev_name", "Phone"},
                      {"wps.device_password_id", "0x0004"}};
        cases.push_back(c);
    }
    // The printer's Probe Response to it.
    {
        ByteBufferPtr ies(p2pcore_probe_resp_ies(printer, nullptr, 0));
        ASSERT_NE(ies, nullptr);
        // Room for the elements plus 200 bytes for what the frame builder puts around them, such
        // as the header, the fixed fields and the SSID.
        ByteBufferPtr frame(bytebuf_new(ies->used + 200));
        ASSERT_EQ(p2pcore_probe_resp_frame(printer, frame.get(), ies.get(), PHONE, 2437), 0);
        // The engine wrote the complete frame with its 802.11 header, so it does not pass through
        // management().
        Case c{"Probe Response", buffer_bytes(frame.get()), {}};
        // Elements start at 36: the 24-byte header, then timestamp 8, beacon interval 2 and
        // capability 2. The SSID is expected as hex digits, not as text.
        c.expected = {{"wlan.fc.type_subtype", "0x0005"},
                      {"wlan.ssid", hex(reinterpret_cast<const uint8_t*>("DIRECT-"), 7)},
                      {"wifi_p2p.type", attribute_ids(c.frame, 36)},
                      {"wifi_p2p.dev_info.p2p_dev_addr", mac(PRINTER)},
                      {"wifi_p2p.dev_info.dev_name", "Printer"},
                      {"wifi_p2p.dev_info.pri_dev_type", printer_type},
                      {"wps.device_name", "Printer"}};
        cases.push_back(c);
    }
    // The Beacon of the printer's group with the P2P element the group installed.
    {
        ASSERT_FALSE(g_beacon_ies.empty());
        // The twelve fixed bytes are timestamp, interval and capability. The last two fields have
        // their low byte first, so 100 goes to byte 8 and the capability bits to byte 10.
        Bytes fixed(12, 0);
        fixed[8] = 100;   // beacon interval
        fixed[10] = 0x11; // ESS, privacy
        Bytes body = cat({fixed, {0, uint8_t(strlen(GROUP_SSID))}, text(GROUP_SSID), g_beacon_ies});
        Case c{"Beacon of the group owner", management(0x08, BROADCAST, GROUP, GROUP, body), {}};
        // The group's capability bits are read back from the recorded elements instead of being
        // written down here. Only the group owner bit is demanded outright; for the others tshark
        // must agree with the engine's own parser.
        P2pMessage beacon{};
        ASSERT_EQ(p2pcore_parse_ies(g_beacon_ies.data(), g_beacon_ies.size(), &beacon), 0);
        ASSERT_NE(beacon.capability, nullptr);
        // Byte 0 holds the device capability, byte 1 the group's. It is copied before
        // p2pcore_parse_free, after which the message is not used again.
        uint8_t group_capab = beacon.capability[1];
        p2pcore_parse_free(&beacon);
        EXPECT_TRUE(group_capab & 0x01) << "the group owner bit";
        char capab[8];
        snprintf(capab, sizeof capab, "0x%02x", group_capab);
        c.expected = {{"wlan.fc.type_subtype", "0x0008"},
                      {"wifi_p2p.type", attribute_ids(c.frame, 36)},
                      {"wifi_p2p.device_id", mac(PRINTER)},
                      {"wifi_p2p.p2p_capability.group_capability", capab}};
        cases.push_back(c);
    }

    std::vector<Bytes> frames;
    // The columns are the union of all fields the table expects, each asked for once. frame.number
    // comes first and has a value for every frame, so a frame with none of the other fields still
    // yields a row.
    std::vector<std::string> fields{"frame.number"};
    for (const Case& c : cases) {
        frames.push_back(c.frame);
        for (const auto& [field, value] : c.expected)
            if (std::find(fields.begin(), fields.end(), field) == fields.end())
                fields.push_back(field);
    }
    const std::string path =
        tsharktest::write_capture(tsharktest::LINK_IEEE802_11, frames, "psp2p");
    ASSERT_FALSE(path.empty());
    auto rows = tshark_fields(path, fields);
    // Removed before the comparisons, so a failing check leaves no capture file behind.
    unlink(path.c_str());
    // Guards the indexing below: with a row missing, later frames would be compared with the wrong
    // entries or read past the end.
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].what);
        // Only the fields an entry expects are compared, so what tshark finds beyond them is
        // ignored. A field missing from the row reads as an empty string and so fails against any
        // value that is not empty.
        for (const auto& [field, value] : cases[i].expected)
            EXPECT_EQ(rows[i][field], value) << field;
    }
}

} // namespace

} // namespace p2p_frames_tshark_test
