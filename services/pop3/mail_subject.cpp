/*
 * Turns a subject into a command code, an acknowledge flag and a printer by walking one cursor
 * from left to right. Each step matches a keyword from the table and moves the cursor behind it;
 * "ack" and printer names are noted in the result on the way, so the caller sees only words that
 * choose a command. The first word decides whether there is a command at all, then a verb and, for
 * some verbs, an object pick the code. Nothing is kept between calls.
 */
#include "services/pop3/mail_subject.h"

#include "services/mail/mail_context.h"

#include <strings.h>

#include <cstring>

namespace {

enum Keyword : int {
    KW_CMD = 0,
    KW_RE = 1,
    KW_ACK = 2,
    KW_GET = 3,
    KW_SET = 4,
    KW_PRINT = 5,
    KW_PRINTA = 6,
    KW_STATUSPAGE = 7,
    KW_SERVICEPAGE = 8,
    KW_ATTACHMENT = 9,
    KW_PARAMETERS = 10,
    KW_HIDDEN = 11,
    KW_MAILQUEUE = 12,
    KW_CLEAN = 13,
    KW_JOBHISTORY = 14,
    KW_PAGECOUNTER = 15,
    KW_LP1 = 16, // lp1 .. lp5 are 16 .. 20
    KW_UPDATE = 21,
    KW_PS = 22,
    KW_NONE = 23,
    KW_QAMP = 24,
    KW_STREAM = 25,
    KW_STREAMA = 26,
    KW_LP6 = 27, // lp6 .. lp8 are 27 .. 29
};

struct KeywordEntry {
    const char* text;
    int code;
};

// In this order: a keyword is tried before those behind it.
constexpr KeywordEntry KEYWORDS[] = {
    {"cmd:", KW_CMD},           {"re:", KW_RE},
    {"ack", KW_ACK},            {"get", KW_GET},
    {"set", KW_SET},            {"print", KW_PRINT},
    {"printa", KW_PRINTA},      {"statuspage", KW_STATUSPAGE},
    {"servicepage", KW_SERVICEPAGE}, {"attachment", KW_ATTACHMENT},
    {"parameters", KW_PARAMETERS},   {"hidden", KW_HIDDEN},
    {"clean", KW_CLEAN},        {"mailqueue", KW_MAILQUEUE},
    {"pagecounter", KW_PAGECOUNTER}, {"jobhistory", KW_JOBHISTORY},
    {"lp1", KW_LP1},            {"lp2", KW_LP1 + 1},
    {"lp3", KW_LP1 + 2},        {"lp4", KW_LP1 + 3},
    {"lp5", KW_LP1 + 4},        {"lp6", KW_LP6},
    {"lp7", KW_LP6 + 1},        {"lp8", KW_LP6 + 2},
    {"ps", KW_PS},              {"update", KW_UPDATE},
    {"qamp", KW_QAMP},          {"stream", KW_STREAM},
    {"streama", KW_STREAMA},
};

bool ends_keyword(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/';
}

// The keyword at the cursor (blanks and tabs before it skipped), moving the cursor behind
// it; KW_NONE when none matches (the cursor then stays).
int next_keyword(const char** cursor) {
    const char* c = *cursor;
    while (*c == ' ' || *c == '\t') ++c;
    for (const KeywordEntry& keyword : KEYWORDS) {
        size_t length = strlen(keyword.text);
        // The character behind the word decides between words that begin alike: at "printa" the
        // entry "print" fails because "a" follows, and the search goes on to the longer entry.
        if (strncasecmp(c, keyword.text, length) == 0 && ends_keyword(c[length])) {
            *cursor = c + length;
            return keyword.code;
        }
    }
    *cursor = c;
    // Only the blanks are consumed, so another read from here gives KW_NONE again.
    return KW_NONE;
}

// The printer codes lie in two runs with other keywords between them: lp3 is 18 and gives 18 - 16
// = 2, lp7 is 28 and gives 28 - 27 + 5 = 6. A result of -1 means the keyword is no printer.
int printer_of(int keyword) {
    if (keyword >= KW_LP1 && keyword < KW_LP1 + 5) return keyword - KW_LP1;
    if (keyword >= KW_LP6 && keyword < KW_LP6 + 3) return keyword - KW_LP6 + 5;
    return -1;
}

// The next keyword that is not "ack" or a printer, noting those on the way.
int next_word(const char** cursor, SubjectCommand* result) {
    // Ends because each round consumes a keyword and the end of the text gives KW_NONE. A later
    // printer replaces an earlier one: "lp2 lp5" leaves 4.
    for (;;) {
        int keyword = next_keyword(cursor);
        if (keyword == KW_ACK) {
            result->ack = true;
        } else if (printer_of(keyword) >= 0) {
            result->printer = printer_of(keyword);
        } else {
            return keyword;
        }
    }
}

// The command word after get, set, clean, update or qamp.
int object_command(int verb, int object) {
    switch (verb) {
    case KW_GET:
        switch (object) {
        case KW_STATUSPAGE:
            return CMD_STATUSPAGE;
        case KW_SERVICEPAGE:
            return CMD_SERVICEPAGE;
        case KW_PARAMETERS:
            return CMD_PARAMETERS;
        case KW_HIDDEN:
            return CMD_HIDDEN;
        case KW_JOBHISTORY:
            return CMD_JOBHISTORY;
        case KW_PAGECOUNTER:
            return CMD_PAGECOUNTER;
        }
        break;
    case KW_SET:
        if (object == KW_PARAMETERS) return CMD_SET_PARAMETERS;
        break;
    case KW_CLEAN:
        if (object == KW_MAILQUEUE) return CMD_CLEAN;
        break;
    case KW_UPDATE:
        if (object == KW_PS) return CMD_UPDATE;
        break;
    case KW_QAMP:
        if (object == KW_STREAM) return CMD_STREAM;
        if (object == KW_STREAMA) return CMD_STREAM_ATTACHMENT;
        break;
    }
    // A missing object, or one that belongs to another verb, ends up here.
    return CMD_HELP;
}

// Commands whose options may follow them. For the others a trailing "ack" is ignored, yet one
// before the verb or the object still counts, as next_word notes it on the way.
bool goes_on(int command) {
    return command == CMD_PRINT || command == CMD_PRINT_ATTACHMENT || command == CMD_STREAM ||
           command == CMD_STREAM_ATTACHMENT || command == CMD_PAGECOUNTER;
}

} // namespace

SubjectCommand mail_subject_parse(const char* subject) {
    SubjectCommand result;
    // A null subject is read as an empty one and so gives CMD_HELP.
    const char* cursor = subject ? subject : "";
    // Uses next_keyword and not next_word, so that an "ack" or a printer before "cmd:" is not
    // skipped.
    int first = next_keyword(&cursor);
    if (first != KW_CMD) {
        result.command = first == KW_RE ? CMD_REPLY : CMD_HELP;
        return result;
    }
    int verb = next_word(&cursor, &result);
    int command = CMD_HELP;
    switch (verb) {
    case KW_PRINT: {
        const char* after = cursor;
        // This look ahead already takes in the options before the next word, so "print lp2
        // attachment" keeps printer 1, and a plain print needs no further walk below.
        int object = next_word(&after, &result);
        if (object == KW_ATTACHMENT) {
            command = CMD_PRINT_ATTACHMENT;
            cursor = after;
        } else if (object == KW_CMD) {
            return SubjectCommand{CMD_HELP, result.ack, result.printer};
        } else {
            // The first other word is the comment.
            return SubjectCommand{CMD_PRINT, result.ack, result.printer};
        }
        break;
    }
    case KW_PRINTA:
        command = CMD_PRINT_ATTACHMENT;
        break;
    case KW_GET:
    case KW_SET:
    case KW_CLEAN:
    case KW_UPDATE:
    case KW_QAMP:
        command = object_command(verb, next_word(&cursor, &result));
        break;
    default:
        break;
    }
    result.command = command;
    if (!goes_on(command)) return result;
    // Further "ack" and printers up to the first other word; a second "cmd:" spoils it all.
    if (next_word(&cursor, &result) == KW_CMD) result.command = CMD_HELP;
    return result;
}
