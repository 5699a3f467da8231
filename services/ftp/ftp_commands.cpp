// The FTP commands: the table that says which need a login or an argument, in the order
// they are tested, and each command's action.
#include "core/param_block.h"
#include "core/task.h"
#include "net/guard/password_guard.h"
#include "printer/job/print_job.h"
#include "printer/pages/status_page.h"
#include "services/ftp/ftp_connection.h"
#include "services/ftp/ftp_data.h"
#include "services/ftp/ftp_replies.h"
#include "services/ftp/ftp_transfer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Exact, case included: command words, SITE subcommands and the levels of PROT go through here.
// Only the letters of MODE, STRU and TYPE use same_nocase().
bool same(const char* a, const char* b) {
    return strcmp(a, b) == 0;
}

bool same_nocase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

void reply(FtpConnection* connection, int number) {
    ftp_reply(connection, number, 0);
}

// Ends a running print job first, then the data connection. The job fields are cleared at once, so
// that a second ABOR does not end the same job again. The client gets one reply, which depends on
// whether a data connection was open.
void abort_transfer(FtpConnection* connection) {
    if (connection->logical_printer >= 0 && connection->job) {
        job_end(connection->job);
        connection->logical_printer = -1;
        connection->job = nullptr;
    }
    if (connection->data) {
        data_close(connection);
        reply(connection, REPLY_ABORTED);
    } else {
        reply(connection, REPLY_ABORT_OK);
    }
}

void auth(FtpConnection* connection) {
    const char* mechanism = connection->argument1();
    // SSL and TLS-P protect the data connections as well; TLS and TLS-C protect the control
    // connection alone and leave the data to a later PROT P.
    bool with_data = same(mechanism, "SSL") || same(mechanism, "TLS-P");
    if (!with_data && !same(mechanism, "TLS") && !same(mechanism, "TLS-C")) {
        reply(connection, REPLY_NOT_IMPLEMENTED);
        return;
    }
    // A second handshake over the running session would corrupt it.
    if (connection->control_protected) {
        reply(connection, REPLY_BAD_SEQUENCE);
        return;
    }
    // This reply must go out in the clear before the upgrade, since the client starts its
    // handshake only after reading it.
    reply(connection, REPLY_AUTH_OK);
    if (!upgrade_ssl23(&connection->control, TlsSide::Server)) {
        fprintf(stderr, "%s(): upgrade_ssl23() failed\n", "process_command");
        // The client spoke TLS from the 234 on: what it sent is no command in the clear.
        connection->control.ended = true;
        connection->quit = true;
        return;
    }
    // Set only after the handshake has succeeded, because PBSZ and PROT take this flag as proof of
    // a protected control connection.
    connection->control_protected = true;
    if (with_data) connection->data_protected = true;
}

// Any size is accepted and differs only in its reply. What counts is the flag set at the end,
// without which PROT is refused.
void pbsz(FtpConnection* connection) {
    if (!connection->control_protected) {
        reply(connection, REPLY_NEEDS_TLS);
        return;
    }
    reply(connection, same(connection->argument1(), "0") ? REPLY_PBSZ_ZERO : REPLY_PBSZ_OTHER);
    connection->pbsz_received = true;
}

// The conditions are tested in protocol order: TLS, then PBSZ, then the level. The table asks for
// no argument, so a bare PROT without TLS is told about TLS and not about a missing parameter. C
// switches data protection off again, also after an AUTH that had switched it on.
void prot(FtpConnection* connection) {
    const char* level = connection->argument1();
    if (!connection->control_protected) {
        reply(connection, REPLY_NEEDS_TLS);
    } else if (!connection->pbsz_received) {
        reply(connection, REPLY_PBSZ_FIRST);
    } else if (same(level, "C") || same(level, "P")) {
        connection->data_protected = same(level, "P");
        reply(connection, REPLY_OK);
    } else if (same(level, "S") || same(level, "E")) {
        reply(connection, REPLY_PROT_UNSUPPORTED);
    } else {
        reply(connection, REPLY_PROT_UNKNOWN);
    }
}

// The root is the only directory, so nothing is stored; a CWD without an argument counts as the
// root.
void cwd(FtpConnection* connection) {
    bool root = connection->argument_count == 0 || same(connection->argument1(), "/");
    reply(connection, root ? REPLY_CWD_OK : REPLY_NO_SUCH_FILE);
}

// Points into the control connection's socket, so the result must not be kept beyond that socket.
const sockaddr* control_peer(const FtpConnection* connection) {
    return &connection->control.socket->remote.sa;
}

// The common end of EPRT and PORT. The target is a reference on purpose: the callers fill it in
// another argument of the same call, and C++ does not fix the order in which arguments are
// evaluated. Passed by value, it could be copied before the parser has written it. It is used only
// when the parser reported Valid.
void active(FtpConnection* connection, DataAddress parsed, const SockAddr& target) {
    if (parsed == DataAddress::BadProtocol) {
        reply(connection, REPLY_PROTOCOL_UNSUPPORTED);
        return;
    }
    if (parsed != DataAddress::Valid) {
        reply(connection, REPLY_INVALID_PARAMETER);
        return;
    }
    reply(connection, REPLY_OK);
    data_prepare_active(connection, target);
}

void eprt(FtpConnection* connection) {
    SockAddr target;
    active(connection, ftp_parse_eprt(connection->argument1(), control_peer(connection), &target),
           target);
}

void port(FtpConnection* connection) {
    // Numbers separated by blanks arrive as two words.
    char text[2 * FTP_WORD_SIZE];
    // Joins the two words again with one blank: "192,0,2,1," and "4,1" become "192,0,2,1, 4,1".
    // With a single word no blank is added.
    snprintf(text, sizeof text, "%s%s%s", connection->argument1(),
             connection->argument_count > 1 ? " " : "", connection->argument2());
    SockAddr target;
    active(connection, ftp_parse_port(text, control_peer(connection), &target), target);
}

// Protocol 1 is IPv4 and 2 is IPv6. Without an argument the family follows the control connection;
// any other word, "ALL" included, gets the unsupported protocol reply.
void epsv(FtpConnection* connection) {
    const char* protocol = connection->argument1();
    if (connection->argument_count == 0)
        protocol = ftp_native_ipv6(control_peer(connection)) ? "2" : "1";
    if (!same(protocol, "1") && !same(protocol, "2")) {
        reply(connection, REPLY_PROTOCOL_UNSUPPORTED);
        return;
    }
    data_prepare_passive(connection, same(protocol, "1") ? AF_INET : AF_INET6,
                         REPLY_EXTENDED_PASSIVE);
}

// PASV has no way to name a family, so it is IPv4 even where EPSV would choose IPv6.
void pasv(FtpConnection* connection) {
    data_prepare_passive(connection, AF_INET, REPLY_PASSIVE);
}

void feat(FtpConnection* connection) {
    reply(connection, connection->argument_count == 0 ? REPLY_FEATURES : REPLY_INVALID_PARAMETER);
}

// HELP SITE and SITE HELP: the syntax of SITE IDLE, or the SITE commands.
void site_help(FtpConnection* connection) {
    // For HELP SITE IDLE and for SITE HELP IDLE alike, IDLE is the second argument, so one test
    // serves both callers.
    bool idle = connection->argument_count > 1 && same(connection->argument2(), "IDLE");
    reply(connection, idle ? REPLY_SITE_IDLE_SYNTAX : REPLY_SITE_HELP);
}

void help(FtpConnection* connection) {
    if (connection->argument_count == 0)
        reply(connection, REPLY_HELP);
    else if (same(connection->argument1(), "SITE"))
        site_help(connection);
    else
        reply(connection, REPLY_NOT_IMPLEMENTED);
}

void mode(FtpConnection* connection) {
    reply(connection, same_nocase(connection->argument1(), "S") ? REPLY_MODE
                                                                : REPLY_NOT_IMPLEMENTED);
}

// LIST and NLST share ftp_list() and differ only in this flag.
void list(FtpConnection* connection) {
    ftp_list(connection, true);
}

void nlst(FtpConnection* connection) {
    ftp_list(connection, false);
}

void noop(FtpConnection* connection) {
    reply(connection, REPLY_OK);
}

// The order of the tests matters: a PASS that does not follow USER is a sequence error even
// without an argument. A PASS with its argument missing leaves the login state alone, so the
// client may send it again.
void pass(FtpConnection* connection) {
    if (connection->login != FTP_LOGIN_PASS) {
        reply(connection, REPLY_BAD_SEQUENCE);
    } else if (connection->argument_count == 0) {
        reply(connection, REPLY_MISSING_PARAMETER);
    } else {
        const NetSocket* control = connection->control.socket;
        PasswordVerdict verdict = password_check(guard_source(&control->remote.sa),
                                                 connection->argument1(), GuardWait::Yes,
                                                 control->fd);
        if (verdict == PasswordVerdict::Right) {
            connection->login = FTP_LOGGED_IN;
            reply(connection, REPLY_LOGGED_IN);
            return;
        }
        // After a wrong or held password the state falls back, so the client must send USER again
        // before the next PASS.
        connection->login = FTP_LOGIN_USER;
        reply(connection, REPLY_LOGIN_INCORRECT);
        // A guesser whose turn lies too far ahead loses the connection, so that its
        // connections cannot hold every place of the service.
        if (verdict == PasswordVerdict::Held) connection->quit = true;
    }
}

void pwd(FtpConnection* connection) {
    reply(connection, REPLY_DIRECTORY);
}

void quit(FtpConnection* connection) {
    reply(connection, REPLY_GOODBYE);
    connection->quit = true;
}

void retr(FtpConnection* connection) {
    ftp_retrieve(connection);
}

// SITE IDLE n: digits only, 30 to 5400 seconds.
void site_idle(FtpConnection* connection) {
    // The word IDLE is itself the first argument, so fewer than two means no number was given, and
    // the client is told the limit.
    if (connection->argument_count < 2) {
        reply(connection, REPLY_IDLE_LIMIT);
        return;
    }
    const char* text = connection->argument2();
    size_t length = strlen(text);
    // At most four digits are converted, so atol() cannot overflow. "0030" gives 30; "90000" and
    // "-5" give -1, and an empty word gives 0, all of which fail the range test below.
    long seconds = length <= 4 && strspn(text, "0123456789") == length ? atol(text) : -1;
    if (seconds < FTP_IDLE_MIN_SECONDS || seconds > FTP_IDLE_MAX_SECONDS) {
        reply(connection, REPLY_IDLE_RANGE);
        return;
    }
    connection->idle_limit = int32_t(seconds) * TICKS_PER_SECOND;
    // The control connection has its own timeout, so the new limit must be copied there as well.
    connection->control.timeout = connection->idle_limit;
    reply(connection, REPLY_IDLE_SET);
}

// SITE STP c: the status page on the printer of digit c ("1"-"8"; "0": the first port with
// a printer).
void site_status_page(FtpConnection* connection) {
    char c = connection->argument_count > 1 ? connection->argument2()[0] : '\0';
    // '1' to '8' give 0 to 7. '0' gives -1, since the remainder of -1 by 8 stays -1 in C++, and
    // that value stands for the first port with a printer. '9' wraps to 0, and a missing or other
    // character also gives 0. Only the first character counts.
    int index = c >= '0' && c <= '9' ? (c - '1') % 8 : 0;
    int task = task_create(statuspage_print_task, PAGE_TASK_STACK, index, PAGE_MODE_STATUS, "SPg5");
    // The page is printed by its own task, so the reply tells only whether that task could be
    // created, not whether the page came out.
    reply(connection, task < 0 ? REPLY_NO_PRINT_SLOT : REPLY_OK);
}

void site(FtpConnection* connection) {
    const char* command = connection->argument1();
    if (same(command, "HELP")) {
        site_help(connection);
    } else if (same(command, "RESET")) {
        reply(connection, REPLY_RESETTING);
        // The reset is only noted here, after the reply; it is not carried out inside the command.
        connection->end_action = SHUTDOWN_FACTORY_RESET;
    } else if (same(command, "IDLE")) {
        site_idle(connection);
    } else if (same(command, "STP")) {
        site_status_page(connection);
    } else {
        reply(connection, REPLY_NOT_UNDERSTOOD);
    }
}

void stor(FtpConnection* connection) {
    ftp_store(connection);
}

void stru(FtpConnection* connection) {
    reply(connection, same_nocase(connection->argument1(), "F") ? REPLY_STRUCTURE
                                                                : REPLY_NOT_IMPLEMENTED);
}

void syst(FtpConnection* connection) {
    reply(connection, REPLY_SYSTEM);
}

// Only the first word is looked at, so "TYPE A N" is taken as ASCII. An unknown letter leaves the
// current type as it was.
void type(FtpConnection* connection) {
    const char* type = connection->argument1();
    if (same_nocase(type, "A"))
        connection->type = FTP_TYPE_ASCII;
    else if (same_nocase(type, "I"))
        connection->type = FTP_TYPE_BINARY;
    else {
        reply(connection, REPLY_NOT_IMPLEMENTED);
        return;
    }
    reply(connection, REPLY_TYPE);
}

void user(FtpConnection* connection) {
    // At most 15 characters of the name are kept.
    size_t length = strnlen(connection->argument1(), sizeof connection->user - 1);
    memcpy(connection->user, connection->argument1(), length);
    connection->user[length] = '\0';
    // Without a device password USER alone completes the login. With one, a USER sent in a
    // logged-in session drops it back to waiting for PASS.
    if (password_set()) {
        connection->login = FTP_LOGIN_PASS;
        reply(connection, REPLY_PASSWORD_REQUIRED);
    } else {
        connection->login = FTP_LOGGED_IN;
        reply(connection, REPLY_LOGGED_IN);
    }
}

// Bit flags, combined with | in the table. LOGIN | ARGUMENT is 3, which is no enumerator, so
// Command keeps its needs as a plain unsigned.
enum Needs : unsigned { NOTHING = 0, LOGIN = 1, ARGUMENT = 2 };

// One row of the table. The last field has a default, so a row names it only where a missing
// argument gets a different reply, as SITE does.
struct Command {
    const char* word;
    unsigned needs;
    void (*run)(FtpConnection*);
    int missing_argument_reply = REPLY_MISSING_PARAMETER;
};

// In the order the command word is tested.
const Command COMMANDS[] = {
    {"ABOR", NOTHING, abort_transfer},
    {"AUTH", ARGUMENT, auth},
    {"PBSZ", NOTHING, pbsz},
    {"PROT", NOTHING, prot},
    {"CWD", NOTHING, cwd},
    {"EPRT", ARGUMENT, eprt},
    {"EPSV", NOTHING, epsv},
    {"FEAT", NOTHING, feat},
    {"HELP", NOTHING, help},
    {"MODE", ARGUMENT, mode},
    {"NLST", LOGIN, nlst},
    {"LIST", LOGIN, list},
    {"NOOP", NOTHING, noop},
    {"PASS", NOTHING, pass},
    {"PWD", NOTHING, pwd},
    {"PASV", NOTHING, pasv},
    {"PORT", ARGUMENT, port},
    {"QUIT", NOTHING, quit},
    {"RETR", LOGIN | ARGUMENT, retr},
    {"SITE", LOGIN | ARGUMENT, site, REPLY_NOT_UNDERSTOOD},
    {"STOR", LOGIN | ARGUMENT, stor},
    {"STRU", ARGUMENT, stru},
    {"SYST", NOTHING, syst},
    {"TYPE", ARGUMENT, type},
    {"USER", ARGUMENT, user},
};

} // namespace

// Looks the word up in the table and runs at most one row. Login is tested before the argument, so
// a bare RETR from a client that is not logged in is told to log in first. The actions rely on
// these tests and do not repeat them: a row with weaker needs would let its action run without
// login or argument.
void ftp::process_command(FtpConnection* connection) {
    for (const Command& command : COMMANDS) {
        if (!same(connection->command(), command.word)) continue;
        if ((command.needs & LOGIN) && connection->login != FTP_LOGGED_IN)
            reply(connection, REPLY_LOGIN_FIRST);
        else if ((command.needs & ARGUMENT) && connection->argument_count == 0)
            reply(connection, command.missing_argument_reply);
        else
            command.run(connection);
        return;
    }
    // Reached only when no row has the word.
    reply(connection, REPLY_NOT_UNDERSTOOD);
}
