// Task stacks: each one a mapping with an inaccessible guard page below the stack, guard
// words at both ends, and a fill pattern in every word no task has written since the stack
// was handed out, so the task statistics can count the words a task used.
//
// Stacks of ended tasks are kept and handed to the next task of the same size, with the
// pattern restored, instead of mapping and unmapping one per task. Untouched words read
// the pattern from one shared fill file, so a stack costs memory only for the pages its
// tasks have written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t STACK_GUARD = 0xDEADBABE;
constexpr uint32_t STACK_FILL = 0xDEADBEEF;

struct TaskStack {
    uint32_t* words = nullptr; // words[0] and words[n - 1] are guards, words[n - 2] is 0
    size_t bytes = 0;          // n * 4
};

// The machine's page size: a stack is whole pages, with a guard page below it.
size_t page_size();

// A stack of bytes (a multiple of the page size): every word between the guards holds the
// fill pattern. A kept stack of that size when there is one, else a new mapping. False
// when no memory can be had.
bool task_stack_take(size_t bytes, TaskStack* stack);

// Takes back the stack of an ended task (and empties *stack): kept for a later task of the
// same size, or unmapped when enough are kept.
void task_stack_give(TaskStack* stack);

// Words ever used: n minus the words from words[1] upward that still hold the pattern.
size_t task_stack_words_used(const TaskStack& stack);

// How many ended tasks' stacks are kept at the moment (for tests).
int task_stacks_kept();
