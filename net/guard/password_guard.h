// The one place where a password a peer offers meets the device password (passwd): the web
// pages (HTTP Basic), SNMP communities, FTP's PASS, ENPC's password requests and the mail
// commands all check it here, so that guessing costs the same time on every road.
//
// Per source (an address; a mail sender), the first wrong guesses are checked at once.
// After them every further check of that source waits its turn: turns lie at least
// GUARD_SPACING apart (at most five checks a second), and each further wrong guess doubles
// the pause up to GUARD_PAUSE_MAX. A right password ends the source's record; a source
// without a wrong guess for GUARD_FORGET is forgotten. Other sources never wait, so the owner
// at another address is answered at once, and a right password is never answered wrong
// unless its source's turn lies too far ahead to wait for.
#pragma once

#include "core/ticks.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

constexpr int GUARD_FREE_WRONG = 5;                           // wrong guesses without a pause
constexpr int32_t GUARD_SPACING = TICKS_PER_SECOND / 5;       // between two held-back checks
constexpr int32_t GUARD_PAUSE_MAX = 10 * TICKS_PER_SECOND;    // the longest pause
constexpr int32_t GUARD_WAIT_MAX = 2 * GUARD_PAUSE_MAX;       // a turn further ahead: Held
constexpr int32_t GUARD_FORGET = 600 * TICKS_PER_SECOND;      // a quiet source is forgotten
constexpr int GUARD_SOURCES = 256;                            // sources kept at once
constexpr int32_t GUARD_WATCH_TICKS = TICKS_PER_SECOND / 10;  // a waiting connection's checks

// Who offers a password: the family tag and 16 bytes (an IPv4 address, also one embedded in
// an IPv6 address, in its first four bytes; an IPv6 address; a digest of a mail sender).
struct GuardSource {
    uint8_t family = 0; // 0: none (a check without a source is never held back)
    uint8_t bytes[16] = {};
};

// The source of a socket address (AF_INET or AF_INET6); family 0 for any other.
GuardSource guard_source(const sockaddr* address);
// The source of a mail sender's address (letter case aside).
GuardSource guard_source_text(const char* sender);

enum class PasswordVerdict {
    Right, // the password given is the device password
    Wrong, // checked: it is not
    Held,  // not checked: the source must wait for its turn (count it as a refusal)
};

// Whether a check that must wait waits for its turn (the calling task sleeps; TCP roads and
// mail), or is Held at once (UDP roads, which then answer nothing).
enum class GuardWait { Yes, No };

// How the given bytes meet the password: all of them, or their beginning (an SNMP community
// is the password followed by a port suffix).
enum class GuardMatch { Whole, Prefix };

// Checks the given bytes against passwd in a time that tells nothing about either, after the
// source's turn. Outside a task a check never waits (it is Held instead). An empty passwd is
// matched by an empty text only. A check made for a connection (its descriptor; -1 none)
// stops waiting when the connection's peer closes or resets it, and is Held then: nobody is
// left to answer, and the connection's place goes back to the service.
PasswordVerdict password_check(const GuardSource& source, const void* given, size_t length,
                               GuardMatch match, GuardWait wait, int connection = -1);
// The same for a NUL-terminated text, all of it.
PasswordVerdict password_check(const GuardSource& source, const char* given, GuardWait wait,
                               int connection = -1);

// The source's turn for its next check, reserved, when it lies at most patience ticks after
// now (never before now): true with *turn set. False when it lies further ahead; nothing is
// reserved then. password_check is built on it and on guard_report.
bool guard_turn(const GuardSource& source, Tick now, int32_t patience, Tick* turn);
// Records the result of the source's check made at now.
void guard_report(const GuardSource& source, bool right, Tick now);

// True when a check of the source made now would be held back (its turn lies ahead): the
// check is counted as held, and the caller drops the request before it costs more (a flood
// of guesses must not crowd out the owner's requests).
bool guard_holds(const GuardSource& source);

// What the guard saw since the start: checks of a source made and found wrong, checks not
// made (Held).
struct GuardCounts {
    uint32_t wrong = 0;
    uint32_t held = 0;
};
GuardCounts guard_counts();

// Forgets every source and the counts (tests).
void guard_reset();
