// The FTP server: "ftpd" on TCP 21 and "ftpsd" on TCP 990 (implicit TLS), a small FTP/FTPS
// server (RFC 959, with RFC 2428's EPRT/EPSV and RFC 4217's AUTH, PBSZ and PROT) whose one
// directory "/" holds the virtual files of services/ftp/vfile.h. Storing to a printer name
// prints the data, storing "parameters" applies a parameter file, storing "binfile" writes a
// firmware image. Login checks only the device password.
//
// Each control connection is one task; a transfer runs inside its command, so the control
// connection is not read while data flows. A restart or factory reset asked for over FTP
// happens when the control connection ends.
#pragma once

#include "core/shutdown.h"
#include "core/ticks.h"
#include "net/socket/net_socket.h"
#include "net/stream/conn_stream.h"

#include <cstdint>

struct PrintJob;

constexpr int FTP_WORD_SIZE = 256; // a command word or argument: 255 characters and a NUL
constexpr int FTP_USER_SIZE = 16;  // the USER name: 15 characters and a NUL
constexpr int32_t FTP_IDLE_DEFAULT = 900 * TICKS_PER_SECOND;
constexpr int FTP_IDLE_MIN_SECONDS = 30;
constexpr int FTP_IDLE_MAX_SECONDS = 5400;
constexpr int FTP_LOGIN_SECONDS = 30; // from the greeting to the login
// How long a passive set-up waits for the client's data connection.
constexpr int32_t FTP_PASSIVE_WAIT = 60 * TICKS_PER_SECOND;
constexpr int FTP_STACK_UNITS = 4096;

enum FtpLogin : int32_t {
    FTP_LOGIN_USER = 2, // waiting for USER
    FTP_LOGIN_PASS = 3, // waiting for PASS
    FTP_LOGGED_IN = 4,
};

enum FtpType : int32_t { FTP_TYPE_ASCII = 0, FTP_TYPE_BINARY = 1 };

// One control connection, kept on its task's stack.
struct FtpConnection {
    ConnStream control;
    int32_t login = FTP_LOGIN_USER;
    int32_t type = FTP_TYPE_ASCII; // only names the type in reply 150 and guards "binfile"
    // The command line: the command word and arguments 1 and 2.
    char words[3][FTP_WORD_SIZE] = {};
    int argument_count = 0;
    char user[FTP_USER_SIZE] = {};
    // The data connection: prepared by PORT/EPRT (connected when a transfer begins) or
    // accepted by PASV/EPSV (connected), closed after each transfer.
    NetSocket* data = nullptr;
    bool data_connected = false;
    // The logical printer and job of a running print transfer (-1, none).
    int logical_printer = -1;
    PrintJob* job = nullptr;
    int32_t idle_limit = FTP_IDLE_DEFAULT; // ticks
    int end_action = SHUTDOWN_NONE;        // SHUTDOWN_RESTART or SHUTDOWN_FACTORY_RESET
    bool control_protected = false;        // TLS on the control connection
    bool pbsz_received = false;
    bool data_protected = false; // PROT P: data connections run TLS
    int data_port = 20;          // the local port of active data connections (989 on FTPS)
    bool quit = false;

    const char* command() const { return words[0]; }
    const char* argument1() const { return words[1]; }
    const char* argument2() const { return words[2]; }
};

// Body of the "ftpd" and "ftpsd" connection tasks (argument 1: the accepted socket object,
// which the task owns; argument 2 above 0: implicit TLS). Ends its task, after a restart or
// factory reset request when the connection asked for one.
void ftp_connection_task(intptr_t socket, intptr_t argument);

namespace ftp {

// The command loop: greeting, then one command line after the other until the client
// quits, the connection ends, no complete command came within the idle limit, or the
// client has not logged in within FTP_LOGIN_SECONDS of the greeting.
void process(FtpConnection* connection, bool implicit_tls);

// Executes the command line in connection->words.
void process_command(FtpConnection* connection);

// Applies the parameter file arriving on the connected data connection ("name = value"
// lines); each stored value makes the connection end in a restart. Answers 226 (or 426
// when TLS could not start).
void read_params(FtpConnection* connection);

} // namespace ftp
