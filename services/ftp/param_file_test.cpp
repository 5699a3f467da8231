/*
 * Checks param_file_next by sending a whole file over a connected pair and comparing the settings
 * it gives, flattened to "name=value". The cases cover splitting and trimming, lines longer than
 * the buffer, and files without a setting.
 */
#include "services/ftp/param_file.h"

#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every setting of the file as "name=value", reading the bytes as they arrive in pieces.
std::vector<std::string> settings(const std::string& file, const std::vector<std::string>& pieces) {
    net_test::PiecePair pair;
    pair.send(pieces.empty() ? std::vector<std::string>{file} : pieces);
    // The reader stops only at the end of the stream, so the sending side closes before the loop
    // starts.
    pair.close_peer();
    ConnStream stream;
    net_test::attach(&stream, pair, 0);
    std::vector<std::string> found;
    char buffer[PARAM_FILE_LINE_SIZE];
    ParamFileLine line;
    while (param_file_next(&stream, buffer, sizeof buffer, &line))
        found.push_back(std::string(line.name) + "=" + line.value);
    return found;
}

TEST(ParamFile, LinesSplitAtTheFirstEqualsSignAndTrimmed) {
    std::string file = "# General Parameters\n"
                       "sys_name = printer one\r\n"
                       "  passwd=*****  \r"
                       "\n"
                       "url = http://host/?a=b\n"
                       "   \t\n"
                       " = no name\n"
                       "#lp1_banner = on\n"
                       "bare line\n"
                       "ip_addr\t=\t192.0.2.10\n"
                       "last = without line end";
    // Eleven lines give six settings: the url keeps its second "=", and the blank, nameless and
    // "#" lines vanish.
    std::vector<std::string> expected = {"sys_name=printer one", "passwd=*****",
                                         "url=http://host/?a=b", "bare line=",
                                         "ip_addr=192.0.2.10", "last=without line end"};
    EXPECT_EQ(settings(file, {}), expected);
    // The cuts between pieces must not matter, even one between CR and LF.
    for (unsigned seed = 1; seed <= 20; ++seed)
        EXPECT_EQ(settings(file, net_test::random_pieces(file, seed, 7)), expected) << seed;
}

TEST(ParamFile, AnOverLongLineKeepsItsStartAndTheNextLineIsRead) {
    std::string value(1000, 'v');
    std::vector<std::string> found = settings("info_txt = " + value + "\nsys_name = x\n", {});
    ASSERT_EQ(found.size(), 2u);
    // The buffer holds 655 characters and a terminator; "info_txt = " takes 11, which leaves 644
    // of the 1000.
    EXPECT_EQ(found[0], "info_txt=" + value.substr(0, PARAM_FILE_LINE_SIZE - 1 - 11));
    EXPECT_EQ(found[1], "sys_name=x");
}

TEST(ParamFile, EmptyFileAndCommentsOnlyGiveNothing) {
    EXPECT_TRUE(settings("", {}).empty());
    EXPECT_TRUE(settings("# one\n#two", {}).empty());
}

} // namespace
