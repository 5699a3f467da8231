/*
 * Tests the quoting, the decoder and both together in whole print jobs. The decoder tests feed
 * blocks straight into a TbcpDecoder and check the output and the state left in tbcp_states; the
 * job tests go through lprinter_open, lprinter_write and lprinter_close and compare the bytes at
 * the test port. Tests that look at a task's pending events do so before letting that task run,
 * since running it consumes them.
 */
#include "printer/port/tbcp.h"

#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

std::string quote(const std::string& data) {
    DataBlock block = heap_block(data);
    DataBlock copy = tbcp_quote(block);
    std::string out(reinterpret_cast<const char*>(copy.data), size_t(copy.length));
    // Checked for every input, the empty one included: the copy must be a heap block that its
    // receiver can release.
    EXPECT_EQ(copy.flags, DB_HEAP);
    data_block_release(&copy);
    data_block_release(&block);
    return out;
}

TEST(TbcpQuote, EveryControlByte) {
    const std::string quoted = "\x01\x03\x04\x05\x11\x13\x14\x1b\x1c";
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        std::string in(1, char(byte));
        // Byte 0 is not found, because the string made from the literal does not contain the
        // terminator.
        if (quoted.find(char(byte)) != std::string::npos)
            EXPECT_EQ(quote(in), std::string(1, '\x01') + char(byte | 0x40));
        else
            EXPECT_EQ(quote(in), in);
    }
    EXPECT_EQ(quote("\x41\x04\x42"), "\x41\x01\x44\x42");
    EXPECT_EQ(quote(""), "");
}

class TbcpDecoderTest : public PrinterTest {
protected:
    // Feeds stretches through a decoder of port 0 and gives back what comes out.
    std::string decode(const std::vector<std::string>& stretches, uint8_t mode) {
        // State is reset once per call and not between stretches, so a UEL or a quote cut in two
        // carries over as it would between received blocks.
        tbcp_reset();
        tbcp_states[0].mode = mode;
        TbcpDecoder decoder(0);
        std::string out;
        for (const std::string& stretch : stretches) {
            std::string copy = stretch;
            auto* bytes = reinterpret_cast<uint8_t*>(copy.data());
            // Flags 0: the bytes belong to the string, so releasing the descriptor inside the
            // decoder must not free them.
            DataBlock block{bytes, int32_t(copy.size()), int32_t(copy.size()), bytes, 0};
            decoder.process_received(&block);
            out.append(reinterpret_cast<const char*>(block.data), size_t(block.length));
            // The block now holds the decoder's own heap buffer, no longer the string's bytes.
            data_block_release(&block);
        }
        return out;
    }
};

TEST_F(TbcpDecoderTest, Decoding) {
    struct Case {
        const char* what;
        uint8_t mode;
        std::vector<std::string> stretches;
        std::string expected;
        uint8_t mode_after;
    };
    // In the split UEL case the first stretch matches 5 bytes and the second the other 4; M then
    // enters TBCP without a quote before it, and 0x01 0x41 in the third gives 0x01. In the last
    // case the quote waits for the next stretch, where 0x5B becomes 0x1B.
    const Case cases[] = {
        {"quote removed", TbcpState::TBCP, {"\x01\x44"}, "\x04", TbcpState::TBCP},
        {"bare end of job gives nothing",
         TbcpState::TBCP,
         {"a\x04"
          "b"},
         "ab",
         TbcpState::TBCP},
        {"UEL, quote, M enters TBCP", TbcpState::PLAIN, {UEL_TEXT + "\x01M"}, "", TbcpState::TBCP},
        {"UEL then another byte leaves it",
         TbcpState::PLAIN,
         {UEL_TEXT + "\x01Q"},
         "\x01Q",
         TbcpState::PLAIN},
        {"a broken UEL goes out", TbcpState::TBCP, {"\x1b%X"}, "\x1b%X", TbcpState::TBCP},
        {"two ESC keep only the second",
         TbcpState::TBCP,
         {"\x1b\x1b%X"},
         "\x1b%X",
         TbcpState::TBCP},
        {"UEL split over stretches",
         TbcpState::TBCP,
         {"\x1b%-12", "345XM", "\x01\x41"},
         "\x01",
         TbcpState::TBCP},
        {"quote pending over stretches",
         TbcpState::TBCP,
         {"x\x01", "\x5b"},
         "x\x1b",
         TbcpState::TBCP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.stretches, c.mode), c.expected);
        // Output alone cannot show a switch: entering TBCP gives no bytes at all.
        EXPECT_EQ(tbcp_states[0].mode, c.mode_after);
    }
}

TEST_F(TbcpDecoderTest, EndOfJobWakesTheOwner) {
    std::function<void()> body = [] { task_wait(EV_TBCP_END, 0); };
    int task = spawn(&body);
    // Brings the task into its wait before anything is posted.
    kernel_test::run_ready();
    port_states[0].owner_task = task;
    EXPECT_EQ(decode({"\x01\x44"}, TbcpState::TBCP), "\x04");
    EXPECT_EQ(task_entry(task)->pending & EV_TBCP_END, 0u) << "a quoted 0x04 is data";
    decode({"\x04"}, TbcpState::TBCP);
    EXPECT_EQ(task_entry(task)->pending & EV_TBCP_END, EV_TBCP_END);
    // Lets the woken body return, which frees its task entry; the port must then no longer name it
    // as owner.
    kernel_test::run_ready();
    EXPECT_EQ(task_entry(task)->state, TaskState::Free);
    port_states[0].owner_task = -1;
}

int tbcp_decoders(const PeripheralIO& port) {
    int count = 0;
    for (const auto& helper : port.helpers())
        count += helper->kind() == PortHelper::Kind::Tbcp;
    return count;
}

TEST_F(TbcpDecoderTest, OneDecoderPerJobRemovedAtItsEnd) {
    param_block.lp[0].binary_ps = 1;
    int decoders_during[2] = {};
    std::string sent;
    run_task([&] {
        for (int job = 0; job < 2; ++job) {
            ASSERT_EQ(lprinter_open(0, PORT_FLAG_TBCP, job), 0);
            // Counted between open and close, while the job's decoder is attached. Two jobs in a
            // row show that a second open does not add to a decoder left from the first.
            decoders_during[job] = tbcp_decoders(port());
            DataBlock block = heap_block("A\x04"
                                         "B");
            EXPECT_EQ(lprinter_write(0, &block, 0), 1);
            lprinter_close(0, false);
        }
    });
    EXPECT_EQ(decoders_during[0], 1);
    EXPECT_EQ(decoders_during[1], 1);
    EXPECT_EQ(tbcp_decoders(port()), 0);
    // On the wire one job is 11 bytes of switch-on, 4 of quoted data and 9 of switch-off. The
    // switches themselves go out unquoted, or the printer could not recognize them.
    std::string job = UEL_TEXT + "\x01M" +
                      "A\x01\x44"
                      "B" +
                      UEL_TEXT;
    EXPECT_EQ(port().received, job + job);
}

TEST_F(TbcpDecoderTest, BackChannelOfATbcpJobIsDecoded) {
    std::string read;
    run_task([&] {
        ASSERT_EQ(lprinter_open(0, PORT_FLAG_TBCP, 1), 0);
        port().to_receive = UEL_TEXT + "\x01M" + "%%[ status: idle \x01\x5b ]%%\x04";
        // One poll fetches the whole answer: the text makes the port readable, and the bare 0x04
        // at its end posts EV_TBCP_END.
        port_status_poll();
        uint32_t events = task_poll_events(EV_TBCP_END | EV_SOCKET_READABLE);
        EXPECT_EQ(events, EV_TBCP_END | EV_SOCKET_READABLE);
        DataBlock segment;
        // Takes segments until none is left, since the answer need not arrive in one piece, and
        // releases each after copying it.
        while (port_backchannel_take(0, &segment)) {
            read.append(reinterpret_cast<const char*>(segment.data), size_t(segment.length));
            port_backchannel_release(0, &segment);
        }
        lprinter_close(0, false);
    });
    // The switch and the end mark are gone; the ESC stays, because it came quoted as 0x01 0x5B.
    EXPECT_EQ(read, "%%[ status: idle \x1b ]%%");
}

} // namespace
