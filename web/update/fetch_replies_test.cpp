/*
 * Checks the reply head reader on replies cut into random pieces, and the PASV port reader on
 * whole texts. head_of feeds the pieces in order and gathers what follows the head, so each case
 * compares both the decision and the body.
 */
#include "web/update/fetch_replies.h"

#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds a reply in random pieces: the state, and the body bytes after the head.
ReplyHead::State head_of(const std::string& reply, unsigned seed, std::string* body) {
    ReplyHead head;
    ReplyHead::State state = ReplyHead::State::More;
    body->clear();
    for (const std::string& piece : net_test::random_pieces(reply, seed, 5)) {
        // Once the head is accepted, pieces are body as they stand. After a refusal feeding goes
        // on, and the state must stay refused.
        if (state == ReplyHead::State::Accepted) {
            body->append(piece);
            continue;
        }
        size_t start = 0;
        state = head.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &start);
        if (state == ReplyHead::State::Accepted) body->append(piece.substr(start));
    }
    return state;
}

TEST(FetchReplies, TheHeadEndsWhereverThePiecesSplitIt) {
    using State = ReplyHead::State;
    // The second reply's extra line end belongs to the body. The one that starts with "\r\n\r\n"
    // ends its head after 4 bytes, before the 12 status bytes are complete, and 20000 bytes exceed
    // HEAD_LIMIT.
    struct {
        std::string reply;
        State state;
        const char* body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nQVDF", State::Accepted, "QVDF"},
        {"HTTP/1.1 200 OK\r\n\r\n\r\nX", State::Accepted, "\r\nX"},
        {"HTTP/1.1 302 Found\r\nLocation: http://x/\r\n\r\nQVDF", State::Refused, ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n", State::Refused, ""},
        {"HTTP/2 200\r\n\r\nQVDF", State::Refused, ""},
        {"\r\n\r\nHTTP/1.0 200 OK", State::Refused, ""},
        {"HTTP/1.0 200 OK\r\nX: y\r\n", State::More, ""},
        {"HTTP/1.0 200 OK\r\n" + std::string(20000, 'h') + "\r\n\r\n", State::Refused, ""},
    };
    for (const auto& test : cases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::string body;
            EXPECT_EQ(head_of(test.reply, seed, &body), test.state) << test.reply.substr(0, 40);
            EXPECT_EQ(body, test.body) << test.reply.substr(0, 40);
        }
    }
}

TEST(FetchReplies, PasvGivesOnlyThePort) {
    // 4 * 256 + 1 gives 1025, and 0 * 256 + 21 gives 21. The address numbers are range-checked
    // too, though they do not enter the port.
    struct {
        const char* text;
        int port;
    } cases[] = {
        {"Entering Passive Mode (203,0,113,7,4,1).", 1025},
        {"=(10,0,0,1,0,21)", 21},
        {"Entering Passive Mode 203,0,113,7,4,1", -1}, // no '('
        {"(1,2,3,4,256,1)", -1},
        {"(1,2,3,4,0,0)", -1},
        {"(1,2,3,4,5)", -1},
        {"(-1,2,3,4,5,6)", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& test : cases)
        EXPECT_EQ(pasv_port(test.text), test.port) << (test.text ? test.text : "null");
}

} // namespace
