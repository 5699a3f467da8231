/*
 * Runs outside_text_append over a table of inputs, once as HTML and once as plain text, and
 * compares each result with the expected string. The appended helper gives each run its own buffer
 * and TextWriter, so no row affects another.
 */
#include "core/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string appended(const std::string& text, Markup markup) {
    char buffer[256];
    TextWriter out(buffer, sizeof buffer);
    outside_text_append(out, text.c_str(), markup);
    return std::string(buffer, out.length());
}

TEST(OutsideText, ControlAndInvalidBytesShowEscapedValidUtf8AsItIs) {
    // The two expected columns differ only where the input holds markup characters: in the rows
    // for markup and the lone continuation byte.
    struct {
        const char* what;
        std::string text;
        std::string html;
        std::string plain;
    } cases[] = {
        {"plain words", "report.pdf", "report.pdf", "report.pdf"},
        {"markup", "<b>\"x\" & 'y'</b>", "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;",
         "<b>\"x\" & 'y'</b>"},
        {"a line break", "Room 42\r\nSet", "Room 42\\x0d\\x0aSet", "Room 42\\x0d\\x0aSet"},
        {"tab and delete", "a\tb\x7f", "a\\x09b\\x7f", "a\\x09b\\x7f"},
        {"UTF-8 of two, three and four bytes", "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5 \xf0\x9f\x96\xa8",
         "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5 \xf0\x9f\x96\xa8",
         "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5 \xf0\x9f\x96\xa8"},
        {"Latin-1", "Gr\xfc\xdf", "Gr\\xfc\\xdf", "Gr\\xfc\\xdf"},
        {"a sequence cut short", "a\xe6\x97", "a\\xe6\\x97", "a\\xe6\\x97"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"a lone continuation byte", "\x80<", "\\x80&lt;", "\\x80<"},
    };
    // A refused sequence is expected as one escape per byte: F4 90 80 80 fails at 90, and the
    // three bytes left cannot start a sequence either.
    for (const auto& c : cases) {
        EXPECT_EQ(appended(c.text, Markup::Html), c.html) << c.what;
        EXPECT_EQ(appended(c.text, Markup::None), c.plain) << c.what;
    }
}

} // namespace
