/*
 * Runs the page skeleton and the error answers on a WebRequest without a connection and compares
 * the text left in its output. The fixture fixes the own address and port, and each test then sets
 * only the request fields it is about, mostly the Referer. Page numbers stand for entries of the
 * page table, and the expected URLs show which page each one means.
 */
#include "web/pieces/page_skeleton.h"

#include "core/param_block.h"
#include "web/pieces/error_pages.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class Skeleton : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected URLs of requests without a Referer contain this address, and the plain HTTP
        // refresh this port.
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.http_port = 80;
        http_request_reset(&request);
    }
    // Gives the page head for one refresh target, copied out of the request's output so that it
    // outlives the writer.
    std::string header(int refresh) {
        PageWriter out(request);
        page_header(request, out, refresh, nullptr, false);
        return std::string(out.data(), out.length());
    }
    WebRequest request;
};

TEST_F(Skeleton, RefreshUrlFromTheRefererOrTheOwnAddress) {
    EXPECT_EQ(header(NO_REFRESH).find("Refresh"), std::string::npos);
    EXPECT_NE(header(39).find("<META HTTP-EQUIV=\"Refresh\" content=\"5; "
                              "url=http://192.0.2.10:80/config/tcp_en.html\">\n"),
              std::string::npos);
    // The leading blank is deliberate: it must not reach the refresh URL. The Referer's path is
    // dropped but its port 8080 is kept.
    snprintf(request.referer, sizeof request.referer,
             " http://192.168.1.20:8080/config/tcp_en.html");
    // The 5 seconds hold only while flash_state is not FLASH_WRITTEN.
    EXPECT_NE(header(24).find("content=\"5; url=http://192.168.1.20:8080/status/general_en.html\""),
              std::string::npos);
    // Page 26 is one of the two that reload every second.
    EXPECT_NE(header(26).find("content=\"1; url="), std::string::npos);
    // A Referer cannot leave its attribute.
    snprintf(request.referer, sizeof request.referer, " http://a\"><script>x</script>/p");
    std::string escaped = header(39);
    EXPECT_EQ(escaped.find("<script>"), std::string::npos);
    // The cut comes before the escaping. The first slash behind "//" is the one in "</script>", so
    // the origin ends in "<", which is then written as "&lt;".
    EXPECT_NE(escaped.find("url=http://a&quot;&gt;&lt;script&gt;x&lt;/config/tcp_en.html\""),
              std::string::npos)
        << escaped;
    // Over TLS without a Referer: https and port 443.
    request.referer[0] = '\0';
    request.stream.tls = reinterpret_cast<TlsSession*>(&request); // only looked at
    std::string tls = header(39);
    // The pointer is no real session, so it is cleared as soon as the header has been made.
    request.stream.tls = nullptr;
    EXPECT_NE(tls.find("url=https://192.0.2.10:443/config/tcp_en.html\""), std::string::npos);
}

TEST_F(Skeleton, AllowedOriginHeaderKeepsToOneLine) {
    // Only the CR and LF vanish; the text behind them joins the value, so no second header line
    // arises.
    snprintf(request.allowed_origin, sizeof request.allowed_origin, "https://a.example\r\nX: 1");
    std::string head = header(NO_REFRESH);
    // Everything before the first empty line is compared, which also shows that no other header
    // was added.
    EXPECT_EQ(head.substr(0, head.find("\r\n\r\n")),
              "HTTP/1.0 200 OK\r\nContent-type: text/html\r\nPragma: no-cache\r\n"
              "Access-Control-Allow-Origin: https://a.exampleX: 1");
}

TEST_F(Skeleton, NavigationLinksToHttpsPagesGoToPort443) {
    PageWriter out(request);
    // Port 8080 must not appear in the HTTPS links, which keep the host and use 443.
    snprintf(request.referer, sizeof request.referer, " http://192.168.1.20:8080/links_en.html");
    nav_link(request, out, 41, "IPsec", true, "en");
    // Without a language the link uses the bare page name, and a page that is not HTTPS-only gets
    // no host.
    nav_link(request, out, 39, "TCP/IP", false, nullptr);
    nav_link_https(request, out, 82, "Protection", true, "de");
    // With the Referer gone, the same kind of link falls back to the own address.
    request.referer[0] = '\0';
    nav_link(request, out, 82, "P", false, "en");
    EXPECT_EQ(std::string(out.data(), out.length()),
              "<LI><A HREF=\"https://192.168.1.20:443/status/ipsec_en.html\" "
              "TARGET=\"Main\">IPsec</A>\n"
              "<A HREF=\"/config/tcp.html\" TARGET=\"Main\">TCP/IP</A>\n"
              "<LI><a href=\"https://192.168.1.20:443/index_de.html?mf=82\" "
              "target=\"_top\">Protection</a>\n"
              "<A HREF=\"https://192.0.2.10:443/config/protection_en.html\" "
              "TARGET=\"Main\">P</A>\n");
}

TEST_F(Skeleton, ErrorAnswers) {
    // The error functions write into the request's own output and return the length, so the answer
    // is read from output_start and not from a PageWriter.
    int length = http_403(request, "HTTPS access is required");
    EXPECT_EQ(std::string(request.output_start, size_t(length)),
              "HTTP/1.1 403 Forbidden\r\nContent-type: text/html\r\nPragma: no-cache\r\n\r\n"
              "<HTML> 403 Forbidden <HEAD>\r\n<TITLE> Forbidden </TITLE></HEAD> <BODY "
              "BGCOLOR=\"#F1F1F1\">\r\n<H1>HTTPS access is required</H1>\r\n"
              "</body></html>\r\n\r\n");
    length = http_405(request);
    EXPECT_EQ(std::string(request.output_start, size_t(length)),
              "HTTP/1.0 405 Method Not Allowed\r\nContent-type: text/html\r\nPragma: no-cache\r\n"
              "\r\n<HTML><HEAD><TITLE>405 Method Not Allowed</TITLE></HEAD><BODY "
              "BGCOLOR=\"#F1F1F1\">\n<H1>405 Method Not Allowed</H1>\n</body></html>\r\n\r\n");
    length = http_400(request);
    // 26 is the length of the status line with its line end.
    EXPECT_EQ(std::string(request.output_start, size_t(length)).substr(0, 26),
              "HTTP/1.0 400 Bad Request\r\n");
}

TEST_F(Skeleton, LanguageFlagsAndTitleBlock) {
    PageWriter out(request);
    html_language_flags(out, request, "center");
    // The angle brackets around the address show that it is escaped, and the null extra leaves the
    // right cell empty.
    html_title_block(out, request, "General", "Status", "<192.0.2.10>", nullptr);
    std::string page(out.data(), out.length());
    // The tenth area is column 9: 9 * 50 = 450, and 450 + 48 = 498.
    EXPECT_NE(page.find("<AREA SHAPE=RECT COORDS=\"450,0,498,30\" HREF=\"/index_kr.html\" "
                        "TARGET=\"_parent\">\n"),
              std::string::npos);
    EXPECT_NE(page.find("Print Server &lt;192.0.2.10&gt;</FONT></B>"), std::string::npos) << page;
}

} // namespace
