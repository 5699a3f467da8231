// The one mail context of the device: the POP3 and SMTP sides with their connections,
// states, last errors and counters (shown on the service page and the web interface), the
// list of mails of the current poll, and what the mail being read has told so far.
#pragma once

#include "core/data_block.h"
#include "core/param_block.h"
#include "net/stream/conn_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// States and errors of both sides; each has a localised text (mail_code_text).
enum MailCode : int {
    MAIL_NO_ERROR = 0,
    MAIL_INIT = 1,
    MAIL_DNS_DONE = 2,
    MAIL_CONNECT_DONE = 3,
    MAIL_CONTACTED = 4,
    MAIL_LOGIN_DONE = 5,
    MAIL_WORKING = 6,
    MAIL_CLOSED = 7,
    MAIL_APOP_FAILED = 8,
    MAIL_APOP_DIGEST_FAILED = 9,
    MAIL_CONNECT_FAILED = 10,
    MAIL_DATA_FAILED = 11,
    MAIL_DELE_FAILED = 12,
    MAIL_DNS_FAILED = 13,
    MAIL_LIST_FAILED = 14,
    MAIL_LOGIN_FAILED = 15,
    MAIL_MEMORY_FAULT = 16,
    MAIL_FROM_FAILED = 17,
    MAIL_AUTH_FAILED = 18,
    MAIL_POP_FAILED = 19,
    MAIL_PASSWORD_FAILED = 20,
    MAIL_RCPT_FAILED = 21,
    MAIL_RETR_FAILED = 22,
    MAIL_SCAN_FAILED = 23,
    MAIL_SEND_FAILED = 24,
    MAIL_STAT_FAILED = 25,
    MAIL_STAT_SCAN_FAILED = 26,
    MAIL_USER_FAILED = 27,
};

// The text of a state or error in the current language ("Unknown" for other codes).
const char* mail_code_text(int code);

// One side's connection to its mail server: the stream carries the socket, the TLS session
// and the replies read so far.
struct MailConnection {
    MailConnection() = default;
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;
    ~MailConnection() { data_block_release(&replies); }

    ConnStream stream;
    DataBlock replies; // SMTP: the replies' last chunk, less what the replies took
    bool smtp = false;
    HostAddr host;     // the server, resolved for the dialogue
    int user_task = -1; // SMTP: the task whose dialogue holds the connection; -1 = free
};

// One side's progress: the state rises within a cycle, the last error stays until the next
// one replaces it.
struct MailSide {
    int state = MAIL_INIT;
    int error = MAIL_NO_ERROR;
    int count = 0;        // mails fetched (POP3) or sent (SMTP)
    std::string tls_info; // "cipher protocol" of the last TLS session, or empty

    // Starts a cycle: state init.
    void begin() { state = MAIL_INIT; }
    // Sets the state when it is higher than the current one.
    void reach(int value) {
        if (value > state) state = value;
    }
};

// Mail commands (the result of the subject parser).
enum MailCommand : int {
    CMD_HELP = 0,
    CMD_STATUSPAGE = 7,
    CMD_SERVICEPAGE = 8,
    CMD_PRINT = 9,
    CMD_PRINT_ATTACHMENT = 10,
    CMD_STREAM = 11,
    CMD_STREAM_ATTACHMENT = 12,
    CMD_HIDDEN = 13,
    CMD_PARAMETERS = 14,
    CMD_JOBHISTORY = 15,
    CMD_PAGECOUNTER = 16,
    CMD_SET_PARAMETERS = 17,
    CMD_UPDATE = 18,
    CMD_REPLY = 19,
    CMD_CLEAN = 20,
};

constexpr int MAIL_LIST_MAX = 64;
constexpr int MAIL_TEXT_SIZE = 128; // header texts: 127 characters
constexpr int MAIL_UID_SIZE = 72;   // a POP3 unique id has at most 70 characters

// One mail of the current poll.
struct MailRecord {
    int number = 0;
    int size = 0;
    int command = CMD_HELP;
    bool ack = false;
    bool error = false;
    bool over_limit = false;  // larger than nf_pop3_limit: not printed
    int printer = 0;          // logical printer 0-7
    bool password_ok = false; // from the start when no device password is set
    char uid[MAIL_UID_SIZE] = {};
};

// The mails a poll lists, oldest first.
struct MailList {
    MailRecord records[MAIL_LIST_MAX];
    int count = 0;
};

struct MailContext {
    MailConnection pop3;
    MailConnection smtp;
    MailSide pop3_side;
    MailSide smtp_side;
    std::unique_ptr<MailList> list; // while the task "EMail" runs
    bool clean_mailqueue = false;
    bool params_changed = false; // a parameter mail stored a setting: restart after the poll
    int64_t next_poll = 0;       // seconds of uptime
    // The headers of the mail being read.
    char date[MAIL_TEXT_SIZE] = {};
    char from[MAIL_TEXT_SIZE] = {};
    char subject[MAIL_TEXT_SIZE] = {};
    char attachment[MAIL_TEXT_SIZE] = {};
    // The unique ids of the mails processed without error during this run (only while
    // processed mails stay on the server).
    std::vector<std::string> processed;
};

// The one context of the program.
extern MailContext mail_context;

// Servers unset, states init, errors and counters 0, no list.
void mail_ctx_init(MailContext* context);

// Seconds of uptime.
int64_t mail_uptime_seconds();
