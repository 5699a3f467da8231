/*
 * Checks the ThinPrint decoders, the inflater and the printer list builder against byte strings
 * laid out by hand. Small helpers build little-endian inputs and expected outputs, and tables of
 * cases pass through the functions one row at a time. The decoder tests share no state. The list
 * tests fill the global param_block.lp, so their fixture resets the parameters before and after
 * each test.
 */
#include "services/thinprint/thinprint_wire.h"

#include "core/param_block.h"
#include "core/params.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The record starts as zeros, takes the printer text from byte 0 and then the command, low byte
// first, in bytes 24 to 27. The command is written last, so it replaces any text that reaches
// those bytes.
std::vector<uint8_t> record_bytes(const std::string& printer, uint32_t command) {
    std::vector<uint8_t> bytes(TP_RECORD_SIZE, 0);
    for (size_t i = 0; i < printer.size() && i < TP_RECORD_SIZE; ++i)
        bytes[i] = uint8_t(printer[i]);
    for (int i = 0; i < 4; ++i)
        bytes[24 + size_t(i)] = uint8_t(command >> (8 * i));
    return bytes;
}

TEST(ThinPrintWire, CommandRecords) {
    // The text counts printers from 1 and the result from 0, so "8" gives 7. Numbers outside 1 to
    // 8, an overflowing number and text without a number give 0, while a leading blank or plus
    // sign and trailing letters do no harm.
    const struct {
        std::string printer;
        int logical_printer;
    } cases[] = {
        {"1", 0},        {"8", 7},     {"3", 2},       {"0", 0},
        {"9", 0},        {"x", 0},     {"", 0},        {" 4", 3},
        {"+5", 4},       {"-2", 0},    {"6abc", 5},    {"99999999999999999999", 0},
        // 23 zeros and a digit: the whole text before the command counts.
        {std::string(23, '0') + "7", 6},
        // Text running into the command bytes: only the 24 bytes before them are read.
        {std::string(24, '0') + "2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        std::vector<uint8_t> input = record_bytes(c.printer, 0x0D);
        // Puts back the character that the command overwrote. With 24 zeros and "2", byte 24
        // becomes the digit again, so a decoder that read on past byte 23 would return 1 instead
        // of 0.
        if (c.printer.size() > 24) input[24] = uint8_t(c.printer[24]);
        ThinPrintCommand decoded = thinprint_command_decode(input.data());
        EXPECT_EQ(decoded.logical_printer, c.logical_printer);
    }
    // Four different bytes show the order: CD AB 34 12 in the record must come back as 0x1234ABCD.
    EXPECT_EQ(thinprint_command_decode(record_bytes("1", 0x1234ABCD).data()).command, 0x1234ABCDu);
}

TEST(ThinPrintWire, BlockHeaderAndInflate) {
    // The length sits in bytes 2 to 5, low byte first: 0x78 + 0x7F * 256 = 120 + 32512 = 32632.
    // The bytes around it are not zero, so reading one of them by mistake would change the result.
    const uint8_t header[TP_BLOCK_HEADER_SIZE] = {0xAA, 0xBB, 0x78, 0x7F, 0, 0, 9, 9, 9, 9};
    EXPECT_EQ(thinprint_block_length(header), 32632u);

    // compressBound gives room for the worst case; compress then stores the real length, and the
    // resize cuts the vector to it.
    auto packed = [](const std::string& text) {
        std::vector<uint8_t> bytes(compressBound(uLong(text.size())));
        uLongf length = bytes.size();
        compress(bytes.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                 uLong(text.size()));
        bytes.resize(length);
        return bytes;
    };
    // The first vector is taken by value, so joining leaves the caller's stream as it was for the
    // next case.
    auto joined = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint8_t> first = packed(std::string(30000, 'a'));
    std::vector<uint8_t> second = packed(std::string(2000, 'b'));
    // Only the last byte of the zlib checksum is missing. All the text can be inflated, yet the
    // stream never reaches its end and must count as a failure.
    std::vector<uint8_t> cut(first.begin(), first.end() - 1);
    // A block may hold several streams back to back, and their outputs add up: 30000 + 2000 =
    // 32000. Buffers of 29999 and 31999 bytes are one too small. A bad second part fails the whole
    // block, even after a good first stream.
    struct {
        const char* what;
        std::vector<uint8_t> block;
        int32_t size;
        int32_t inflated;
    } cases[] = {
        {"one stream", first, TP_BLOCK_LIMIT, 30000},
        {"more than the buffer", first, 29999, -1},
        {"cut short", cut, TP_BLOCK_LIMIT, -1},
        {"no zlib data", bytes("this is no zlib data"), TP_BLOCK_LIMIT, -1},
        {"two streams: both", joined(first, second), TP_BLOCK_LIMIT, 32000},
        {"two streams beyond the buffer", joined(first, second), 31999, -1},
        {"a stream and garbage", joined(first, bytes("xyz")), TP_BLOCK_LIMIT, -1},
        {"a stream and a cut one", joined(second, cut), TP_BLOCK_LIMIT, -1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(size_t(c.size));
        int32_t inflated =
            thinprint_inflate(c.block.data(), uint32_t(c.block.size()), out.data(), c.size);
        EXPECT_EQ(inflated, c.inflated) << c.what;
        // Only the case of two good streams gives 32000. The four bytes around offset 30000 show
        // that the second output follows the first without a gap or an overlap.
        if (inflated == 32000) {
            EXPECT_EQ(std::string(out.begin() + 29998, out.begin() + 30002), "aabb") << c.what;
        }
    }
}

// An information block with the given size field, fields and tail.
std::vector<uint8_t> info(uint16_t size, uint16_t refuse, uint16_t user, uint16_t document,
                          uint16_t host, const std::string& tail) {
    // Six 16-bit fields, low byte first: size, refuse, user, document, a zero and host. They take
    // 12 bytes, so the tail begins at offset 12. The size is written as given and may disagree
    // with the real length.
    const uint8_t head[] = {uint8_t(size),     uint8_t(size >> 8),     uint8_t(refuse),
                            uint8_t(refuse >> 8), uint8_t(user),        uint8_t(user >> 8),
                            uint8_t(document), uint8_t(document >> 8), 0,
                            0,                 uint8_t(host),          uint8_t(host >> 8)};
    std::vector<uint8_t> block(sizeof head + tail.size());
    memcpy(block.data(), head, sizeof head);
    memcpy(block.data() + sizeof head, tail.data(), tail.size());
    return block;
}

TEST(ThinPrintWire, InformationBlocks) {
    // The explicit length keeps the NULs inside the literal: 6 + 11 + 4 = 21 bytes. After the 12
    // bytes of fields the strings start at 12, 18 and 29, and the block ends at 33.
    const std::string strings("alice\0report.pdf\0pc7\0", 21);
    // Offsets count from the start of the block. One at or past the size gives an empty string,
    // and a string without a NUL ends at the size. Offsets into the fields are allowed: offset 4
    // reads the user field's own low byte, 4, and stops at its zero high byte.
    const struct {
        const char* name;
        std::vector<uint8_t> block;
        bool valid;
        bool refuse;
        const char* user;
        const char* document;
        const char* host;
    } cases[] = {
        {"whole", info(33, 0, 12, 18, 29, strings), true, false, "alice", "report.pdf", "pc7"},
        {"refused", info(33, 1, 12, 18, 29, strings), true, true, "alice", "report.pdf", "pc7"},
        {"offset at the size", info(33, 0, 33, 18, 40000, strings), true, false, "", "report.pdf",
         ""},
        {"no NUL at the end", info(16, 0, 12, 12, 14, "abcd"), true, false, "abcd", "abcd", "cd"},
        {"offset into the fields", info(12, 0, 4, 0, 11, ""), true, false, "\x04", "\x0c", ""},
        {"size below the fields", info(11, 0, 12, 12, 12, "xyz"), false, false, "", "", ""},
        {"size zero", info(0, 0, 0, 0, 0, ""), false, false, "", "", ""},
        {"fewer bytes than the size", info(40, 0, 12, 12, 12, "abc"), false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThinPrintInfo decoded;
        ASSERT_EQ(thinprint_info_decode(c.block.data(), c.block.size(), &decoded), c.valid);
        // A refused block promises nothing about the fields, so the empty strings in those rows
        // are only fillers.
        if (!c.valid) continue;
        EXPECT_EQ(decoded.refuse, c.refuse);
        EXPECT_EQ(decoded.user, c.user);
        EXPECT_EQ(decoded.document, c.document);
        EXPECT_EQ(decoded.host, c.host);
    }
    // One byte cannot even hold the two-byte size field, so the block has to be refused.
    uint8_t one = 1;
    ThinPrintInfo decoded;
    EXPECT_FALSE(thinprint_info_decode(&one, 1, &decoded));
}

std::string le16(uint16_t value) {
    return std::string{char(value & 0xFF), char(value >> 8)};
}

// The count is passed because the units contain NULs, which would end a search for the terminator
// too early.
std::string wide(const char16_t* units, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += le16(units[i]);
    return bytes;
}

// The list's header before the records: the length of what follows its first word, the
// count and two zero bytes.
std::string header(const std::string& records, uint16_t count) {
    // The length covers the count, the zero word and the records, but not its own four bytes;
    // without records it is 4.
    uint32_t length = uint32_t(records.size() + 4);
    return le16(uint16_t(length)) + le16(uint16_t(length >> 16)) + le16(count) + le16(0) + records;
}

class PrinterList : public ::testing::Test {
protected:
    void SetUp() override { params_defaults_reset(); }
    void TearDown() override { params_defaults_reset(); }

    std::string list(ListForm form, size_t size = TP_LIST_BUFFER) {
        // Sixteen marker bytes follow the space the builder is told about, so a write past the
        // size shows up as a changed marker.
        std::vector<uint8_t> buffer(size + 16, 0xEE);
        size_t length = thinprint_printer_list(buffer.data(), size, form);
        EXPECT_LE(length, size);
        for (size_t i = size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xEE) << "byte " << i << " past the buffer";
        return std::string(buffer.begin(), buffer.begin() + long(length));
    }
};

TEST_F(PrinterList, NoNamedPrinterIsAnEmptyList) {
    EXPECT_EQ(list(ListForm::Narrow), std::string("\x04\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(list(ListForm::Wide), std::string("\x04\0\0\0\0\0\0\0", 8));
}

TEST_F(PrinterList, RecordsOfBothForms) {
    param_block.lp[1].prt_name = "Office";
    param_block.lp[1].prt_class = "PCL";
    param_block.lp[1].prt_driver = "HP LaserJet";
    // The literal is split after \xBC because the "c" that follows is a hex digit and would be
    // taken into the escape.
    param_block.lp[4].prt_name = "K\xC3\xBC" "che \xE5\x8D\xB0";
    param_block.lp[4].prt_class = "PostScr";

    // A narrow record has the number as text in 12 bytes, the class in 8, a 16-bit length and the
    // strings. Here these are 7 bytes of name, 12 of driver and a closing NUL, together 20 or
    // 0x14.
    std::string narrow_office = std::string("2") + std::string(11, '\0') + "PCL" +
                                std::string(5, '\0') + std::string("\x14\0", 2) +
                                std::string("Office\0HP LaserJet\0\0", 20);
    // Without a driver only the closing NUL follows the name's own: 10 bytes of UTF-8 and 2 NULs
    // make 12.
    std::string narrow_kitchen = std::string("5") + std::string(11, '\0') + "PostScr" +
                                 std::string(1, '\0') + std::string("\x0c\0", 2) +
                                 std::string("K\xC3\xBC" "che \xE5\x8D\xB0\0\0", 12);
    EXPECT_EQ(list(ListForm::Narrow), header(narrow_office + narrow_kitchen, 2));

    // The wide record has the number as a binary word and the class in 8 units. Its length counts
    // bytes, not units: 20 units give 40.
    std::string wide_office = le16(2) + wide(u"PCL", 3) + std::string(10, '\0') + le16(40) +
                              wide(u"Office\0HP LaserJet\0\0", 20);
    std::string wide_kitchen = le16(5) + wide(u"PostScr", 7) + std::string(2, '\0') + le16(18) +
                               wide(u"K\u00FCche \u5370\0\0", 9);
    EXPECT_EQ(list(ListForm::Wide), header(wide_office + wide_kitchen, 2));
}

TEST_F(PrinterList, EightPrintersOfLongestNamesFitTheBuffer) {
    std::string name(32, '\xE4'); // 32 bytes that are no UTF-8: each a replacement unit
    std::string driver;
    for (int i = 0; i < 21; ++i)
        driver += "\xE5\x8D\xB0"; // 63 bytes, 21 units
    driver += "d";
    for (LogicalPrinterParams& printer : param_block.lp) {
        printer.prt_name = name.c_str();
        printer.prt_class = "PostScr";
        printer.prt_driver = driver.c_str();
    }
    for (ListForm form : {ListForm::Narrow, ListForm::Wide}) {
        std::string bytes = list(form);
        EXPECT_EQ(bytes[4], 8) << "all eight";
        EXPECT_EQ(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8, int(bytes.size()) - 4);
    }
    // A buffer that holds only part of the records: those that fit, and a true header.
    std::string cut = list(ListForm::Wide, 200);
    // Each record takes 20 bytes before its strings and 57 units of strings, 134 bytes in all.
    // With the 8-byte header the first ends at 142; a second would need 276, more than the 200
    // given.
    EXPECT_EQ(cut[4], 1);
    EXPECT_EQ(uint8_t(cut[0]) | uint8_t(cut[1]) << 8, int(cut.size()) - 4);
    // Seven bytes cannot hold even the 8-byte header, so nothing is returned.
    EXPECT_EQ(list(ListForm::Narrow, 7), "");
}

} // namespace
