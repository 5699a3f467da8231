/*
 * Checks that the bound follows the highest descriptor over both sets together, and that a
 * negative descriptor is reported and changes nothing.
 */
#include "core/fd_sets.h"

#include <gtest/gtest.h>

namespace {

TEST(FdSets, BoundFollowsTheHighestDescriptorLeft) {
    FdSets sets;
    set_readfds(&sets, 3);
    set_readfds(&sets, 7);
    set_readfds(&sets, 9);
    EXPECT_EQ(sets.bound, 10);
    clr_readfds(&sets, 9);
    EXPECT_EQ(sets.bound, 8);

    set_writefds(&sets, 7);
    clr_readfds(&sets, 7); // still in the write set
    EXPECT_EQ(sets.bound, 8);
    clr_writefds(&sets, 7);
    EXPECT_EQ(sets.bound, 4);
    clr_readfds(&sets, 3); // the last one: the bound stays
    EXPECT_EQ(sets.bound, 4);
}

TEST(FdSets, NegativeDescriptorIsAnIllegalCall) {
    FdSets sets;
    set_readfds(&sets, 5);
    testing::internal::CaptureStderr();
    clr_readfds(&sets, -1);
    // The name in brackets comes from task_name(task_current()); the test body runs outside any
    // task, which prints as _Kernel_.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "clr_readfds(-1) illegal call?! (_Kernel_)\n");
    EXPECT_TRUE(sets.in_read(5));
    EXPECT_EQ(sets.bound, 6);
}

} // namespace
