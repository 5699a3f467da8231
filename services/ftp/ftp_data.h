// The FTP server's data connections: the address arguments of PORT and EPRT, the active
// set-up (the server connects to the client when a transfer begins) and the passive set-up
// (the client connects to a port the server opens for it).
//
// Only the control connection's peer may take part in a data connection: PORT and EPRT must
// name it, and a passive port takes no connection from any other host. An IPv4 peer that the
// dual-stack listener shows as an IPv4-mapped IPv6 address counts as that IPv4 address.
#pragma once

#include "net/socket/sock_addr.h"

struct FtpConnection;

// Results of the address parsers.
enum class DataAddress {
    Valid,
    Invalid,     // malformed, out of range, or not the control connection's peer (501)
    BadProtocol, // EPRT with a protocol other than 1 or 2 (522)
};

// True when both addresses name the same host (the port is not compared); an IPv4-mapped
// IPv6 address equals its IPv4 address.
bool ftp_same_host(const sockaddr* a, const sockaddr* b);

// True when the address is native IPv6 (not IPv4-mapped).
bool ftp_native_ipv6(const sockaddr* address);

// PORT: six decimal numbers h1,h2,h3,h4,p1,p2 separated by commas or blanks, each 0-255,
// the port not 0; the host must be peer's. Fills *target.
DataAddress ftp_parse_port(const char* text, const sockaddr* peer, SockAddr* target);

// EPRT: <d>protocol<d>address<d>port<d> with any delimiter d; protocol 1 (IPv4) or 2
// (IPv6, a "%zone" suffix ignored), the port 1-65535, the host peer's. Fills *target.
DataAddress ftp_parse_eprt(const char* text, const sockaddr* peer, SockAddr* target);

// Closes and frees the data connection, if there is one.
void data_close(FtpConnection* connection);

// Prepares an active data connection to target: a socket of its family bound to the local
// data port (for IPv6 the control connection's local address), connected only when a
// transfer begins. Any old one is closed first. False when no socket could be prepared.
bool data_prepare_active(FtpConnection* connection, const SockAddr& target);

// Passive set-up: opens a port of the family on every local address, answers with reply
// (REPLY_PASSIVE or REPLY_EXTENDED_PASSIVE) and waits for the control connection's peer to
// connect. A connection from any other host is closed and the wait goes on; it ends without
// a data connection after FTP_PASSIVE_WAIT ticks, or at once when the control connection
// closes or the task is cancelled.
void data_prepare_passive(FtpConnection* connection, int family, int reply);

// Before a transfer: connects a prepared active data connection. True when a connected
// data connection exists; false when none was prepared or the connect failed (it is then
// closed and freed).
bool data_connect(FtpConnection* connection);
