/*
 * Compares whole banners, byte for byte, with the expected page for each of the three languages,
 * and checks that overlong texts stay within the block. All tests go through build, which turns
 * the heap block into a string.
 */
#include "services/banner_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by the block's length, not up to a NUL, so a wrong length shows up as a wrong page. The
// block is released here, so the tests need no clean-up.
std::string build(int kind, const char* job, uint64_t size, const char* from, const char* date) {
    DataBlock block;
    banner_page_build(&block, kind, job, size, from, date);
    EXPECT_EQ(block.flags, DB_HEAP);
    std::string text(reinterpret_cast<char*>(block.data), size_t(block.length));
    data_block_release(&block);
    return text;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(BannerPage, PlainTextWithEveryLine) {
    EXPECT_EQ(build(0, "dfA123", 4096, "alice@example.org", "Mon 1 Jan"),
              repeat("#####\r\n", 5) +
                  "#####  From: alice@example.org\r\n"
                  "#####   Job: dfA123\r\n"
                  "#####  Size: 4096 bytes\r\n"
                  "#####  Date: Mon 1 Jan\r\n" +
                  repeat("#####\r\n", 5) + "\f");
}

// A size of 0 and null texts drop their lines, which leaves the job line alone between the
// fillers.
TEST(BannerPage, QuilletLeavesOutWhatIsNotGiven) {
    EXPECT_EQ(build(BANNER_QUILLET, "report", 0, nullptr, nullptr),
              "!R! " + repeat("TEXT '#####',N;", 5) + "TEXT '#####   Job: report',N;" +
                  repeat("TEXT '#####',N;", 5) + "PAGE;EXIT;");
}

TEST(BannerPage, PostScriptMovesDownOneLineAfterEachText) {
    std::string page = build(BANNER_POSTSCRIPT, "a(b)\\c", 12, nullptr, nullptr);
    std::string expected = "%!PS-Adobe-2.0 EPSF-1.2\n%%\n/Courier findfont 11 scalefont setfont\n"
                           "30 800 moveto\n";
    int y = 800;
    // Follows the page's own rule, lowering y after each text. The 12 texts here end at 800 - 12 *
    // 13 = 644.
    auto line = [&](const std::string& text) {
        y -= 13;
        expected +=
            "(" + text + ") show\n" + std::to_string(30) + " " + std::to_string(y) + " moveto\n";
    };
    for (int i = 0; i < 5; ++i)
        line("#####");
    line("#####   Job: a\\(b\\)\\\\c"); // a name's parentheses cannot end the string
    line("#####  Size: 12 bytes");
    for (int i = 0; i < 5; ++i)
        line("#####");
    expected += "showpage\n%%Trailer\n";
    EXPECT_EQ(page, expected);
}

TEST(BannerPage, LongTextsAreCutToTheBlock) {
    std::string long_text(3000, 'x');
    std::string page = build(0, long_text.c_str(), 1, long_text.c_str(), nullptr);
    // Either text alone is longer than the block. The start of the page must survive the cut.
    EXPECT_LT(page.size(), size_t(BANNER_SIZE));
    EXPECT_EQ(page.rfind("#####\r\n", 0), 0u);
}

} // namespace
