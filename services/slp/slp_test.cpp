// SLPv1 service requests: which get the one-URL reply, what the URL says, and when the
// device moves to the address a request gives.
#include "services/slp/slp.h"

#include "core/param_block.h"
#include "core/product_params.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A SrvRqst as RFC 2165 lays it out: header, previous responders, predicate.
std::string request(const std::string& predicate, int version = 1, int function = 1,
                    const std::string& previous = "") {
    // The datagram is assembled byte by byte without the agent's own helpers, so a wrong offset
    // there shows up here. An empty predicate and no previous responders give the minimum of 16
    // bytes.
    std::string out;
    auto u16 = [&](size_t value) {
        out += char(value >> 8);
        out += char(value & 0xFF);
    };
    out += char(version);
    out += char(function);
    // The total length is filled in for form: slp_reply_build goes by the datagram's size and does
    // not read this field.
    u16(16 + previous.size() + predicate.size());
    out += char(0);       // flags
    out += char(0);       // dialect
    out += "en";          // language
    u16(3);               // character encoding
    u16(0x4711);          // XID
    // Previous responders and the predicate are each preceded by their own length, so a list of 9
    // bytes moves the predicate from offset 16 to 25.
    u16(previous.size());
    out += previous;
    u16(predicate.size());
    out += predicate;
    return out;
}

class Slp : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals are copied before the first change, because the tests share them with
        // whatever else runs in the same process.
        saved_product = product;
        saved_params = param_block;
        snprintf(product.default_name, sizeof product.default_name, "PS-5E1001");
        snprintf(product.product_name, sizeof product.product_name, "PS-1101 USB Print Server");
        product.hw_project = 303;
        product.hw_major = 2;
        product.hw_minor = 0;
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.access_control = 0;
        param_block.passwd = "";
    }
    void TearDown() override {
        product = saved_product;
        param_block = saved_params;
    }

    // The reply's URL, or "" when there is none.
    std::string url(const std::string& datagram, SlpAddressChange* change = nullptr) {
        uint8_t reply[SLP_REPLY_MAX + 20];
        // slp_reply_build writes through the change pointer before it checks anything, so a caller
        // that does not care still needs a real object.
        SlpAddressChange ignored;
        size_t length = slp_reply_build(reinterpret_cast<const uint8_t*>(datagram.data()),
                                        datagram.size(), reply, sizeof reply,
                                        change ? change : &ignored);
        // An empty string can stand for no reply because a URL built by the agent begins with the
        // service type.
        if (length == 0) return "";
        EXPECT_EQ(reply[0], 1);
        EXPECT_EQ(reply[1], 2);
        EXPECT_EQ(size_t(reply[2] << 8 | reply[3]), length);
        // Dialect, language, encoding and XID must come back as sent, so that the requester can
        // match the reply to its request.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 5), 7), datagram.substr(5, 7));
        EXPECT_EQ(reply[14] << 8 | reply[15], 1);       // one URL
        EXPECT_EQ(reply[16] << 8 | reply[17], 10800);   // its lifetime
        size_t url_length = size_t(reply[18] << 8 | reply[19]);
        EXPECT_EQ(url_length + 20, length);
        return std::string(reinterpret_cast<char*>(reply + 20), url_length);
    }

    ProductParams saved_product;
    ParamBlock saved_params;
};

// Derived in part from the values in SetUp: 303 is 012f in hexadecimal, and the hardware numbers 2
// and 0 give 2.0. The address in front of it varies by test and is left out.
const std::string URL_TAIL =
    ";x-orv-name=PS-5E1001;x-orv-mode=prot;x-orv-ver=10.4.17;x-orv-nettype=ETHER;x-orv-swid=1;"
    "x-orv-product=PS-1101 USB Print Server;x-orv-project=012f:2.0";

TEST_F(Slp, RequestsForTheServiceTypeGetOneUrl) {
    struct Case {
        const char* what;
        std::string datagram;
        bool answered;
    } cases[] = {
        {"bare type with scope", request("service:x-orvps://"), true},
        {"a scope and a where clause", request("service:x-orvps:/DEFAULT/x-orv-name == x"), false},
        {"own name", request("service:x-orvps:/DEFAULT/X-ORV-NAME == PS-5E1001"), true},
        {"own name in other letters", request("service:x-orvps://x-orv-name==ps-5e1001"), true},
        {"another device", request("service:x-orvps://X-ORV-NAME == PS-5E1002"), false},
        {"type alone", request("service:x-orvps:"), false},
        {"one slash", request("service:x-orvps:/"), false},
        {"another service type", request("service:printer://"), false},
        {"SLP version 2", request("service:x-orvps://", 2), false},
        {"not a SrvRqst", request("service:x-orvps://", 1, 3), false},
        {"previous responders", request("service:x-orvps://", 1, 1, "192.0.2.7"), true},
        {"predicate past the end", request("service:x-orvps://").substr(0, 20), false},
        {"previous list past the end",
         request("service:x-orvps://").substr(0, 12) + std::string("\x01\x00", 2), false},
        {"15 bytes", request("service:x-orvps://").substr(0, 15), false},
        {"predicate over 1024", request("service:x-orvps://" + std::string(1100, ' ')), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!url(c.datagram).empty(), c.answered) << c.what;
    // The table checks only whether a reply comes; this checks its whole text.
    EXPECT_EQ(url(request("service:x-orvps://")), "service:x-orvps://192.0.2.10" + URL_TAIL);
}

TEST_F(Slp, ANamedRequestMovesTheDeviceUnlessAPasswordIsSet) {
    // Has no space after the comma, while the first case below does: both forms must parse.
    constexpr const char* MOVE = "X-ORV-NAME == PS-5E1001,X-ORV-IP == 192.0.2.50";
    struct Case {
        const char* what;
        const char* where;
        const char* passwd;
        bool access_control;
        bool moves;
        const char* url_address;
    } cases[] = {
        {"name, address, mask, gateway",
         "X-ORV-NAME == PS-5E1001, X-ORV-IP == 192.0.2.50, X-ORV-IPMASK == 255.255.255.0, "
         "X-ORV-IPGATE == 192.0.2.1",
         "", false, true, "192.0.2.50"},
        {"address without the name", "X-ORV-IP == 192.0.2.50", "", false, false, "192.0.2.10"},
        {"the current address", "X-ORV-NAME == PS-5E1001,X-ORV-IP == 192.0.2.10", "", false,
         false, "192.0.2.10"},
        {"address 0", "X-ORV-NAME == PS-5E1001,X-ORV-IP == 0.0.0.0", "", false, false,
         "192.0.2.10"},
        {"not a dotted quad", "X-ORV-NAME == PS-5E1001,X-ORV-IP == 192.0.2", "", false, false,
         "192.0.2.10"},
        {"a byte over 255", "X-ORV-NAME == PS-5E1001,X-ORV-IP == 192.0.2.256", "", false, false,
         "192.0.2.10"},
        {"a password under access control", MOVE, "secret", true, false, "192.0.2.10"},
        {"a password without access control", MOVE, "secret", false, false, "192.0.2.10"},
        {"access control without a password", MOVE, "", true, true, "192.0.2.50"},
    };
    for (const Case& c : cases) {
        param_block.access_control = c.access_control;
        param_block.passwd = c.passwd;
        SlpAddressChange change;
        std::string text = url(request(std::string("service:x-orvps://") + c.where), &change);
        // The URL mentions limited access only with both settings on, while a password alone is
        // enough to stop the move.
        bool limited = c.access_control && c.passwd[0];
        std::string expected = std::string("service:x-orvps://") + c.url_address + URL_TAIL +
                               (limited ? ";x-limited-access" : "");
        // The URL carries the address the device will have after the reply, so a refused move
        // shows 192.0.2.10.
        EXPECT_EQ(text, expected) << c.what;
        EXPECT_EQ(change.move, c.moves) << c.what;
    }
    param_block.access_control = 0;
    param_block.passwd = "";
    // The request leaves out the mask, to show that it is reported as not given while the address
    // and gateway are.
    SlpAddressChange change;
    url(request("service:x-orvps://X-ORV-NAME == PS-5E1001, X-ORV-IP == 192.0.2.50, "
                "X-ORV-IPGATE == 192.0.2.1"),
        &change);
    EXPECT_EQ(change.address, inet_addr("192.0.2.50"));
    EXPECT_FALSE(change.mask_given);
    EXPECT_TRUE(change.gate_given);
    EXPECT_EQ(change.gate, inet_addr("192.0.2.1"));

    // Access control without a password limits nothing.
    param_block.access_control = 1;
    param_block.passwd = "";
    EXPECT_EQ(url(request("service:x-orvps://")).find("x-limited-access"), std::string::npos);
}

} // namespace
