// The cooperative task kernel.
//
// Tasks run one at a time on the main thread, each on its own stack, until they wait,
// yield or exit; nothing else switches them out, so data shared between tasks needs no
// lock between two such points. The main loop runs one ready task per pass through
// scheduler_step. Tasks wait for event bits with a timeout in ticks, exchange messages
// and hold semaphores across waits.
#pragma once

#include "core/data_block.h"
#include "core/events.h"
#include "core/node.h"
#include "core/task_stack.h"
#include "core/timer.h"

#include <cstddef>
#include <cstdint>

constexpr int TASK_MAX = 48;
constexpr int TASK_MESSAGES = 16;
constexpr int KERNEL_TASK_ID = -1;

// A task body; it never returns but ends with task_exit.
using TaskBody = void (*)(intptr_t argument1, intptr_t argument2);

enum class TaskState : uint8_t { Free = 0, Sleeping = 1, Ready = 2, Running = 3 };

struct TaskMessage {
    intptr_t key;
    intptr_t payload;
};

struct Task {
    Node link; // lets another module keep the task in a list; unlinked when it ends
    TaskState state = TaskState::Free;
    const char* name = nullptr; // a constant text, not copied
    uint32_t pending = 0;
    uint32_t wait_mask = 0; // 0 while the task is not blocked
    uint32_t PType = 0;     // raw-packet routing keys
    uint16_t PSocket = 0;
    PacketRing packets;
    TaskMessage messages[TASK_MESSAGES];
    int message_write = 0;
    int message_read = 0;
    int message_count = 0;
    bool semaphore_granted = false; // a semaphore hand-over waits to be taken
    void* frame_tx = nullptr;       // raw-frame transmit record of the frame layer
    intptr_t value = 0;             // set by task_post_value
    int id = 0;
    int32_t* service_connections = nullptr; // active-connection count of the starting service
    Timer timer;
    int32_t tmax = 0; // longest single run, in ticks

    TaskBody body = nullptr;
    intptr_t argument1 = 0;
    intptr_t argument2 = 0;
    TaskStack stack;
    uint32_t stack_units = 0;
    void* saved_sp = nullptr;
    void* sanitizer_fake_stack = nullptr;
};

// Creation and identity.
// Creates a task that first runs when the scheduler reaches it. The stack size is given in
// 16-byte units (scaled by one platform factor on 64-bit hosts). Returns the id, or -1 when
// no record is free or an allocation fails.
int task_create(TaskBody body, int stack_units, intptr_t argument1, intptr_t argument2,
                const char* name);
[[noreturn]] void task_exit();
int task_current(); // -1 outside a task
const char* task_name(int id); // "_Kernel_" for -1
int task_find(const char* name);
Task* task_entry(int id); // nullptr for ids outside 0-47
int task_waits_for(int id, uint32_t bits);
void task_table_reset();

// Events.
// Waits until any of bits (plus EV_TIMEOUT with a timeout) is pending, clears and
// returns those. A timeout of 0 waits without limit. Returns 0 outside a task.
uint32_t task_wait(uint32_t bits, int32_t timeout);
uint32_t task_poll_events(uint32_t bits);
void task_post(int id, uint32_t bits);
// Posts to the tasks that are blocked waiting for one of the bits at this moment only.
void task_broadcast(uint32_t bits);
void task_post_value(int id, intptr_t value);
void task_yield();

// Raw packets.
void task_set_psocket(uint32_t ptype, uint16_t psocket);
int task_find_psocket(uint32_t bits, uint16_t key);
// Queues a copy of the record; returns 1, or 0 when the queue is full or the record empty
// (the record then stays the caller's to release).
int task_queue_put(int id, const DataBlock* record);
int task_queue_get(DataBlock* record);

// Messages. Key 2 is the semaphore hand-over and never travels through the ring.
void msg_send(int id, intptr_t key, intptr_t payload);
// The payload of the first message with this key (any key for 0); -1 on timeout, cancel or
// outside a task.
intptr_t msg_receive(intptr_t key, int32_t timeout);

// Semaphore: a counting lock with hand-over and a FIFO of at most eight waiters.
constexpr int SEMAPHORE_WAITERS = 8;
struct Semaphore {
    int32_t count = 0; // tasks that hold or wait for it
    int32_t waiters[SEMAPHORE_WAITERS + 1] = {};
    int write = 0;
    int read = 0;
    int waiting = 0;
};
// The caller has incremented the count and found it above 1. Returns 1 once the caller
// holds the semaphore, 0 on timeout, cancel, a full FIFO or outside a task (the count is
// then restored).
int sem_acquire(Semaphore* semaphore, int32_t timeout);
// Increments the count and waits when needed: 1 when held, 0 when not.
inline int sem_take(Semaphore* semaphore, int32_t timeout) {
    return ++semaphore->count == 1 ? 1 : sem_acquire(semaphore, timeout);
}
void sem_release(Semaphore* semaphore);

// Scheduling: the main loop runs one ready task per pass.
void scheduler_step();
bool scheduler_idle(); // no task is ready

// Connection manager: the service whose connection count task_exit decrements.
void task_set_service(int id, int32_t* service_connections);

// The frame layer creates and frees each task's transmit record.
struct TaskFrameHooks {
    void* (*create)(int id) = nullptr; // nullptr result fails the creation
    void (*destroy)(void* frame_tx) = nullptr;
};
void task_set_frame_hooks(const TaskFrameHooks& hooks);

// Statistics: writes the "Task Statistic" section (HTML for type 2, else plain text),
// bounded by size; returns its length.
constexpr int STATS_HTML = 2;
int task_stats_page(char* buffer, size_t size, int type);

// Stack size in bytes for a number of 16-byte units on this host.
size_t task_stack_bytes(int stack_units);
