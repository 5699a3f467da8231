// The radiotap iterator against tshark's radiotap dissector: random headers of the default
// namespace go into a capture of link type 127, tshark reads well-known fields from it, and
// the values at the offsets the iterator yields must be the same; the same header cut inside
// its last field is refused there.
#include "wifi/helpers/ieee80211/radiotap.h"

#include "wifi/testing/tshark_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace radiotap_tshark_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Alignment and size of the default namespace's fields 0-20 (18 left out).
struct Layout {
    int align;
    int size;
};
const std::map<int, Layout> LAYOUT = {
    {0, {8, 8}},  {1, {1, 1}},  {2, {1, 1}},  {3, {2, 4}},  {4, {2, 2}},
    {5, {1, 1}},  {6, {1, 1}},  {7, {2, 2}},  {8, {2, 2}},  {9, {2, 2}},
    {10, {1, 1}}, {11, {1, 1}}, {12, {1, 1}}, {13, {1, 1}}, {14, {2, 2}},
    {15, {2, 2}}, {16, {1, 1}}, {17, {1, 1}}, {19, {1, 3}}, {20, {4, 8}},
};

// What tshark shows of a field: its name, the byte it starts at within the field, its width
// and whether it is signed (rate: the data rate in Mb/s).
struct Shown {
    int index;
    const char* name;
    int at;
    int width;
    bool is_signed;
};
const Shown SHOWN[] = {
    {0, "radiotap.mactime", 0, 8, false},          {1, "radiotap.flags", 0, 1, false},
    {2, "radiotap.datarate", 0, 1, false},         {3, "radiotap.channel.freq", 0, 2, false},
    {3, "radiotap.channel.flags", 2, 2, false},    {4, "radiotap.fhss.hopset", 0, 1, false},
    {4, "radiotap.fhss.pattern", 1, 1, false},     {5, "radiotap.dbm_antsignal", 0, 1, true},
    {6, "radiotap.dbm_antnoise", 0, 1, true},      {7, "radiotap.quality", 0, 2, false},
    {8, "radiotap.txattenuation", 0, 2, false},    {9, "radiotap.db_txattenuation", 0, 2, false},
    {10, "radiotap.txpower", 0, 1, true},          {11, "radiotap.antenna", 0, 1, false},
    {12, "radiotap.db_antsignal", 0, 1, false},    {13, "radiotap.db_antnoise", 0, 1, false},
    {14, "radiotap.rxflags", 0, 2, false},         {15, "radiotap.txflags", 0, 2, false},
    {17, "radiotap.data_retries", 0, 1, false},    {19, "radiotap.mcs.known", 0, 1, false},
    {20, "radiotap.ampdu.reference", 0, 4, false},
};

struct Header {
    Bytes bytes;
    std::map<int, size_t> offsets; // where the builder put each field
};

// A header with a random set of fields at their aligned places and random values; flags
// without FCS and padding so that the frame after it stays as written.
Header random_header(std::mt19937& random) {
    Header header;
    uint32_t present = 0;
    for (const auto& [index, layout] : LAYOUT)
        if (random() % 2) present |= 1u << index;
    const bool extended = random() % 4 == 0; // a second, empty present word
    header.bytes = {0, 0, 0, 0};
    const uint32_t first = present | (extended ? 1u << 31 : 0);
    for (int shift = 0; shift < 32; shift += 8)
        header.bytes.push_back(uint8_t(first >> shift));
    if (extended) header.bytes.insert(header.bytes.end(), 4, 0);
    for (const auto& [index, layout] : LAYOUT) {
        if (!(present & 1u << index)) continue;
        while (header.bytes.size() % size_t(layout.align))
            header.bytes.push_back(0);
        header.offsets[index] = header.bytes.size();
        for (int i = 0; i < layout.size; ++i)
            header.bytes.push_back(uint8_t(random()));
        if (index == 1) header.bytes.back() &= uint8_t(~0x30);
    }
    header.bytes[2] = uint8_t(header.bytes.size());
    header.bytes[3] = uint8_t(header.bytes.size() >> 8);
    return header;
}

// The fields the iterator yields: index -> offset, with the walk's last result.
std::map<int, size_t> walk(const Bytes& packet, int* end) {
    std::map<int, size_t> fields;
    RadiotapIterator it;
    *end = radiotap_iterator_init(&it, packet.data(), packet.size(), nullptr);
    if (*end) return fields;
    while ((*end = radiotap_iterator_next(&it)) == 0)
        fields[it.this_arg_index] = size_t(it.this_arg - packet.data());
    return fields;
}

// tshark's fields of each packet.
std::vector<std::vector<std::string>> tshark_fields(const std::string& path) {
    std::string options = "-T fields -E occurrence=f";
    for (const Shown& shown : SHOWN)
        options += std::string(" -e ") + shown.name;
    return tsharktest::tshark_rows(path, options);
}

// The value of a field at its offset, as tshark prints it.
double value_at(const Bytes& packet, size_t offset, const Shown& shown) {
    uint64_t value = 0;
    for (int i = shown.width - 1; i >= 0; --i)
        value = value << 8 | packet[offset + size_t(shown.at + i)];
    if (shown.index == 2) return double(value) / 2;
    if (shown.is_signed) return double(int8_t(value));
    return double(value);
}

TEST(RadiotapTshark, IteratorAgreesWithTheDissectorAndRefusesDataPastTheHeader) {
    if (!tsharktest::tshark_installed()) GTEST_SKIP() << "no tshark";
    std::mt19937 random(20261215);
    // An Acknowledgement after each header: 802.11 needs some frame to follow.
    const Bytes ack = {0xd4, 0, 0, 0, 0x02, 0, 0, 0, 0, 1};
    std::vector<Header> headers;
    std::vector<Bytes> packets;
    for (int n = 0; n < 200; ++n) {
        headers.push_back(random_header(random));
        Bytes packet = headers.back().bytes;
        packet.insert(packet.end(), ack.begin(), ack.end());
        packets.push_back(packet);
    }
    const std::string path =
        tsharktest::write_capture(tsharktest::LINK_RADIOTAP, packets, "psrtap");
    ASSERT_FALSE(path.empty());
    const auto rows = tshark_fields(path);
    unlink(path.c_str());
    ASSERT_EQ(rows.size(), packets.size());

    for (size_t n = 0; n < packets.size(); ++n) {
        SCOPED_TRACE("packet " + std::to_string(n + 1));
        const Bytes& packet = packets[n];
        int end = 0;
        const std::map<int, size_t> fields = walk(packet, &end);
        EXPECT_EQ(end, -ENOENT);
        EXPECT_EQ(fields, headers[n].offsets);
        ASSERT_EQ(rows[n].size(), std::size(SHOWN));
        for (size_t i = 0; i < std::size(SHOWN); ++i) {
            const Shown& shown = SHOWN[i];
            const std::string& text = rows[n][i];
            auto field = fields.find(shown.index);
            // tshark works the data rate out of the MCS field when there is no rate.
            if (shown.index == 2 && field == fields.end() && fields.count(19)) continue;
            EXPECT_EQ(field != fields.end(), !text.empty()) << shown.name << " " << text;
            if (field == fields.end() || text.empty()) continue;
            EXPECT_DOUBLE_EQ(strtod(text.c_str(), nullptr), value_at(packet, field->second, shown))
                << shown.name << " " << text;
        }

        // The header cut one byte inside its last field: the fields before it as they were,
        // then the walk refuses (the frame's bytes behind the header are not read as field).
        if (fields.empty()) continue;
        const auto last = std::prev(fields.end());
        const size_t cut = last->second + size_t(LAYOUT.at(last->first).size) - 1;
        Bytes shortened = packet;
        shortened[2] = uint8_t(cut);
        shortened[3] = uint8_t(cut >> 8);
        if (cut < 8 + (packet[7] & 0x80 ? 4u : 0u)) continue;
        int cut_end = 0;
        std::map<int, size_t> before = fields;
        before.erase(last->first);
        EXPECT_EQ(walk(shortened, &cut_end), before);
        EXPECT_EQ(cut_end, -EINVAL);
    }
}

} // namespace

} // namespace radiotap_tshark_test
