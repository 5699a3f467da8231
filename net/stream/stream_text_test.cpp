/*
 * Checks the text readers in two ways. A table of cases names operations to run on one stream;
 * run_operation() turns each result into a short string, and the list from run_case() is compared
 * with the expected one, for the input sent whole and cut into pieces. The other tests work on an
 * open socket pair where bytes, a timeout or an event arrive between or during reads. Where a
 * reader has to wait, it runs in a task while the test body drives the clock with run_until().
 */
#include "net/stream/stream_text.h"

#include "core/task.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using net_test::PiecePair;

// One reader call and how its result is written down: "line:abc", "line:-" (none),
// "word:0", "getc:97" ...
std::string run_operation(ConnStream* stream, const std::string& operation) {
    char buffer[512];
    std::istringstream parts(operation);
    std::string name;
    parts >> name;
    int n = 128;
    if (name == "line" || name == "foldline") {
        parts >> n;
        // An operation without a number leaves n at 128, and text that is no number sets it to 0;
        // both end up as 128.
        char* line = stream_read_line(stream, buffer, n ? n : 128,
                                      name == "foldline" ? Fold::Yes : Fold::No);
        // The "-" keeps nullptr apart from an empty line, which gives "line:".
        return name + ":" + (line ? std::string(line) : "-");
    }
    if (name == "skip" || name == "foldskip")
        return name + ":" +
               std::to_string(stream_skip_line(stream, name == "foldskip" ? Fold::Yes : Fold::No));
    if (name == "word" || name == "header") {
        parts >> n;
        int result = stream_read_word(stream, buffer, n ? n : 128,
                                      name == "header" ? WordMode::Header : WordMode::Word);
        return name + ":" + (result ? std::string(buffer) : "0");
    }
    if (name == "token" || name == "target") {
        int result = name == "token" ? stream_read_token(stream, buffer, 128)
                                     : stream_read_target(stream, buffer, 128);
        return name + ":" + (result ? std::string(buffer) : "0");
    }
    if (name == "value") {
        parts >> n;
        int count = stream_read_value(stream, buffer, n);
        return "value:" + std::to_string(count) + ":" + std::string(buffer);
    }
    if (name == "findc") {
        char c;
        // Extraction skips blanks, so a case can search for a visible character but not for a
        // blank. The same holds for finds, whose text ends at the first blank.
        parts >> c;
        return "findc:" + std::to_string(stream_find_char(stream, c));
    }
    if (name == "finds") {
        std::string text;
        parts >> text;
        return "finds:" + std::to_string(stream_find_string(stream, text.c_str()));
    }
    if (name == "eol") return "eol:" + std::to_string(stream_at_eol(stream));
    if (name == "getc") return "getc:" + std::to_string(stream_getc(stream));
    if (name == "peekc") return "peekc:" + std::to_string(stream_peekc(stream));
    if (name == "hex") {
        char text[16];
        snprintf(text, sizeof text, "%x", stream_read_hex(stream, 0));
        return std::string("hex:") + text;
    }
    // Matches no expected string, so a misspelt operation fails its case instead of passing
    // unnoticed.
    return "unknown operation " + operation;
}

// Operations and expected results pair up by index. They share one stream, so a result also
// depends on what the operations before it consumed: a reader that takes a byte too many shows in
// a later entry.
struct ReaderCase {
    const char* title;
    int mode;
    std::string input;
    std::vector<std::string> operations;
    std::vector<std::string> expected;
    bool split_invariant = true; // the result must not depend on how the bytes arrive
};

// The whole input is sent and the peer closed before the first read, so no operation has to wait
// for more and no task is needed; a read past the input meets the end of the stream.
std::vector<std::string> run_case(const ReaderCase& test, const std::vector<std::string>& pieces) {
    PiecePair pair;
    pair.send(pieces);
    pair.close_peer();
    ConnStream stream;
    net_test::attach(&stream, pair, test.mode);
    std::vector<std::string> results;
    for (const std::string& operation : test.operations)
        results.push_back(run_operation(&stream, operation));
    return results;
}

// In the case "A\n B\nC" the first LF has a blank behind it, so it ends no logical line and the
// second word is B. The next LF is followed by C, so the third word gives 0 until skip consumes
// that line end. In the find_char case the input lies in one chunk, so the failed search for '?'
// consumes nothing and target still finds /index.html; in pieces, chunks already searched would be
// gone, hence its false for split_invariant.
const std::vector<ReaderCase>& reader_cases() {
    // Two cases go past a limit. Of 200 bytes read with n = 128, 127 are kept, and the next line
    // shows that the other 73 were consumed. Nine f digits are one more than 32 bits hold: after
    // eight the value is 0xFFFFFFFF, and the ninth leaves it there.
    static const std::vector<ReaderCase> cases = {
        {"mode 0 ends lines at LF, CR and CR LF",
         0,
         "USER anna\r\nPASS x\nQUIT\rNOOP\r\n\r\nlast",
         {"line", "line", "line", "line", "line", "line"},
         {"line:USER anna", "line:PASS x", "line:QUIT", "line:NOOP", "line:", "line:-"}},
        {"mode 0 does not fold lines",
         0,
         "A: one\r\n two\r\n",
         {"foldline", "foldline", "foldline"},
         {"foldline:A: one", "foldline: two", "foldline:-"}},
        {"a long line is cut and consumed whole",
         0,
         std::string(200, 'x') + "\nnext\n",
         {"line 128", "line"},
         {"line:" + std::string(127, 'x'), "line:next"}},
        {"words stop at the line end without consuming it",
         0,
         "RETR  file.txt \r\nLIST\n",
         {"word", "word", "word", "skip", "word", "word", "skip", "word"},
         {"word:RETR", "word:file.txt", "word:0", "skip:1", "word:LIST", "word:0", "skip:1",
          "word:0"}},
        {"mode 0 words continue over LF and a blank",
         0,
         "A\n B\nC",
         {"word", "word", "word", "skip", "word"},
         {"word:A", "word:B", "word:0", "skip:1", "word:C"}},
        {"a long word is cut and consumed whole",
         0,
         "abcdefghij k\n",
         {"word 5", "word"},
         {"word:abcd", "word:k"}},
        {"LPD command byte, then words",
         0,
         "\x02lp1\n\x03"
         "123 dfA001host\n",
         {"getc", "word", "skip", "peekc", "getc", "word", "word", "word"},
         {"getc:2", "word:lp1", "skip:1", "peekc:3", "getc:3", "word:123", "word:dfA001host",
          "word:0"}},
        {"mode 1 folds header lines and keeps the fold's blank",
         1,
         "Host: a\r\n b\r\nAccept: */*\r\n\r\n body",
         {"word", "foldline", "token", "value", "foldskip", "foldline", "line"},
         {"word:Host:", "foldline: a b", "token:Accept", "value:4: */*", "foldskip:1",
          "foldline:", "line:-"}},
        {"mode 1: a bare LF is an ordinary byte, a bare CR ends nothing",
         1,
         "a\nb\r\nc\rd\r\n",
         {"line", "line", "getc", "line"},
         {"line:a\nb", "line:-", "getc:100", "line:"}},
        {"mode 1 skip_line with and without folds",
         1,
         "X: 1\r\n 2\r\nY: 3\r\n 4\r\nZ\r\n",
         {"foldskip", "word", "skip", "word"},
         {"foldskip:1", "word:Y:", "skip:1", "word:4"}},
        {"header words: colons and blanks skipped, folds kept, trailing blanks removed",
         1,
         "Subject:  one\r\n two  \r\nX:  word  \r\n\r\n",
         {"word", "header", "header", "skip", "word", "header", "header"},
         {"word:Subject:", "header:one\r\n two", "header:0", "skip:1", "word:X:", "header:word",
          "header:0"}},
        {"tokens and targets",
         1,
         "Content-Type: multipart/form-data; boundary=x\r\nGET /a/b:c?x=1 HTTP/1.1\r\n",
         {"token", "getc", "token", "token", "getc", "token", "skip", "token", "target", "findc ?",
          "token", "getc", "token", "token"},
         {"token:Content-Type", "getc:58", "token:multipart/form-data", "token:boundary", "getc:61",
          "token:x", "skip:1", "token:GET", "target:/a/b:c", "findc:1", "token:x", "getc:61",
          "token:1", "token:HTTP/1.1"}},
        {"a token stops at the line end",
         1,
         "   \r\nNext",
         {"token", "skip", "token"},
         {"token:0", "skip:1", "token:Next"}},
        {"find_char does not pass the line end",
         1,
         "GET /index.html HTTP/1.1\r\nHost: h\r\n",
         {"token", "findc ?", "target", "token", "skip", "findc :", "value"},
         {"token:GET", "findc:0", "target:/index.html", "token:HTTP/1.1", "skip:1", "findc:1",
          "value:2: h"},
         false},
        {"find_string across chunks, stopping at CR",
         1,
         "abc--boundary\r\nrest\r\nx\r\n--boundary",
         {"finds --boundary", "skip", "finds --boundary", "line", "finds --boundary"},
         {"finds:1", "skip:1", "finds:0", "line:", "finds:0"}},
        {"value: leading colons and backslashes dropped, cut at n",
         1,
         ":\\ value text\r\n",
         {"value 6", "value 64", "eol", "getc", "eol"},
         {"value:5: valu", "value:5: text", "eol:1", "getc:13", "eol:0"}},
        {"end of line per mode",
         0,
         "\n\r",
         {"eol", "getc", "eol", "getc", "eol"},
         {"eol:1", "getc:10", "eol:1", "getc:13", "eol:0"}},
        {"hexadecimal numbers",
         1,
         "1aF;ext\r\nfffffffff\r\n",
         {"hex", "getc", "skip", "hex"},
         {"hex:1af", "getc:59", "skip:1", "hex:ffffffff"}},
        {"a last line without line end, and a CR LF split by the end",
         0,
         "one\r\ntwo",
         {"line", "line", "getc"},
         {"line:one", "line:-", "getc:-1"}},
    };
    return cases;
}

TEST(StreamText, ReadsAsEachLineModeSays) {
    for (const ReaderCase& test : reader_cases()) {
        SCOPED_TRACE(test.title);
        // There is one result per operation, so lists of different length are a mistake in the
        // table, reported here before the readers are compared.
        ASSERT_EQ(test.operations.size(), test.expected.size());
        EXPECT_EQ(run_case(test, {test.input}), test.expected);
    }
}

TEST(StreamText, SameResultsWhenBytesArriveInRandomPieces) {
    for (const ReaderCase& test : reader_cases()) {
        if (!test.split_invariant) continue;
        SCOPED_TRACE(test.title);
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            // The last argument goes round from 1 to 5 with the seed: seed 4 gives 5, seed 5 gives
            // 1. The expected list is the one used for the unsplit input, so a failure here alone
            // points to a piece boundary.
            EXPECT_EQ(run_case(test, net_test::random_pieces(test.input, seed, seed % 5 + 1)),
                      test.expected);
        }
    }
}

TEST(StreamText, CrLfSplitAcrossArrivalsCountsOnce) {
    PiecePair pair;
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    char line[64];
    pair.send("one\r");
    // The LF has not arrived: the line ends at the CR, and the LF is taken when it comes.
    ASSERT_NE(stream_read_line(&stream, line, sizeof line, Fold::No), nullptr);
    EXPECT_STREQ(line, "one");
    // The LF of the first line arrives in front of the second. The next read drops it because of
    // pending_lf; without that it would return an empty line instead of "two".
    pair.send("\ntwo\n");
    ASSERT_NE(stream_read_line(&stream, line, sizeof line, Fold::No), nullptr);
    EXPECT_STREQ(line, "two");
}

TEST(StreamText, NoWaitForAFoldThatHasNotArrived) {
    PiecePair pair;
    ConnStream stream;
    net_test::attach(&stream, pair, 1);
    char text[64];
    pair.send("Host: a\r\n");
    ASSERT_EQ(stream_read_word(&stream, text, sizeof text, WordMode::Word), 1);
    // A peer that waits for the answer after its line must not be waited for.
    ASSERT_NE(stream_read_line(&stream, text, sizeof text, Fold::Yes), nullptr);
    EXPECT_STREQ(text, " a");
    // No bytes are left, but this 0 must not mean the end: the piece sent next is still read from
    // the same stream.
    EXPECT_EQ(stream_read_word(&stream, text, sizeof text, WordMode::Word), 0);
    pair.send("Next: b\r\n");
    ASSERT_EQ(stream_read_word(&stream, text, sizeof text, WordMode::Word), 1);
    EXPECT_STREQ(text, "Next:");
}

TEST(StreamText, PeerClosingMidLine) {
    PiecePair pair;
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    pair.send(std::vector<std::string>{"USER an", "na"});
    pair.close_peer();
    char line[64];
    // Both pieces are taken before the end shows, and the unfinished line is not put back, so the
    // stream_getc below finds nothing left.
    EXPECT_EQ(stream_read_line(&stream, line, sizeof line, Fold::No), nullptr);
    EXPECT_TRUE(stream.ended);
    EXPECT_EQ(stream_getc(&stream), -1);
}

class StreamTextTask : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
};

TEST_F(StreamTextTask, TimeoutEndsTheStream) {
    PiecePair pair;
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    stream.timeout = 50;
    pair.send("par");
    bool done = false;
    // Starts as a non-null value, so the nullptr checked below must have come from the reader.
    char* result = reinterpret_cast<char*>(1);
    char line[64];
    Tick started = ticks_now();
    Tick finished = 0;
    // The task is given the address of this object, and the lambda refers to the locals around it,
    // so they must live until the reader has finished.
    std::function<void()> reader = [&] {
        result = stream_read_line(&stream, line, sizeof line, Fold::No);
        finished = ticks_now();
        done = true;
    };
    stream.socket->owner = net_test::start_task(&reader);
    // The limit of 200 lies well above the timeout of 50, so a reader that does not time out fails
    // the test instead of hanging it.
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 200));
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(stream.ended);
    // The bytes that had arrived before the call do not shorten or lengthen the wait: it ends
    // exactly 50 ticks after the start.
    EXPECT_EQ(finished - started, 50);
}

TEST_F(StreamTextTask, CancelEndsTheReadButNotTheStream) {
    PiecePair pair;
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    stream.event_mask = EV_CANCEL;
    bool done = false;
    char* result = reinterpret_cast<char*>(1);
    char line[64];
    std::function<void()> reader = [&] {
        result = stream_read_line(&stream, line, sizeof line, Fold::No);
        done = true;
    };
    int id = net_test::start_task(&reader);
    stream.socket->owner = id;
    // The condition is never true, so this just gives the reader 10 ticks. That done is still
    // false afterwards shows the read had not returned when the event is posted.
    net_test::run_until(
        clock, [] { return false; }, 10);
    ASSERT_FALSE(done);
    task_post(id, EV_CANCEL);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 10));
    EXPECT_EQ(result, nullptr);
    // The nullptr alone does not tell a cancel from the end of the stream; ended staying false and
    // the event word do.
    EXPECT_FALSE(stream.ended);
    EXPECT_EQ(stream.event_word, EV_CANCEL);
    // The connection itself is still there.
    pair.send("later\n");
    ASSERT_NE(stream_read_line(&stream, line, sizeof line, Fold::No), nullptr);
    EXPECT_STREQ(line, "later");
}

TEST_F(StreamTextTask, LineWaitsForItsPiecesToArrive) {
    PiecePair pair;
    ConnStream stream;
    net_test::attach(&stream, pair, 1);
    bool done = false;
    char line[64] = "";
    std::function<void()> reader = [&] {
        done = stream_read_line(&stream, line, sizeof line, Fold::No) != nullptr;
    };
    stream.socket->owner = net_test::start_task(&reader);
    // The cut before the LF matters: in mode 1 a CR alone does not complete a line, so done must
    // still be false with "GET / HTTP/1.1\r" delivered. The check in each round covers the pieces
    // sent so far, before the next one goes out.
    for (const char* piece : {"GET / HT", "TP/1.1\r", "\n"}) {
        net_test::run_until(
            clock, [] { return false; }, 5);
        EXPECT_FALSE(done);
        pair.send(piece);
    }
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 10));
    EXPECT_STREQ(line, "GET / HTTP/1.1");
}

} // namespace
