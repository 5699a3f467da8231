/*
 * Checks the timer list's order, re-arming and wrap handling, plus the tick comparisons. Callbacks
 * append their timer's letter to one shared string, so each timer test clears it before arming.
 */
#include "core/timer.h"

#include "core/testing/kernel_test_support.h"

#include <gtest/gtest.h>
#include <string>

using kernel_test::ManualClock;

namespace {

std::string order;

void note(intptr_t user, intptr_t, Timer*) { order += char(user); }

void rearm(intptr_t user, intptr_t, Timer* timer) {
    order += char(user);
    // Re-arming stops once three letters are noted, which bounds the chain.
    if (order.size() < 3)
        timer_arm(timer, 10);
}

TEST(Timers, EqualDueTicksRunInArmingOrderAndLaterOnesWait) {
    ManualClock clock(100);
    Timer a, b, c, later;
    for (auto [timer, name] : {std::pair{&a, 'a'}, {&b, 'b'}, {&c, 'c'}, {&later, 'L'}}) {
        timer->callback = note;
        timer->user = name;
    }
    order.clear();
    timer_arm(&later, 6);
    timer_arm(&b, 5);
    timer_arm(&a, 5);
    timer_arm(&c, 5);
    // Due ticks were fixed from the clock at 100, so b, a and c are due at 105 and the run needs
    // only its argument.
    timers_run(104);
    EXPECT_EQ(order, "");
    EXPECT_TRUE(b.armed());
    timers_run(105);
    EXPECT_EQ(order, "bac");
    EXPECT_FALSE(b.armed());
    timers_run(200);
    EXPECT_EQ(order, "bacL");
}

TEST(Timers, CallbackMayRearmItsOwnTimer) {
    ManualClock clock(100);
    Timer timer;
    timer.callback = rearm;
    timer.user = 'r';
    order.clear();
    timer_arm(&timer, 10);
    for (Tick now = 100; now <= 200; ++now) {
        // timer_arm reads the clock while timers_run takes an argument, so both must advance
        // together.
        clock.set(now);
        timers_run(now);
    }
    EXPECT_EQ(order, "rrr");
    // Runs fall at 110, 120 and 130; the third does not re-arm, leaving due at 130.
    EXPECT_EQ(timer.due, 130);
}

TEST(Timers, SurviveTheTickWrap) {
    ManualClock clock(INT32_MAX - 5);
    Timer timer;
    timer.callback = note;
    timer.user = 'w';
    order.clear();
    timer_arm(&timer, 10); // due after the wrap, at a negative tick
    EXPECT_LT(timer.due, 0);
    timers_run(INT32_MAX);
    EXPECT_EQ(order, "");
    // This is exactly the due tick, INT32_MIN + 4.
    timers_run(tick_add(INT32_MAX, 5));
    EXPECT_EQ(order, "w");
}

TEST(Ticks, ComparisonsHoldAcrossTheWrapAndTheClockIsNeverZero) {
    EXPECT_TRUE(tick_before(INT32_MAX, tick_add(INT32_MAX, 1)));
    EXPECT_TRUE(tick_reached(tick_add(INT32_MAX, 1), INT32_MAX));
    EXPECT_FALSE(tick_reached(-5, 3));
    ManualClock clock(0);
    EXPECT_EQ(ticks_now(), 1);
}

} // namespace
