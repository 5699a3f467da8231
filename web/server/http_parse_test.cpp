/*
 * Checks how the HTTP request parser turns a connection's bytes into the fields of a request. Most
 * tests hand a whole message to one helper, which cuts it into random pieces, runs the parse and
 * collects the bytes left unread; the tests then compare the fields and that rest. The last two
 * tests attach the stream themselves, because they put their own target resolver in place of the
 * web server's. The device password is a global, so the tests that set it empty it again before
 * they end.
 */
#include "net/http/http_request.h"

#include "core/param_block.h"
#include "net/stream/stream_text.h"
#include "net/testing/net_test_support.h"
#include "net/http/basic_auth.h"
#include "web/server/web_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using net_test::PiecePair;

// Parses a request delivered in random pieces (the peer then closes) as the web server does.
struct Parsed {
    WebRequest request;
    std::string rest; // what the parse left unread
};

// Pieces of at most longest bytes; long messages need longer pieces, since every piece is
// queued on the pair before the parse reads any.
void parse(Parsed& parsed, const std::string& text, unsigned seed, size_t longest = 7) {
    // The pair lives only for this call, so the unread bytes are collected before it returns; the
    // tests afterwards look at stored results alone.
    PiecePair pair;
    pair.send(net_test::random_pieces(text, seed, longest));
    // Without the close, a message that stops short would leave the parse and the loop below
    // waiting for more bytes instead of meeting the end.
    pair.close_peer();
    http_request_reset(&parsed.request);
    net_test::attach(&parsed.request.stream, pair, 1);
    http_request_parse(&parsed.request, nullptr);
    // An int, not a char: the end is a negative value and must stay distinct from a body byte such
    // as 0xff.
    int c;
    while ((c = stream_getc(&parsed.request.stream)) >= 0)
        parsed.rest += char(c);
}

TEST(HttpParse, HeaderNamesInAnyCaseAndTheirValues) {
    param_block.passwd = "s3cret";
    // "user:s3cret" and ":s3cret"
    const std::string request = "POST /cgibin/configure_de?page=39&x=1 HTTP/1.1\r\n"
                                "Host: 192.0.2.10\r\n"
                                "content-length: 1234\r\n"
                                "Content-Type: multipart/form-data; boundary=XyZ\r\n"
                                "AUTHORIZATION: Basic dXNlcjpzM2NyZXQ=\r\n"
                                "Referer: http://192.0.2.1:8080/config/tcp_en.html\r\n"
                                "Origin: http://a.example\r\n"
                                "  .folded\r\n"
                                "ORV-Jobname: report.pdf\r\n"
                                "ORV-User:   alice  \r\n"
                                "ORV-Machine: ws7\r\n"
                                "ORV-Pages: 12\r\n"
                                "X-Unknown: whatever\r\n"
                                "\r\n"
                                "BODY";
    // Each seed cuts the text elsewhere, so names, values and line ends get split across reads at
    // different places.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Parsed parsed;
        parse(parsed, request, seed);
        const WebRequest& r = parsed.request;
        EXPECT_EQ(r.method, HTTP_POST);
        EXPECT_EQ(r.page_index, 112);
        // The language suffix leaves the name: "configure_de" becomes "configure" with language
        // "de".
        EXPECT_STREQ(r.page_name, "cgibin/configure");
        EXPECT_STREQ(r.language, "de");
        EXPECT_STREQ(r.query, "page=39&x=1");
        EXPECT_EQ(r.content_length, 1234);
        EXPECT_EQ(r.content_type, KEYWORD_MULTIPART);
        // The stored boundary already has the two dashes that precede it in a multipart body.
        EXPECT_STREQ(r.boundary, "--XyZ");
        EXPECT_EQ(http_authenticated(&parsed.request), 1);
        // Referer and Origin keep the blank after the colon, whereas Host and the ORV values are
        // trimmed.
        EXPECT_STREQ(r.referer, " http://192.0.2.1:8080/config/tcp_en.html");
        // A folded line is joined by dropping only its line break; its two leading blanks stay.
        EXPECT_STREQ(r.origin, " http://a.example  .folded");
        EXPECT_STREQ(r.host, "192.0.2.10");
        EXPECT_STREQ(r.job_name, "report.pdf");
        EXPECT_STREQ(r.job_user, "alice");
        EXPECT_STREQ(r.job_host, "ws7");
        EXPECT_EQ(r.job_pages, 12);
        EXPECT_EQ(parsed.rest, "BODY");
        // The offset just behind the empty line, which is the total size less the four bytes of
        // "BODY".
        EXPECT_EQ(r.headers_end, int(request.size() - 4));
    }
    param_block.passwd = "";
}

TEST(HttpParse, TheEmptyLineEndsTheHeadersWhateverTheBodyBeginsWith) {
    // The first two bodies would pass for a folded header line, the third for another empty line,
    // if the parser looked past the end of the headers.
    for (const char* body : {" x=1\r\n", "\tX-Not-A-Header: 1\r\n\r\n", "\r\n"}) {
        const std::string head = "POST /links.html HTTP/1.0\r\nContent-Length: 9\r\n\r\n";
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::to_string(seed) + " " + body);
            Parsed parsed;
            parse(parsed, head + body, seed);
            EXPECT_EQ(parsed.request.content_length, 9);
            // The declared length of 9 does not limit what is collected: the first body has only 6
            // bytes and comes back whole.
            EXPECT_EQ(parsed.rest, body);
            EXPECT_EQ(parsed.request.headers_end, int(head.size()));
        }
    }
}

// The user name is ignored, and credentials without a colon count as a password as a whole.
TEST(HttpParse, BasicCredentialsCheckOnlyThePasswordCaseSensitively) {
    param_block.passwd = "s3cret";
    struct {
        const char* credentials;
        int expected;
    } cases[] = {
        {"dXNlcjpzM2NyZXQ=", 1}, // user:s3cret
        {"OnMzY3JldA==", 1},     // :s3cret
        {"czNjcmV0", 1},         // s3cret, no colon
        {"dXNlcjpTM0NSRVQ=", 0}, // user:S3CRET
        {"dXNlcjpzM2NyZXQx", 0}, // user:s3cret1
        {"dXNlcjo=", 0},         // user:
        {"!!!!", 0},
    };
    for (const auto& c : cases) {
        Parsed parsed;
        parse(parsed,
              std::string("GET /status/general.html HTTP/1.0\r\nAuthorization: Basic ") +
                  c.credentials + "\r\n\r\n",
              3);
        EXPECT_EQ(http_authenticated(&parsed.request), c.expected) << c.credentials;
    }
    // The same encoded password that passes under Basic is refused here, so the scheme has to
    // match too.
    Parsed digest;
    parse(digest, "GET / HTTP/1.0\r\nAuthorization: Digest czNjcmV0\r\n\r\n", 3);
    EXPECT_EQ(http_authenticated(&digest.request), 0);
    param_block.passwd = "";
}

// Index 156 is the result for a target without a page. An unknown method gives it as well, even
// for links.html, which GET finds at 2. A header name in the method's place yields its own number,
// 19 for "Host", but no page either.
TEST(HttpParse, TargetsAndMethods) {
    struct {
        const char* request;
        int method;
        int page;
        // Keeps the case of the request but loses a known language suffix: "general_FR.html" gives
        // "general.html" and "fr", while "tcp_xx.html" stays whole with the default "en".
        const char* name;
        const char* language;
        const char* query;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", HTTP_GET, 0, "", "en", ""},
        {"GET /?mf=35 HTTP/1.0\r\n\r\n", HTTP_GET, 0, "", "en", "mf=35"},
        {"GET /hp/jetdirect/index?x=1 HTTP/1.0\r\n\r\n", HTTP_GET, 0, "", "en", ""},
        {"GET /STATUS/GENERAL_fr.HTML HTTP/1.1\r\n\r\n", HTTP_GET, 24, "STATUS/GENERAL.HTML", "fr",
         ""},
        {"GET /status/general_FR.html HTTP/1.1\r\n\r\n", HTTP_GET, 24, "status/general.html", "fr",
         ""},
        {"GET http://192.0.2.10/links_kr.html HTTP/1.1\r\n\r\n", HTTP_GET, 2, "links.html", "kr",
         ""},
        // Only a language code is a language suffix.
        {"GET /config/ipsec_ike.html HTTP/1.0\r\n\r\n", HTTP_GET, 55, "config/ipsec_ike.html", "en",
         ""},
        {"GET /config/ipsec_ike_de.html HTTP/1.0\r\n\r\n", HTTP_GET, 55, "config/ipsec_ike.html",
         "de", ""},
        {"GET /config/tcp_xx.html HTTP/1.0\r\n\r\n", HTTP_GET, 156, "config/tcp_xx.html", "en", ""},
        {"GET /foo.html?a=b HTTP/1.0\r\n\r\n", HTTP_GET, 156, "foo.html", "en", "a=b"},
        {"OPTIONS * HTTP/1.1\r\n\r\n", HTTP_OPTIONS, 156, "", "en", ""},
        {"DELETE /links.html HTTP/1.1\r\n\r\n", HEADER_UNKNOWN, 156, "", "en", ""},
        {"Host /links.html HTTP/1.1\r\n\r\n", 19, 156, "", "en", ""},
        {"\x01\x02\xff\xfe garbage\r\n\r\n", HEADER_UNKNOWN, 156, "", "en", ""},
        {"GET * HTTP/1.0\r\n\r\n", HTTP_GET, 156, "", "en", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Parsed parsed;
        parse(parsed, c.request, 5);
        EXPECT_EQ(parsed.request.method, c.method);
        EXPECT_EQ(parsed.request.page_index, c.page);
        EXPECT_STREQ(parsed.request.page_name, c.name);
        EXPECT_STREQ(parsed.request.language, c.language);
        // A request without a query must give an empty string, not a null pointer, which would
        // fail this comparison.
        EXPECT_STREQ(parsed.request.query, c.query);
    }
}

TEST(HttpParse, OverlongTargetQueryAndHeadersAreCutAndConsumed) {
    std::string long_name(3000, 'a');
    std::string long_query(5000, 'q');
    std::string long_header(20000, 'h');
    Parsed parsed;
    // About 48000 bytes are queued before the parse starts; pieces of at most 7 bytes would make
    // nearly 7000 of them, hence the limit of 1000.
    parse(parsed,
          "GET /" + long_name + "?" + long_query + " HTTP/1.0\r\nReferer: " + long_header +
              "\r\nX-Long: " + long_header + "\r\nContent-Length: 3\r\n\r\nabc",
          9, 1000);
    const WebRequest& r = parsed.request;
    EXPECT_EQ(r.page_index, 156);
    EXPECT_EQ(std::string(r.page_name), std::string(63, 'a'));
    EXPECT_EQ(std::string(r.query), std::string(1535, 'q'));
    EXPECT_EQ(strlen(r.referer), 127u);
    // This header follows two of 20000 bytes, so it is found only if the cut-off remainder of each
    // was read up to its line end.
    EXPECT_EQ(r.content_length, 3);
    EXPECT_EQ(parsed.rest, "abc");

    Parsed query;
    parse(query, "GET /links.html?" + long_query + " HTTP/1.0\r\nContent-Length: 2\r\n\r\nok", 9,
          1000);
    EXPECT_EQ(std::string(query.request.query), std::string(1535, 'q'));
    EXPECT_EQ(query.request.content_length, 2);
    EXPECT_EQ(query.rest, "ok");
}

TEST(HttpParse, NumbersOutOfRangeAndHeadersCutByTheEnd) {
    Parsed huge;
    parse(huge, "POST /x HTTP/1.0\r\nContent-Length: 99999999999999\r\nORV-Pages: -4\r\n\r\n", 2);
    // A length beyond 32 bits is held at the largest value instead of wrapping, and a negative
    // page count becomes 0.
    EXPECT_EQ(huge.request.content_length, INT32_MAX);
    EXPECT_EQ(huge.request.job_pages, 0);

    Parsed cut;
    parse(cut, "GET /links.html HTTP/1.0\r\nReferer: http://x", 2);
    EXPECT_EQ(cut.request.page_index, 2);
    // The page was already resolved from the complete first line; the ended mark is what makes
    // http_request_serve return without an answer.
    EXPECT_TRUE(cut.request.stream.ended);
}

TEST(HttpParse, DefaultTargetForAnEmptyPath) {
    PiecePair pair;
    pair.send("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    pair.close_peer();
    struct Resolver final : HttpRequest {
        std::string path;
        int resolve_target(int, const char* p) override {
            // Copied, so that the path can be compared once the parse is over.
            path = p;
            // A nonzero result lets the parse go on to the headers, which the check of the
            // transfer coding relies on.
            return 1;
        }
    } request;
    net_test::attach(&request.stream, pair, 1);
    http_request_parse(&request, "ipp/lp1");
    EXPECT_EQ(request.path, "ipp/lp1");
    EXPECT_EQ(request.transfer_coding, KEYWORD_CHUNKED);
}

TEST(HttpParse, AResolverThatTakesTheConnectionStopsTheParse) {
    PiecePair pair;
    pair.send("GET /anything HTTP/1.1\r\nContent-Length: 5\r\n\r\n");
    pair.close_peer();
    struct Refuser final : HttpRequest {
        int resolve_target(int, const char*) override { return 0; }
    } request;
    net_test::attach(&request.stream, pair, 1);
    http_request_parse(&request, nullptr);
    // Content-Length: 5 was sent, but a resolver returning 0 ends the parse before the headers, so
    // the field still holds its unset value.
    EXPECT_EQ(request.content_length, -1);
}

} // namespace
