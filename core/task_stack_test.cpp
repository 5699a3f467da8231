/*
 * Takes stacks, writes to them as a task would, gives them back and checks what the next taker
 * sees. The pool of kept stacks outlives each test, so the tests compare its size with an earlier
 * reading or with bounds. A stack counts as fit to hand out when expect_pristine accepts it.
 */
#include "core/task_stack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

const size_t PAGE = size_t(sysconf(_SC_PAGESIZE));

// Every word between the guards holds the pattern, and the guards are in place.
void expect_pristine(const TaskStack& stack) {
    size_t n = stack.bytes / 4;
    EXPECT_EQ(stack.words[0], STACK_GUARD);
    EXPECT_EQ(stack.words[n - 2], 0u);
    EXPECT_EQ(stack.words[n - 1], STACK_GUARD);
    size_t other = 0;
    for (size_t i = 1; i < n - 2; ++i)
        other += stack.words[i] != STACK_FILL;
    EXPECT_EQ(other, 0u);
    // The count stops at the zero in words[n - 2], so an unused stack still counts three words:
    // that one and the two guards.
    EXPECT_EQ(task_stack_words_used(stack), 3u);
}

TEST(TaskStack, AReusedStackCountsOnlyWhatItsNewTaskUses) {
    const size_t bytes = 16 * PAGE;
    TaskStack stack;
    ASSERT_TRUE(task_stack_take(bytes, &stack));
    expect_pristine(stack);
    uint32_t* words = stack.words;
    size_t n = bytes / 4;

    // A task that went deep: a word in the third page, and scattered words above it,
    // also in pages it only partly wrote.
    words[2 * PAGE / 4 + 5] = 1;
    words[7 * PAGE / 4] = 0;
    words[n - 20] = 42;
    // With 4096-byte pages n is 16384 and the lowest written word is 2053, so 14332 words count as
    // used, untouched ones above it included.
    EXPECT_EQ(task_stack_words_used(stack), n - (2 * PAGE / 4 + 5) + 1); // from words[1] up
    int kept = task_stacks_kept();
    task_stack_give(&stack);
    EXPECT_EQ(stack.words, nullptr);
    EXPECT_EQ(task_stacks_kept(), kept + 1);

    TaskStack again;
    ASSERT_TRUE(task_stack_take(bytes, &again));
    EXPECT_EQ(again.words, words); // the same stack, not a new mapping
    expect_pristine(again);
    again.words[n - 100] = 7;
    EXPECT_EQ(task_stack_words_used(again), 101u);
    task_stack_give(&again);
}

TEST(TaskStack, OnlyAStackOfTheSameSizeIsReused) {
    TaskStack small;
    ASSERT_TRUE(task_stack_take(4 * PAGE, &small));
    uint32_t* small_words = small.words;
    task_stack_give(&small);
    TaskStack big;
    ASSERT_TRUE(task_stack_take(8 * PAGE, &big));
    EXPECT_NE(big.words, small_words);
    expect_pristine(big);
    TaskStack same;
    ASSERT_TRUE(task_stack_take(4 * PAGE, &same));
    EXPECT_EQ(same.words, small_words);
    task_stack_give(&big);
    task_stack_give(&same);
}

TEST(TaskStack, TheKeptStacksAreBounded) {
    const size_t bytes = 3 * PAGE;
    std::vector<TaskStack> stacks(40);
    // All 40 are held at once, so each is a separate stack and giving them back exceeds the limit
    // of 16.
    for (TaskStack& stack : stacks)
        ASSERT_TRUE(task_stack_take(bytes, &stack));
    for (TaskStack& stack : stacks)
        task_stack_give(&stack);
    EXPECT_LE(task_stacks_kept(), 16);
    EXPECT_GE(task_stacks_kept(), 1);
}

TEST(TaskStackDeathTest, ThePageBelowTheStackFaults) {
    TaskStack stack;
    ASSERT_TRUE(task_stack_take(4 * PAGE, &stack));
    // volatile keeps the store from being optimised away. It faults in the death test's child
    // process, so the parent can still give the stack back.
    volatile uint32_t* below = stack.words - 1;
    EXPECT_DEATH(*below = 0, "");
    task_stack_give(&stack);
}

} // namespace
