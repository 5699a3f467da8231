#include "web/server/request_origin.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "net/testing/net_test_support.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Parses the request's head as the web server does.
void parse(WebRequest& request, const std::string& head) {
    net_test::PiecePair pair;
    pair.send(net_test::random_pieces(head, 7, 9));
    pair.close_peer();
    http_request_reset(&request);
    net_test::attach(&request.stream, pair, 1);
    http_request_parse(&request, nullptr);
}

TEST(RequestOrigin, OriginElseRefererAgainstTheDevicesOwnNames) {
    const char* saved_name = param_block.sys_name;
    const char* saved_domain = param_block.dns_domain;
    uint32_t saved_address = param_block.ip_addr;
    param_block.sys_name = "PS-0042";
    param_block.dns_domain = "office.example";
    param_block.ip_addr = inet_addr("192.0.2.10");
    const std::string mdns = std::string("http://") + product.default_name + ".local";
    struct {
        const char* host; // the Host header's value, nullptr for none
        std::string origin;
        const char* referer;
        const char* fetch_site; // Sec-Fetch-Site, nullptr for none
        int cross_site;
    } cases[] = {
        {"192.0.2.10", "", nullptr, nullptr, 0}, // no Origin, no Referer: served as before
        {"192.0.2.10", "http://192.0.2.10", nullptr, nullptr, 0},
        {"192.0.2.10:80", "https://192.0.2.10:443", nullptr, nullptr, 0},
        {"ps-0042", "http://PS-0042", nullptr, nullptr, 0},
        {"ps-0042.office.example", "http://ps-0042.Office.Example.", nullptr, nullptr, 0},
        {"x", mdns, nullptr, nullptr, 0},
        {"192.0.2.10", "http://evil.example", nullptr, nullptr, 1},
        // A rebound name: Host and Origin agree, but neither is the device's.
        {"evil.example", "http://evil.example", nullptr, nullptr, 1},
        {"192.0.2.10", "null", nullptr, nullptr, 1},
        {"192.0.2.10", "", "http://192.0.2.10/action/restart_en.html", nullptr, 0},
        {"192.0.2.10", "", "http://192.0.2.10.evil.example/x", nullptr, 1},
        {"192.0.2.10", "", "http://evil.example/?http://192.0.2.10/", nullptr, 1},
        {"192.0.2.10", "", "http://user@192.0.2.10/", nullptr, 0},
        {"192.0.2.10", "", "not a url", nullptr, 1},
        // The Origin decides when both are there.
        {"192.0.2.10", "http://evil.example", "http://192.0.2.10/", nullptr, 1},
        {"192.0.2.10", "http://192.0.2.10", "http://evil.example/", nullptr, 0},
        // The connection's local address counts (127.0.0.1 here), with or without a zone.
        {nullptr, "http://127.0.0.1:8080", nullptr, nullptr, 0},
        {nullptr, "http://[2001:db8::11]:80", nullptr, nullptr, 1},
        // The browser's own word: a page of another site sent it, whatever else is said.
        {"192.0.2.10", "", nullptr, "cross-site", 1},
        {"192.0.2.10", "http://192.0.2.10", nullptr, "Cross-Site", 1},
        {"192.0.2.10", "http://192.0.2.10", nullptr, "same-origin", 0},
        {"192.0.2.10", "", nullptr, "none", 0},
    };
    for (const auto& test : cases) {
        std::string head = "GET /cgibin/restart HTTP/1.1\r\n";
        if (test.host) head += std::string("Host: ") + test.host + "\r\n";
        if (!test.origin.empty()) head += "Origin: " + test.origin + "\r\n";
        if (test.referer) head += std::string("Referer: ") + test.referer + "\r\n";
        if (test.fetch_site) head += std::string("Sec-Fetch-Site: ") + test.fetch_site + "\r\n";
        head += "\r\n";
        WebRequest request;
        parse(request, head);
        snprintf(request.local_address, sizeof request.local_address, "127.0.0.1");
        EXPECT_EQ(cross_site_request(request), test.cross_site)
            << (test.host ? test.host : "-") << " " << test.origin << " "
            << (test.referer ? test.referer : "-") << " "
            << (test.fetch_site ? test.fetch_site : "-");
    }
    param_block.sys_name = saved_name;
    param_block.dns_domain = saved_domain;
    param_block.ip_addr = saved_address;
}

} // namespace
