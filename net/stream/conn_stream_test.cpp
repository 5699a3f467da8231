/*
 * Drives the connection stream and the reply-code reader over a connected pair whose far end is
 * scripted in the same thread. Input is queued on the peer before the code under test reads, and
 * the peer is closed wherever a test reads on to the end. Output is checked by draining the peer's
 * descriptor afterwards, piece by piece, so the tests depend on the pair keeping piece boundaries.
 * Stream tests hand the reader socket to the stream, which then owns it; reply tests hold the bare
 * socket and a work block, and must release both themselves.
 */
#include "net/stream/conn_stream.h"

#include "net/stream/reply_code.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using net_test::PiecePair;

// What the peer end of the pair received, one entry per chunk.
std::vector<std::string> received_chunks(int fd) {
    std::vector<std::string> chunks;
    char buffer[4096];
    // MSG_DONTWAIT makes an empty queue end the loop just as a closed peer or an error does, so
    // only what was sent before the call is collected. The buffer is as large as the biggest piece
    // a test expects, 4096 bytes.
    for (;;) {
        ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0) return chunks;
        chunks.emplace_back(buffer, size_t(count));
    }
}

TEST(ConnStream, ReadStopsAtTheEndThenGivesMinusOne) {
    PiecePair pair;
    pair.send(std::string(30, 'a'));
    pair.close_peer();
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    char target[100];
    // Asking for more than was sent runs into the end: the 30 bytes already copied win over the
    // end of the stream, and only the next call, which copies nothing, reports -1.
    EXPECT_EQ(stream_read(&stream, target, 100), 30);
    EXPECT_EQ(stream_read(&stream, target, 100), -1);
}

TEST(ConnStream, SkipAcrossChunksLeavesTheRestReadable) {
    PiecePair pair;
    pair.send(std::vector<std::string>{"0123456789", "abcdefghij", "ABCDEFGHIJ"});
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    DataBlock block;
    ASSERT_EQ(stream_peek(&stream, &block, Take::No), 1);
    // The skip uses up two chunks and half of the third, 10 + 10 + 5, so the next byte is the F.
    EXPECT_EQ(stream_skip(&stream, 25), 25);
    char rest[16] = {};
    EXPECT_EQ(stream_read(&stream, rest, 5), 5);
    EXPECT_STREQ(rest, "FGHIJ");
    // The five bytes copied by stream_read are not in the counter yet; it holds the 25 skipped
    // ones.
    EXPECT_EQ(stream.bytes_read, 25);
}

TEST(ConnStream, PeekWithTakeHandsTheMemoryOver) {
    PiecePair pair;
    pair.send("print data");
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    DataBlock block;
    ASSERT_EQ(stream_peek(&stream, &block, Take::Yes), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), size_t(block.length)), "print data");
    EXPECT_NE(block.flags, 0u);
    // Taking the memory does not consume the bytes: the stream still has them as its current
    // buffer until they are skipped, without owning them any more.
    stream_skip(&stream, block.length);
    EXPECT_EQ(stream.buffer.length, 0);
    EXPECT_EQ(stream.buffer.flags, 0u);
    // The stream gives nothing back when it refills: the block is ours to release.
    data_block_release(&block);
    pair.close_peer();
    // The buffer is empty, so this peek has to refill, and the closed peer makes it give 0.
    EXPECT_EQ(stream_peek(&stream, &block, Take::No), 0);
}

TEST(ConnStream, RestoreBufferOnlyForItsOwnBase) {
    PiecePair pair;
    pair.send("abcdef");
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    DataBlock block;
    ASSERT_EQ(stream_peek(&stream, &block, Take::No), 1);
    // A reader that used up two bytes moves data and length but leaves base alone, and base is
    // what the stream compares before it accepts the descriptor.
    DataBlock partly = block;
    partly.data += 2;
    partly.length -= 2;
    EXPECT_EQ(stream_restore_buffer(&stream, &partly), 1);
    EXPECT_NE(stream.buffer.flags, 0u); // the stream keeps owning its buffer
    char rest[8] = {};
    EXPECT_EQ(stream_read(&stream, rest, 8), 4);
    EXPECT_STREQ(rest, "cdef");
    DataBlock foreign{};
    uint8_t other[4];
    foreign.base = other;
    EXPECT_EQ(stream_restore_buffer(&stream, &foreign), 0);
}

TEST(ConnStream, TemporaryFileIsSentIn4096BytePiecesAndEmptied) {
    PiecePair pair;
    int peer = pair.peer();
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    std::string response;
    for (int i = 0; i < 9000; ++i)
        response += char('a' + i % 26);
    ASSERT_EQ(stream_temp_write(&stream, response.data(), int(response.size())), 9000);
    ASSERT_EQ(stream_temp_flush(&stream, 0), 0);
    std::vector<std::string> chunks = received_chunks(peer);
    // 9000 bytes leave as 4096 + 4096 + 808.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 4096u);
    EXPECT_EQ(chunks[1].size(), 4096u);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], response);
    // An end position of 0 shows that the flush cut the file back to its offset, so the next
    // response starts in an empty file.
    EXPECT_EQ(stream_temp_seek(&stream, 0, SEEK_END), 0);
    EXPECT_EQ(stream.bytes_written, 9000);

    // Everything collected after a kept head goes out from its offset.
    stream_temp_printf(&stream, "HEAD%s", "\r\n");
    stream_temp_printf(&stream, "%d", 42);
    // HEAD and its CR LF take 6 bytes, so sending from offset 6 leaves them in the file and passes
    // on just the 42.
    ASSERT_EQ(stream_temp_flush(&stream, 6), 0);
    chunks = received_chunks(peer);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], "42");
}

TEST(ConnStream, PrintfCutsAt511Characters) {
    PiecePair pair;
    int peer = pair.peer();
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    std::string text(600, 'p');
    EXPECT_EQ(stream_printf(&stream, "%s", text.c_str()), 511);
    std::vector<std::string> chunks = received_chunks(peer);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], std::string(511, 'p'));
    // Length 0 gives 0 on an attached stream, while a stream without a socket gives -1 for real
    // data.
    EXPECT_EQ(stream_write(&stream, "", 0), 0);
    ConnStream detached;
    EXPECT_EQ(stream_write(&detached, "x", 1), -1);
}

TEST(ConnStream, CloseSendsTheCollectedResponseAndFreesTheSocket) {
    PiecePair pair;
    int peer = pair.peer();
    {
        // The inner scope runs the destructor after the explicit close, so destroying a stream
        // whose socket is already gone is covered too.
        ConnStream stream;
        net_test::attach(&stream, pair, 0);
        stream_temp_printf(&stream, "collected");
        stream_close(&stream);
        EXPECT_EQ(stream.socket, nullptr);
    }
    std::vector<std::string> chunks = received_chunks(peer);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], "collected");
}

TEST(ConnStream, AttachTakesOverAPreReadBlock) {
    PiecePair pair;
    pair.send("world");
    pair.close_peer();
    DataBlock pre;
    ASSERT_EQ(data_block_alloc(&pre, 6), 1);
    memcpy(pre.data, "hello ", 6);
    // The length is set by hand to the bytes filled in, since the stream reads that many from the
    // block before it turns to the socket.
    pre.length = 6;
    ConnStream stream;
    stream_attach(&stream, pair.take_reader(), &pre);
    // Cleared flags mean the memory now belongs to the stream, so the block is not released here.
    EXPECT_EQ(pre.flags, 0u);
    EXPECT_EQ(pre.length, 0);
    char text[16] = {};
    // One read crosses from the pre-read block into the first refill, 6 + 5 bytes; the 16-byte
    // zeroed array keeps a terminator behind them.
    EXPECT_EQ(stream_read(&stream, text, 15), 11);
    EXPECT_STREQ(text, "hello world");
}

TEST(ReplyCode, ScansFinalReplyLines) {
    struct {
        std::vector<std::string> chunks;
        int code;
        const char* line; // the final line as read_reply_code gives it
    } cases[] = {
        {{"250-first\r\n250-second\r\n250 done\r\n"}, 250, "250 done"},
        {{"22", "0 ready\r\n"}, 220, "220 ready"},
        {{"220-a\r\n", "220 b\r\n"}, 220, "220 b"},
        {{"2500 four digits\r\n"}, 250, "2500 four digits"},
        {{"354\r\n"}, 354, "354"},
        {{"junk line\r\n+OK\r\n550 no\r\n"}, 550, "550 no"},
        // Text lines of a multi-line reply that do not begin with a code are passed by, and
        // lines may end in a bare LF.
        {{"220-Welcome\r\n  ftp 230 server\r\n220 ready\r\n"}, 220, "220 ready"},
        {{"331 Password please.\n"}, 331, "331 Password please."},
        {{"211-a\n211 b\n"}, 211, "211 b"},
        // The final line counts once it has ended, wherever the pieces split it.
        {{"227 Entering Passive", " Mode (203,0,113,7,4,1).\r", "\n"},
         227,
         "227 Entering Passive Mode (203,0,113,7,4,1)."},
        {{"334 VXNlcm5hbWU6\r\n"}, 334, "334 VXNlcm5hbWU6"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.chunks[0]);
        PiecePair pair;
        pair.send(test.chunks);
        pair.close_peer();
        NetSocket* socket = pair.take_reader();
        DataBlock work{};
        // The preset text makes a call that finds the code but never fills in the line fail the
        // comparison.
        char line[REPLY_LINE_SIZE] = "unchanged";
        EXPECT_EQ(read_reply_code(socket, &work, 100, nullptr, line, sizeof line), test.code);
        EXPECT_STREQ(line, test.line);
        data_block_release(&work);
        delete socket;
    }
}

// A dialogue reads reply after reply with one work buffer: what one chunk holds beyond a
// reply is the start of the next, and the rest of a final line that came in a later chunk
// is never taken for a reply of its own.
TEST(ReplyCode, RepliesReadOneAfterAnotherInAnyPieces) {
    // The digits inside the final lines are there on purpose: a piece that begins with 4321 would
    // look like a reply of its own if the reader forgot it was in the middle of a line.
    const std::string replies = "220-Welcome\r\n220 ready 4321\r\n150 Opening (4,1)\r\n"
                                "226-Done\r\n226 Transfer complete\r\n221 Bye\r\n";
    const std::vector<std::pair<int, std::string>> expected = {{220, "220 ready 4321"},
                                                                {150, "150 Opening (4,1)"},
                                                                {226, "226 Transfer complete"},
                                                                {221, "221 Bye"}};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        PiecePair pair;
        pair.send(net_test::random_pieces(replies, seed, 9));
        pair.close_peer();
        NetSocket* socket = pair.take_reader();
        // The block lives across the calls because it carries the bytes read beyond one reply into
        // the next; a fresh one for each call would lose them.
        DataBlock work{};
        std::vector<std::pair<int, std::string>> got;
        char line[REPLY_LINE_SIZE];
        int code;
        // The closed peer ends the loop with a negative code once the four replies are used up.
        while ((code = read_reply_code(socket, &work, 100, nullptr, line, sizeof line)) >= 0)
            got.emplace_back(code, line);
        EXPECT_EQ(got, expected);
        data_block_release(&work);
        delete socket;
    }
}

TEST(ReplyCode, AnOverlongFinalLineIsCut) {
    PiecePair pair;
    pair.send("250 " + std::string(2000, 'x') + "\r\n251 next\r\n");
    pair.close_peer();
    NetSocket* socket = pair.take_reader();
    DataBlock work{};
    char line[REPLY_LINE_SIZE];
    EXPECT_EQ(read_reply_code(socket, &work, 100, nullptr, line, sizeof line), 250);
    // Five places of the line buffer are not filled by x: four for the code and its space, one for
    // the terminator.
    EXPECT_EQ(std::string(line), "250 " + std::string(REPLY_LINE_SIZE - 5, 'x'));
    // What did not fit is dropped up to the line's end, so the next call starts at 251 and not
    // among the leftover x characters.
    EXPECT_EQ(read_reply_code(socket, &work, 100, nullptr, line, sizeof line), 251);
    data_block_release(&work);
    delete socket;
}

TEST(ReplyCode, ClosedPeerBeforeAFinalLine) {
    PiecePair pair;
    pair.send("250-more to come\r\n");
    pair.close_peer();
    NetSocket* socket = pair.take_reader();
    DataBlock work{};
    // A hyphen after the code announces more lines, so the 250 does not count and the end of the
    // connection gives -1.
    EXPECT_EQ(read_reply_code(socket, &work, 100, nullptr), -1);
    data_block_release(&work);
    delete socket;
}

TEST(ReplyCode, SendCommandExpect) {
    for (int answer : {250, 251, 550}) {
        PiecePair pair;
        // The answer waits in the socket before the command goes out, which lets one thread play
        // both sides.
        pair.send(std::to_string(answer) + " ok\r\n");
        int peer = pair.peer();
        NetSocket* socket = pair.take_reader();
        DataBlock work{};
        // 250 and 251 are both passed as accepted codes and come back as they are; 550 turns into
        // -1, yet its line is still handed out for the caller to report.
        int expected = answer == 550 ? -1 : answer;
        char line[REPLY_LINE_SIZE] = "";
        EXPECT_EQ(send_command_expect(socket, "RSET\r\n", 6, &work, 250, 251, line, sizeof line),
                  expected);
        EXPECT_EQ(std::string(line), std::to_string(answer) + " ok");
        EXPECT_EQ(received_chunks(peer), std::vector<std::string>{"RSET\r\n"});
        data_block_release(&work);
        delete socket;
    }
}

} // namespace
