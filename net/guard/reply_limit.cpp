/*
 * Keeps a token bucket for each destination in one fixed table. Both entry points turn the
 * destination into a GuardSource and hand it to take, which finds or makes the bucket, refills it
 * for the ticks passed, and then takes a token or counts a refusal.
 */
#include "net/guard/reply_limit.h"

#include "core/ticks.h"
#include "net/guard/password_guard.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace {

// A bucket's credit in token hundredths per tick: REPLY_RATE tokens a second refill it, a
// datagram takes one whole token.
constexpr int32_t TOKEN = TICKS_PER_SECOND;
constexpr int32_t CREDIT_MAX = REPLY_BURST * TOKEN;

struct Bucket {
    GuardSource address;
    bool used = false;
    int32_t credit = 0;
    Tick last = 0;
};

Bucket buckets[REPLY_DESTINATIONS];
uint32_t withheld = 0;

bool same(const GuardSource& a, const GuardSource& b) {
    return a.family == b.family && memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// The address's bucket; a new one (full) in place of the one quiet the longest.
Bucket* bucket_of(const GuardSource& address, Tick now) {
    Bucket* oldest = nullptr;
    for (Bucket& bucket : buckets) {
        if (bucket.used && same(bucket.address, address)) return &bucket;
        // An unused bucket is preferred to a used one. The scan still runs on, since the address
        // may sit further back.
        if (!oldest || !bucket.used ||
            (oldest->used && tick_before(bucket.last, oldest->last)))
            oldest = &bucket;
    }
    *oldest = Bucket{address, true, CREDIT_MAX, now};
    return oldest;
}

bool take(const GuardSource& address) {
    if (address.family == 0) return true;
    Tick now = ticks_now();
    Bucket* bucket = bucket_of(address, now);
    // The unsigned difference survives a wrap of the tick counter; a negative one counts as no
    // time passed.
    int64_t elapsed = std::max<int32_t>(0, int32_t(uint32_t(now) - uint32_t(bucket->last)));
    // A tick adds REPLY_RATE to the credit, so a second adds REPLY_RATE whole tokens. The sum is
    // 64 bits wide because a long quiet time could overflow 32 bits before the cap applies.
    bucket->credit = int32_t(std::min<int64_t>(CREDIT_MAX, bucket->credit + elapsed * REPLY_RATE));
    bucket->last = now;
    // A refusal keeps the partial credit, so repeated tries do not push the next token further
    // away.
    if (bucket->credit < TOKEN) {
        ++withheld;
        return false;
    }
    bucket->credit -= TOKEN;
    return true;
}

} // namespace

bool reply_allowed(const sockaddr* destination) {
    return take(guard_source(destination));
}

bool reply_allowed_ipv4(uint32_t address) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = address;
    return take(guard_source(reinterpret_cast<const sockaddr*>(&destination)));
}

uint32_t replies_withheld() {
    return withheld;
}

void reply_limit_reset() {
    for (Bucket& bucket : buckets)
        bucket = Bucket{};
    withheld = 0;
}
