#include "web/server/request_origin.h"

#include "net/testing/net_test_support.h"
#include "web/server/web_request.h"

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

TEST(RequestOrigin, OriginElseRefererAgainstTheHostHeaderElseTheLocalAddress) {
    struct {
        const char* host; // the Host header's value, nullptr for none
        const char* origin;
        const char* referer;
        int cross_site;
    } cases[] = {
        {"192.0.2.10", nullptr, nullptr, 0}, // no Origin, no Referer: served as before
        {"192.0.2.10", "http://192.0.2.10", nullptr, 0},
        {"192.0.2.10:80", "https://192.0.2.10:443", nullptr, 0},
        {"Printer.Example", "http://printer.example", nullptr, 0},
        {"192.0.2.10", "http://evil.example", nullptr, 1},
        {"192.0.2.10", "null", nullptr, 1},
        {"192.0.2.10", nullptr, "http://192.0.2.10/action/restart_en.html", 0},
        {"192.0.2.10", nullptr, "http://192.0.2.10.evil.example/x", 1},
        {"192.0.2.10", nullptr, "http://evil.example/?http://192.0.2.10/", 1},
        {"192.0.2.10", nullptr, "http://user@192.0.2.10/", 0},
        {"192.0.2.10", nullptr, "not a url", 1},
        // The Origin decides when both are there.
        {"192.0.2.10", "http://evil.example", "http://192.0.2.10/", 1},
        {"192.0.2.10", "http://192.0.2.10", "http://evil.example/", 0},
        {"[2001:db8::10]:80", "http://[2001:DB8::10]", nullptr, 0},
        {"[2001:db8::10]", "http://[2001:db8::11]:80", nullptr, 1},
        // Without a Host header the connection's local address counts (127.0.0.1 here).
        {nullptr, "http://127.0.0.1:8080", nullptr, 0},
        {nullptr, "http://192.0.2.10", nullptr, 1},
    };
    for (const auto& test : cases) {
        std::string head = "GET /cgibin/restart HTTP/1.1\r\n";
        if (test.host) head += std::string("Host: ") + test.host + "\r\n";
        if (test.origin) head += std::string("Origin: ") + test.origin + "\r\n";
        if (test.referer) head += std::string("Referer: ") + test.referer + "\r\n";
        head += "\r\n";
        WebRequest request;
        parse(request, head);
        if (!test.host) snprintf(request.local_address, sizeof request.local_address, "127.0.0.1");
        EXPECT_EQ(cross_site_request(request), test.cross_site)
            << (test.host ? test.host : "-") << " " << (test.origin ? test.origin : "-") << " "
            << (test.referer ? test.referer : "-");
    }
}

} // namespace
