/*
 * Checks the lookup tables, the response writers and the URL splitter. Tables and splitter are
 * called directly and compared by value. The writers run on a request attached to a socket pair;
 * after one flush their bytes are read from the peer, so a whole response is compared as a single
 * string, including what unknown indexes produce.
 */
#include "net/http/http_tables.h"

#include "net/http/http_request.h"
#include "net/http/url_split.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace {

TEST(HttpTables, LookupsIgnoreCase) {
    EXPECT_EQ(http_header_lookup("content-length"), HEADER_CONTENT_LENGTH);
    EXPECT_EQ(http_header_lookup("GET"), HTTP_GET);
    EXPECT_EQ(http_header_lookup("get"), HTTP_GET);
    EXPECT_EQ(http_header_lookup("ORV-PAGES"), HEADER_ORV_PAGES);
    // One letter short of a table entry: a lookup that accepted prefixes would return
    // HEADER_CONTENT_LENGTH here.
    EXPECT_EQ(http_header_lookup("Content-Lengt"), HEADER_UNKNOWN);
    EXPECT_EQ(http_header_lookup(""), HEADER_NONE);
    EXPECT_EQ(keyword_lookup("CHUNKED"), KEYWORD_CHUNKED);
    EXPECT_EQ(keyword_lookup("multipart/form-data"), KEYWORD_FORM_DATA);
    EXPECT_EQ(keyword_lookup("tls/1.1"), KEYWORD_TLS_1_1);
    // A miss among the keywords is -1, not KEYWORD_NONE, whereas a miss among the headers is the
    // positive HEADER_UNKNOWN.
    EXPECT_EQ(keyword_lookup("gzip"), -1);
    EXPECT_STREQ(http_status_text(STATUS_VERSION), "505 HTTP Version Not Supported");
    // STATUS_VERSION is 11, so 12 is the first index past the table. The result is an empty
    // string, not a null pointer.
    EXPECT_STREQ(http_status_text(12), "");
    EXPECT_STREQ(http_header_name(59), "");
    EXPECT_STREQ(http_keyword_text(KEYWORD_NONE), "");
}

TEST(HttpTables, WritersGoThroughTheTemporaryFile) {
    net_test::PiecePair pair;
    HttpRequest request;
    net_test::attach(&request.stream, pair, 1);
    http_status_line(&request, STATUS_OK);
    // The header decides how the number is written: Content-Length prints 1234 in decimal, while
    // Connection and Content-Type take it as a keyword index and print that keyword's text.
    http_header_line(&request, HEADER_CONTENT_LENGTH, 1234);
    http_header_line(&request, HEADER_CONNECTION, KEYWORD_UPGRADE);
    http_header_line(&request, HEADER_CONTENT_TYPE, KEYWORD_IPP);
    // Neither 70 nor 99 is in its table, so both texts are empty and the line goes out as ": \r\n"
    // instead of being left out.
    http_header_line(&request, 70, 99);
    http_headers_end(&request);
    // The three writes put out the bytes 1 to 7 in rising order, so a value written low byte first
    // would show.
    http_put_u8(&request, 0x01);
    http_put_u16(&request, 0x0203);
    http_put_u32(&request, 0x04050607);
    http_status_line(&request, 40);
    ASSERT_EQ(stream_temp_flush(&request.stream, 0), 0);
    std::string sent;
    char buffer[512];
    ssize_t count;
    // MSG_DONTWAIT ends the loop once the socket is drained; a blocking recv would hang, since the
    // pair is still open.
    while ((count = recv(pair.peer(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        sent.append(buffer, size_t(count));
    // The expected text is built from a C string, so none of the binary bytes may be zero.
    // "\x07HTTP" is byte 7 followed by text, because H is not a hex digit and ends the escape.
    EXPECT_EQ(sent, std::string("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nConnection: upgrade\r\n"
                                "Content-Type: application/ipp\r\n: \r\n\r\n"
                                "\x01\x02\x03\x04\x05\x06\x07HTTP/1.1 \r\n"));
}

TEST(UrlSplit, SchemesHostsPortsAndPaths) {
    struct {
        const char* text;
        bool usable;
        const char* scheme;
        const char* host;
        int port;
        const char* path; // nullptr: none
    } cases[] = {
        {"http://10.0.0.1/fw/image.bin", true, "http:", "10.0.0.1", 80, "fw/image.bin"},
        {"ftp://host:2121/a", true, "ftp:", "host", 2121, "a"},
        {"host/x", true, "http:", "host", 80, "x"},
        {"gopher://host/x", false, nullptr, nullptr, 0, nullptr},
        {"gopher://host:70/x", true, "gopher:", "host", 70, "x"},
        {"/status/general.html", true, "http:", "", 80, "status/general.html"},
        {"/", true, "http:", "", 80, ""},
        {"*", true, "http:", "*", 80, nullptr},
        {"//device/x", true, "http:", "device", 80, "x"},
        {"http://h:99999/", true, "http:", "h", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SplitUrl url;
        url_split(&url, c.text);
        EXPECT_EQ(url.text != nullptr, c.usable);
        EXPECT_STREQ(url.scheme, c.scheme);
        EXPECT_STREQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        // EXPECT_STREQ tells a null pointer from an empty string: "*" has no path at all, while
        // "/" has an empty one.
        EXPECT_STREQ(url.path, c.path);
    }
    SplitUrl long_url;
    std::string text = "http://h/" + std::string(400, 'p');
    url_split(&long_url, text.c_str());
    EXPECT_EQ(long_url.length, 255);
    EXPECT_EQ(strlen(long_url.path), 255u - 9);
}

} // namespace
