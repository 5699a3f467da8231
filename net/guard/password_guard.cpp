/*
 * Limits how fast one source can try passwords, using a fixed table with one record per guessing
 * source. A check first reserves a turn in guard_turn, sleeps until that turn if it may, compares
 * the password, then hands the result to guard_report, which clears the record or lengthens the
 * pause. The turn is reserved before the sleep, so checks of one source that wait together get
 * different turns. A source gets a record only with its first wrong guess, and a stale record is
 * dropped when it is next looked up.
 */
#include "net/guard/password_guard.h"

#include "core/param_block.h"
#include "core/task.h"
#include "net/guard/secret_equal.h"
#include "net/socket/sock_addr.h"
#include "net/socket/sock_io.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t FAMILY_IPV4 = 4;
constexpr uint8_t FAMILY_IPV6 = 6;
constexpr uint8_t FAMILY_MAIL = 'M';

struct GuardEntry {
    GuardSource source;
    bool used = false;
    int32_t wrong = 0; // wrong guesses since the last right one
    // The earliest tick not yet given to a check; reservations and wrong guesses only move it
    // forward.
    Tick next_turn = 0;
    Tick last_seen = 0;
};

GuardEntry guard_table[GUARD_SOURCES];
GuardCounts counts;

bool same_source(const GuardSource& a, const GuardSource& b) {
    // All 16 bytes count, so an IPv4 source must leave the 12 it does not use at zero, as
    // GuardSource's initializer does.
    return a.family == b.family && memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool stale(const GuardEntry& entry, Tick now) {
    return !entry.used || tick_reached(now, tick_add(entry.last_seen, GUARD_FORGET));
}

GuardEntry* find(const GuardSource& source, Tick now) {
    for (GuardEntry& entry : guard_table)
        if (entry.used && same_source(entry.source, source)) {
            if (stale(entry, now)) {
                entry.used = false;
                return nullptr;
            }
            return &entry;
        }
    return nullptr;
}

// A record for a new source: a free or forgotten one, else the one quiet the longest.
GuardEntry* make(const GuardSource& source, Tick now) {
    GuardEntry* chosen = nullptr;
    for (GuardEntry& entry : guard_table) {
        if (stale(entry, now)) {
            chosen = &entry;
            break;
        }
        if (!chosen || tick_before(entry.last_seen, chosen->last_seen)) chosen = &entry;
    }
    *chosen = GuardEntry{};
    chosen->source = source;
    chosen->used = true;
    chosen->next_turn = now;
    chosen->last_seen = now;
    return chosen;
}

// The pause a source waits after its wrong-th wrong guess.
int32_t pause_after(int32_t wrong) {
    if (wrong <= GUARD_FREE_WRONG) return 0;
    // With five free guesses, the 6th wrong one gives 0 doublings (0.2 s), the 7th 0.4 s, the 11th
    // 6.4 s, and the 12th 12.8 s, cut to 10 s. The limit of 16 keeps the shift bounded however far
    // the count grows.
    int doublings = std::min(wrong - GUARD_FREE_WRONG - 1, 16);
    return std::min<int32_t>(GUARD_PAUSE_MAX, GUARD_SPACING << doublings);
}

bool matches(const void* given, size_t length, GuardMatch match) {
    const char* stored = param_block.passwd ? param_block.passwd : "";
    // A community shorter than the password is compared whole, and then differs from it.
    if (match == GuardMatch::Prefix) length = std::min(length, strlen(stored));
    return secret_equal(given, length, stored);
}

} // namespace

GuardSource guard_source(const sockaddr* address) {
    GuardSource source;
    if (!address) return source;
    if (address->sa_family == AF_INET) {
        source.family = FAMILY_IPV4;
        memcpy(source.bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& ipv6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        uint32_t ipv4 = 0;
        if (ipv6_embedded_ipv4(ipv6, &ipv4)) {
            source.family = FAMILY_IPV4;
            memcpy(source.bytes, &ipv4, 4);
        } else {
            source.family = FAMILY_IPV6;
            memcpy(source.bytes, &ipv6, 16);
        }
    }
    return source;
}

GuardSource guard_source_text(const char* sender) {
    GuardSource source;
    std::string folded(sender ? sender : "");
    for (char& c : folded)
        c = char(tolower(static_cast<unsigned char>(c)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The first 16 bytes of the SHA-256 digest fit a sender of any length into the fixed-size key.
    // If the digest fails, the family stays 0.
    if (EVP_Digest(folded.data(), folded.size(), digest, &length, EVP_sha256(), nullptr) &&
        length >= sizeof source.bytes) {
        source.family = FAMILY_MAIL;
        memcpy(source.bytes, digest, sizeof source.bytes);
    }
    OPENSSL_cleanse(folded.data(), folded.size());
    return source;
}

bool guard_turn(const GuardSource& source, Tick now, int32_t patience, Tick* turn) {
    *turn = now;
    if (source.family == 0) return true;
    GuardEntry* entry = find(source, now);
    if (!entry || entry->wrong < GUARD_FREE_WRONG) return true;
    // A turn that has already passed is not saved up: after a quiet minute the next check runs
    // now, and the one after it still has to keep its distance.
    Tick next = tick_before(entry->next_turn, now) ? now : entry->next_turn;
    // The unsigned difference read as signed stays right when the tick counter wraps. With a
    // patience of 0, only a turn due now is accepted.
    if (int32_t(uint32_t(next) - uint32_t(now)) > patience) return false;
    *turn = next;
    // The turns of checks that wait together lie apart as the pause says.
    entry->next_turn = tick_add(next, std::max(GUARD_SPACING, pause_after(entry->wrong)));
    // A reserved turn counts as activity as well, so the time until the source is forgotten starts
    // anew.
    entry->last_seen = now;
    return true;
}

void guard_report(const GuardSource& source, bool right, Tick now) {
    if (source.family == 0) return;
    if (!right) ++counts.wrong;
    GuardEntry* entry = find(source, now);
    if (right) {
        // Checks already waiting keep the turns they hold; if one of them then proves wrong, it
        // starts a new record at one wrong guess.
        if (entry) entry->used = false;
        return;
    }
    if (!entry) entry = make(source, now);
    ++entry->wrong;
    entry->last_seen = now;
    Tick after_pause = tick_add(now, pause_after(entry->wrong));
    // Turns already reserved may reach beyond this pause; moving next_turn back would give them
    // out twice.
    if (tick_before(entry->next_turn, after_pause)) entry->next_turn = after_pause;
}

bool guard_holds(const GuardSource& source) {
    if (source.family == 0) return false;
    Tick now = ticks_now();
    GuardEntry* entry = find(source, now);
    // Unlike guard_turn this reserves nothing, so a request let through here still has to get its
    // turn in password_check.
    if (!entry || entry->wrong < GUARD_FREE_WRONG || !tick_before(now, entry->next_turn))
        return false;
    ++counts.held;
    return true;
}

PasswordVerdict password_check(const GuardSource& source, const void* given, size_t length,
                               GuardMatch match, GuardWait wait, int connection) {
    bool may_wait = wait == GuardWait::Yes && task_current() >= 0;
    Tick turn;
    if (!guard_turn(source, ticks_now(), may_wait ? GUARD_WAIT_MAX : 0, &turn)) {
        ++counts.held;
        return PasswordVerdict::Held;
    }
    // The clock is read again on each pass, because a wait may cover only a slice of the time
    // left. A check that may not wait got a turn due now and skips the loop.
    for (Tick now = ticks_now(); tick_before(now, turn); now = ticks_now()) {
        // The peer's end is looked for in slices: a connection with commands queued stays
        // readable, so its descriptor cannot be waited on.
        if (connection >= 0 && sock_peer_gone(connection)) {
            ++counts.held;
            return PasswordVerdict::Held;
        }
        int32_t left = int32_t(uint32_t(turn) - uint32_t(now));
        task_wait(0, connection >= 0 ? std::min(left, GUARD_WATCH_TICKS) : left);
    }
    bool right = matches(given, length, match);
    // The time is read afresh after the wait, so the next pause runs from this check and not from
    // when it was requested.
    guard_report(source, right, ticks_now());
    return right ? PasswordVerdict::Right : PasswordVerdict::Wrong;
}

PasswordVerdict password_check(const GuardSource& source, const char* given, GuardWait wait,
                               int connection) {
    if (!given) given = "";
    return password_check(source, given, strlen(given), GuardMatch::Whole, wait, connection);
}

GuardCounts guard_counts() {
    return counts;
}

void guard_reset() {
    for (GuardEntry& entry : guard_table)
        entry = GuardEntry{};
    counts = GuardCounts{};
}
