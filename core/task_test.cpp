/*
 * Drives the task kernel from outside any task: a test creates tasks with small bodies, lets them
 * run with run_ready or run_for, then checks what they left behind. Results come back through the
 * globals journal, last_result, shared_lock and connections, or are read from the task's record
 * with task_entry. The globals outlive a test, so each test resets those it relies on before its
 * tasks run. Nothing runs between task_create and the next run call, which lets a test post events
 * or messages to a task that has not started. Literal ids such as 0 and 1 need a task table that
 * is empty when the test begins.
 */
#include "core/task.h"

#include "core/testing/kernel_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using kernel_test::ManualClock;
using kernel_test::run_for;
using kernel_test::run_ready;

namespace {

// What the task bodies of a test record, in order.
std::vector<std::string> journal;
// Holds either the event bits from task_wait or a message payload cut to 32 bits, depending on the
// body that ran.
uint32_t last_result;

// Blocks without limit, so the task keeps its id until the test posts EV_STOP.
void idle_body(intptr_t, intptr_t) {
    task_wait(EV_STOP, 0);
    task_exit();
}

TEST(TaskKernel, TableHoldsFortyEightAndReusesTheLowestFreeId) {
    ManualClock clock;
    for (int i = 0; i < TASK_MAX; ++i)
        ASSERT_EQ(task_create(idle_body, 64, 0, 0, "idle"), i);
    EXPECT_EQ(task_create(idle_body, 64, 0, 0, "one too many"), -1);
    run_ready();
    task_post(5, EV_STOP);
    task_post(9, EV_STOP);
    // The two woken tasks must run to reach task_exit; their ids are not free before that.
    run_ready();
    EXPECT_EQ(task_create(idle_body, 64, 0, 0, "again"), 5);
    EXPECT_EQ(task_create(idle_body, 64, 0, 0, "again"), 9);
    // Both new tasks carry this name; the search returns the lower id.
    EXPECT_EQ(task_find("again"), 5);
    EXPECT_EQ(task_find("nobody"), -1);
}

TEST(TaskKernel, KernelContextIdentity) {
    ManualClock clock;
    EXPECT_EQ(task_current(), -1);
    EXPECT_STREQ(task_name(-1), "_Kernel_");
    EXPECT_EQ(task_wait(EV_STOP, 10), 0u); // outside a task nothing waits
    EXPECT_EQ(msg_receive(0, 10), -1);
}

void wait_body(intptr_t bits, intptr_t timeout) {
    last_result = task_wait(uint32_t(bits), int32_t(timeout));
    journal.push_back("woke at " + std::to_string(ticks_now()));
    task_exit();
}

TEST(TaskKernel, WaitTimesOutAfterItsTicksAndWithoutTimeoutWaitsForever) {
    ManualClock clock(1000);
    journal.clear();
    // With no event bits the wait is a plain delay: started at tick 1000 with a timeout of 100, it
    // ends at 1100 and returns EV_TIMEOUT alone.
    task_create(wait_body, 64, 0, 100, "timeout");
    task_create(wait_body, 64, 0x100, 0, "forever");
    run_for(clock, 500);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], "woke at 1100");
    EXPECT_EQ(last_result, EV_TIMEOUT);
    EXPECT_EQ(task_entry(1)->state, TaskState::Sleeping);
    Tick due;
    EXPECT_FALSE(timers_next_due(&due)); // the endless wait armed no timer
}

void pending_body(intptr_t, intptr_t) {
    // The 0x300 was posted before the task first ran: the wait returns without switching.
    last_result = task_wait(0x100, 50);
    // The wait clears just the bit it returns: 0x300 without 0x100 leaves 0x200. Comparing the
    // whole word also shows that no timeout bit was left pending.
    journal.push_back(task_entry(task_current())->pending == 0x200 ? "0x200 left" : "other");
    task_exit();
}

TEST(TaskKernel, PendingBitsReturnAtOnceAndOthersStayPending) {
    ManualClock clock;
    journal.clear();
    int id = task_create(pending_body, 64, 0, 0, "pending");
    task_post(id, 0x300);
    EXPECT_EQ(run_ready(), 1); // one run: the wait did not switch
    EXPECT_EQ(last_result, 0x100u);
    EXPECT_EQ(journal, std::vector<std::string>{"0x200 left"});
}

void link_waiter(intptr_t, intptr_t) {
    uint32_t events = task_wait(EV_LINK, 0);
    journal.push_back(std::string(task_name(task_current())) + (events & EV_LINK ? " link" : ""));
    task_exit();
}

TEST(TaskKernel, BroadcastReachesOnlyTasksBlockedOnTheBit) {
    ManualClock clock;
    journal.clear();
    int blocked = task_create(link_waiter, 64, 0, 0, "blocked");
    // Brings the first task to its wait before the second exists. The broadcast then finds one
    // task blocked and one that has never run; the latter gets no pending bit and later sleeps on
    // EV_LINK.
    run_ready();
    int busy = task_create(link_waiter, 64, 0, 0, "busy"); // ready, not yet waiting
    task_broadcast(EV_LINK);
    EXPECT_EQ(task_entry(busy)->pending & EV_LINK, 0u);
    run_ready();
    EXPECT_EQ(journal, std::vector<std::string>{"blocked link"});
    EXPECT_EQ(task_entry(blocked)->state, TaskState::Free);
    EXPECT_EQ(task_entry(busy)->state, TaskState::Sleeping);
}

void receive_seven(intptr_t, intptr_t) {
    last_result = uint32_t(msg_receive(7, 0));
    Task* self = task_entry(task_current());
    // Walks the ring from the read position, wrapping at its 16 entries, to list the messages that
    // msg_receive left behind.
    for (int i = 0, at = self->message_read; i < self->message_count; ++i, at = (at + 1) % 16)
        journal.push_back(std::to_string(self->messages[at].key));
    task_exit();
}

TEST(TaskKernel, ReceiveByKeyPutsTheOthersBackInOrderExamined) {
    ManualClock clock;
    journal.clear();
    int id = task_create(receive_seven, 64, 0, 0, "receiver");
    // The ring holds keys 5, 7, 6. The search for 7 moves 5 to the end, then takes 7, which leaves
    // 6, 5.
    msg_send(id, 5, 50);
    msg_send(id, 7, 70);
    msg_send(id, 6, 60);
    run_ready();
    EXPECT_EQ(last_result, 70u);
    EXPECT_EQ(journal, (std::vector<std::string>{"6", "5"}));
}

void count_messages(intptr_t, intptr_t) {
    // Waits for the event without receiving, so every stored message is still in the ring when the
    // count is read.
    task_wait(EV_MESSAGE, 0);
    journal.push_back(std::to_string(task_entry(task_current())->message_count));
    task_exit();
}

TEST(TaskKernel, SeventeenthMessageIsDroppedButStillWakes) {
    ManualClock clock;
    journal.clear();
    int id = task_create(count_messages, 64, 0, 0, "full");
    run_ready();
    for (int i = 0; i < 17; ++i)
        msg_send(id, 9, i);
    EXPECT_EQ(task_entry(id)->state, TaskState::Ready);
    run_ready();
    EXPECT_EQ(journal, std::vector<std::string>{"16"});
}

TEST(TaskKernel, NegativeIdsAreIgnored) {
    ManualClock clock;
    task_post(-1, EV_STOP);
    msg_send(-1, 5, 1);
    task_post_value(-3, 1);
    EXPECT_EQ(task_entry(-1), nullptr);
    // Valid ids run from 0 to 47, so 48 is the first one past the table.
    EXPECT_EQ(task_entry(48), nullptr);
}

// Semaphore: each task takes the lock, holds it across a wait, and gives it back.
Semaphore shared_lock;

void lock_user(intptr_t hold_ticks, intptr_t timeout) {
    const char* name = task_name(task_current());
    // On failure the kernel has already restored the count, so this path must not call
    // sem_release.
    if (!sem_take(&shared_lock, int32_t(timeout))) {
        journal.push_back(std::string(name) + " gave up");
        task_exit();
    }
    journal.push_back(std::string(name) + " holds");
    // A delay while holding the lock. A task that gets the lock needs hold_ticks above 0, because
    // a timeout of 0 with no bits would never end.
    task_wait(0, int32_t(hold_ticks));
    sem_release(&shared_lock);
    task_exit();
}

TEST(TaskKernel, SemaphoreWaitersGetItInTheOrderTheyAsked) {
    ManualClock clock;
    journal.clear();
    shared_lock = Semaphore();
    task_create(lock_user, 64, 20, 0, "first");
    task_create(lock_user, 64, 20, 0, "second");
    task_create(lock_user, 64, 20, 0, "third");
    // Three holds of 20 ticks in a row need about 60, so 200 leaves room for all of them to
    // finish.
    run_for(clock, 200);
    EXPECT_EQ(journal, (std::vector<std::string>{"first holds", "second holds", "third holds"}));
    EXPECT_EQ(shared_lock.count, 0);
    EXPECT_EQ(shared_lock.waiting, 0);
}

TEST(TaskKernel, SemaphoreWaiterThatTimesOutLeavesTheQueue) {
    ManualClock clock;
    journal.clear();
    shared_lock = Semaphore();
    task_create(lock_user, 64, 100, 0, "holder");
    // Queued ahead of "patient", it gives up after 10 ticks while the holder keeps the lock for
    // 100. The release must then reach "patient"; the count goes from 3 to 2, 1 and 0. Its hold
    // time of 0 is never used.
    task_create(lock_user, 64, 0, 10, "impatient");
    task_create(lock_user, 64, 1, 0, "patient");
    run_for(clock, 300);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"holder holds", "impatient gave up", "patient holds"}));
    EXPECT_EQ(shared_lock.count, 0);
}

void flood_then_lock(intptr_t, intptr_t) {
    // The hand-over arrives while the message ring is full: it must not be lost.
    int got = sem_take(&shared_lock, 0);
    journal.push_back(got ? "got it" : "lost");
    journal.push_back(std::to_string(task_entry(task_current())->message_count));
    sem_release(&shared_lock);
    task_exit();
}

TEST(TaskKernel, SemaphoreHandOverSurvivesAFullMessageRing) {
    ManualClock clock;
    journal.clear();
    shared_lock = Semaphore();
    task_create(lock_user, 64, 10, 0, "holder");
    int waiter = task_create(flood_then_lock, 64, 0, 0, "waiter");
    // Lets the holder take the lock and the waiter block on it, so that the 16 messages fill the
    // ring before the release.
    run_ready();
    for (int i = 0; i < 16; ++i)
        msg_send(waiter, 9, i);
    run_for(clock, 100);
    // A count of 16 shows that the hand-over took no ring slot and that waiting for it consumed no
    // message.
    EXPECT_EQ(journal, (std::vector<std::string>{"holder holds", "got it", "16"}));
    EXPECT_EQ(shared_lock.count, 0);
}

TEST(TaskKernel, SemaphoreOutsideATaskRestoresTheCount) {
    ManualClock clock;
    Semaphore lock;
    // Stands for a lock someone else holds: sem_take raises the count to 2, fails outside a task
    // and must bring it back to 1.
    lock.count = 1;
    EXPECT_EQ(sem_take(&lock, 10), 0);
    EXPECT_EQ(lock.count, 1);
}

void value_body(intptr_t, intptr_t) {
    task_wait(EV_MESSAGE, 0);
    journal.push_back(std::to_string(task_entry(task_current())->value));
    task_exit();
}

TEST(TaskKernel, PostedValueWakesAMessageWaiter) {
    ManualClock clock;
    journal.clear();
    int id = task_create(value_body, 64, 0, 0, "value");
    run_ready();
    task_post_value(id, 42);
    run_ready();
    EXPECT_EQ(journal, std::vector<std::string>{"42"});
}

void queue_body(intptr_t, intptr_t) {
    task_wait(EV_QUEUE, 0);
    DataBlock block;
    // Sixteen records can arrive before the task runs once, so a single wake-up has to drain the
    // whole queue.
    while (task_queue_get(&block))
        journal.push_back(std::to_string(block.length));
    task_exit();
}

TEST(TaskKernel, PacketQueueRefusesEmptyRecordsAndAFullQueue) {
    ManualClock clock;
    journal.clear();
    int id = task_create(queue_body, 64, 0, 0, "queue");
    DataBlock empty;
    EXPECT_EQ(task_queue_put(id, &empty), 0);
    DataBlock block;
    for (int i = 1; i <= 16; ++i) {
        // The queue copies the record, so one block serves for all puts. Distinct lengths make the
        // order visible, and their sum 1 + 2 + ... + 16 = 136 is the total checked below.
        block.length = i;
        EXPECT_EQ(task_queue_put(id, &block), 1);
    }
    EXPECT_EQ(task_queue_put(id, &block), 0);
    EXPECT_EQ(task_entry(id)->packets.total, 136);
    run_ready();
    EXPECT_EQ(journal.size(), 16u);
    EXPECT_EQ(journal.front(), "1");
    EXPECT_EQ(journal.back(), "16");
}

void routed_body(intptr_t ptype, intptr_t key) {
    // The call takes no id and sets the keys of the running task, so the tasks must have run
    // before a lookup can find them.
    task_set_psocket(uint32_t(ptype), uint16_t(key));
    task_wait(EV_STOP, 0);
    task_exit();
}

TEST(TaskKernel, PacketRoutingFindsTheLowestMatchingTask) {
    ManualClock clock;
    task_create(routed_body, 64, 0x4000, 5207, "bootp");
    task_create(routed_body, 64, 0x100000, 5207, "dhcp");
    task_create(routed_body, 64, 0x100000, 5207, "dhcp2");
    run_ready();
    EXPECT_EQ(task_find_psocket(0x100000, 5207), 1);
    // One shared bit is enough for a match: with both bits given, task 0 qualifies through 0x4000
    // and comes before task 1.
    EXPECT_EQ(task_find_psocket(0x4000 | 0x100000, 5207), 0);
    EXPECT_EQ(task_find_psocket(0x100000, 53), -1);
    EXPECT_EQ(task_waits_for(1, EV_STOP), 1);
    EXPECT_EQ(task_waits_for(1, EV_LINK), 0);
}

int32_t connections;

void service_body(intptr_t, intptr_t) { task_exit(); }

TEST(TaskKernel, ExitGivesBackTheServiceSlot) {
    ManualClock clock;
    connections = 1;
    int id = task_create(service_body, 64, 0, 0, "served");
    // The kernel keeps this pointer until the task exits, so the counter must outlive the task;
    // here it drops from 1 to 0.
    task_set_service(id, &connections);
    run_ready();
    EXPECT_EQ(connections, 0);
}

void yielder(intptr_t, intptr_t) {
    for (int i = 0; i < 3; ++i) {
        journal.push_back(task_name(task_current()));
        // Puts the task behind the other ready one, so the names alternate instead of coming in
        // runs of three.
        task_yield();
    }
    task_exit();
}

TEST(TaskKernel, YieldRotatesTheReadyRing) {
    ManualClock clock;
    journal.clear();
    task_create(yielder, 64, 0, 0, "a");
    task_create(yielder, 64, 0, 0, "b");
    run_ready();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "a", "b", "a", "b"}));
}

TEST(TaskKernel, StatisticsListTheUsedTasks) {
    ManualClock clock;
    task_create(idle_body, 512, 0, 0, "buttond");
    run_ready();
    char page[2048];
    int length = task_stats_page(page, sizeof page, STATS_HTML);
    std::string text(page, size_t(length));
    EXPECT_NE(text.find("<TR><TH WIDTH=50><TH WIDTH=100>"), std::string::npos);
    EXPECT_NE(text.find("<TR><TD>0<TD>buttond<TD>sleeping<TD>00400000<TD>"), std::string::npos);
    char small[64];
    task_stats_page(small, sizeof small, STATS_HTML); // bounded: no overrun
    EXPECT_EQ(strlen(small), sizeof small - 1);
    length = task_stats_page(page, sizeof page, 0);
    // The comparison runs to the terminator, so in plain text nothing follows the title, not even
    // a row for the task created above.
    EXPECT_STREQ(page + 64, "Task Statistic\n\n");
}

void deep_body(intptr_t, intptr_t) {
    // 1024 units are 16 KiB before the 64-bit scaling, so this array fits only on a host where the
    // factor makes the stack larger than 64 KiB. volatile keeps the writes, which touch every page
    // of the array.
    volatile char deep[64 * 1024];
    for (size_t i = 0; i < sizeof deep; i += 64)
        deep[i] = 1;
    task_exit();
}

// The "used/n" stack column of a task's statistics row.
std::string stack_column(int id) {
    char page[4096];
    std::string text(page, size_t(task_stats_page(page, sizeof page, STATS_HTML)));
    size_t row = text.find("<TR><TD>" + std::to_string(id) + "<TD>");
    size_t column = row;
    // The fifth <TD> from the row's start opens the stack column, after id, name, state and the
    // hexadecimal field. A missing row skips the loop and gives an empty string.
    for (int i = 0; i < 5 && column != std::string::npos; ++i)
        column = text.find("<TD>", column + 1);
    if (column == std::string::npos) return "";
    return text.substr(column + 4, text.find("<TD>", column + 1) - column - 4);
}

TEST(TaskKernel, AStackHandedOnCountsOnlyItsNewTasksWords) {
    ManualClock clock;
    int deep = task_create(deep_body, 1024, 0, 0, "deep");
    run_ready();
    int idle = task_create(idle_body, 1024, 0, 0, "idle");
    ASSERT_EQ(idle, deep);
    run_ready();
    std::string column = stack_column(idle);
    size_t slash = column.find('/');
    ASSERT_NE(slash, std::string::npos) << column;
    // The deep task reached across 64 KiB, or 16384 words. Had its traces stayed in the reused
    // stack, the count would be far above 4096.
    EXPECT_LT(std::stoul(column.substr(0, slash)), 4096u) << column;
    EXPECT_EQ(std::stoul(column.substr(slash + 1)), task_stack_bytes(1024) / 4);
}

} // namespace
