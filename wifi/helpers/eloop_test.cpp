// The event loop's order rules, its timeout keys, its signals and its clock.
#include "wifi/helpers/eloop.h"

#include "board/clock.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace eloop_test {

namespace {

// A clock the tests move by hand.
OsTime fake_now{1000, 0};
int fake_clock(OsTime* now) {
    *now = fake_now;
    return 0;
}

std::string trace;
int stop_after = 0; // stop the loop after this many handler calls (0: never)

void note(const std::string& what) {
    trace += what;
    trace += ' ';
    if (stop_after && --stop_after == 0) eloop_request_stop();
}

// A pipe whose read end stays readable and whose write end stays writable.
struct ReadyPipe {
    int ends[2] = {-1, -1};
    ReadyPipe() {
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], "x", 1), 1);
    }
    ~ReadyPipe() {
        close(ends[0]);
        close(ends[1]);
    }
    int reader() const { return ends[0]; }
    int writer() const { return ends[1]; }
};

class Eloop : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = OsTime{1000, 0};
        os_clock_set_source(fake_clock);
        trace.clear();
        stop_after = 0;
        eloop_setup();
    }
    void TearDown() override {
        eloop_teardown();
        os_clock_set_source(nullptr);
    }
};

void note_socket(int, void* name, void*) {
    note(static_cast<const char*>(name));
}
void note_timeout(void* name, void*) {
    note(static_cast<const char*>(name));
}

TEST_F(Eloop, OneTimeoutPerPassEqualDueTimesInOrderOfAdding) {
    ReadyPipe ready;
    eloop_add_read_sock(ready.reader(), note_socket, const_cast<char*>("S"), nullptr);
    eloop_add_timeout(1, 0, note_timeout, const_cast<char*>("T1"), nullptr);
    eloop_add_timeout(1, 0, note_timeout, const_cast<char*>("T2"), nullptr);
    eloop_add_timeout(0, 999999, note_timeout, const_cast<char*>("T0"), nullptr);
    fake_now.sec += 2;
    stop_after = 6;
    eloop_main();
    EXPECT_EQ(trace, "T0 S T1 S T2 S ");
}

void add_zero_timeout(void*, void*) {
    note("T1");
    eloop_add_timeout(0, 0, note_timeout, const_cast<char*>("T3"), nullptr);
}

TEST_F(Eloop, TimeoutAddedFromATimeoutFiresNextPassAfterSockets) {
    ReadyPipe ready;
    eloop_add_read_sock(ready.reader(), note_socket, const_cast<char*>("S"), nullptr);
    eloop_add_timeout(0, 0, add_zero_timeout, nullptr, nullptr);
    stop_after = 4;
    eloop_main();
    EXPECT_EQ(trace, "T1 S T3 S ");
}

int dropped_sock = -1;
void drop_other(int, void*, void*) {
    note("A");
    if (dropped_sock >= 0) eloop_drop_read_sock(dropped_sock);
    dropped_sock = -1;
}

TEST_F(Eloop, SocketHandlerChangingItsTableStopsThatTableOnly) {
    ReadyPipe first;
    ReadyPipe second;
    ReadyPipe third;
    eloop_add_read_sock(first.reader(), drop_other, nullptr, nullptr);
    eloop_add_read_sock(second.reader(), note_socket, const_cast<char*>("B"), nullptr);
    eloop_add_read_sock(third.reader(), note_socket, const_cast<char*>("C"), nullptr);
    eloop_register_sock(first.writer(), ELOOP_WRITE, note_socket, const_cast<char*>("W"), nullptr);
    dropped_sock = third.reader();
    // Pass 1: A drops C and ends the read table (B is not run); W still runs. Pass 2: A, B, W.
    stop_after = 5;
    eloop_main();
    EXPECT_EQ(trace, "A W A B W ");
}

int late_sock = -1;
void register_late(void*, void*) {
    note("T");
    eloop_register_sock(late_sock, ELOOP_WRITE, note_socket, const_cast<char*>("W"), nullptr);
}

TEST_F(Eloop, TimeoutChangingATableSkipsSocketDispatch) {
    ReadyPipe ready;
    late_sock = ready.writer();
    eloop_add_read_sock(ready.reader(), note_socket, const_cast<char*>("R"), nullptr);
    eloop_add_timeout(0, 0, register_late, nullptr, nullptr);
    stop_after = 3;
    eloop_main();
    EXPECT_EQ(trace, "T R W ");
}

int hups = 0;
void count_hup(int signal_number, void*) {
    EXPECT_EQ(signal_number, SIGHUP);
    ++hups;
    eloop_drop_read_sock(late_sock);
}

TEST_F(Eloop, SignalsAreCountedAndASignalHandlerChangingATableSkipsSockets) {
    ReadyPipe ready;
    late_sock = ready.reader();
    eloop_add_read_sock(ready.reader(), note_socket, const_cast<char*>("R"), nullptr);
    eloop_add_timeout(0, 0, note_timeout, const_cast<char*>("T"), nullptr);
    ASSERT_EQ(eloop_add_reload_signal(count_hup, nullptr), 0);
    hups = 0;
    raise(SIGHUP);
    raise(SIGHUP);
    raise(SIGHUP);
    stop_after = 1;
    eloop_main();
    EXPECT_EQ(hups, 1); // three catches before the loop woke: one call
    EXPECT_EQ(trace, "T ");
}

TEST_F(Eloop, TimeoutKeys) {
    int a = 0;
    int b = 0;
    eloop_add_timeout(5, 0, note_timeout, &a, &b);
    eloop_add_timeout(6, 0, note_timeout, &b, &b);
    eloop_add_timeout(7, 0, note_timeout, &a, &a);
    eloop_add_timeout(7, 0, add_zero_timeout, &a, &b);
    EXPECT_EQ(eloop_has_timeout(note_timeout, &a, &b), 1);
    EXPECT_EQ(eloop_has_timeout(note_timeout, &b, &a), 0);
    EXPECT_EQ(eloop_has_timeout(note_timeout, ELOOP_ALL_CTX, &b), 0); // no wildcard here
    EXPECT_EQ(eloop_remove_timeouts(note_timeout, ELOOP_ALL_CTX, &b), 2);
    EXPECT_EQ(eloop_has_timeout(note_timeout, &a, &a), 1);
    EXPECT_EQ(eloop_has_timeout(add_zero_timeout, &a, &b), 1);

    fake_now.sec += 3;
    OsTime left;
    EXPECT_EQ(eloop_take_timeout(note_timeout, &a, &a, &left), 1);
    EXPECT_EQ(left.sec, 4);
    EXPECT_EQ(left.usec, 0);
    EXPECT_EQ(eloop_take_timeout(note_timeout, &a, &a, &left), 0);
    EXPECT_EQ(left.sec, 0);
    fake_now.sec += 10;
    EXPECT_EQ(eloop_take_timeout(add_zero_timeout, &a, &b, &left), 1);
    EXPECT_EQ(left.sec, 0); // already due
}

TEST_F(Eloop, ShortenTimeout) {
    int key = 0;
    EXPECT_EQ(eloop_shorten_timeout(2, 0, note_timeout, &key, nullptr), -1);
    eloop_add_timeout(10, 0, note_timeout, &key, nullptr);
    EXPECT_EQ(eloop_shorten_timeout(20, 0, note_timeout, &key, nullptr), 0);
    EXPECT_EQ(eloop_shorten_timeout(2, 0, note_timeout, &key, nullptr), 1);
    OsTime left;
    EXPECT_EQ(eloop_take_timeout(note_timeout, &key, nullptr, &left), 1);
    EXPECT_EQ(left.sec, 2);
    EXPECT_EQ(eloop_has_timeout(note_timeout, &key, nullptr), 0);
}

TEST_F(Eloop, MicrosecondsCarryAndFarTimeoutsWait) {
    eloop_add_timeout(0, 2500000, note_timeout, const_cast<char*>("late"), nullptr);
    eloop_add_timeout(2, 400000, note_timeout, const_cast<char*>("early"), nullptr);
    eloop_add_timeout(0xffffffffu, 0, note_timeout, const_cast<char*>("never"), nullptr);
    fake_now.sec += 3;
    stop_after = 2;
    eloop_main();
    EXPECT_EQ(trace, "early late ");
}

TEST_F(Eloop, RefusesDescriptorsBeyondTheSelectSet) {
    int high = fcntl(0, F_DUPFD, ELOOP_MAX_SOCK);
    if (high < 0) GTEST_SKIP() << "no descriptor above 1023 available";
    EXPECT_EQ(eloop_add_read_sock(high, note_socket, nullptr, nullptr), -1);
    EXPECT_EQ(fcntl(high, F_GETFD), 0) << "the refused descriptor stays open";
    close(high);
    EXPECT_EQ(eloop_register_sock(0, 3, note_socket, nullptr, nullptr), -1);
}

TEST(EloopDeathTest, NegativeDescriptorIsAnAssertion) {
    EXPECT_DEATH(eloop_add_read_sock(-1, note_socket, nullptr, nullptr), "sock >= 0");
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}
void note_fired(void* fired, void*) {
    *static_cast<bool*>(fired) = true;
}

TEST(EloopClock, WallClockStepsMoveNoTimeout) {
    // The wall clock goes through the board's seam, never the machine's clock.
    if (wifi_test::board_root().empty()) GTEST_SKIP() << "no simulated board";
    os_clock_set_source(nullptr);
    eloop_setup();
    timeval start = board::clock_now();
    // Far enough that a slow machine cannot reach it on the monotonic clock during the test.
    bool long_fired = false;
    eloop_add_timeout(600, 0, note_fired, &long_fired, nullptr);

    // A step forward by an hour fires nothing early.
    ASSERT_EQ(board::clock_set(timeval{start.tv_sec + 3600, start.tv_usec}), 0);
    OsTime wall;
    os_wallclock_now(&wall);
    EXPECT_GE(wall.sec, start.tv_sec + 3599);
    eloop_add_timeout(0, 100000, stop_loop, nullptr, nullptr);
    eloop_main();
    EXPECT_FALSE(long_fired);

    // A step back by two hours stalls nothing (a stall would last those hours; the bound
    // leaves a loaded machine its time).
    ASSERT_EQ(board::clock_set(timeval{start.tv_sec - 3600, start.tv_usec}), 0);
    auto begun = std::chrono::steady_clock::now();
    eloop_add_timeout(0, 100000, stop_loop, nullptr, nullptr);
    eloop_main();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(120));
    EXPECT_FALSE(long_fired);
    eloop_teardown();
    board::clock_set(start);
}

void handled_stop(int, void*) {
    eloop_request_stop();
}

// Runs body in a child and returns its exit status and how long it ran.
pid_t start_child(void (*body)()) {
    pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    return child;
}

void unhandled_sigint() {
    eloop_setup();
    eloop_add_stop_signals(handled_stop, nullptr);
    raise(SIGINT);
    // The loop never runs: the alarm must end the process.
    for (int i = 0; i < 100; ++i)
        usleep(100000);
}

void handled_sigint() {
    eloop_setup();
    eloop_add_stop_signals(handled_stop, nullptr);
    raise(SIGINT);
    eloop_add_timeout(
        0, 0, [](void*, void*) {}, nullptr, nullptr);
    eloop_main();
    // Past the two seconds: a cancelled alarm lets the process live on.
    for (int i = 0; i < 30; ++i)
        usleep(100000);
}

TEST(EloopSignals, UnhandledStopEndsTheProcessAfterTwoSecondsAHandledOneDoesNot) {
    auto begun = std::chrono::steady_clock::now();
    pid_t unhandled = start_child(unhandled_sigint);
    pid_t handled = start_child(handled_sigint);
    ASSERT_GT(unhandled, 0);
    ASSERT_GT(handled, 0);
    int status = 0;
    ASSERT_EQ(waitpid(unhandled, &status, 0), unhandled);
    auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The alarm, not the child's own end after ten seconds, ended it: the status says so
    // (a busy machine may take a while to run the child at all, so no upper time is set).
    EXPECT_GE(took, std::chrono::milliseconds(1800));
    ASSERT_EQ(waitpid(handled, &status, 0), handled);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A SIGTERM that comes after a pass has checked for caught stop signals and before its wait
// ends that wait: here the clock read that gives the wait its length sends it. (Caught there
// and only counted, it left select() to wait for the hour, and the stop alarm ended the
// process with status 1.)
bool term_on_clock_read = false;
int clock_sending_term(OsTime* now) {
    if (term_on_clock_read) {
        term_on_clock_read = false;
        raise(SIGTERM);
    }
    return fake_clock(now);
}

void stop_sent_before_the_wait() {
    eloop_setup();
    os_clock_set_source(clock_sending_term);
    eloop_add_stop_signals(handled_stop, nullptr);
    eloop_add_timeout(
        3600, 0, [](void*, void*) {}, nullptr, nullptr);
    eloop_add_timeout(
        0, 0, [](void*, void*) { term_on_clock_read = true; }, nullptr, nullptr);
    eloop_main();
    // Handled: past the two seconds, the cancelled alarm lets the process live on.
    for (int i = 0; i < 30; ++i)
        usleep(100000);
}

TEST(EloopSignals, AStopSignalBetweenTheCheckAndTheWaitEndsTheWait) {
    pid_t child = start_child(stop_sent_before_the_wait);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::atomic<int> hangups{0};

void count_hangup_and_stop(int, void*) {
    hangups++;
    eloop_request_stop();
}

// A signal that reaches another thread while the loop waits in its own thread (a signal sent
// to the process) ends the loop's wait at once, not at its next timeout.
TEST(EloopSignals, ASignalCaughtByAnotherThreadReachesTheLoopAtOnce) {
    hangups = 0;
    eloop_setup();
    ASSERT_EQ(eloop_add_reload_signal(count_hangup_and_stop, nullptr), 0);
    ASSERT_EQ(eloop_add_timeout(
                  3600, 0, [](void*, void*) {}, nullptr, nullptr),
              0);
    std::thread loop(eloop_main);
    // Until the loop runs, the signal is only counted: send again until the handler ran.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (hangups == 0 && std::chrono::steady_clock::now() < deadline) {
        pthread_kill(pthread_self(), SIGHUP);
        usleep(20000);
    }
    bool reached = hangups > 0;
    // Without the hand-over the loop would wait for its hour: end it for the report.
    if (!reached) pthread_kill(loop.native_handle(), SIGHUP);
    loop.join();
    EXPECT_TRUE(reached);
    eloop_teardown();
}

} // namespace

} // namespace eloop_test
