// The radiotap iterator on hand-made headers: alignment, extended present words, namespaces
// and the limits of the header.
#include "wifi/helpers/ieee80211/radiotap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace radiotap_test {

namespace {

struct Field {
    int index;
    size_t offset;
    int size;
    bool operator==(const Field&) const = default;
};

std::vector<Field> walk(const std::vector<uint8_t>& header, int* end_result,
                        const RadiotapVendorNamespaces* vns = nullptr) {
    std::vector<Field> fields;
    RadiotapIterator it;
    *end_result = radiotap_iterator_init(&it, header.data(), header.size(), vns);
    if (*end_result != 0) return fields;
    while ((*end_result = radiotap_iterator_next(&it)) == 0)
        fields.push_back(
            {it.this_arg_index, size_t(it.this_arg - header.data()), it.this_arg_size});
    return fields;
}

TEST(Radiotap, FieldsAreAlignedFromTheHeaderStart) {
    // TSFT (8, aligned 8), flags, channel (aligned 2), antenna signal.
    std::vector<uint8_t> header = {0, 0, 0, 0, 0x0B, 0x00, 0x00, 0x00};
    header[4] |= 0x20; // bit 5
    header.resize(8 + 8 + 1 + 1 + 4 + 1, 0);
    header[2] = uint8_t(header.size());
    int result;
    std::vector<Field> fields = walk(header, &result);
    EXPECT_EQ(result, -ENOENT);
    EXPECT_EQ(fields, (std::vector<Field>{{0, 8, 8}, {1, 16, 1}, {3, 18, 4}, {5, 22, 1}}));
}

TEST(Radiotap, ExtendedWordsNamespacesAndLimits) {
    int result;
    // Two present words in the default namespace: flags in the first, then an unknown index
    // (32 + 1) ends the walk.
    std::vector<uint8_t> two = {0, 0, 14, 0, 0x02, 0, 0, 0x80, 0x02, 0, 0, 0, 0x10, 0};
    std::vector<Field> fields = walk(two, &result);
    EXPECT_EQ(result, -ENOENT);
    EXPECT_EQ(fields, (std::vector<Field>{{1, 12, 1}}));

    // A vendor namespace nobody knows is stepped over by its skip length; back in the default
    // namespace (bit 29) the next word counts from 0 again.
    std::vector<uint8_t> vendor = {0,    0,    0,    0,    0x02, 0,
                                   0,    0xC0,             // flags, vendor ns, ext
                                   0x04, 0,    0,    0xA0, // vendor field 2, radiotap ns, ext
                                   0x04, 0,    0,    0x00, // rate
                                   0x10,                   // flags (offset 16)
                                   0,                      // pad to 2
                                   0x00, 0x11, 0x22, 0x01, 3,    0, // OUI, sub-ns, skip 3
                                   9,    9,    9,                   // vendor data
                                   0x0C};                           // rate (offset 27)
    vendor[2] = uint8_t(vendor.size());
    fields = walk(vendor, &result);
    EXPECT_EQ(result, -ENOENT);
    EXPECT_EQ(fields, (std::vector<Field>{{1, 16, 1}, {2, 27, 1}}));

    // A vendor namespace the caller knows returns its fields.
    static const RadiotapAlignSize table[] = {{0}, {0}, {0x21}};
    static const RadiotapVendorNamespace known = {0x001122, 1, table, 3};
    const RadiotapVendorNamespaces list = {&known, 1};
    fields = walk(vendor, &result, &list);
    EXPECT_EQ(result, -ENOENT);
    EXPECT_EQ(fields, (std::vector<Field>{{1, 16, 1}, {2, 24, 2}, {2, 27, 1}}));

    // A second vendor namespace whose header lies past the end once the first one's data is
    // stepped over: refused, nothing read beyond the header.
    std::vector<uint8_t> nested = {0,    0,    0,    0,    0,    0,    0,    0xC0, 0,    0,
                                   0,    0xC0, 0xFB, 0xF5, 0xFF, 0xEE, 0x34, 0x20, 0x10, 0,
                                   0,    0x11, 0x22, 0x01, 0x03, 0,    0,    0x10, 0,    0,
                                   0,    0x11, 0x22, 0xF5};
    nested[2] = uint8_t(nested.size());
    fields = walk(nested, &result, &list);
    EXPECT_EQ(result, -EINVAL);

    const struct {
        const char* what;
        std::vector<uint8_t> header;
        int init;
        int next;
    } refused[] = {
        {"short", {0, 0, 7, 0, 0, 0, 0}, -EINVAL, 0},
        {"version 1", {1, 0, 8, 0, 0, 0, 0, 0}, -EINVAL, 0},
        {"longer than the buffer", {0, 0, 9, 0, 0, 0, 0, 0}, -EINVAL, 0},
        {"present words past the header", {0, 0, 8, 0, 0, 0, 0, 0x80}, -EINVAL, 0},
        {"field data past the header", {0, 0, 9, 0, 0x01, 0, 0, 0, 0}, 0, -EINVAL},
        {"vendor skip past the header",
         {0, 0, 14, 0, 0, 0, 0, 0x40, 0, 0x11, 0x22, 1, 9, 0},
         0,
         -EINVAL},
        {"nothing present", {0, 0, 8, 0, 0, 0, 0, 0}, 0, -ENOENT},
        {"field 18 has no entry", {0, 0, 9, 0, 0, 0, 0x04, 0, 0}, 0, -ENOENT},
    };
    for (const auto& row : refused) {
        RadiotapIterator it;
        EXPECT_EQ(radiotap_iterator_init(&it, row.header.data(), row.header.size(), nullptr),
                  row.init)
            << row.what;
        if (row.init == 0) {
            EXPECT_EQ(radiotap_iterator_next(&it), row.next) << row.what;
        }
    }
}

} // namespace

} // namespace radiotap_test
