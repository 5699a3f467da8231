// Basic authentication of web requests against the device password.
#pragma once

#include "net/guard/password_guard.h"

#include <cstddef>

class HttpRequest;

// 1 when the base64 credentials carry the device password (the parameter passwd): the text
// after the first ':' of the decoded credentials, or all of it when it has no ':'. The user
// name is not examined. The check goes through the password guard for the source (waiting
// for its turn, which ends when the connection given, when one is, ends); a check the guard
// holds back is 0. The comparison takes the same time whatever the texts hold.
int basic_auth_check(const char* credentials, const GuardSource& source, int connection = -1);

// 1 when the request's Basic credentials carry the device password, checked once per request
// (for the connection's peer) and then wiped; 0 without credentials.
int http_authenticated(HttpRequest* request);

// The realm of a Basic challenge, the device name (sys_name) as a quoted-string's content:
// control characters (CR and LF among them) are dropped, '"' and '\' are written as quoted
// pairs. Cut to fit size.
void basic_realm(char* realm, size_t size);

// Compares n bytes with ASCII letters folded to lower case: the difference of the first
// unequal pair (folded), 0 when all are equal.
int mem_casecmp(const void* a, const void* b, size_t n);

// Looks through request bytes already received, from their end backwards, for a line that
// begins with "Authorization:" followed by blanks, "Basic" and blanks (both words
// case-blind), and copies the credentials after them (up to a blank or the line's end)
// into out. 1 when found and they fit (out then ends with a NUL), else 0 and out is "".
int basic_credentials_find(const char* bytes, size_t length, char* out, size_t size);
