// The simulated wall clock: a set keeps the difference to the machine's clock, which every
// read then adds, and the machine's clock is never touched.
#include "board/clock.h"

#include "board/board_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BoardClock, SimulatedSetMovesOnlyTheDaemonsView) {
    // A board root makes the clock the simulated one; without it this test would set the
    // machine's clock, so it refuses to run.
    setenv("PRINTSRV_ROOT", "/nonexistent-board-root", 0);
    if (board::root().empty()) GTEST_SKIP() << "no board root: the real clock is not tested";

    for (time_t target : {time_t(1704067200), time_t(4102444800), time_t(86400)}) {
        SCOPED_TRACE(target);
        timeval value{target, 250000};
        ASSERT_EQ(board::clock_set(value), 0);
        timeval machine{};
        gettimeofday(&machine, nullptr);
        EXPECT_GT(machine.tv_sec, time_t(1700000000)) << "the machine's clock moved";
        timeval seen = board::clock_now();
        EXPECT_LE(seen.tv_sec - target, 1);
        EXPECT_GE(seen.tv_sec, target);
        EXPECT_LT(seen.tv_usec, 1000000);
        EXPECT_GE(seen.tv_usec, 0);
        EXPECT_LE(board::clock_time() - target, 1);
    }
}

} // namespace
