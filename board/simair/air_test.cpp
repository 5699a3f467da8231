/*
 * Tests the air's delivery rules, the command table on top of it and the capture file's byte
 * layout. The command tests feed text to handle() and collect what the send callback gets, so they
 * check both the answer to the sender and the lines to the listener. Steps within a test build on
 * the state left by earlier ones, so their order matters.
 */
#include "board/simair/air.h"
#include "board/simair/air_control.h"
#include "board/simair/pcap_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A frame control, a duration and the addressee, then a few bytes.
std::vector<uint8_t> frame_to(const air::MacAddress& addressee) {
    // Four bytes, six of address and three of body make 13, above the minimum of 10.
    std::vector<uint8_t> frame = {0x08, 0x00, 0x00, 0x00};
    frame.reserve(13); // else g++ 12 -O3 takes the inserts for copies past the end
    frame.insert(frame.end(), addressee.begin(), addressee.end());
    frame.insert(frame.end(), {1, 2, 3});
    return frame;
}

// The first byte 0x02 has its group bit clear, so these are unicast addresses.
const air::MacAddress AP = {0x02, 0, 0, 0, 0, 1};
const air::MacAddress STA = {0x02, 0, 0, 0, 0, 2};
const air::MacAddress FAR = {0x02, 0, 0, 0, 0, 3};
const air::MacAddress OTHER = {0x02, 0, 0, 0, 0, 4};
const air::MacAddress BROADCAST = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const air::MacAddress NOBODY = {0x02, 0, 0, 0, 0, 9};

TEST(Air, WhoHearsWhat) {
    air::Air medium;
    ASSERT_TRUE(medium.add_radio("ap", AP, 2437));
    ASSERT_TRUE(medium.add_radio("sta", STA, 2437));
    ASSERT_TRUE(medium.add_radio("far", FAR, 2437));
    ASSERT_TRUE(medium.add_radio("other", OTHER, 5180));
    // Exactly -100 already counts as out of range, so this checks the limit itself. It affects
    // only this pair: the station can still reach the far radio.
    ASSERT_TRUE(medium.set_signal("ap", "far", -100));
    ASSERT_TRUE(medium.set_signal("ap", "sta", -42));
    EXPECT_FALSE(medium.set_signal("ap", "ap", -1));
    EXPECT_FALSE(medium.set_signal("ap", "ghost", -1));

    // Everything is sent by "ap". The group frame reaches only "sta", since "far" is out of range
    // and "other" is on 5180, and it stays NoAck although it was received.
    struct {
        const char* name;
        air::MacAddress to;
        std::vector<std::pair<std::string, int>> heard;
        air::TxResult result;
    } cases[] = {
        {"group", BROADCAST, {{"sta", -42}}, air::TxResult::NoAck},
        {"unicast", STA, {{"sta", -42}}, air::TxResult::Acked},
        {"unicast out of range", FAR, {}, air::TxResult::NoAck},
        {"unicast on another frequency", OTHER, {}, air::TxResult::NoAck},
        {"unicast to nobody", NOBODY, {}, air::TxResult::NoAck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frame = frame_to(c.to);
        std::vector<air::Reception> receptions;
        air::TxResult result;
        ASSERT_TRUE(medium.transmit("ap", frame.data(), frame.size(), &receptions, &result));
        std::vector<std::pair<std::string, int>> heard;
        for (const auto& reception : receptions) {
            heard.emplace_back(reception.radio, reception.signal_dbm);
            EXPECT_EQ(reception.freq, 2437);
        }
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(result, c.result);
    }

    // The far radio hears the station at the default signal; moving a radio moves it out.
    std::vector<uint8_t> frame = frame_to(BROADCAST);
    std::vector<air::Reception> receptions;
    air::TxResult result;
    ASSERT_TRUE(medium.transmit("sta", frame.data(), frame.size(), &receptions, &result));
    // Receptions come in name order, so "ap" is first and "far" second; "other" is on another
    // frequency.
    ASSERT_EQ(receptions.size(), 2u);
    EXPECT_EQ(receptions[1].radio, "far");
    EXPECT_EQ(receptions[1].signal_dbm, air::DEFAULT_SIGNAL_DBM);
    ASSERT_TRUE(medium.set_freq("far", 2412));
    ASSERT_TRUE(medium.transmit("sta", frame.data(), frame.size(), &receptions, &result));
    EXPECT_EQ(receptions.size(), 1u);

    EXPECT_FALSE(medium.transmit("ghost", frame.data(), frame.size(), &receptions, &result));
    // Nine bytes is one short of a complete receiver address.
    EXPECT_FALSE(medium.transmit("ap", frame.data(), 9, &receptions, &result));
}

TEST(AirControl, Commands) {
    // The control keeps a reference to the air, and its callback one to the list, so both are
    // declared before it and outlive it.
    air::Air medium;
    std::vector<std::pair<std::string, std::string>> sent;
    air::AirControl control(medium, nullptr, [&](const std::string& to, const std::string& line) {
        sent.emplace_back(to, line);
    });
    // The rows run in order on one air. The refused "radio ap" row leaves the address ending in 05
    // in place, and the signal is set after the restart, which would have cleared it. The first tx
    // frame is 08000000, then the station's address 020000000002, then one byte 0a. The last tx
    // row repeats the group frame after the station moved to 5180, so it adds no line.
    struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"radio ap 02:00:00:00:00:01 2437", "OK"},
        {"radio sta 02:00:00:00:00:02 2437", "OK"},
        {"radio ap 02:00:00:00:00:05 2437", "OK"}, // starts again
        {"radio ap 02:00:00:00:00:01 0", "FAIL"},
        {"radio bad 02:00:00:00:00 2437", "FAIL"},
        {"radio bad 02:00:00:00:00:0g 2437", "FAIL"},
        {"radio bad 02:00:00:00:00:03 x", "FAIL"},
        {"signal ap sta -60", "OK"},
        {"signal ap sta -6x", "FAIL"},
        {"listen sta", "OK"},
        {"listen ghost", "FAIL"},
        {"tx ap 080000000200000000020a", "acked"},
        {"tx ap ffffffffffff", "FAIL"},
        {"tx ap 0800000002000000000", "FAIL"},
        {"tx ap 080000000200000000zz", "FAIL"},
        {"tx ap 08000000ffffffffffff", "noack"},
        {"freq sta 5180", "OK"},
        {"freq sta -1", "FAIL"},
        {"tx ap 08000000ffffffffffff", "noack"},
        {"", "FAIL"},
        {"dance", "FAIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(control.handle(c.command, "listener"), c.answer);
    }
    ASSERT_EQ(sent.size(), 2u); // the station heard two frames before it moved
    EXPECT_EQ(sent[0].first, "listener");
    EXPECT_EQ(sent[0].second, "rx 2437 -60 080000000200000000020a");
    EXPECT_EQ(sent[1].second, "rx 2437 -60 08000000ffffffffffff");
    EXPECT_EQ(control.handle("listen sta", ""), "FAIL"); // no address to deliver to
}

// A radio that comes back under its name (a restarted daemon) starts from the defaults: its
// new address and frequency, the default signals, and no listener until it listens again.
TEST(AirControl, AKnownRadioStartsAgain) {
    air::Air medium;
    std::vector<std::string> sent;
    air::AirControl control(medium, nullptr, [&](const std::string&, const std::string& line) {
        sent.push_back(line);
    });
    for (const char* command :
         {"radio ap 02:00:00:00:00:01 2437", "radio sta 02:00:00:00:00:02 2437",
          "signal ap sta -70", "listen sta"})
        ASSERT_EQ(control.handle(command, "listener"), "OK") << command;
    // This frame gives the listener its first line, the one counted further down.
    EXPECT_EQ(control.handle("tx ap 080000000200000000020a", ""), "acked");
    ASSERT_EQ(control.handle("radio sta 02:00:00:00:00:06 2412", ""), "OK");
    EXPECT_EQ(medium.signal("ap", "sta"), air::DEFAULT_SIGNAL_DBM);
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    // Back on the access point's frequency, so that the "noack" below can come only from the
    // changed address.
    ASSERT_EQ(control.handle("freq sta 2437", ""), "OK");
    // The old address no longer answers; nothing reaches the old listener.
    EXPECT_EQ(control.handle("tx ap 080000000200000000020a", ""), "noack");
    EXPECT_EQ(control.handle("tx ap 080000000200000000060a", ""), "acked");
    // The frame to the new address was acked yet added no line: being received does not depend on
    // having a listener.
    EXPECT_EQ(sent.size(), 1u);
    ASSERT_EQ(control.handle("listen sta", "listener"), "OK");
    EXPECT_EQ(control.handle("tx ap 080000000200000000060a", ""), "acked");
    EXPECT_EQ(sent.size(), 2u);
}

TEST(PcapWriter, RadiotapRecords) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array.
    char path[] = "/tmp/pswpcapXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed; the writer opens the path itself.
    close(fd);
    {
        air::PcapWriter pcap;
        ASSERT_TRUE(pcap.open(path));
        const uint8_t frame[] = {0x80, 0x00, 1, 2};
        ASSERT_TRUE(pcap.write(frame, sizeof frame, 5180));
        // Written at once: readable before the writer closes.
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        // The file header takes 24 bytes and the record header 16, then come the radiotap header
        // and the four frame bytes.
        ASSERT_EQ(bytes.size(), 24u + 16u + air::RADIOTAP_LENGTH + sizeof frame);
        EXPECT_EQ(bytes[20], 127); // link type: 802.11 with radiotap
        const uint8_t* record = bytes.data() + 24;
        // The length is a little-endian 32-bit field; its low byte is enough for a record this
        // small.
        EXPECT_EQ(record[8], air::RADIOTAP_LENGTH + sizeof frame); // captured length
        const uint8_t* radiotap = record + 16;
        EXPECT_EQ(radiotap[2], air::RADIOTAP_LENGTH);
        EXPECT_EQ(radiotap[4], 0x0a); // flags and channel present
        // The channel follows the 8-byte fixed header, one byte of flags and one of padding that
        // aligns it to two bytes. The frequency is little-endian: 0x3c and 0x14 give 0x143c, which
        // is 5180.
        EXPECT_EQ(radiotap[10] | radiotap[11] << 8, 5180);
        // Two bits together: 0x0100 for the 5 GHz band and 0x0040 for OFDM.
        EXPECT_EQ(radiotap[12] | radiotap[13] << 8, 0x0140); // 5 GHz, OFDM
        // The frame's own first byte comes straight after the radiotap header.
        EXPECT_EQ(radiotap[air::RADIOTAP_LENGTH], 0x80);
    }
    unlink(path);
}

} // namespace
