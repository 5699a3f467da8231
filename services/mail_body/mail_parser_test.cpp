/*
 * Checks the mail reader from raw bytes to decoded parts, and the dot-stuffing reader that comes
 * before it. A recording handler takes the parts of the wanted types and keeps their type,
 * encoding, data and end result for the assertions. The input is fed in random pieces chosen by a
 * seed, so line ends, escapes and boundaries may be split between calls. The decoder is tested
 * through the parser, not on its own.
 */
#include "services/mail_body/mail_body.h"
#include "services/mail_body/mail_parser.h"

#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// decoded starts false and changes only through part_end(), so a part that was never ended can be
// told from a finished one.
struct Part {
    int type;
    int encoding;
    std::string data;
    bool decoded;
};

// Takes every part whose type is in wanted; records the decoded data.
class Recorder final : public MailPartHandler {
public:
    std::vector<int> wanted{CONTENT_TEXT};
    // Supplies just the crlf and escapes choices; its use flag is overwritten in part_start() by
    // the wanted list.
    PartUse use_as;
    int headers = 0;
    std::vector<Part> parts;

    void header_end() override { ++headers; }
    PartUse part_start(int type, int encoding) override {
        PartUse use = use_as;
        use.use = std::find(wanted.begin(), wanted.end(), type) != wanted.end();
        if (use.use) parts.push_back({type, encoding, "", false});
        return use;
    }
    void part_data(const uint8_t* data, size_t length) override {
        // Relies on the parser sending data only for a part that was accepted, otherwise parts
        // could be empty here.
        parts.back().data.append(reinterpret_cast<const char*>(data), length);
    }
    void part_end(bool decoded) override { parts.back().decoded = decoded; }
};

// The mail fed in random pieces, as a connection delivers it.
void parse(MailParser& parser, const std::string& mail, unsigned seed) {
    for (const std::string& piece : net_test::random_pieces(mail, seed, 7))
        parser.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    parser.finish();
}

// Without a Content-Type among the headers the mail is a single text part with no boundary, so its
// body ends only at finish().
std::string decode(const std::string& body, PartUse use, const char* headers = "") {
    MailContext context;
    Recorder recorder;
    recorder.use_as = use;
    MailParser parser(&context, &recorder);
    parse(parser, std::string("Subject: x\r\n") + headers + "\r\n" + body, 1);
    return recorder.parts.empty() ? "<none>" : recorder.parts[0].data;
}

TEST(MailDecoder, TextLinesEscapesAndTheLastLineEnd) {
    // The fields are use, crlf and escapes. Only print keeps CR LF and so loses its last line end;
    // plain leaves "=41" as it is.
    PartUse print{true, true, true};
    PartUse other{true, false, true};
    PartUse plain{true, false, false};
    struct {
        std::string body;
        PartUse use;
        std::string decoded;
    } cases[] = {
        {"a=3Db\r\n", print, "a=b"}, // also without a quoted-printable header
        {"soft=\r\nbreak\r\n", print, "softbreak"},
        {"low=3dhex\r\n", print, "low=3dhex"},
        {"odd=\r\n=4\r\n=ZZ=", print, "odd=4\r\n=ZZ="},
        {"one\r\ntwo\r\n", print, "one\r\ntwo"}, // print text ends where the mail ends
        {"one\r\ntwo\r\n", other, "one\ntwo\n"},
        {"a=41\r\n", plain, "a=41\n"},
        {"bare\rcr\r\n", other, "bare\rcr\n"},
        {"--not-a-boundary\r\n", other, "--not-a-boundary\n"},
    };
    // In the "odd" case the soft break vanishes, "=4" is no full escape and stays, the next CR LF
    // is written because text follows, and the final "=" comes out in finish().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(decode(c.body, c.use), c.decoded);
    }
}

// "SGVs" gives "Hel" in each case here; the group after it varies. "bG8" is 18 bits and yields
// "lo", "bA" is 12 bits and yields "l", and "bG8h" is a full group for "lo!".
TEST(MailDecoder, Base64WithItsLastGroup) {
    PartUse use{true, false, true};
    const char* header = "Content-Transfer-Encoding: base64\r\n";
    EXPECT_EQ(decode("SGVs\r\nbG8=\r\n", use, header), "Hello");     // 3 characters: 2 bytes
    EXPECT_EQ(decode("SGVsbA\r\n", use, header), "Hell");            // 2 characters: 1 byte
    EXPECT_EQ(decode("SGVsbG8h\r\n", use, header), "Hello!");
    EXPECT_EQ(decode("SG.V*s\r\n", use, header), "Hel") << "outside the alphabet is skipped";
}

// Builds the mail from the outside in: depth 2 wraps b2-=_x around b1-=_x around the text. A
// preamble and an epilogue at each level check that text between parts is skipped, and the "=" in
// the boundary checks the reading of quoted parameters.
std::string multipart(int depth, const std::string& inner) {
    if (depth == 0)
        return "Content-Type: text/plain\r\n\r\n" + inner + "\r\n";
    std::string boundary = "b";
    boundary.append(std::to_string(depth)).append("-=_x");
    return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n--" +
           boundary + "\r\n" + multipart(depth - 1, inner) + "--" + boundary + "--\r\nepilogue\r\n";
}

TEST(MailParser, NestedMultipartsUseThreeLevels) {
    // Depth 4 goes one past the boundary stack. b4, b3 and b2 fill it, so b1 is not stored and the
    // text inside it must not reach the handler.
    for (int depth = 1; depth <= 4; ++depth) {
        SCOPED_TRACE(depth);
        for (unsigned seed = 1; seed <= 5; ++seed) {
            MailContext context;
            Recorder recorder;
            MailParser parser(&context, &recorder);
            parse(parser, "From: A <a@example.org>\r\nSubject: cmd: print\r\n" +
                              multipart(depth, "deep text"), seed);
            EXPECT_EQ(recorder.headers, 1);
            EXPECT_STREQ(context.from, "a@example.org");
            if (depth <= 3) {
                // Fatal on purpose: the next line indexes parts[0].
                ASSERT_EQ(recorder.parts.size(), 1u);
                EXPECT_EQ(recorder.parts[0].data, "deep text") << "the line end belongs to the boundary";
            } else {
                EXPECT_TRUE(recorder.parts.empty());
            }
        }
    }
}

TEST(MailParser, PartChoiceHeadersAndNames) {
    const std::string mail =
        "from: Someone <someone@example.org>\r\n"
        "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
        "subject: cmd: printa\r\n"
        "  folded comment\r\n"
        "MIME-Version: 1.0\r\n"
        "content-type: MULTIPART/mixed;\r\n"
        "\tboundary=XYZ\r\n"
        "\r\n"
        "--XYZ\r\n"
        "\r\n"
        "untyped text\r\n"
        "--XYZ\r\n"
        "Content-type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "AAEC/w==\r\n"
        "--XYZ--\r\n";
    MailContext context;
    Recorder recorder;
    // Both types are wanted, so the order of the parts is checked as well as their content.
    recorder.wanted = {CONTENT_APPLICATION, CONTENT_TEXT};
    MailParser parser(&context, &recorder);
    parse(parser, mail, 3);
    EXPECT_STREQ(context.from, "someone@example.org");
    // Unfolding removes only the line end, so both blanks of the folded line stay in the subject.
    EXPECT_STREQ(context.subject, "cmd: printa  folded comment");
    // The name comes from the header of the second part, not from that of the mail.
    EXPECT_STREQ(context.attachment, "data.bin");
    ASSERT_EQ(recorder.parts.size(), 2u);
    EXPECT_EQ(recorder.parts[0].type, CONTENT_TEXT) << "a part without Content-Type";
    EXPECT_EQ(recorder.parts[0].data, "untyped text");
    EXPECT_EQ(recorder.parts[1].type, CONTENT_APPLICATION);
    EXPECT_EQ(recorder.parts[1].encoding, ENCODING_BASE64);
    // The length is given because the data starts with a zero byte, which would end a C string.
    // "/w" holds 63 and 48: 4080 >> 4 is 255, the last byte.
    EXPECT_EQ(recorder.parts[1].data, std::string("\x00\x01\x02\xff", 4));
}

TEST(MailParser, AHeaderWithoutItsEmptyLineStillEnds) {
    MailContext context;
    Recorder recorder;
    MailParser parser(&context, &recorder);
    // There is not even a line end here, so the subject is still an unfinished line when finish()
    // is called.
    parse(parser, "Subject: cmd: get statuspage", 1);
    EXPECT_EQ(recorder.headers, 1);
    EXPECT_STREQ(context.subject, "cmd: get statuspage");
}

// A leading dot is removed from a line, and a line of one dot ends the mail. In the last case the
// dot before a bare CR goes but the CR stays; in the third the final dot has no line end, so it is
// neither delivered nor taken as the end.
TEST(DotStuffReader, UndoesStuffingAndStopsAtTheEnd) {
    struct {
        std::string answer;
        std::string mail;
        bool ended;
        std::string rest; // what stays for the next reply
    } cases[] = {
        {"a\r\n..\r\n...b\r\n.\r\nNEXT", "a\r\n.\r\n..b\r\n", true, "NEXT"},
        {".x\r\n.\r\n", "x\r\n", true, ""},
        {"a.\r\nb\r\n.", "a.\r\nb\r\n", false, ""},
        {".\r\n", "", true, ""},
        {"a\r\n.\rb\r\n.\r\n", "a\r\n\rb\r\n", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        for (unsigned seed = 1; seed <= 4; ++seed) {
            DotStuffReader reader;
            std::string mail;
            size_t taken = 0;
            for (const std::string& piece : net_test::random_pieces(c.answer, seed, 3)) {
                // feed() may take less than the piece when the end lies inside it, so the count it
                // returns is what matters.
                size_t used = reader.feed(reinterpret_cast<const uint8_t*>(piece.data()),
                                          piece.size(), [&mail](const uint8_t* data, size_t n) {
                                              mail.append(reinterpret_cast<const char*>(data), n);
                                          });
                taken += used;
                // Later pieces belong to the next reply and must not be fed to a reader that has
                // ended.
                if (reader.ended()) break;
            }
            EXPECT_EQ(mail, c.mail);
            EXPECT_EQ(reader.ended(), c.ended);
            // The bytes taken must stop right behind the end line, so that "NEXT" is left whole
            // wherever the pieces were split.
            EXPECT_EQ(c.answer.substr(taken), c.rest);
        }
    }
}

} // namespace
