#include "net/guard/password_guard.h"

#include "core/param_block.h"
#include "core/testing/kernel_test_support.h"
#include "net/socket/sock_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

SockAddr ipv4(const char* text) {
    SockAddr address{};
    address.in.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.in.sin_addr);
    return address;
}

SockAddr ipv6(const char* text) {
    SockAddr address{};
    address.in6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.in6.sin6_addr);
    return address;
}

class PasswordGuard : public ::testing::Test {
protected:
    void SetUp() override {
        guard_reset();
        m_saved = param_block.passwd;
        param_block.passwd = "Secret-7";
    }
    void TearDown() override {
        param_block.passwd = m_saved;
        guard_reset();
    }

    static PasswordVerdict check(const char* address, const char* given) {
        SockAddr peer = ipv4(address);
        return password_check(guard_source(&peer.sa), given, GuardWait::No);
    }

    // Guesses wrong as fast as the guard lets the source check, for the given seconds
    // (outside a task a held check returns at once); the ticks of the checks that were made.
    std::vector<Tick> guess_for(const char* address, int seconds) {
        std::vector<Tick> made;
        Tick end = tick_add(ticks_now(), seconds * TICKS_PER_SECOND);
        for (; tick_before(ticks_now(), end); m_clock.advance(1))
            for (;;) {
                PasswordVerdict verdict = check(address, "guess");
                if (verdict == PasswordVerdict::Held) break;
                EXPECT_EQ(verdict, PasswordVerdict::Wrong);
                made.push_back(ticks_now());
            }
        return made;
    }

    kernel_test::ManualClock m_clock{1000};

private:
    const char* m_saved = "";
};

// Every road's rule in one table: which answer each offered password gets, in order, from
// which address, at which moment.
TEST_F(PasswordGuard, RightWrongAndHeldBySource) {
    struct Step {
        const char* what;
        int32_t advance; // ticks before the step
        const char* address;
        const char* given;
        PasswordVerdict expected;
    } steps[] = {
        {"1st wrong guess", 0, "192.0.2.66", "a", PasswordVerdict::Wrong},
        {"2nd", 0, "192.0.2.66", "b", PasswordVerdict::Wrong},
        {"3rd", 0, "192.0.2.66", "c", PasswordVerdict::Wrong},
        {"4th", 0, "192.0.2.66", "d", PasswordVerdict::Wrong},
        {"5th", 0, "192.0.2.66", "e", PasswordVerdict::Wrong},
        {"6th: the first held-back turn is now", 0, "192.0.2.66", "f", PasswordVerdict::Wrong},
        {"7th at once: held", 0, "192.0.2.66", "g", PasswordVerdict::Held},
        {"the right one at once: held too", 0, "192.0.2.66", "Secret-7", PasswordVerdict::Held},
        {"the owner at another address", 0, "192.0.2.1", "Secret-7", PasswordVerdict::Right},
        {"a typo at another address", 0, "192.0.2.1", "Secret-8", PasswordVerdict::Wrong},
        {"a prefix of the password", 0, "192.0.2.1", "Secret-", PasswordVerdict::Wrong},
        {"the password and more", 0, "192.0.2.1", "Secret-77", PasswordVerdict::Wrong},
        {"other letter case", 0, "192.0.2.1", "secret-7", PasswordVerdict::Wrong},
        {"still within the pause", GUARD_SPACING - 1, "192.0.2.66", "h", PasswordVerdict::Held},
        {"after the pause: checked", 1, "192.0.2.66", "i", PasswordVerdict::Wrong},
        {"the pause has doubled", GUARD_SPACING, "192.0.2.66", "j", PasswordVerdict::Held},
        {"after it the right one", GUARD_SPACING, "192.0.2.66", "Secret-7",
         PasswordVerdict::Right},
        {"a right password clears the record", 0, "192.0.2.66", "k", PasswordVerdict::Wrong},
        {"...so wrong guesses are free again", 0, "192.0.2.66", "l", PasswordVerdict::Wrong},
    };
    for (const Step& step : steps) {
        m_clock.advance(step.advance);
        EXPECT_EQ(check(step.address, step.given), step.expected) << step.what;
    }
}

TEST_F(PasswordGuard, GuessingSlowsToOneCheckPerLongestPause) {
    std::vector<Tick> made = guess_for("192.0.2.66", 120);
    ASSERT_GT(made.size(), size_t(GUARD_FREE_WRONG));
    // After the free guesses, no two checks lie closer than the spacing, the gaps never
    // shrink, and they reach the longest pause.
    int32_t previous_gap = 0;
    for (size_t n = GUARD_FREE_WRONG + 1; n < made.size(); ++n) {
        int32_t gap = made[n] - made[n - 1];
        EXPECT_GE(gap, GUARD_SPACING) << "check " << n;
        EXPECT_GE(gap, previous_gap) << "check " << n;
        previous_gap = gap;
    }
    EXPECT_EQ(previous_gap, GUARD_PAUSE_MAX);
    // Under ten guesses a second also over the first second of guessing.
    std::vector<Tick> first_second;
    for (Tick tick : made)
        if (tick_before(tick, tick_add(made.front(), TICKS_PER_SECOND)))
            first_second.push_back(tick);
    EXPECT_LT(first_second.size(), size_t(10));
    // The owner at another address is answered at once all the while.
    EXPECT_EQ(check("192.0.2.1", "Secret-7"), PasswordVerdict::Right);
    EXPECT_EQ(guard_counts().wrong, made.size());
    EXPECT_GT(guard_counts().held, 0u);
}

// A request that would be held is dropped before it costs more (ENPC's frame hook).
TEST_F(PasswordGuard, HoldsTellWhichSourcesWaitAndCountThem) {
    SockAddr guesser = ipv4("192.0.2.66");
    SockAddr owner = ipv4("192.0.2.1");
    EXPECT_FALSE(guard_holds(guard_source(&guesser.sa)));
    guess_for("192.0.2.66", 1);
    uint32_t held = guard_counts().held;
    EXPECT_TRUE(guard_holds(guard_source(&guesser.sa)));
    EXPECT_FALSE(guard_holds(guard_source(&owner.sa)));
    EXPECT_FALSE(guard_holds(GuardSource{}));
    EXPECT_EQ(guard_counts().held, held + 1);
    m_clock.advance(GUARD_PAUSE_MAX);
    EXPECT_FALSE(guard_holds(guard_source(&guesser.sa)));
}

TEST_F(PasswordGuard, QuietSourceIsForgotten) {
    guess_for("192.0.2.66", 30);
    m_clock.advance(GUARD_FORGET);
    for (int n = 0; n < GUARD_FREE_WRONG; ++n)
        EXPECT_EQ(check("192.0.2.66", "x"), PasswordVerdict::Wrong) << n;
}

// Checks that wait for their turn together (eight FTP connections of one source) get turns
// one after the other, and one too far ahead is not reserved at all.
TEST_F(PasswordGuard, WaitingChecksTakeTurnsInOrder) {
    guess_for("192.0.2.66", 1);
    SockAddr peer = ipv4("192.0.2.66");
    GuardSource source = guard_source(&peer.sa);
    Tick now = ticks_now();
    Tick previous = now;
    bool refused = false;
    for (int n = 0; n < 40 && !refused; ++n) {
        Tick turn;
        if (!guard_turn(source, now, GUARD_WAIT_MAX, &turn)) {
            refused = true;
            break;
        }
        EXPECT_FALSE(tick_before(turn, previous)) << n;
        EXPECT_LE(turn - now, GUARD_WAIT_MAX) << n;
        if (n > 0) {
            EXPECT_GE(turn - previous, GUARD_SPACING) << n;
        }
        previous = turn;
    }
    EXPECT_TRUE(refused);
}

// Three connection tasks of a guessing source offer passwords at once and wait for their
// turns; a task of the owner's address is answered while they wait.
struct Offer {
    const char* address;
    const char* given;
    PasswordVerdict verdict = PasswordVerdict::Held;
    Tick answered = 0;
    int connection = -1;
};

void offer_task(intptr_t argument, intptr_t) {
    auto* offer = reinterpret_cast<Offer*>(argument);
    SockAddr peer = ipv4(offer->address);
    offer->verdict =
        password_check(guard_source(&peer.sa), offer->given, GuardWait::Yes, offer->connection);
    offer->answered = ticks_now();
    task_exit();
}

TEST_F(PasswordGuard, TasksWaitForTheirTurnsAndTheRightPasswordPasses) {
    guess_for("192.0.2.66", 1);
    Tick start = ticks_now();
    Offer offers[] = {
        {"192.0.2.66", "guess-1"},
        {"192.0.2.66", "Secret-7"},
        {"192.0.2.66", "guess-2"},
        {"192.0.2.1", "Secret-7"},
    };
    for (Offer& offer : offers)
        ASSERT_GE(task_create(offer_task, 1024, reinterpret_cast<intptr_t>(&offer), 0, "offer"),
                  0);
    kernel_test::run_for(m_clock, 60 * TICKS_PER_SECOND);
    EXPECT_EQ(offers[0].verdict, PasswordVerdict::Wrong);
    EXPECT_EQ(offers[1].verdict, PasswordVerdict::Right);
    EXPECT_EQ(offers[2].verdict, PasswordVerdict::Wrong);
    EXPECT_EQ(offers[3].verdict, PasswordVerdict::Right);
    // The owner's address at once; the guesser's checks one after the other, each after a
    // pause; the right password in its turn.
    EXPECT_EQ(offers[3].answered, start);
    EXPECT_TRUE(tick_before(start, offers[0].answered));
    EXPECT_GE(offers[1].answered - offers[0].answered, GUARD_SPACING);
    EXPECT_GE(offers[2].answered - offers[1].answered, GUARD_SPACING);
}

// A TCP connection over loopback: the server's end, then the client's.
bool tcp_pair(int* pair) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    SockAddr address = ipv4("127.0.0.1");
    socklen_t length = sizeof address.in;
    bool made = listener >= 0 && bind(listener, &address.sa, length) == 0 &&
                listen(listener, 1) == 0 && getsockname(listener, &address.sa, &length) == 0;
    pair[1] = made ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    made = made && pair[1] >= 0 && connect(pair[1], &address.sa, length) == 0;
    pair[0] = made ? accept(listener, nullptr, nullptr) : -1;
    if (listener >= 0) close(listener);
    return pair[0] >= 0;
}

// A guesser's connection, with commands still queued, waits for its turn; when the peer
// closes or resets it meanwhile, the wait ends within a watch slice, unchecked (Held), and
// nothing more is counted wrong. A connection that stays is checked in its turn.
TEST_F(PasswordGuard, WaitForAConnectionEndsWithTheConnection) {
    enum class End { Stays, Closes, HalfCloses, Resets };
    struct Case {
        const char* what;
        End end;
        PasswordVerdict expected;
    } cases[] = {
        {"stays", End::Stays, PasswordVerdict::Wrong},
        {"closes", End::Closes, PasswordVerdict::Held},
        {"closes its sending half", End::HalfCloses, PasswordVerdict::Held},
        {"resets", End::Resets, PasswordVerdict::Held},
    };
    for (const Case& c : cases) {
        guard_reset();
        guess_for("192.0.2.66", 30); // the pause is the longest now
        int pair[2];
        ASSERT_TRUE(tcp_pair(pair));
        ASSERT_EQ(write(pair[1], "PASS x\r\n", 8), 8); // queued, never read
        Offer offer{"192.0.2.66", "guess", PasswordVerdict::Held, 0, pair[0]};
        ASSERT_GE(task_create(offer_task, 1024, reinterpret_cast<intptr_t>(&offer), 0, "offer"),
                  0);
        uint32_t wrong = guard_counts().wrong;
        kernel_test::run_for(m_clock, GUARD_WATCH_TICKS);
        EXPECT_EQ(offer.answered, Tick(0)) << c.what << ": answered before its turn";
        Tick ended = ticks_now();
        if (c.end == End::HalfCloses) {
            shutdown(pair[1], SHUT_WR);
        } else if (c.end == End::Resets) {
            linger abort{1, 0};
            setsockopt(pair[1], SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (c.end == End::Closes || c.end == End::Resets) close(pair[1]);
        kernel_test::run_for(m_clock, 2 * GUARD_PAUSE_MAX);
        EXPECT_EQ(offer.verdict, c.expected) << c.what;
        if (c.expected == PasswordVerdict::Held) {
            EXPECT_LE(offer.answered - ended, GUARD_WATCH_TICKS) << c.what;
            EXPECT_EQ(guard_counts().wrong, wrong) << c.what;
        } else {
            EXPECT_GT(offer.answered - ended, GUARD_WATCH_TICKS) << c.what;
            EXPECT_EQ(guard_counts().wrong, wrong + 1) << c.what;
        }
        close(pair[0]);
        if (c.end != End::Closes && c.end != End::Resets) close(pair[1]);
    }
}

TEST_F(PasswordGuard, SourcesOfEachKind) {
    SockAddr v4 = ipv4("192.0.2.66");
    SockAddr mapped = ipv6("::ffff:192.0.2.66");
    SockAddr v6 = ipv6("2001:db8::66");
    SockAddr v6_other = ipv6("2001:db8::67");
    SockAddr unix_address{};
    unix_address.un.sun_family = AF_UNIX;
    struct {
        const char* what;
        GuardSource a;
        GuardSource b;
        bool same;
    } cases[] = {
        {"IPv4 and the same address mapped into IPv6", guard_source(&v4.sa),
         guard_source(&mapped.sa), true},
        {"two IPv6 addresses", guard_source(&v6.sa), guard_source(&v6_other.sa), false},
        {"IPv4 and IPv6", guard_source(&v4.sa), guard_source(&v6.sa), false},
        {"a mail sender in other letters", guard_source_text("Mallory@Example.org"),
         guard_source_text("mallory@example.ORG"), true},
        {"two mail senders", guard_source_text("mallory@example.org"),
         guard_source_text("owner@example.org"), false},
    };
    for (const auto& c : cases) {
        bool same = c.a.family == c.b.family && memcmp(c.a.bytes, c.b.bytes, 16) == 0;
        EXPECT_EQ(same, c.same) << c.what;
        EXPECT_NE(c.a.family, 0) << c.what;
    }
    EXPECT_EQ(guard_source(&unix_address.sa).family, 0);
    EXPECT_EQ(guard_source(nullptr).family, 0);
}

TEST_F(PasswordGuard, CommunityBeginsWithThePassword) {
    SockAddr peer = ipv4("192.0.2.1");
    GuardSource source = guard_source(&peer.sa);
    struct {
        std::string community;
        PasswordVerdict expected;
    } cases[] = {
        {"Secret-7", PasswordVerdict::Right},
        {"Secret-7.2", PasswordVerdict::Right},
        {std::string("Secret-7\0x", 10), PasswordVerdict::Right},
        {"Secret-", PasswordVerdict::Wrong},
        {"public", PasswordVerdict::Wrong},
        {"", PasswordVerdict::Wrong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(password_check(source, c.community.data(), c.community.size(),
                                 GuardMatch::Prefix, GuardWait::No),
                  c.expected)
            << c.community;
}

} // namespace
