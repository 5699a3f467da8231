/*
 * Checks the case-blind hash, the keyword lookup with its reverse, and the list of supported
 * operations. Lookup and text are tested as inverses over each index below kw::UNKNOWN, then with
 * names that have to miss. The operation list keeps its state between calls, so the last test
 * resets it before looking at it.
 */
#include "services/ipp/ipp_keywords.h"

#include "core/hash_nocase.h"
#include "services/ipp/ipp_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

TEST(IppKeywords, HashIsTheSumOfTheLowerCasedBytes) {
    int length = -1;
    EXPECT_EQ(hash_nocase("AbC", &length), 'a' + 'b' + 'c');
    EXPECT_EQ(length, 3);
    EXPECT_EQ(hash_nocase("", &length), 0);
    EXPECT_EQ(length, 0);
    // Signed bytes would count as -1 and -2 and give -3 instead of 509. A null length pointer is
    // accepted.
    EXPECT_EQ(hash_nocase("\xff\xfe", nullptr), 0xff + 0xfe); // bytes count as unsigned
}

TEST(IppKeywords, EveryTextFindsItsIndexInAnyCase) {
    for (int index = 0; index < kw::UNKNOWN; ++index) {
        std::string text = ipp_keyword_text(index);
        SCOPED_TRACE(text);
        EXPECT_EQ(ipp_keyword_lookup(text.c_str(), int(text.size())), index);
        for (char& c : text)
            c = char(toupper(uint8_t(c)));
        EXPECT_EQ(ipp_keyword_lookup(text.c_str(), int(text.size())), index);
    }
    EXPECT_STREQ(ipp_keyword_text(kw::JOB_ID), "job-id");
    EXPECT_STREQ(ipp_keyword_text(kw::END), "");
    // An index without a keyword gives an empty string, not a null pointer.
    EXPECT_STREQ(ipp_keyword_text(400), "");
}

TEST(IppKeywords, NamesTheTableLacksAreUnknown) {
    const struct {
        const char* name;
        int length;
    } cases[] = {
        {"media-col", 9}, {"job-idx", 7}, {"job-id", 5}, // the length given counts
        {"job\0id", 6},                                  // a NUL inside
        {"", 0},                                         // the empty text ends lists; it is no name
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ipp_keyword_lookup(test.name, test.length), kw::UNKNOWN);
    }
}

TEST(IppKeywords, SubscriptionOperationsFollowTheFirstSix) {
    ipp_operations_reset();
    EXPECT_FALSE(ipp_notifications_registered());
    EXPECT_TRUE(ipp_operation_supported(OP_GET_PRINTER_ATTRIBUTES));
    EXPECT_FALSE(ipp_operation_supported(OP_GET_SUBSCRIPTIONS));
    EXPECT_FALSE(ipp_operation_supported(0x0005));
    ipp_operations_extend();
    // The second call must add nothing: the comparison below includes the end mark at place 12,
    // where a second copy of the subscription operations would show.
    ipp_operations_extend();
    const uint16_t* list = ipp_operations();
    const uint16_t expected[] = {0x2,  0x4,  0x8,  0x9,  0xA,  0xB,        0x16,
                                 0x17, 0x18, 0x19, 0x1A, 0x1B, OP_LIST_END};
    for (size_t n = 0; n < sizeof expected / sizeof expected[0]; ++n)
        EXPECT_EQ(list[n], expected[n]) << n;
    EXPECT_TRUE(ipp_notifications_registered());
}

} // namespace
