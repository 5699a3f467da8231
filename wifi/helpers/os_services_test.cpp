/*
 * Runs the wrappers against the real system: a temporary file, the current directory and the
 * random device. No replacement clock or random source is installed, so the tests need a writable
 * /tmp and a readable /dev/urandom. Each test is independent of the others.
 */
#include "wifi/helpers/os_services.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace os_services_test {

namespace {

TEST(OsServices, BoundedCopy) {
    char buffer[4];
    EXPECT_EQ(os_strcpy_bounded(buffer, "abcdef", sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(os_strcpy_bounded(buffer, "ab", sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "ab");
    // A marker that shows that n = 0 writes nothing, not even a terminator.
    buffer[0] = 'z';
    EXPECT_EQ(os_strcpy_bounded(buffer, "abc", 0), 3u);
    EXPECT_EQ(buffer[0], 'z');
}

TEST(OsServices, ConstantTimeCompare) {
    EXPECT_EQ(os_compare_consttime("abcd", "abcd", 4), 0);
    EXPECT_NE(os_compare_consttime("abcd", "abce", 4), 0);
    EXPECT_NE(os_compare_consttime("xbcd", "abcd", 4), 0);
    // With n = 0 no byte is compared, so different texts count as equal.
    EXPECT_EQ(os_compare_consttime("a", "b", 0), 0);
}

TEST(OsServices, ReallocRefusesAnOverflowingProduct) {
    void* block = malloc(8);
    // The product exceeds SIZE_MAX, so the refusal has to come before realloc sees the block; the
    // next call depends on that.
    EXPECT_EQ(os_realloc_n(block, SIZE_MAX / 2, 4), nullptr);
    void* grown = os_realloc_n(block, 4, 4); // the old block is still valid
    ASSERT_NE(grown, nullptr);
    os_free_wiped(grown, 16);
    os_free_wiped(nullptr, 5);
    os_free_string_wiped(nullptr);
    os_free_string_wiped(strdup("secret"));
}

TEST(OsServices, TimeArithmetic) {
    OsTime a{10, 100};
    OsTime b{9, 900000};
    // 10 - 9 is 1 and 100 - 900,000 is -899,900; borrowing a second gives 0 s and 100,100 us.
    OsTime diff = os_time_diff(a, b);
    EXPECT_EQ(diff.sec, 0);
    EXPECT_EQ(diff.usec, 100100);
    EXPECT_TRUE(os_time_earlier(b, a));
    EXPECT_FALSE(os_time_earlier(a, a));
    EXPECT_TRUE(os_time_earlier(OsTime{10, 99}, a));
}

TEST(OsServices, SplitsUtcPastTheYear2038) {
    // The second case is midnight of 29 February 2000 plus 3723 s, which is 1 h 2 min 3 s, so
    // every field differs from its neighbours' and a leap day is covered. The third lies beyond
    // the signed 32-bit range.
    struct {
        int64_t seconds;
        OsCalendar expected;
    } cases[] = {
        {0, {0, 0, 0, 1, 1, 1970}},
        {951782400 + 3723, {3, 2, 1, 29, 2, 2000}},
        {4102444800, {0, 0, 0, 1, 1, 2100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        OsCalendar out;
        ASSERT_EQ(os_time_split_utc(c.seconds, &out), 0);
        EXPECT_EQ(out.sec, c.expected.sec);
        EXPECT_EQ(out.min, c.expected.min);
        EXPECT_EQ(out.hour, c.expected.hour);
        EXPECT_EQ(out.day, c.expected.day);
        EXPECT_EQ(out.month, c.expected.month);
        EXPECT_EQ(out.year, c.expected.year);
    }
    OsCalendar out;
    // This many seconds is roughly 292 billion years, more than an int year can hold.
    EXPECT_EQ(os_time_split_utc(INT64_MAX, &out), -1);
}

TEST(OsServices, FilesAndPaths) {
    char path[] = "/tmp/pswfileXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The NUL in the middle proves that the returned length, not a terminator, bounds the data.
    ASSERT_EQ(write(fd, "hello\0world", 11), 11);
    close(fd);
    size_t length = 0;
    char* data = os_file_read_all(path, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, length), std::string("hello\0world", 11));
    free(data);
    unlink(path);
    EXPECT_EQ(os_file_read_all(path, &length), nullptr);

    char* absolute = os_rel_to_abs_path("/etc/x");
    EXPECT_STREQ(absolute, "/etc/x");
    free(absolute);
    char directory[4096];
    ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
    char* relative = os_rel_to_abs_path("file");
    // Built the same way as in the function, so it also holds when the tests run in "/": both
    // sides are "//file".
    EXPECT_EQ(std::string(relative), std::string(directory) + "/file");
    free(relative);
}

TEST(OsServices, RandomBytes) {
    uint8_t a[32] = {};
    uint8_t b[32] = {};
    ASSERT_EQ(os_random_fill(a, sizeof a), 0);
    ASSERT_EQ(os_random_fill(b, sizeof b), 0);
    // Both arrays start as zeros, so a source that fills nothing would leave them equal; two real
    // draws of 32 bytes practically never are.
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

} // namespace

} // namespace os_services_test
