// The FTP server's replies: one table of texts, filled once at network start-up, and the
// writer that formats one reply with the values of a connection and sends it at once.
#pragma once

#include <cstddef>

struct FtpConnection;

constexpr int FTP_REPLIES = 57;
constexpr size_t FTP_REPLY_SIZE = 256; // one formatted reply, CR LF and NUL included

// The reply numbers, with what fills their placeholders.
enum FtpReply : int {
    REPLY_READY = 0,             // 220, sys_name
    REPLY_PASSWORD_REQUIRED = 1, // 331, the USER argument
    REPLY_LOGGED_IN = 2,         // 230, the stored user name
    REPLY_OK = 3,                // 200, the command word
    REPLY_TRANSFER_COMPLETE = 4, // 226
    REPLY_GOODBYE = 6,           // 221
    REPLY_OPENING = 7,           // 150, type, argument 1, data peer address and port
    REPLY_NO_SUCH_FILE = 8,      // 550, argument 1
    REPLY_HELP = 9,              // 214, the command list
    REPLY_NOT_UNDERSTOOD = 10,   // 500, the command word
    REPLY_NOT_IMPLEMENTED = 11,  // 504, argument 1
    REPLY_TYPE = 12,             // 200, argument 1
    REPLY_MODE = 13,             // 200, argument 1
    REPLY_LOGIN_FIRST = 14,      // 530, " and PATH" when a password is set
    REPLY_BAD_SEQUENCE = 15,     // 503
    REPLY_TIMEOUT = 16,          // 421, the idle limit in seconds
    REPLY_MISSING_PARAMETER = 17, // 501
    REPLY_NO_PRINT_SLOT = 20,    // 552
    REPLY_STRUCTURE = 21,        // 200, argument 1
    REPLY_NO_DATA_CONNECTION = 22, // 425
    REPLY_NO_FILES = 23,         // 550
    REPLY_IDLE_LIMIT = 24,       // 200, the idle limit in seconds and the maximum
    REPLY_IDLE_SET = 25,         // 200, argument 2
    REPLY_IDLE_RANGE = 26,       // 501, the minimum and the maximum
    REPLY_SITE_HELP = 27,        // 214, the SITE command list
    REPLY_TRANSFER_ABORTED = 28, // 426
    REPLY_ABORTED = 29,          // 226
    REPLY_ABORT_OK = 30,         // 225, the command word
    REPLY_RESETTING = 31,        // 200
    REPLY_CWD_OK = 32,           // 250, the command word
    REPLY_DIRECTORY = 33,        // 257
    REPLY_INVALID_PARAMETER = 35, // 501, argument 1
    REPLY_NOT_BINARY = 36,       // 501
    REPLY_LOGIN_INCORRECT = 37,  // 530
    REPLY_BIOS_DONE = 38,        // 226
    REPLY_DOWNLOAD_FAILED = 39,  // 226
    REPLY_DOWNLOAD_DONE = 40,    // 226
    REPLY_INVALID_DOWNLOAD = 41, // 226
    REPLY_FLASH_ERROR = 42,      // 226, the image writer's result
    REPLY_PARAMETERS_WRITTEN = 43, // 226
    REPLY_SITE_IDLE_SYNTAX = 44, // 214
    REPLY_PASSIVE = 45,          // 227, ip_addr and the port
    REPLY_PROTOCOL_UNSUPPORTED = 46, // 522
    REPLY_EXTENDED_PASSIVE = 47, // 229, the port
    REPLY_FEATURES = 48,         // 211
    REPLY_AUTH_OK = 49,          // 234, the command word
    REPLY_PBSZ_ZERO = 50,        // 200
    REPLY_PBSZ_OTHER = 51,       // 200
    REPLY_NEEDS_TLS = 52,        // 503, the command word
    REPLY_PBSZ_FIRST = 53,       // 503
    REPLY_PROT_UNKNOWN = 54,     // 504, argument 1
    REPLY_PROT_UNSUPPORTED = 55, // 536, argument 1
    REPLY_SYSTEM = 56,           // 215
};

// Fills the table (the help replies end with the support address of the product
// constants). Called by the network start-up; the first reply fills it too when needed.
void ftp_replies_init();

// Formats reply number into buffer (FTP_REPLY_SIZE bytes) with the connection's values and
// value (the port of replies 45 and 47, the result of reply 42). An argument too long for
// the buffer is cut, and the reply always ends in CR LF. Returns its length; 0 for a number
// without text.
int ftp_reply_format(const FtpConnection* connection, int number, int value, char* buffer);

// Formats the reply and writes it to the control connection.
void ftp_reply(FtpConnection* connection, int number, int value);
