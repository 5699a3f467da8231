/*
 * Runs a table of subjects through mail_subject_parse and compares the command, the acknowledge
 * flag and the printer with the expected values. The rows cover complete commands, options in
 * several places, and texts that must end in CMD_HELP. Printers are expected as indexes from 0, so
 * "lp3" appears as 2.
 */
#include "services/pop3/mail_subject.h"

#include "services/mail/mail_context.h"

#include <gtest/gtest.h>

namespace {

TEST(MailSubject, CommandsAckAndPrinters) {
    // In "cmd: ack print lp3 my letter ack" the flag comes from the first "ack" and the index 2
    // from "lp3"; the walk stops at "my", so the last "ack" plays no part.
    struct {
        const char* subject;
        int command;
        bool ack;
        int printer;
    } cases[] = {
        {"cmd: get statuspage", CMD_STATUSPAGE, false, 0},
        {"CMD: GET STATUSPAGE", CMD_STATUSPAGE, false, 0},
        {"cmd: get statuspage ack", CMD_STATUSPAGE, false, 0}, // the parse has ended
        {"cmd:\tget\t servicepage", CMD_SERVICEPAGE, false, 0},
        {"cmd: get parameters", CMD_PARAMETERS, false, 0},
        {"CMD: GET HIDDEN", CMD_HIDDEN, false, 0},
        {"cmd: get jobhistory", CMD_JOBHISTORY, false, 0},
        {"cmd: get pagecounter lp3 ack", CMD_PAGECOUNTER, true, 2},
        {"cmd: get lp2 pagecounter", CMD_PAGECOUNTER, false, 1},
        {"cmd: set parameters", CMD_SET_PARAMETERS, false, 0},
        {"cmd: print", CMD_PRINT, false, 0},
        {"cmd: print lp4 ack", CMD_PRINT, true, 3},
        {"cmd: ack print lp3 my letter ack", CMD_PRINT, true, 2},
        {"cmd: print lp3/comment lp5", CMD_PRINT, false, 2},
        {"cmd: print lp7", CMD_PRINT, false, 6}, // lp6 to lp8 print where they say
        {"cmd: print lp8", CMD_PRINT, false, 7},
        {"cmd: print attachment lp2", CMD_PRINT_ATTACHMENT, false, 1},
        {"cmd: printa ack", CMD_PRINT_ATTACHMENT, true, 0},
        {"cmd: qamp stream", CMD_STREAM, false, 0},
        {"cmd: qamp streama lp2", CMD_STREAM_ATTACHMENT, false, 1},
        {"cmd: clean mailqueue", CMD_CLEAN, false, 0},
        {"cmd: update ps", CMD_UPDATE, false, 0},
        {"Re: cmd: get statuspage", CMD_REPLY, false, 0},
        {"re:", CMD_REPLY, false, 0},
        {"hello", CMD_HELP, false, 0},
        {"", CMD_HELP, false, 0},
        {"cmd:", CMD_HELP, false, 0},
        {"cmd:get statuspage", CMD_HELP, false, 0}, // "cmd:" must end before "get"
        {"cmd: help", CMD_HELP, false, 0},
        {"cmd: get", CMD_HELP, false, 0},
        {"cmd: get status", CMD_HELP, false, 0},
        {"cmd: update firmware", CMD_HELP, false, 0},
        {"cmd: set hidden", CMD_HELP, false, 0},
        {"cmd: clean", CMD_HELP, false, 0},
        {"cmd: print lp1 cmd:", CMD_HELP, false, 0},
        {"cmd: cmd: print", CMD_HELP, false, 0},
        {"cmd: print lp9", CMD_PRINT, false, 0}, // "lp9" is the comment
        {"cmd: printer", CMD_HELP, false, 0},
    };
    for (const auto& c : cases) {
        // Adds the subject to a failure message, since all rows share the same three checks.
        SCOPED_TRACE(c.subject);
        SubjectCommand parsed = mail_subject_parse(c.subject);
        // EXPECT, unlike ASSERT, lets the loop go on, so one run reports the mismatches of all
        // rows.
        EXPECT_EQ(parsed.command, c.command);
        EXPECT_EQ(parsed.ack, c.ack);
        EXPECT_EQ(parsed.printer, c.printer);
    }
}

} // namespace
