/*
 * Checks the page writer on plain buffers with no request bound, so nothing is flushed and output
 * that does not fit is cut. The tests cover which calls escape their text, how names with odd
 * bytes are shown, and that the buffer's bound holds.
 */
#include "web/server/page_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageWriter, OutsideTextIsEscapedProgramTextIsNot) {
    char buffer[256];
    PageWriter out(buffer, sizeof buffer);
    out.raw("<B>");
    out.text("<script>alert('x')</script> & \"q\"");
    out.raw("</B><A HREF=\"");
    out.attr("\"><img src=x onerror=1>");
    out.format("\">%d</A>", 42);
    EXPECT_EQ(std::string(out.data()),
              "<B>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;</B><A "
              "HREF=\"&quot;&gt;&lt;img src=x onerror=1&gt;\">42</A>");
    EXPECT_FALSE(out.overflowed());
    out.text("abcdef", 3);
    EXPECT_EQ(std::string(out.data()).substr(out.length() - 3), "abc");
}

// Names from the file system or a query may hold any bytes; the page stays valid UTF-8.
TEST(PageWriter, NamesShowBytesThatAreNoUtf8AsEscapes) {
    // In the third case the first \xbc stands alone, \xcd\xbc is a valid pair and the last \xcd
    // lacks its second byte. The last case holds an overlong form and a surrogate, both forbidden
    // in UTF-8.
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain <b>&\"'", "plain &lt;b&gt;&amp;&quot;&#39;"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8"},
        {"F:\xbc\xcd\xbc\xcd", "F:\\xbc\xcd\xbc\\xcd"},
        {"line\nfeed\x7f", "line\\x0afeed\\x7f"},
        {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},
    };
    for (const Case& test : cases) {
        char buffer[256];
        PageWriter out(buffer, sizeof buffer);
        out.name(test.name.c_str());
        EXPECT_EQ(std::string(out.data(), out.length()), test.shown) << test.name;
    }

    // A long name is written in slices: a character across a slice's end stays whole.
    for (size_t lead = 0; lead < 4; ++lead) {
        // The repeated unit is 9 bytes long. With lead 0 a 64-byte slice would end one byte into
        // the three-byte character, so it has to stop at 63; the other leads shift where the cut
        // falls.
        std::string name = std::string(lead, 'a');
        while (name.size() < 300)
            name += "\xe2\x82\xac\xf0\x9f\x96\xa8\xc3\xa9";
        char buffer[1024];
        PageWriter out(buffer, sizeof buffer);
        out.name(name.c_str());
        EXPECT_EQ(std::string(out.data(), out.length()), name) << lead;
    }
}

TEST(PageWriter, NeverWritesPastItsBuffer) {
    char buffer[40];
    buffer[39] = '\x7f';
    char guard = '\x55';
    // The writer gets 39 bytes, for 38 characters and the terminator, which leaves buffer[39] as a
    // marker just past its range.
    PageWriter out(buffer, sizeof buffer - 1);
    out.text(std::string(100, '<').c_str());
    out.format("%s", std::string(100, 'x').c_str());
    EXPECT_TRUE(out.overflowed());
    EXPECT_EQ(out.length(), 38u);
    EXPECT_EQ(buffer[39], '\x7f');
    EXPECT_EQ(guard, '\x55');
}

} // namespace
