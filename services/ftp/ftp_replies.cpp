/*
 * Builds the numbered reply lines and writes them to the control connection. ftp_reply() has
 * ftp_reply_format() look up the text, fill_values() collect the values from the connection, the
 * device parameters or the caller's number, and expand() merge the two into a buffer of fixed
 * size. The order in which fill_values() adds values must match the placeholders of the text, as
 * nothing else ties them together. The table is filled on first use and shared by all connections.
 */
#include "services/ftp/ftp_replies.h"

#include "core/param_block.h"
#include "core/product_constants.h"
#include "net/socket/sock_addr.h"
#include "services/ftp/ftp_connection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The texts by reply number; "%s" and "%d" are the places of the values.
constexpr const char* REPLY_TEXTS[FTP_REPLIES] = {
    /* 0 */ "220 %s FTP server ready.\r\n",
    /* 1 */ "331 Password required for %s.\r\n",
    /* 2 */ "230 User %s logged in.\r\n",
    /* 3 */ "200 %s command successful.\r\n",
    /* 4 */ "226 Transfer complete.\r\n",
    /* 5 */ nullptr,
    /* 6 */ "221 Goodbye.\r\n",
    /* 7 */ "150 %s data connection for %s (%s,%d).\r\n",
    /* 8 */ "550 %s: No such file or directory.\r\n",
    /* 9 */ "214-The following commands are recognized.\r\n"
            "    ABOR  CWD   EPRT  EPSV  HELP  LIST  MODE  NLST  NOOP  PAS.\r\n"
            "    PASV  PORT  PWD   RETR  SITE  STOR  STRU  TYPE  QUIT  USE.\r\n"
            "214 Direct comments and bugs to %s.\r\n",
    /* 10 */ "500 '%s': command not understood.\r\n",
    /* 11 */ "504 Parameter %s not accepted, not implemented.\r\n",
    /* 12 */ "200 Type set to %s.\r\n",
    /* 13 */ "200 Mode set to %s, stream mode.\r\n",
    /* 14 */ "530 Please login with USER%s.\r\n",
    /* 15 */ "503 Error in command sequence.\r\n",
    /* 16 */ "421 Timeout (%d seconds): closing control connection.\r\n",
    /* 17 */ "501 Required parameter missing.\r\n",
    /* 18 */ nullptr,
    /* 19 */ nullptr,
    /* 20 */ "552 No print slot available.\r\n",
    /* 21 */ "200 STRU set to %s, file structure.\r\n",
    /* 22 */ "425 Cannot open data connection.\r\n",
    /* 23 */ "550 No files found.\r\n",
    /* 24 */ "200 Current idle time limit is %d seconds; max %d.\r\n",
    /* 25 */ "200 Maximum idle time set to %s seconds.\r\n",
    /* 26 */ "501 Maximum idle time must be between %d and %d seconds.\r\n",
    /* 27 */ "214-The following SITE commands are recognized.\r\n"
             "    HELP  RESET  IDLE  STP.\r\n"
             "214 Direct comments and bugs to %s.\r\n",
    /* 28 */ "426 Transfer aborted. Data connection closed.\r\n",
    /* 29 */ "226 Abort successful.\r\n",
    /* 30 */ "225 %s command successful.\r\n",
    /* 31 */ "200 Resetting parameters, please quit.\r\n",
    /* 32 */ "250 %s command successful.\r\n",
    /* 33 */ "257 \"/\" is current directory.\r\n",
    /* 34 */ nullptr,
    /* 35 */ "501 Parameter '%s' invalid.\r\n",
    /* 36 */ "501 Invalid file transfer type, please use 'binary'.\r\n",
    /* 37 */ "530 Login incorrect.\r\n",
    /* 38 */ "226 BIOS download done, please quit.\r\n",
    /* 39 */ "226 Download failed, please quit.\r\n",
    /* 40 */ "226 Download done, please quit.\r\n",
    /* 41 */ "226 Invalid download file.\r\n",
    /* 42 */ "226 Flash programming error. Error Code %d.\r\n",
    /* 43 */ "226 Parameter file written, please quit.\r\n",
    /* 44 */ "214 Syntax: %s %s [<sp> %s].\r\n",
    /* 45 */ "227 Entering passive mode (%d,%d,%d,%d,%d,%d).\r\n",
    /* 46 */ "522 Network protocol not supported, use (1,2).\r\n",
    /* 47 */ "229 Entering extended passive mode(|||%d|).\r\n",
    /* 48 */ "211-Features:\r\n AUTH TLS\r\n EPRT\r\n EPSV\r\n PBSZ\r\n PROT\r\n211 End\r\n",
    /* 49 */ "234 %s command successful.\r\n",
    /* 50 */ "200 PBSZ 0 successful.\r\n",
    /* 51 */ "200 PBSZ=0 successful.\r\n",
    /* 52 */ "503 %s not allowed on insecure control connection\r\n",
    /* 53 */ "503 You must issue the PBSZ command prior to PROT\r\n",
    /* 54 */ "504 PROT %s unsupported\r\n",
    /* 55 */ "536 PROT %s unsupported\r\n",
    /* 56 */ "215 UNIX Type: L8\r\n",
};

// Holds null pointers until ftp_replies_init() has run; table_filled records that, so lookups go
// through ftp_reply_format().
const char* reply_table[FTP_REPLIES];
bool table_filled = false;

// Set by the longest list, the passive reply: four address bytes and two port bytes.
constexpr int MAX_VALUES = 6;
// Fits any 32-bit int: "-2147483648" is 11 characters, plus the NUL.
constexpr int NUMBER_SIZE = 12;
constexpr int ADDRESS_SIZE = 64;

// The values of one reply, in the order of its placeholders, all as text.
struct Values {
    // Entries may point into numbers and address of the same object, so a Values must be passed by
    // pointer or reference; the entries of a copy would still point into the original.
    const char* text[MAX_VALUES] = {};
    int count = 0;
    char numbers[MAX_VALUES][NUMBER_SIZE] = {};
    char address[ADDRESS_SIZE] = {};

    void add(const char* value) {
        // Only the pointer is kept, so the text must outlive expand(). A null value becomes empty
        // text, and one beyond MAX_VALUES is dropped.
        if (count < MAX_VALUES) text[count++] = value ? value : "";
    }
    void add_number(int value) {
        if (count >= MAX_VALUES) return;
        // Each number is written to the slot with the index of its value, so several numbers in
        // one reply do not overwrite each other.
        snprintf(numbers[count], NUMBER_SIZE, "%d", value);
        text[count] = numbers[count];
        ++count;
    }
};

int remote_port(const NetSocket* socket) {
    // A negative result means the address has no port and is shown as 0; otherwise the port is in
    // network byte order and must be swapped.
    int port = sockaddr_port(&socket->remote.sa);
    return port < 0 ? 0 : ntohs(uint16_t(port));
}

// Reply 150: the transfer type, the file (the command word for listings), and the data
// connection's peer.
void opening_values(const FtpConnection* connection, Values* values) {
    values->add(connection->type == FTP_TYPE_BINARY ? "Binary" : "ASCII");
    const char* command = connection->command();
    bool listing = strcmp(command, "LIST") == 0 || strcmp(command, "NLST") == 0;
    values->add(listing ? command : connection->argument1());
    if (connection->data) {
        // Copied into the Values object because add() keeps just a pointer, and this text has to
        // last until the reply is expanded.
        snprintf(values->address, sizeof values->address, "%s",
                 sock_ntop(&connection->data->remote.sa, WithPort::No));
        values->add(values->address);
        values->add_number(remote_port(connection->data));
    } else {
        // Both places are still filled when no data connection exists, giving "(,0)" at the end of
        // the reply.
        values->add("");
        values->add_number(0);
    }
}

// A new reply text with placeholders needs a case here that adds its values from left to right;
// without one, expand() leaves the places empty. Most cases ignore value, which carries a port, an
// error code or a number of seconds.
void fill_values(const FtpConnection* connection, int number, int value, Values* values) {
    int idle_seconds = connection->idle_limit / TICKS_PER_SECOND;
    switch (number) {
    case REPLY_READY:
        values->add(param_block.sys_name);
        break;
    case REPLY_LOGGED_IN:
        values->add(connection->user);
        break;
    case REPLY_OK:
    case REPLY_NOT_UNDERSTOOD:
    case REPLY_ABORT_OK:
    case REPLY_CWD_OK:
    case REPLY_AUTH_OK:
    case REPLY_NEEDS_TLS:
        values->add(connection->command());
        break;
    case REPLY_OPENING:
        opening_values(connection, values);
        break;
    case REPLY_PASSWORD_REQUIRED:
    case REPLY_NO_SUCH_FILE:
    case REPLY_NOT_IMPLEMENTED:
    case REPLY_TYPE:
    case REPLY_MODE:
    case REPLY_STRUCTURE:
    case REPLY_INVALID_PARAMETER:
    case REPLY_PROT_UNKNOWN:
    case REPLY_PROT_UNSUPPORTED:
        values->add(connection->argument1());
        break;
    case REPLY_HELP:
    case REPLY_SITE_HELP:
        values->add(PRODUCT_CONSTANTS.support_mail);
        break;
    case REPLY_LOGIN_FIRST:
        values->add(param_block.passwd && param_block.passwd[0] ? " and PATH" : "");
        break;
    case REPLY_TIMEOUT:
        // The command loop passes FTP_LOGIN_SECONDS when the client never logged in, giving
        // "Timeout (30 seconds)", and 0 after a login, which selects the idle limit, 900 seconds
        // by default.
        values->add_number(value > 0 ? value : idle_seconds);
        break;
    case REPLY_IDLE_LIMIT:
        values->add_number(idle_seconds);
        values->add_number(FTP_IDLE_MAX_SECONDS);
        break;
    case REPLY_IDLE_SET:
        values->add(connection->argument2());
        break;
    case REPLY_IDLE_RANGE:
        values->add_number(FTP_IDLE_MIN_SECONDS);
        values->add_number(FTP_IDLE_MAX_SECONDS);
        break;
    case REPLY_FLASH_ERROR:
    case REPLY_EXTENDED_PASSIVE:
        values->add_number(value);
        break;
    case REPLY_SITE_IDLE_SYNTAX:
        values->add("SITE");
        values->add("IDLE");
        values->add("maximum-idle-time");
        break;
    case REPLY_PASSIVE: {
        uint8_t address[4];
        // The bytes are taken in the order they have in memory, without a swap, so the first byte
        // stored is the first number of the reply.
        memcpy(address, &param_block.ip_addr, sizeof address);
        for (uint8_t byte : address)
            values->add_number(byte);
        // value is the port in host byte order; the shift binds tighter than the mask, so 1025
        // becomes 4 and 1, the form ftp_parse_port() reads in the other direction.
        values->add_number(value >> 8 & 0xFF);
        values->add_number(value & 0xFF);
        break;
    }
    default:
        break;
    }
}

// Writes the text with the values in its places into buffer (size bytes), cutting values
// so that the text's own characters, its line end among them, always fit.
int expand(const char* text, const Values& values, char* buffer, size_t size) {
    // A first pass counts the characters outside placeholders, so that the room for values is
    // known before anything is written.
    size_t fixed = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd'))
            ++p;
        else
            ++fixed;
    }
    // One byte is kept for the NUL. "230 User %s logged in." with its line end has 22 fixed
    // characters, so a buffer of 30 would leave 30 - 1 - 22 = 7 for the name. If the fixed text
    // alone does not fit, the room is 0 and the loop below cuts the text.
    size_t room = fixed < size ? size - 1 - fixed : 0;
    size_t length = 0;
    int next = 0;
    for (const char* p = text; *p && length + 1 < size; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            ++p;
            // A placeholder without a value becomes empty. %s and %d are handled alike because
            // numbers were turned into text before.
            const char* value = next < values.count ? values.text[next] : "";
            ++next;
            size_t piece = std::min(strlen(value), room);
            memcpy(buffer + length, value, piece);
            length += piece;
            // The room is shared by all values of the reply, so a long early value shortens the
            // later ones.
            room -= piece;
            continue;
        }
        buffer[length++] = *p;
    }
    buffer[length] = '\0';
    return int(length);
}

} // namespace

void ftp_replies_init() {
    for (int number = 0; number < FTP_REPLIES; ++number)
        reply_table[number] = REPLY_TEXTS[number];
    table_filled = true;
}

// buffer must have FTP_REPLY_SIZE bytes. Returns the length without the NUL.
int ftp_reply_format(const FtpConnection* connection, int number, int value, char* buffer) {
    if (!table_filled) ftp_replies_init();
    buffer[0] = '\0';
    // Covers numbers outside the table and entries without a text, such as 5; buffer is then an
    // empty string.
    if (number < 0 || number >= FTP_REPLIES || !reply_table[number]) return 0;
    Values values;
    fill_values(connection, number, value, &values);
    return expand(reply_table[number], values, buffer, FTP_REPLY_SIZE);
}

void ftp_reply(FtpConnection* connection, int number, int value) {
    char buffer[FTP_REPLY_SIZE];
    int length = ftp_reply_format(connection, number, value, buffer);
    // A number without a text sends nothing, so the client would go on waiting for its answer;
    // callers must pass a number that has one.
    if (length > 0) stream_write(&connection->control, buffer, length);
}
