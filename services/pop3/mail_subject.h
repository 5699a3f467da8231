// The subject of a mail command: "cmd: <command> [<printer>] [ack] <comment>". The parser
// turns it into a command code, the acknowledge flag and the logical printer.
#pragma once

// What the subject asks for.
struct SubjectCommand {
    int command = 0;  // a MailCommand (services/mail/mail_context.h)
    bool ack = false; // "ack": an acknowledgement is wanted
    int printer = 0;  // logical printer 0-7 ("lp1" .. "lp8"; lp1 when none is named)
};

// Keywords match in either case when the end of the text, a blank, a tab, CR, LF or "/"
// follows them; blanks and tabs between keywords are skipped. "cmd:" must come first ("re:"
// first gives CMD_REPLY, anything else CMD_HELP). Get, set, clean, update and the status
// and listing requests end the parse at once; print, print attachment, printa, qamp
// stream(a) and get pagecounter go on through "ack" and "lp1".."lp8" up to the first other
// word (the comment). Any other word where a command word is due, and a second "cmd:",
// give CMD_HELP.
SubjectCommand mail_subject_parse(const char* subject);
