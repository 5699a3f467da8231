/*
 * Each test sends an HTTP message through a socket pair, lets http_request_parse take the headers,
 * and then checks what the body readers return and how much they consume. Most messages arrive in
 * random pieces and under several seeds, so that headers, chunk sizes and numbers are cut at
 * changing places. One test fills the request record by hand and needs no connection, as it checks
 * arithmetic alone.
 */
#include "net/http/http_body.h"

#include "net/http/http_request.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using net_test::PiecePair;

// A parsed request whose stream holds the given message, delivered in random pieces.
class Message {
public:
    // The text is sent and the peer closed before the parse, so a reader that wants more than the
    // message holds meets the end of the stream instead of waiting. After the parse the stream
    // stands at the first body byte.
    Message(const std::string& text, unsigned seed, size_t longest = 7) {
        m_pair.send(net_test::random_pieces(text, seed, longest));
        m_pair.close_peer();
        net_test::attach(&request.stream, m_pair, 1);
        http_request_parse(&request, nullptr);
    }
    HttpRequest request;

private:
    PiecePair m_pair;
};

// Joins blocks until the reader gives 0, which may be the body's end or a broken stream; callers
// tell them apart by the text. The bytes are copied before the next call, and a block taken with
// Take::Yes is released here because the caller owns it.
std::string blocks_of(HttpRequest& request, Take take) {
    std::string body;
    DataBlock block;
    while (http_body_block(&request, &block, take)) {
        body.append(reinterpret_cast<char*>(block.data), size_t(block.length));
        if (take == Take::Yes) data_block_release(&block);
    }
    return body;
}

const std::string CHUNKED_HEAD = "POST /ipp/lp1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpBody, ChunkedBodyReadsWholeWithTrailersSkipped) {
    // Sizes are hexadecimal: 1a is 26, the blank and the 25 letters a to y. With "hello" the body
    // is 31 bytes; the chunk extension and the two trailer lines must not show up in it.
    const std::string body = "5;ext=1\r\nhello\r\n1a\r\n abcdefghijklmnopqrstuvwxy\r\n"
                             "0\r\nX-Trailer: 1\r\nY: 2\r\n\r\n";
    const std::string whole = std::string("hello") + " abcdefghijklmnopqrstuvwxy";
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        {
            Message message(CHUNKED_HEAD + body, seed);
            EXPECT_EQ(blocks_of(message.request, Take::No), whole);
            EXPECT_EQ(message.request.body_consumed, int64_t(whole.size()));
        }
        {
            // The caller may keep every taken block while the stream reads on.
            Message message(CHUNKED_HEAD + body, seed);
            std::vector<DataBlock> kept;
            DataBlock block;
            while (http_body_block(&message.request, &block, Take::Yes))
                kept.push_back(block);
            std::string joined;
            for (DataBlock& b : kept) {
                joined.append(reinterpret_cast<char*>(b.data), size_t(b.length));
                data_block_release(&b);
            }
            EXPECT_EQ(joined, whole);
        }
        {
            Message message(CHUNKED_HEAD + body, seed);
            // The zeroed buffer supplies the terminator for the string comparison. Asking for 64
            // bytes makes one read cross both chunks and stop at 31.
            char buffer[64] = {};
            EXPECT_EQ(http_body_read(&message.request, buffer, sizeof buffer), int(whole.size()));
            EXPECT_EQ(std::string(buffer), whole);
            EXPECT_EQ(http_body_read(&message.request, buffer, sizeof buffer), 0);
        }
    }
}

TEST(HttpBody, ChunkedBodyEndsAtABadChunkStartOrAHugeSize) {
    // "XY" stands where the CR LF after the three data bytes belongs, so the body ends there and
    // the second chunk is not delivered.
    Message bad(CHUNKED_HEAD + "3\r\nabcXY4\r\nwxyz\r\n0\r\n\r\n", 4);
    EXPECT_EQ(blocks_of(bad.request, Take::No), "abc");
    // Ten hexadecimal digits make a 40-bit size, more than the 32-bit chunk_remaining can hold; no
    // data may come out, not even the "abc" that did arrive.
    Message huge(CHUNKED_HEAD + "ffffffffff\r\nabc", 4);
    EXPECT_EQ(blocks_of(huge.request, Take::No), "");
    // The chunk announces 16 bytes (hexadecimal 10) but the stream ends after 8; those 8 are still
    // handed out.
    Message short_body(CHUNKED_HEAD + "10\r\nonly six", 4);
    EXPECT_EQ(blocks_of(short_body.request, Take::No), "only six");
    EXPECT_EQ(http_body_remaining(&short_body.request), 0);
}

TEST(HttpBody, SkipAndBigEndianNumbersAcrossChunks) {
    // The skip takes 01, the two-byte number takes 02 03 and so empties the first chunk, and the
    // four-byte number has to step over the next chunk header to reach 04.
    Message message(CHUNKED_HEAD + "3\r\n\x01\x02\x03\r\n4\r\n\x04\x05\x06\x07\r\n0\r\n\r\n", 6, 3);
    http_body_skip(&message.request, 1);
    uint32_t value = 0;
    EXPECT_EQ(http_get_u16(&message.request, &value), 1);
    EXPECT_EQ(value, 0x0203u);
    EXPECT_EQ(http_get_u32(&message.request, &value), 1);
    EXPECT_EQ(value, 0x04050607u);
    EXPECT_EQ(http_get_u8(&message.request, &value), 0); // the body has ended
    EXPECT_EQ(value, 0u);
    // A number that the Content-Length cuts, in any pieces, is not whole.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        // A fourth byte is sent but lies beyond the Content-Length, so it must not enter the
        // number. The three valid bytes keep their high places, which gives 0x01020300 and not
        // 0x010203.
        Message cut("POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\n\x01\x02\x03\x04", seed, 2);
        EXPECT_EQ(http_get_u32(&cut.request, &value), 0) << seed;
        EXPECT_EQ(value, 0x01020300u) << seed;
    }
}

TEST(HttpBody, PlainBodyStopsAtTheContentLength) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        // Odd seeds take the blocks and even seeds leave them with the stream; either way the
        // block must be cut before "EXTRA", even if both arrived together.
        Message message("POST /x HTTP/1.0\r\nContent-Length: 10\r\n\r\n0123456789EXTRA", seed);
        EXPECT_EQ(http_body_remaining(&message.request), 10);
        EXPECT_EQ(blocks_of(message.request, seed % 2 ? Take::Yes : Take::No), "0123456789");
    }
    // Without a Content-Length or chunked coding there is no body: the bytes that follow the
    // headers are not read as one.
    Message none("POST /x HTTP/1.0\r\n\r\nignored", 1);
    char buffer[8];
    EXPECT_EQ(http_body_read(&none.request, buffer, sizeof buffer), 0);
    Message read("POST /x HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcdef", 1);
    // Eight bytes are asked for and four belong to the body; the second read gives 0 although "ef"
    // is still in the stream.
    EXPECT_EQ(http_body_read(&read.request, buffer, sizeof buffer), 4);
    EXPECT_EQ(http_body_read(&read.request, buffer, sizeof buffer), 0);
}

TEST(HttpBody, MultipartPeekGivesTheFirstPartsData) {
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nFILEDATA\r\n--XyZ--\r\n";
    const std::string head = "POST /cgibin/update HTTP/1.0\r\nContent-Type: multipart/form-data; "
                             "boundary=XyZ\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    // The limit of 1000 exceeds the whole message. The default of 7 would be shorter than the
    // eight data bytes compared below within a single block.
    Message message(head + body, 3, 1000);
    DataBlock block;
    // The peek passes the boundary line and the part's headers but leaves the data unconsumed, so
    // 19 bytes are still unread: 8 of data and 11 of closing delimiter.
    ASSERT_EQ(http_body_peek(&message.request, &block, Take::No), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), 8), "FILEDATA");
    // The file's bytes: what is left less the closing delimiter CR LF "--XyZ--" CR LF.
    EXPECT_EQ(http_body_remaining(&message.request), 8);
    EXPECT_EQ(http_body_block(&message.request, &block, Take::No), 0);
}

// Of the 1000 bytes, 300 - 200 = 100 are read, which leaves 900. The closing delimiter is 2 + 20 +
// 2 + 2 = 26 bytes, the stored boundary counting its leading "--", and 900 - 26 is 874. A
// Content-Length of 0 gives -1.
TEST(HttpBody, MultipartRemainingCountsFromTheHeadersEnd) {
    HttpRequest request;
    request.content_type = KEYWORD_MULTIPART;
    request.content_length = 1000;
    request.headers_end = 200;
    request.stream.bytes_read = 300;
    snprintf(request.boundary, sizeof request.boundary, "--%s", "012345678901234567");
    EXPECT_EQ(http_body_remaining(&request), 874);
    request.content_length = 0;
    EXPECT_EQ(http_body_remaining(&request), -1);
}

// "Expect: 100-continue" is answered at the first body read, once, on the connection; an
// HTTP/1.0 request, another expectation or a body never read get no interim answer.
TEST(HttpBody, ExpectContinueIsAnsweredOnceAtTheFirstBodyRead) {
    const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
    struct Case {
        const char* head;
        bool read_body;
        std::string interim;
    } cases[] = {
        {"POST /ipp/lp1 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true,
         CONTINUE},
        {"POST /ipp/lp1 HTTP/1.1\r\nexpect: 100-Continue\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\n",
         true, CONTINUE},
        {"POST /ipp/lp1?x=1 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true,
         CONTINUE},
        {"POST /ipp/lp1 HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true, ""},
        {"POST /ipp/lp1 HTTP/1.1\r\nExpect: 200-ok\r\nContent-Length: 5\r\n\r\n", true, ""},
        {"POST /ipp/lp1 HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true, ""},
        {"POST /ipp/lp1 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", false, ""},
    };
    for (const Case& test : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(test.head) + " seed " + std::to_string(seed));
            PiecePair pair;
            // One tail serves both kinds of body: a Content-Length of 5 stops after "hello", while
            // the chunked case already has its "5" size line in the head and uses the rest as
            // chunk end and last chunk.
            pair.send(
                net_test::random_pieces(test.head + std::string("hello\r\n0\r\n\r\n"), seed, 7));
            // Only the sending side is shut down, because the peer's socket must still receive the
            // interim answer.
            shutdown(pair.peer(), SHUT_WR);
            HttpRequest request;
            net_test::attach(&request.stream, pair, 1);
            http_request_parse(&request, nullptr);
            if (test.read_body) {
                char start[3];
                // The body is read in two steps, "hel" and then "lo", so that a second answer at a
                // later read would be noticed.
                EXPECT_EQ(http_body_read(&request, start, 3), 3);
                EXPECT_EQ(std::string(start, 3) + blocks_of(request, Take::No), "hello");
            }
            char interim[64];
            // Without MSG_DONTWAIT the cases that expect no answer would block here; their count
            // of -1 becomes an empty string. The answer has 25 bytes, so two of them would fit the
            // buffer and fail the comparison.
            ssize_t count = recv(pair.peer(), interim, sizeof interim, MSG_DONTWAIT);
            EXPECT_EQ(std::string(interim, size_t(count > 0 ? count : 0)), test.interim);
            EXPECT_LE(recv(pair.peer(), interim, sizeof interim, MSG_DONTWAIT), 0);
        }
    }
}

} // namespace
