/*
 * Runs tables of argument texts through the service and discovery parsers and compares the result
 * code and the filled request with what each row expects. The defaults in a row's struct are the
 * values the parser leaves for an absent option, so a row spells out only what differs. Parsers
 * that cut their argument get a writable std::string, and since the request's text pointers may
 * lead into it, that string has to outlive the checks. A row that expects -1 ends after the result
 * code, except for the transport list, which must be emptied.
 */
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_services.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/testing/test_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctrl_p2p_parse_services_test {

namespace {

using wifi_test::bytes_at;
using wifi_test::mac;
using wifi_test::text_or_none;

// Turns a buffer into text so that a mismatch prints readably. A missing buffer gives "(none)",
// which keeps it apart from an empty one.
std::string hex_of(const ByteBuffer* buffer) {
    if (!buffer) return "(none)";
    // Two digits for each byte and one place for the terminator: 3 bytes need 7 characters. The
    // string is then shrunk to the length hex_to_text returns, so the terminator does not take
    // part in comparisons.
    std::string text(2 * buffer->used + 1, '\0');
    text.resize(hex_to_text(text.data(), text.size(), buffer->data, buffer->used));
    return text;
}

constexpr const char* PEER = "02:00:00:00:00:0a";
// The smallest parameter text that parses. The two ids differ, and the two addresses differ in
// their last byte, so a parser that swapped a pair would be noticed.
constexpr const char* REQUIRED =
    "adv_id=1a2b session=3c4d adv_mac=02:00:00:00:00:0b session_mac=02:00:00:00:00:0c";

// Covers both transports, their order and the ways a list ends. "UDP:" fails because the colon
// calls for another name, while the blank in "UDP:MAC info=x" ends the list, which lets it be read
// out of the middle of a longer parameter text.
TEST(CtrlP2pParseServices, TransportLists) {
    struct {
        const char* text;
        int result;
        std::vector<uint8_t> list; // with the terminator
    } cases[] = {
        {"UDP", 0, {1, 0, 0}},
        {"MAC", 0, {2, 0, 0}},
        {"UDP:MAC", 0, {1, 2, 0}},
        {"MAC:UDP", 0, {2, 1, 0}},
        {"UDP MAC", 0, {1, 0, 0}},  // a blank right after a name ends the list
        {"MAC\tUDP", 0, {2, 0, 0}}, // and so does a TAB
        {"UDP:MAC info=x", 0, {1, 2, 0}},
        {"UDP:MAC:UDP", -1, {0, 0, 0}}, // a third name
        {"UDP:", -1, {0, 0, 0}},
        {"TCP", -1, {0, 0, 0}},
        {"udp", -1, {0, 0, 0}},
        {"UDPX", -1, {0, 0, 0}},
        {"UDP:TCP", -1, {0, 0, 0}},
        {"", -1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with 9 beforehand, so that the expected zeros prove the parser wrote the whole
        // list, on failure as well as on success.
        uint8_t list[P2PS_CPT_LIST_SIZE] = {9, 9, 9};
        EXPECT_EQ(ctrl_p2ps_cpt_parse(c.text, list), c.result) << c.text;
        EXPECT_EQ(bytes_at(list, P2PS_CPT_LIST_SIZE), c.list) << c.text;
    }
}

// Checks the parameter text on its own, without the peer address and the side that
// AspProvisionSides adds.
TEST(CtrlP2pParseServices, ProvisioningParameters) {
    struct Case {
        std::string text;
        bool parsed;
        int status = -1;
        uint16_t method = 0;
        uint8_t conncap = 0;
        uint8_t role = 0;
        std::vector<uint8_t> cpt = {1, 0, 0};
        uint8_t mask = 1;
        std::string info = {};
    };
    const std::string required = REQUIRED;
    // Numbers other than the status are hex, so the width limits are tested one step beyond the
    // largest value: adv_id=100000000 needs 33 bits, method=10000 needs 17 and tstCap=100 needs 9.
    // In the first full row "cpt=MAC:UDP" becomes the list 2, 1, 0 and the mask 3. The quoted
    // 'it\'s mine' x shows that an escaped quote is kept and that text behind the closing quote is
    // dropped.
    const Case cases[] = {
        {required, true},
        {required + " status=0 method=1000 role=4 cpt=MAC:UDP",
         true,
         0,
         0x1000,
         0,
         4,
         {2, 1, 0},
         3},
        {required + " role=3", true},                       // only 2 and 4 are kept
        {required + " tstCap=5 role=4", true, -1, 0, 5, 0}, // the test capability wins
        {required + " status=12 info='print here'", true, 12, 0, 0, 0, {1, 0, 0}, 1, "print here"},
        {required + " info='it\\'s mine' x", true, -1, 0, 0, 0, {1, 0, 0}, 1, "it's mine"},
        {required + " info=", true},
        // Keys inside the service information neither supply nor replace one.
        {required + " info=status=5 cpt=MAC role=2",
         true,
         -1,
         0,
         0,
         0,
         {1, 0, 0},
         1,
         "status=5 cpt=MAC role=2"},
        {"adv_id=1a2b session=3c4d adv_mac=02:00:00:00:00:0b info=session_mac=02:00:00:00:00:0c",
         false},
        {"info=" + required, false},
        // Each required key.
        {"session=3c4d adv_mac=02:00:00:00:00:0b session_mac=02:00:00:00:00:0c", false},
        {"adv_id=1a2b adv_mac=02:00:00:00:00:0b session_mac=02:00:00:00:00:0c", false},
        {"adv_id=1a2b session=3c4d session_mac=02:00:00:00:00:0c", false},
        {"adv_id=1a2b session=3c4d adv_mac=02:00:00:00:00:0b", false},
        // Values that do not fit or do not parse.
        {"adv_id=100000000 session=3c4d adv_mac=02:00:00:00:00:0b "
         "session_mac=02:00:00:00:00:0c",
         false},
        {required + " session_mac=02:00:00:00:00:0c", true}, // the first occurrence counts
        {required + " status=ok", false},
        {required + " method=10000", false},
        {required + " tstCap=100", false},
        {required + " cpt=TCP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        P2psProvisionPtr params = ctrl_p2ps_prov_params_parse(c.text.c_str());
        // An assertion rather than an expectation, because the fields below can't be read when a
        // row that should parse gives no record.
        ASSERT_EQ(params != nullptr, c.parsed);
        if (!params) continue;
        // The text does not say which side is provisioning, so the flag stays 0 here;
        // ctrl_p2p_asp_provision_parse sets it from its side argument.
        EXPECT_EQ(params->seeker, 0);
        EXPECT_EQ(params->status, c.status);
        EXPECT_EQ(params->adv_id, 0x1a2bu);
        EXPECT_EQ(params->session_id, 0x3c4du);
        EXPECT_EQ(params->method, c.method);
        EXPECT_EQ(params->conncap, c.conncap);
        EXPECT_EQ(params->role, c.role);
        EXPECT_EQ(bytes_at(params->adv_mac), mac("02:00:00:00:00:0b"));
        EXPECT_EQ(bytes_at(params->session_mac), mac("02:00:00:00:00:0c"));
        EXPECT_EQ(bytes_at(params->cpt_priority, P2PS_CPT_LIST_SIZE), c.cpt);
        EXPECT_EQ(params->cpt_mask, c.mask);
        // No key of the text supplies either frequency, so both must come out as 0.
        EXPECT_EQ(params->force_freq, 0u);
        EXPECT_EQ(params->pref_freq, 0u);
        // Compares the characters, not the pointers, since the expected side is a std::string. It
        // relies on the information never being null: a text without "info=" has to give an empty
        // one.
        EXPECT_EQ(params->info, c.info);
    }
}

// The side changes what is accepted: the same text without a status passes for the seeker and
// fails for the advertiser. A written "status=-1" fails just as an absent one does, since -1 is
// also the default. The last row's address has only five bytes.
TEST(CtrlP2pParseServices, AspProvisionSides) {
    struct {
        std::string argument;
        P2psProvisionSide side;
        int result;
        int status = -1;
    } cases[] = {
        {std::string(PEER) + " " + REQUIRED, P2psProvisionSide::Seeker, 0},
        {std::string(PEER) + " " + REQUIRED + " status=12", P2psProvisionSide::Advertiser, 0, 12},
        {std::string(PEER) + " " + REQUIRED, P2psProvisionSide::Advertiser, -1}, // no status
        {std::string(PEER) + " " + REQUIRED + " status=-1", P2psProvisionSide::Advertiser, -1},
        {std::string(PEER) + " adv_id=1", P2psProvisionSide::Seeker, -1},
        {std::string(PEER), P2psProvisionSide::Seeker, -1},
        {std::string("02:00:00:00:00") + " " + REQUIRED, P2psProvisionSide::Seeker, -1},
    };
    // The rows are not const because the parser gets the row's own string and may write into it.
    // That works as each row is parsed once.
    for (auto& c : cases) {
        // The trace takes its copy of the text before the parse, so a failure message shows the
        // argument as it was given.
        SCOPED_TRACE(c.argument);
        P2pAspProvisionRequest request;
        ASSERT_EQ(ctrl_p2p_asp_provision_parse(c.argument.data(), c.side, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(bytes_at(request.peer), mac(PEER));
        ASSERT_NE(request.params, nullptr);
        // The flag follows the side passed in, not anything in the text.
        EXPECT_EQ(request.params->seeker, c.side == P2psProvisionSide::Seeker ? 1 : 0);
        EXPECT_EQ(request.params->status, c.status);
    }
}

// Covers the five fixed fields and the two options of a local service, which may come in either
// order, as the row with "svc_info=" before "cpt=" shows.
TEST(CtrlP2pParseServices, AspServiceFields) {
    struct Case {
        const char* text;
        int result;
        int auto_accept = 0;
        uint32_t adv_id = 0;
        uint8_t state = 0;
        uint16_t methods = 0;
        const char* name = nullptr;
        std::vector<uint8_t> cpt = {1, 0, 0};
        const char* info = nullptr;
    };
    // All numbers but the auto-accept value are read as hex: a state of 100 is 256 and too wide
    // for 8 bits, methods of 11000 are too wide for 16. Methods of 108 combine 0x100 and 0x8, and
    // either would do. The fields are parted by exactly one blank, so a second one before the name
    // makes the name begin with a blank, and the row fails.
    const Case cases[] = {
        {"1 a1 0 1000 org.print.ipp", 0, 1, 0xa1, 0, 0x1000, "org.print.ipp"},
        {"4 ffffffff ff 108 org.print.ipp cpt=MAC svc_info='two words'",
         0,
         4,
         0xffffffff,
         0xff,
         0x108,
         "org.print.ipp",
         {2, 0, 0},
         "two words"},
        {"2 a1 0 8 svc svc_info='a' cpt=UDP:MAC", 0, 2, 0xa1, 0, 8, "svc", {1, 2, 0}, "a"},
        // A "cpt=" inside the quoted information is part of the information.
        {"0 a1 0 100 svc svc_info='cpt=MAC'", 0, 0, 0xa1, 0, 0x100, "svc", {1, 0, 0}, "cpt=MAC"},
        {"0 a1 0 100 svc svc_info='it\\'s cpt=MAC' ",
         0,
         0,
         0xa1,
         0,
         0x100,
         "svc",
         {1, 0, 0},
         "it's cpt=MAC"},
        {"3 a1 0 1000 svc", -1},   // auto-accept
        {"1 0 0 1000 svc", -1},    // advertisement id 0
        {"1 a1 100 1000 svc", -1}, // state
        {"1 a1 0 80 svc", -1},     // push button alone
        {"1 a1 0 11000 svc", -1},  // config methods wider than 16 bits
        {"1 a1 0 1000", -1},       // no name
        {"1 a1 0 1000 ", -1},
        {"1 a1 0 1000  svc", -1}, // the name begins with a blank
        {"1 a1 0 1000 svc cpt=TCP", -1},
        {"x a1 0 1000 svc", -1},
        {"1 g1 0 1000 svc", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A writable copy, as the row's text is a string literal and the parser unescapes in
        // place. The name and the information are compared while this copy still exists.
        std::string text = c.text;
        P2pAspServiceRequest request;
        ASSERT_EQ(ctrl_p2p_asp_service_parse(text.data(), &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.auto_accept, c.auto_accept);
        EXPECT_EQ(request.adv_id, c.adv_id);
        EXPECT_EQ(request.state, c.state);
        EXPECT_EQ(request.config_methods, c.methods);
        EXPECT_EQ(text_or_none(request.name), c.name);
        EXPECT_EQ(bytes_at(request.cpt_priority, P2PS_CPT_LIST_SIZE), c.cpt);
        // Both sides go through text_or_none, so that an absent information is compared as text
        // and a null pointer is never read.
        EXPECT_EQ(text_or_none(request.info), text_or_none(c.info));
    }
}

// Takes the three query forms behind one destination address. The word "upnp" or "asp" picks the
// form, and anything else has to be TLVs in hex.
TEST(CtrlP2pParseServices, DiscoveryRequestForms) {
    struct Case {
        std::string argument;
        int result;
        bool has_dst = true;
        P2pSdQueryKind kind = P2pSdQueryKind::Tlvs;
        std::string tlvs = "(none)";
        uint8_t version = 0;
        const char* search = nullptr;
        uint8_t transaction = 0;
        const char* name = nullptr;
        std::string info = "(none)";
    };
    const std::string peer = std::string(PEER) + " ";
    // The information is tried at its limit, 255 characters, and one beyond it, where the whole
    // command fails instead of being cut short. "0300010" has seven digits and so no whole number
    // of bytes, and "upnp 1 urn" has one version digit where two are needed. The all-zero address
    // is accepted and turns into has_dst being false.
    const Case cases[] = {
        {"00:00:00:00:00:00 02000101", 0, false, P2pSdQueryKind::Tlvs, "02000101"},
        {peer + "0300010201", 0, true, P2pSdQueryKind::Tlvs, "0300010201"},
        {peer + "upnp 10 urn:schemas-upnp-org:service:Print:1", 0, true, P2pSdQueryKind::Upnp,
         "(none)", 0x10, "urn:schemas-upnp-org:service:Print:1"},
        {peer + "asp 5 org.print.ipp", 0, true, P2pSdQueryKind::Asp, "(none)", 0, nullptr, 5,
         "org.print.ipp"},
        {peer + "asp ff org.print.ipp 'color and duplex'", 0, true, P2pSdQueryKind::Asp, "(none)",
         0, nullptr, 0xff, "org.print.ipp", "color and duplex"},
        {peer + "asp 5 svc '" + std::string(P2P_SD_ASP_INFO_MAX, 'i') + "'", 0, true,
         P2pSdQueryKind::Asp, "(none)", 0, nullptr, 5, "svc",
         std::string(P2P_SD_ASP_INFO_MAX, 'i')},
        {peer + "asp 5 svc '" + std::string(P2P_SD_ASP_INFO_MAX + 1, 'i') + "'", -1},
        {peer + "asp 100 svc", -1}, // a transaction id above 255
        {peer + "asp 5  svc", -1},  // the name begins with a blank
        {peer + "asp 5 ", -1},
        {peer + "asp 5", -1},
        {peer + "upnp 1 urn", -1},
        {peer + "upnp 10", -1},
        {peer + "0300010", -1}, // odd
        {peer + "03zz", -1},
        {std::string(PEER), -1},
        {"02:00:00:00:00 0300", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string argument = c.argument;
        P2pSdQueryCommand query;
        ASSERT_EQ(ctrl_p2p_serv_disc_req_parse(argument.data(), &query), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(query.has_dst, c.has_dst);
        // The address is compared only when the query goes to one peer; for a query to every peer
        // has_dst alone carries the answer.
        if (c.has_dst) {
            EXPECT_EQ(bytes_at(query.dst), mac(PEER));
        }
        EXPECT_EQ(query.kind, c.kind);
        // The fields of the other two forms are compared as well, so a row also proves that they
        // kept their defaults.
        EXPECT_EQ(hex_of(query.tlvs.get()), c.tlvs);
        EXPECT_EQ(query.upnp_version, c.version);
        EXPECT_EQ(text_or_none(query.search), text_or_none(c.search));
        EXPECT_EQ(query.transaction_id, c.transaction);
        EXPECT_EQ(text_or_none(query.service_name), text_or_none(c.name));
        EXPECT_EQ(text_or_none(query.service_info), c.info);
    }
}

// Three small parsers share this test. They take a const text, so the tables are passed to them
// directly, without a writable copy.
TEST(CtrlP2pParseServices, DiscoveryCancelResponseAndExternal) {
    // The reference has 64 bits: sixteen f digits give the largest value and a seventeenth digit
    // overflows and is refused. A "0x" prefix is refused too, as is an empty text.
    struct {
        const char* argument;
        int result;
        uint64_t reference;
    } cancel[] = {
        {"1a2b", 0, 0x1a2b},
        {"ffffffffffffffff", 0, UINT64_MAX},
        {"10000000000000000", -1, 0},
        {"0x1a", -1, 0},
        {"", -1, 0},
    };
    for (const auto& c : cancel) {
        uint64_t reference = 0;
        EXPECT_EQ(ctrl_p2p_serv_disc_cancel_parse(c.argument, &reference), c.result) << c.argument;
        if (c.result == 0) {
            EXPECT_EQ(reference, c.reference) << c.argument;
        }
    }

    // The frequency and the token are decimal and the TLVs hex. A token of 261 is 0x105, whose low
    // 8 bits are 5, so it is accepted and narrowed, while a frequency of 0 is refused.
    struct {
        std::string argument;
        int result;
        int freq = 0;
        uint8_t token = 0;
        std::string tlvs = "(none)";
    } response[] = {
        {"2412 02:00:00:00:00:0a 5 0300010201", 0, 2412, 5, "0300010201"},
        {"2412 02:00:00:00:00:0a 261 03", 0, 2412, 5, "03"}, // the token's low 8 bits
        {"0 02:00:00:00:00:0a 5 03", -1},
        {"2412 02:00:00:00:00:0a 5", -1},
        {"2412 02:00:00:00:00:0a 5 030", -1},
        {"2412 02:00:00:00:00 5 03", -1},
        {"2412 02:00:00:00:00:0a x 03", -1},
        {"f 02:00:00:00:00:0a 5 03", -1},
    };
    for (const auto& c : response) {
        SCOPED_TRACE(c.argument);
        P2pSdResponse request;
        ASSERT_EQ(ctrl_p2p_serv_disc_resp_parse(c.argument.c_str(), &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.freq, c.freq);
        EXPECT_EQ(bytes_at(request.dst), mac(PEER));
        EXPECT_EQ(request.dialog_token, c.token);
        EXPECT_EQ(hex_of(request.tlvs.get()), c.tlvs);
    }

    // Starts at -1 so that the 1 below must have been written by the parser.
    int value = -1;
    EXPECT_EQ(ctrl_p2p_serv_disc_external_parse("1", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ctrl_p2p_serv_disc_external_parse("on", &value), -1);
}

// Runs the three commands through one table, since their parsers share a signature and a request
// type but accept different kinds: replacing takes "asp" alone.
TEST(CtrlP2pParseServices, LocalServiceAddDeleteReplace) {
    enum class Command { Add, Del, Rep };
    struct Case {
        Command command;
        const char* argument;
        int result;
        P2pServiceKind kind = P2pServiceKind::Bonjour;
        std::string query = "(none)";
        std::string rdata = "(none)";
        uint8_t version = 0;
        const char* service = nullptr;
        uint32_t adv_id = 0; // asp, to delete
        bool all = false;
        const char* asp_service = nullptr; // asp, add and replace: handed on whole
    };
    // Adding a Bonjour service needs the query and the RDATA, deleting one needs the query only.
    // For "asp" the delete rows read the id at once, "a1" giving 0xa1, and "every" fails as it is
    // neither "all" nor hex.
    const Case cases[] = {
        {Command::Add, "bonjour 0b5f697070c00c000c01 074578616d706c65c027", 0,
         P2pServiceKind::Bonjour, "0b5f697070c00c000c01", "074578616d706c65c027"},
        {Command::Add, "bonjour 0b5f697070c00c000c01", -1},
        {Command::Add, "bonjour 0b5 07", -1},
        {Command::Add, "upnp 10 uuid:1234::upnp:rootdevice", 0, P2pServiceKind::Upnp, "(none)",
         "(none)", 0x10, "uuid:1234::upnp:rootdevice"},
        {Command::Add, "upnp 1 uuid", -1},
        {Command::Add, "asp 1 a1 0 1000 org.print.ipp", 0, P2pServiceKind::Asp, "(none)", "(none)",
         0, nullptr, 0, false, "1 a1 0 1000 org.print.ipp"},
        {Command::Add, "dns 0b", -1},
        {Command::Add, "bonjour", -1},
        {Command::Del, "bonjour 0b5f697070c00c000c01", 0, P2pServiceKind::Bonjour,
         "0b5f697070c00c000c01"},
        {Command::Del, "bonjour 0b5", -1},
        {Command::Del, "upnp 10 uuid:1234", 0, P2pServiceKind::Upnp, "(none)", "(none)", 0x10,
         "uuid:1234"},
        {Command::Del, "asp all", 0, P2pServiceKind::Asp, "(none)", "(none)", 0, nullptr, 0, true},
        {Command::Del, "asp a1", 0, P2pServiceKind::Asp, "(none)", "(none)", 0, nullptr, 0xa1},
        {Command::Del, "asp every", -1},
        {Command::Rep, "asp 1 a1 0 1000 org.print.ipp", 0, P2pServiceKind::Asp, "(none)", "(none)",
         0, nullptr, 0, false, "1 a1 0 1000 org.print.ipp"},
        {Command::Rep, "bonjour 0b 0c", -1},
        {Command::Rep, "upnp 10 uuid", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string argument = c.argument;
        P2pServiceRequest request;
        // The row's command chooses the parser; each works on the fresh copy made above, which the
        // request's text pointers may refer to.
        int result =
            c.command == Command::Add   ? ctrl_p2p_service_add_parse(argument.data(), &request)
            : c.command == Command::Del ? ctrl_p2p_service_del_parse(argument.data(), &request)
                                        : ctrl_p2p_service_rep_parse(argument.data(), &request);
        ASSERT_EQ(result, c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(hex_of(request.query.get()), c.query);
        EXPECT_EQ(hex_of(request.rdata.get()), c.rdata);
        EXPECT_EQ(request.upnp_version, c.version);
        EXPECT_EQ(text_or_none(request.upnp_service), text_or_none(c.service));
        EXPECT_EQ(request.asp_all, c.all);
        EXPECT_EQ(request.adv_id, c.adv_id);
        // The service text must arrive uncut, from the auto-accept value to the name. For the same
        // reason adv_id stays 0 in the add and replace rows: the id inside the text is read only
        // when the service is stored.
        EXPECT_EQ(text_or_none(request.asp_service), text_or_none(c.asp_service));
    }
}

} // namespace

} // namespace ctrl_p2p_parse_services_test
