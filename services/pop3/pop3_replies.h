// Readers of the POP3 server's replies: the APOP timestamp of the greeting, the STAT
// numbers, the lines of LIST and UIDL, and the APOP digest.
#pragma once

#include <cstddef>
#include <string>

// The greeting's timestamp: its text from the last "<" to the last ">", both included.
// False when there is none, when "<" does not come before ">", or when the timestamp is 7
// characters or shorter.
bool pop3_apop_timestamp(const char* greeting, std::string* timestamp);

// "+OK count size": both numbers must be there. False otherwise.
bool pop3_stat_parse(const char* reply, int* count, int* size);

// A LIST line "number size". False for anything else.
bool pop3_list_line(const char* line, int* number, int* size);

// A UIDL line "number unique-id" (1-70 characters from "!" to "~"). False otherwise.
bool pop3_uidl_line(const char* line, int* number, char* uid, size_t size);

// MD5 of the timestamp followed by the secret, as 32 lower-case hexadecimal digits and a
// NUL. False when the digest cannot be made.
bool pop3_apop_digest(const std::string& timestamp, const char* secret, char digest[33]);
