/*
 * Checks the exact text of built messages, the escaping of the data, the address check and the
 * local part made from a printer model. The helpers build a message from a common set of parts,
 * strip the end of the data and split text into lines, so that the tests can compare plain
 * strings. No connection is involved: the functions under test only work on memory.
 */
#include "services/smtp/notify_mail.h"
#include "services/smtp/smtp_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string build(const SmtpMessageParts& parts) {
    SmtpMessage message;
    EXPECT_TRUE(smtp_message_build(parts, &message));
    return std::string(message.text.get(), message.length);
}

// The data without its end.
std::string transparent(const std::string& text) {
    SmtpMessage data;
    EXPECT_TRUE(smtp_data_build(text.data(), text.size(), &data));
    std::string sent(data.text.get(), data.length);
    EXPECT_EQ(sent.substr(sent.size() - 7), "\r\n\r\n.\r\n");
    return sent.substr(0, sent.size() - 7);
}

// Text after the last CR LF is dropped, so only complete lines are returned.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        result.push_back(text.substr(start, end - start));
    return result;
}

// Body, attachment and signature keep their defaults, and each test sets what it needs.
SmtpMessageParts parts() {
    SmtpMessageParts parts;
    parts.recipient = "admin@example.org";
    parts.sender_local = "printer";
    parts.sender_domain = "lab.example";
    parts.subject = "Re: cmd: get statuspage";
    parts.date = "Mon, 01 Jan 2024 10:00:00 +0000 (UTC)";
    return parts;
}

// The lone dot in the body stays single here, because doubling it is left to smtp_data_build. The
// signature ends in CR LF and the layout adds another, hence the empty line at the end of the
// expected text.
TEST(SmtpMessage, PlainLayoutWithSignature) {
    SmtpMessageParts plain = parts();
    std::string body = "line one\r\n.\r\nline three\r\n";
    plain.body = body.c_str();
    plain.body_length = body.size();
    plain.signature = "Name  : PS\r\n";
    EXPECT_EQ(build(plain), "To: admin@example.org\r\n"
                            "From: printer <printer@lab.example>\r\n"
                            "Subject: Re: cmd: get statuspage\r\n"
                            "Date: Mon, 01 Jan 2024 10:00:00 +0000 (UTC)\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/plain;\r\n charset=utf-8\r\n\r\n"
                            "line one\r\n.\r\nline three\r\n"
                            "--\r\nName  : PS\r\n\r\n");
    // Both values suppress the separator along with the signature, so "--" must not end a line
    // anywhere.
    for (const char* none : {"", " "}) {
        plain.signature = none;
        EXPECT_EQ(build(plain).find("--\r\n"), std::string::npos) << "signature '" << none << "'";
    }
}

TEST(SmtpMessage, AttachmentInBase64LinesOf60) {
    SmtpMessageParts mail = parts();
    std::string body(1000, 'x');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    mail.body = body.c_str();
    mail.body_length = body.size();
    mail.attachment = "jobhistory.txt";
    std::string text = build(mail);
    EXPECT_NE(text.find("Content-Type: multipart/mixed;\r\n boundary=\"------------"
                        "000706060801030302000901\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" filename=\"jobhistory.txt\"\r\n\r\n"), std::string::npos);
    std::vector<std::string> all = lines(text);
    auto first = std::find(all.begin(), all.end(), "Content-Transfer-Encoding: base64");
    ASSERT_NE(first, all.end());
    // The step of 4 counts from the encoding line itself and lands on the first line of base64.
    first += 4; // the disposition, the file name and the empty line
    std::string encoded;
    for (auto line = first; line != all.end() && line->rfind("--", 0) != 0; ++line) {
        EXPECT_LE(line->size(), 60u);
        // A line may be short only when a boundary line comes next. Here 1336 characters make 22
        // full lines and a last one of 16.
        if (line + 1 != all.end() && (line + 1)->rfind("--", 0) != 0) {
            EXPECT_EQ(line->size(), 60u);
        }
        encoded += *line;
    }
    EXPECT_EQ(encoded.size(), 1336u); // 334 groups of 4
    // The closing delimiter takes 44 characters: 2 for the leading CR LF, 2 dashes, the 36 of the
    // boundary, 2 more dashes and the final CR LF.
    EXPECT_EQ(text.substr(text.size() - 44), "\r\n--------------000706060801030302000901--\r\n");
}

// The cases cover a dot at the start of the text, after a line break and before another dot, and
// one inside a line that must stay as it is. The last case shows that a dot after a bare LF also
// counts as starting a line.
TEST(SmtpMessage, TransparencyKeepsTheDataOpen) {
    struct {
        std::string text;
        std::string sent;
    } cases[] = {
        {".\r\n", "..\r\n"},
        {"a\r\n.\r\n", "a\r\n..\r\n"},
        {"a\r\n..b\r\n", "a\r\n...b\r\n"},
        {"a.b\r\n", "a.b\r\n"},
        {"bare\n.lf\n", "bare\r\n..lf\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(transparent(c.text), c.sent);
    }
}

TEST(SmtpMessage, AddressesAreOneAddrSpec) {
    // "x" passes because the check looks only for forbidden characters and does not ask for an "@"
    // or a domain.
    for (const char* good : {"a@b", "first.last@example.org", "x"})
        EXPECT_TRUE(smtp_address_ok(good)) << good;
    for (const char* bad : {"", "a b@c", "a@b\r\nRCPT TO:<x@y>", "<a@b>", "a@b>", "a\t@b"})
        EXPECT_FALSE(smtp_address_ok(bad)) << bad;
    // The explicit length is what exposes the NUL; read as a C string, the same text would be "a"
    // and pass.
    EXPECT_FALSE(smtp_address_ok("a\0b", 3));
}

TEST(NotifyMail, TheModelAsALocalPart) {
    EXPECT_EQ(notify_local_part("HP LaserJet 4050"), "HP_LaserJet_4050");
    // The first dot has nothing before it, the third follows another dot, and the last is replaced
    // after the loop; only the second survives.
    EXPECT_EQ(notify_local_part(".a..b."), "_a._b_");
    EXPECT_EQ(notify_local_part("a<b>@c"), "a_b__c");
    EXPECT_EQ(notify_local_part(""), "printer");
}

} // namespace
