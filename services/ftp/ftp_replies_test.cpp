/*
 * Runs the formatter on its own, with no socket: a test fills the words and fields of a local
 * connection and the global parameter block, formats a reply by number and compares the text or
 * its two ends. The fixture resets the parameters before and after each test, because they are
 * shared by the whole process and a password or name would otherwise reach the next test. Expected
 * texts carry their CR LF, so a lost line end fails as well.
 */
#include "services/ftp/ftp_replies.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_constants.h"
#include "services/ftp/ftp_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class FtpReplies : public ::testing::Test {
protected:
    void SetUp() override {
        params_defaults_reset();
        param_block.sys_name = "PS-0042";
        ftp_replies_init();
    }
    void TearDown() override { params_defaults_reset(); }

    // Sets all three words at once; the empty defaults clear what an earlier call left behind.
    void words(const char* command, const char* first = "", const char* second = "") {
        snprintf(connection.words[0], FTP_WORD_SIZE, "%s", command);
        snprintf(connection.words[1], FTP_WORD_SIZE, "%s", first);
        snprintf(connection.words[2], FTP_WORD_SIZE, "%s", second);
    }

    // Comparing the length with strlen shows that the returned count leaves out the NUL, and that
    // a number without text still terminates the buffer.
    std::string format(int number, int value = 0) {
        char buffer[FTP_REPLY_SIZE];
        int length = ftp_reply_format(&connection, number, value, buffer);
        EXPECT_EQ(length, int(strlen(buffer)));
        return buffer;
    }

    FtpConnection connection;
};

TEST_F(FtpReplies, PlaceholdersTakeTheConnectionsValues) {
    words("STOR", "lp1");
    strcpy(connection.user, "anna");
    connection.idle_limit = 3000;
    // The bytes are copied in the order they are written, so the address is in network order
    // whatever the host's byte order.
    uint8_t address[4] = {192, 0, 2, 10};
    memcpy(&param_block.ip_addr, address, 4);
    std::string help_end = std::string("214 Direct comments and bugs to ") +
                           PRODUCT_CONSTANTS.support_mail + ".\r\n";
    // Reply 45 splits its port into two bytes: 0x1234 is 18 * 256 + 52, hence "18,52". The idle
    // limit is kept in ticks, so 3000 is shown as 30 seconds. No data peer is set, which leaves
    // "(,0)" in the opening reply.
    struct {
        int number;
        int value;
        std::string expected;
    } cases[] = {
        {REPLY_READY, 0, "220 PS-0042 FTP server ready.\r\n"},
        {REPLY_LOGGED_IN, 0, "230 User anna logged in.\r\n"},
        {REPLY_OK, 0, "200 STOR command successful.\r\n"},
        {REPLY_NO_SUCH_FILE, 0, "550 lp1: No such file or directory.\r\n"},
        {REPLY_LOGIN_FIRST, 0, "530 Please login with USER.\r\n"},
        {REPLY_TIMEOUT, 0, "421 Timeout (30 seconds): closing control connection.\r\n"},
        {REPLY_IDLE_LIMIT, 0, "200 Current idle time limit is 30 seconds; max 5400.\r\n"},
        {REPLY_IDLE_RANGE, 0, "501 Maximum idle time must be between 30 and 5400 seconds.\r\n"},
        {REPLY_FLASH_ERROR, 9, "226 Flash programming error. Error Code 9.\r\n"},
        {REPLY_SITE_IDLE_SYNTAX, 0, "214 Syntax: SITE IDLE [<sp> maximum-idle-time].\r\n"},
        {REPLY_PASSIVE, 0x1234, "227 Entering passive mode (192,0,2,10,18,52).\r\n"},
        {REPLY_EXTENDED_PASSIVE, 40001, "229 Entering extended passive mode(|||40001|).\r\n"},
        {REPLY_OPENING, 0, "150 ASCII data connection for lp1 (,0).\r\n"},
        {REPLY_SITE_HELP, 0,
         "214-The following SITE commands are recognized.\r\n    HELP  RESET  IDLE  STP.\r\n" +
             help_end},
    };
    for (const auto& test : cases)
        EXPECT_EQ(format(test.number, test.value), test.expected) << "reply " << test.number;

    std::string help = format(REPLY_HELP);
    EXPECT_EQ(help.rfind("214-The following commands are recognized.\r\n", 0), 0u);
    EXPECT_EQ(help.substr(help.size() - help_end.size()), help_end);
}

TEST_F(FtpReplies, PathAppearsOnlyWithAPassword) {
    words("LIST");
    param_block.passwd = "secret";
    EXPECT_EQ(format(REPLY_LOGIN_FIRST), "530 Please login with USER and PATH.\r\n");
}

TEST_F(FtpReplies, ListingsNameTheirCommandInTheOpeningReply) {
    words("NLST", "-la");
    connection.type = FTP_TYPE_BINARY;
    EXPECT_EQ(format(REPLY_OPENING), "150 Binary data connection for NLST (,0).\r\n");
}

TEST_F(FtpReplies, OverLongArgumentsAreCutAndTheReplyKeepsItsEnd) {
    std::string word(255, 'W');
    words(word.c_str(), word.c_str());
    for (int number : {REPLY_NOT_UNDERSTOOD, REPLY_INVALID_PARAMETER, REPLY_NO_SUCH_FILE}) {
        std::string reply = format(number);
        EXPECT_EQ(reply.size(), FTP_REPLY_SIZE - 1) << number;
        EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n") << number;
    }
    EXPECT_EQ(format(REPLY_NOT_UNDERSTOOD).substr(0, 6), "500 'W");
    // The cut falls on the argument and not on the text behind it: 255 characters less 5 for "500
    // '" and 28 for the ending leave 222 of the 255 W's.
    EXPECT_NE(format(REPLY_NOT_UNDERSTOOD).find("W': command not understood.\r\n"),
              std::string::npos);
}

TEST_F(FtpReplies, NumbersWithoutTextFormatNothing) {
    words("NOOP");
    // The first four are gaps in the enum; the last two lie just outside the table on either side.
    for (int number : {5, 18, 19, 34, -1, FTP_REPLIES})
        EXPECT_EQ(format(number), "") << number;
}

} // namespace
