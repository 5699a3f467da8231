// Names on the wire: reading stays inside the datagram and ends on loops; writing compresses
// every repeated suffix.
#include "services/mdns/mdns_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const MdnsName& name) {
    std::string out;
    for (int n = 0; n < name.count; ++n) {
        if (n) out += '.';
        out += name.text(n);
    }
    return out;
}

// A name read at an offset of a message: its text, or "FAIL".
std::string read_at(const std::string& message, size_t offset, size_t* behind = nullptr) {
    MdnsReader in(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    MdnsName name;
    if (!in.seek(offset) || !in.name(&name)) return "FAIL";
    if (behind) *behind = in.offset();
    return text(name);
}

TEST(MdnsWire, NamesAreReadInsideTheMessageOnly) {
    const std::string earlier = std::string("\x05local\x00", 7);
    struct Case {
        const char* what;
        std::string message;
        size_t offset;
        std::string expected;
    } cases[] = {
        {"plain labels", std::string("\x03" "abc\x05local\x00", 11), 0, "abc.local"},
        {"pointer back", earlier + std::string("\x03" "abc\xC0\x00", 6), 7, "abc.local"},
        {"label kinds", std::string("\x03" "abc\x05Local\x00", 11), 0, "abc.Local"},
        {"pointer to itself", std::string("\xC0\x00", 2), 0, "FAIL"},
        {"pointer forward", std::string("\xC0\x02\x03" "abc\x00", 7), 0, "FAIL"},
        {"pointer into its own labels", std::string("\x03" "abc\xC0\x00", 6), 0, "FAIL"},
        {"pointer outside", earlier + std::string("\xC0\x40", 2), 7, "FAIL"},
        {"pointer cut short", earlier + std::string("\x03" "abc\xC0", 5), 7, "FAIL"},
        {"label past the end", std::string("\x09" "abc\x00", 5), 0, "FAIL"},
        {"no terminator", std::string("\x03" "abc", 4), 0, "FAIL"},
        {"label of 64 bytes", std::string("\x40") + std::string(64, 'x') + '\0', 0, "FAIL"},
        {"extended label kind", std::string("\x80" "abc\x00", 5), 0, "FAIL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_at(c.message, c.offset), c.expected) << c.what;

    // A chain of pointers that keeps going back, ending in a loop of two.
    std::string loop = std::string("\x01" "a\xC0\x04\x01" "b\xC0\x00", 8);
    EXPECT_EQ(read_at(loop, 4), "FAIL");

    // A name longer than 255 bytes fails, one of 255 is read.
    std::string label = std::string("\x3F") + std::string(63, 'x');
    std::string longest = label + label + label + std::string("\x3D") + std::string(61, 'y') + '\0';
    EXPECT_EQ(longest.size(), 255u);
    EXPECT_NE(read_at(longest, 0), "FAIL");
    std::string too_long = label + label + label + std::string("\x3E") + std::string(62, 'y') + '\0';
    EXPECT_EQ(read_at(too_long, 0), "FAIL");
}

TEST(MdnsWire, TheCursorStopsBehindTheFirstPointer) {
    std::string message = std::string("\x05local\x00", 7) + std::string("\x03" "abc\xC0\x00", 6) + "z";
    size_t behind = 0;
    EXPECT_EQ(read_at(message, 7, &behind), "abc.local");
    EXPECT_EQ(behind, 13u);
}

TEST(MdnsWire, EverySuffixIsWrittenOnce) {
    uint8_t buffer[512];
    MdnsWriter out(buffer, sizeof buffer);
    std::string_view ipp[4] = {"Printer A", "_ipp", "_tcp", "local"};
    std::string_view http[4] = {"Printer A", "_http", "_tcp", "local"};
    std::string_view host[2] = {"PS-5E1001", "local"};
    std::string_view type[3] = {"_ipp", "_tcp", "local"};
    ASSERT_TRUE(out.name(ipp, 4));
    size_t first = out.length();
    ASSERT_TRUE(out.name(http, 4));
    ASSERT_TRUE(out.name(host, 2));
    ASSERT_TRUE(out.name(type, 3));
    ASSERT_TRUE(out.name(ipp, 4));
    // "Printer A" and "_http" in full, then a pointer to "_tcp.local"; the host's label and a
    // pointer to "local"; the type and the whole name are a pointer each.
    EXPECT_EQ(out.length(), first + (1 + 9 + 1 + 5 + 2) + (1 + 9 + 2) + 2 + 2);
    std::string message(reinterpret_cast<char*>(buffer), out.length());
    EXPECT_EQ(read_at(message, first), "Printer A._http._tcp.local");
    EXPECT_EQ(read_at(message, out.length() - 2), "Printer A._ipp._tcp.local");
    EXPECT_EQ(read_at(message, out.length() - 4), "_ipp._tcp.local");

    // What did not fit is taken back whole.
    MdnsWriter small(buffer, 10);
    EXPECT_FALSE(small.name(ipp, 4));
    EXPECT_TRUE(small.failed());
    small.rewind(0);
    std::string_view tiny[1] = {"a"};
    EXPECT_TRUE(small.name(tiny, 1));
}

} // namespace
