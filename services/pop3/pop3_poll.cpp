/*
 * Carries out one whole POP3 session per call: look up and connect, take the greeting, log in,
 * list the mails, run them as commands, delete and close. The steps share the context, which holds
 * the connection, the list filled by LIST and UIDL, the ids of mails handled in earlier polls, and
 * the flags a mail command sets while its mail is being processed. A failing step records its
 * error and returns early, but once connected, control comes back to pop3_poll, which closes the
 * connection in every case.
 */
#include "services/pop3/pop3_poll.h"

#include "core/flash_writer.h"
#include "core/param_block.h"
#include "core/params.h"
#include "services/mail/mail_connection.h"
#include "services/mail_body/mail_body.h"
#include "services/mail_body/mail_content.h"
#include "services/pop3/mail_commands.h"
#include "services/pop3/pop3_replies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Unique ids remembered at most: more than a poll can list, for mails left on the server.
constexpr size_t PROCESSED_MAX = 1024;

void fail(MailContext* context, int error) {
    context->pop3_side.error = error;
}

bool send_expect_ok(MailContext* context, const char* command, char* reply = nullptr,
                    size_t size = 0) {
    return pop3_command(&context->pop3, command, reply, size) == 0;
}

// An nf_pop3_secure of 1 selects APOP; other values, also 2 for TLS, use USER and PASS.
bool log_in(MailContext* context, const char* greeting) {
    const ParamBlock& block = param_block;
    char command[MAIL_LINE_SIZE];
    if (block.nf_pop3_secure == 1) {
        std::string timestamp;
        char digest[33];
        // A greeting without a usable timestamp ends the login. There is no fall-back to USER and
        // PASS, which would send the password itself instead of a digest.
        if (!pop3_apop_timestamp(greeting, &timestamp) ||
            !pop3_apop_digest(timestamp, block.nf_pop3_passwd, digest)) {
            fail(context, MAIL_APOP_DIGEST_FAILED);
            return false;
        }
        snprintf(command, sizeof command, "APOP %s %s\r\n", block.nf_pop3_user, digest);
        if (!send_expect_ok(context, command)) {
            fail(context, MAIL_APOP_FAILED);
            return false;
        }
        return true;
    }
    snprintf(command, sizeof command, "USER %s\r\n", block.nf_pop3_user);
    if (!send_expect_ok(context, command)) {
        fail(context, MAIL_USER_FAILED);
        return false;
    }
    snprintf(command, sizeof command, "PASS %s\r\n", block.nf_pop3_passwd);
    bool ok = send_expect_ok(context, command);
    memset(command, 0, sizeof command);
    if (!ok) fail(context, MAIL_PASSWORD_FAILED);
    return ok;
}

// DELE only marks the mail: a POP3 server removes it at QUIT, and the other mails keep their
// numbers until then. The numbers in the list therefore stay valid after a deletion.
bool dele(MailContext* context, int number) {
    char command[MAIL_LINE_SIZE];
    snprintf(command, sizeof command, "DELE %d\r\n", number);
    if (send_expect_ok(context, command)) return true;
    fail(context, MAIL_DELE_FAILED);
    return false;
}

// LIST: the mails oldest first, at most MAIL_LIST_MAX, up to a size of 0; with the clean
// flag each listed mail is deleted instead.
bool list(MailContext* context) {
    MailList& mails = *context->list;
    mails.count = 0;
    if (!send_expect_ok(context, "LIST\r\n")) {
        fail(context, MAIL_LIST_FAILED);
        return false;
    }
    bool listing = true;
    char line[MAIL_LINE_SIZE];
    // The answer is read to its end, also past what is listed.
    while (pop3_line(&context->pop3, line, sizeof line)) {
        if (strcmp(line, ".") == 0) return true;
        int number = 0;
        int size = 0;
        if (!listing || !pop3_list_line(line, &number, &size)) continue;
        if (size == 0 || mails.count == MAIL_LIST_MAX) {
            // Reading continues up to the "." line, because lines left over would be taken for the
            // reply to the next command.
            listing = false;
            continue;
        }
        if (context->clean_mailqueue) {
            dele(context, number);
            continue;
        }
        MailRecord& record = mails.records[mails.count++];
        // The slots are reused from poll to poll; a fresh record drops the id, error and command
        // of the mail that was here before.
        record = MailRecord();
        record.number = number;
        record.size = size;
    }
    // The lines ran out before the closing ".", so the list may be incomplete and the session does
    // not go on with it.
    fail(context, MAIL_LIST_FAILED);
    return false;
}

// An empty id never matches, so a mail without one is processed again in each poll that finds it.
bool remembered(const MailContext& context, const char* uid) {
    return *uid && std::find(context.processed.begin(), context.processed.end(), uid) !=
                       context.processed.end();
}

// UIDL: the unique ids of the listed mails, and of the remembered ones only those still on
// the server. A server without UIDL leaves the mails without ids.
bool unique_ids(MailContext* context) {
    if (pop3_command(&context->pop3, "UIDL\r\n", nullptr, 0) != 0) return true;
    MailList& mails = *context->list;
    std::vector<std::string> present;
    char line[MAIL_LINE_SIZE];
    while (pop3_line(&context->pop3, line, sizeof line)) {
        if (strcmp(line, ".") == 0) {
            // Forgetting waits for the closing ".": after a listing that broke off, ids not yet
            // seen would be dropped and their mails executed again.
            std::erase_if(context->processed, [&present](const std::string& uid) {
                return std::find(present.begin(), present.end(), uid) == present.end();
            });
            return true;
        }
        int number = 0;
        char uid[MAIL_UID_SIZE];
        if (!pop3_uidl_line(line, &number, uid, sizeof uid)) continue;
        if (remembered(*context, uid)) present.emplace_back(uid);
        for (int i = 0; i < mails.count; ++i)
            if (mails.records[i].number == number) memcpy(mails.records[i].uid, uid, sizeof uid);
    }
    fail(context, MAIL_LIST_FAILED);
    return false;
}

// RETR and the mail as a command. False when the connection failed.
bool process(MailContext* context, MailRecord* record) {
    char command[MAIL_LINE_SIZE];
    snprintf(command, sizeof command, "RETR %d\r\n", record->number);
    if (!send_expect_ok(context, command)) {
        fail(context, MAIL_RETR_FAILED);
        return false;
    }
    // The header fields live in the shared context. Without clearing them, a mail that lacks a
    // subject would run the command of the mail before it.
    context->date[0] = context->from[0] = context->subject[0] = context->attachment[0] = '\0';
    // With no device password set, each mail counts as having given it.
    record->password_ok = *param_block.passwd == '\0';
    MailContent content(context, record, [context, record](MailContent& mail_content) {
        mail_command_execute(context, record, mail_content);
    });
    MailParser parser(context, &content);
    bool complete = mail_body_process(&context->pop3, &parser) == 1;
    // Without an empty line after the header the command has not run yet.
    content.close();
    ++context->pop3_side.count;
    context->pop3_side.reach(MAIL_WORKING);
    mail_command_finish(context, record, content, complete);
    if (!complete) fail(context, MAIL_SCAN_FAILED);
    // False makes the session return before the mail is remembered or deleted, so a mail that
    // broke off stays on the server for a later poll.
    return complete;
}

// Parameter and update mails are deleted even after an error and with nf_pop3_mdel off. The
// remembered ids are held in memory and do not outlast a restart, so a parameter mail left on the
// server would be executed again after the restart it causes.
bool deleted_after(const MailContext& context, const MailRecord& record) {
    return context.clean_mailqueue || record.command == CMD_SET_PARAMETERS ||
           record.command == CMD_UPDATE || (!record.error && param_block.nf_pop3_mdel);
}

// Needed only for mails that stay on the server. One that ended with an error is not remembered
// and so gets another try in the next poll.
void remember(MailContext* context, const MailRecord& record) {
    if (!*record.uid || record.error || param_block.nf_pop3_mdel) return;
    // New ids go to the end, so the first is the oldest and makes room.
    if (context->processed.size() == PROCESSED_MAX)
        context->processed.erase(context->processed.begin());
    context->processed.emplace_back(record.uid);
}

// Logged in: STAT, LIST (and UIDL), the mails, and the clean-up.
void session(MailContext* context) {
    char reply[MAIL_LINE_SIZE];
    if (!send_expect_ok(context, "STAT\r\n", reply, sizeof reply)) {
        fail(context, MAIL_STAT_FAILED);
        return;
    }
    int count = 0;
    int octets = 0;
    // The numbers only have to be readable; which mails are processed comes from LIST.
    if (!pop3_stat_parse(reply, &count, &octets)) {
        fail(context, MAIL_STAT_SCAN_FAILED);
        return;
    }
    if (!list(context)) return;
    if (!param_block.nf_pop3_mdel && !unique_ids(context)) return;
    MailList& mails = *context->list;
    // The flag is tested before the next mail, so the mail that changed the parameters still
    // reaches its own deletion below.
    for (int i = 0; i < mails.count && !context->params_changed; ++i) {
        MailRecord& record = mails.records[i];
        // Tested for each mail because a mail can set the flag: if the second of five does, it is
        // deleted in the same round, and the third to fifth are deleted without being fetched.
        if (!context->clean_mailqueue) {
            if (remembered(*context, record.uid)) continue;
            if (!process(context, &record)) return;
            remember(context, record);
        }
        if (deleted_after(*context, record) && !dele(context, record.number)) return;
    }
    context->pop3_side.reach(MAIL_WORKING);
    if (context->clean_mailqueue) {
        list(context);
        context->clean_mailqueue = false;
    }
}

} // namespace

void pop3_poll(MailContext* context) {
    MailSide* side = &context->pop3_side;
    side->begin();
    if (!context->list) return;
    context->list->count = 0;
    HostAddr host = param_block.nf_pop3_srv;
    if (!host_lookup_ok(&host)) {
        fail(context, MAIL_DNS_FAILED);
        return;
    }
    side->reach(MAIL_DNS_DONE);
    MailConnection* connection = &context->pop3;
    MailTls tls = param_block.nf_pop3_secure == 2 ? MailTls::Implicit : MailTls::None;
    if (!mail_connect(connection, host, param_block.nf_pop3_port, tls, nullptr, side)) {
        fail(context, MAIL_CONNECT_FAILED);
        return;
    }
    side->reach(MAIL_CONNECT_DONE);
    char greeting[MAIL_LINE_SIZE];
    // A POP3 server speaks first, so its greeting is taken before a command is sent; log_in needs
    // the text for the APOP timestamp.
    if (pop3_command(connection, nullptr, greeting, sizeof greeting) == 0) {
        side->reach(MAIL_CONTACTED);
        if (log_in(context, greeting)) {
            side->reach(MAIL_LOGIN_DONE);
            session(context);
        }
    }
    // QUIT commits the deletions; only then may a flashed image stop the daemon.
    mail_close(connection);
    // Also covers a session that returned early with the flag set, so that the next poll does not
    // start with it.
    context->clean_mailqueue = false;
    flash_stop_hold(false);
}
