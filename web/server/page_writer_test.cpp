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

TEST(PageWriter, NeverWritesPastItsBuffer) {
    char buffer[40];
    buffer[39] = '\x7f';
    char guard = '\x55';
    PageWriter out(buffer, sizeof buffer - 1);
    out.text(std::string(100, '<').c_str());
    out.format("%s", std::string(100, 'x').c_str());
    EXPECT_TRUE(out.overflowed());
    EXPECT_EQ(out.length(), 38u);
    EXPECT_EQ(buffer[39], '\x7f');
    EXPECT_EQ(guard, '\x55');
}

} // namespace
