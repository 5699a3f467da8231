/*
 * Runs cooperative tasks, each on its own stack, from a fixed table. scheduler_step takes the
 * oldest entry of the ready ring and switches to it; the task keeps the processor until task_wait,
 * task_yield or task_exit switches back. Posting an event sets pending bits and puts a sleeping
 * task that waits for them back in the ring. Messages and semaphores are built on the same wait,
 * through EV_MESSAGE. The table, the ring and current are plain globals without locks, so these
 * calls belong on the one thread that runs the scheduler.
 */
#include "core/task.h"

#include "core/html_text.h"
#include "core/text_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TASK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TASK_ASAN 1
#endif

#if TASK_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" void task_switch(void** save_slot, void* load_sp);
extern "C" void task_boot();
extern "C" [[noreturn]] void task_run_body();

namespace {

// A reserved message key: msg_send turns it into the semaphore_granted flag and does not queue it,
// so ordinary messages need another key.
constexpr intptr_t SEMAPHORE_KEY = 2;

// Stack sizes are given in 16-byte units sized for a 32-bit device; 64-bit code (and the
// C library under it) needs several times the room. Untouched stack pages cost nothing.
#if TASK_ASAN
constexpr size_t STACK_FACTOR = 16;
#else
constexpr size_t STACK_FACTOR = sizeof(void*) == 8 ? 8 : 1;
#endif
// Small requests are raised to this. On a 64-bit build with factor 8, 256 units make 32768 bytes
// and become 65536.
constexpr size_t STACK_MINIMUM = sizeof(void*) == 8 ? 64 * 1024 : 2048;

constexpr int READY_SLOTS = 51;
constexpr int READY_LIMIT = 50;

// First in, first out, with count telling full from empty. pop does not check for an empty ring,
// so its caller tests count first.
struct ReadyRing {
    Task* slots[READY_SLOTS] = {};
    int write = 0;
    int read = 0;
    int count = 0;

    bool push(Task* task) {
        if (count >= READY_LIMIT)
            return false;
        slots[write] = task;
        write = (write + 1) % READY_SLOTS;
        ++count;
        return true;
    }
    Task* pop() {
        Task* task = slots[read];
        read = (read + 1) % READY_SLOTS;
        --count;
        return task;
    }
};

Task tasks[TASK_MAX];
// Null while the scheduler itself runs. Calls that act on the calling task use this to tell
// whether there is one.
Task* current = nullptr;
// Where scheduler_step stopped. It is saved on each switch into a task and loaded again to get
// back.
void* kernel_sp = nullptr;
int highest_used = 1; // highest used index + 1
// Bits that some task may be waiting for. It can hold stale bits, but must not lack one that a
// sleeping task waits for, or task_broadcast would pass that task by.
uint32_t wait_union = 0;
ReadyRing ready;
TaskFrameHooks frame_hooks;

// The stack of a task that ended, given back by the scheduler once it runs on its own stack.
TaskStack stack_to_free;

#if TASK_ASAN
// Learnt from the sanitizer on each entry to a task and handed back to it when the task leaves for
// the scheduler's stack.
const void* kernel_stack_bottom = nullptr;
size_t kernel_stack_size = 0;
#endif

// Gives a stack back for the next task; the sanitizer forgets the redzones of the frames
// that were on it first.
void stack_give(TaskStack* stack) {
#if TASK_ASAN
    if (stack->words)
        ASAN_UNPOISON_MEMORY_REGION(stack->words, stack->bytes);
#endif
    task_stack_give(stack);
}

// The task must not be in the ring already. The posting functions ensure this by calling it for
// sleeping tasks alone, and the state change here stops a second post from adding it again.
void make_ready(Task* task) {
    task->state = TaskState::Ready;
    ready.push(task);
}

// The timer carries the task id as user and the event bits as argument; record_reset sets them to
// the record's own id and EV_TIMEOUT.
void timer_post(intptr_t user, intptr_t argument, Timer*) {
    task_post(int(user), uint32_t(argument));
}

// Takes a stack with guards and the fill pattern and puts at its top the frame that
// task_switch pops to enter task_boot.
bool stack_create(Task* task, int units) {
    if (!task_stack_take(task_stack_bytes(units), &task->stack))
        return false;
#if TASK_ASAN
    // A new mapping may lie where an unmapped stack was: forget its old redzones.
    ASAN_UNPOISON_MEMORY_REGION(task->stack.words, task->stack.bytes);
#endif
    uint32_t* words = task->stack.words;
    size_t n = task->stack.bytes / 4;
    // Leaves two words free and rounds down to 16 bytes. A stack ending at 0x20000 gives top
    // 0x1FFF0 and a frame at 0x1FFB0; once its eight 64-bit entries are popped, the stack pointer
    // is back at the aligned top.
    uintptr_t top = reinterpret_cast<uintptr_t>(words + n - 2) & ~uintptr_t(15);
    auto* frame = reinterpret_cast<uint64_t*>(top) - 8;
    frame[0] = 0x037F'0000'1F80ull; // MXCSR default, x87 control word default
    for (int i = 1; i <= 6; ++i)
        frame[i] = 0;               // r15, r14, r13, r12, rbx, rbp
    // The last entry popped is the return address, so the first switch to this task returns into
    // task_boot.
    frame[7] = reinterpret_cast<uint64_t>(&task_boot);
    task->stack_units = uint32_t(units);
    task->saved_sp = frame;
    return true;
}

// Brings a record to its free state. It forgets the stack without giving it back, so a caller that
// still owns one must hand it over first.
void record_reset(Task* task, int id) {
    // Both links leave their lists before the fields change, so that no list or timer still
    // reaches a record about to be reused.
    task->link.unlink();
    task->timer.link.unlink();
    task->state = TaskState::Free;
    task->name = nullptr;
    task->pending = task->wait_mask = 0;
    task->PType = 0;
    task->PSocket = 0;
    task->packets.reset();
    task->message_write = task->message_read = task->message_count = 0;
    task->semaphore_granted = false;
    task->frame_tx = nullptr;
    task->value = 0;
    task->id = id;
    task->service_connections = nullptr;
    task->timer.interval = 0;
    task->timer.argument = EV_TIMEOUT;
    task->timer.user = id;
    task->timer.callback = timer_post;
    task->tmax = 0;
    task->body = nullptr;
    task->argument1 = task->argument2 = 0;
    task->stack = TaskStack{};
    task->stack_units = 0;
    task->saved_sp = nullptr;
    task->sanitizer_fake_stack = nullptr;
}

// Leaves the task and returns when scheduler_step picks it again. The caller sets the state
// beforehand, and also puts the task in the ring or arranges for an event to do so; otherwise it
// is not resumed.
void switch_to_kernel(Task* task) {
#if TASK_ASAN
    __sanitizer_start_switch_fiber(&task->sanitizer_fake_stack, kernel_stack_bottom,
                                   kernel_stack_size);
#endif
    task_switch(&task->saved_sp, kernel_sp);
#if TASK_ASAN
    __sanitizer_finish_switch_fiber(task->sanitizer_fake_stack, &kernel_stack_bottom,
                                    &kernel_stack_size);
#endif
}

bool message_take(Task* task, TaskMessage* message) {
    if (task->message_count == 0)
        return false;
    *message = task->messages[task->message_read];
    task->message_read = (task->message_read + 1) % TASK_MESSAGES;
    --task->message_count;
    return true;
}

// Does not check for room: msg_send tests the count first, and msg_receive has just taken an entry
// out.
void message_put(Task* task, const TaskMessage& message) {
    task->messages[task->message_write] = message;
    task->message_write = (task->message_write + 1) % TASK_MESSAGES;
    ++task->message_count;
}

// Ticks left until a deadline: 0 means "wait without limit" when there is no timeout, so
// an expired deadline is reported as -1.
int32_t ticks_left(int32_t timeout, Tick deadline) {
    if (timeout == 0)
        return 0;
    // Subtracting as unsigned and reading the result as signed keeps this right when the counter
    // wraps: deadline 5 and now 0xFFFFFFFE leave 7 ticks.
    int32_t left = int32_t(uint32_t(deadline) - uint32_t(ticks_now()));
    return left > 0 ? left : -1;
}

const char* state_text(TaskState state) {
    switch (state) {
    case TaskState::Running:
        return "running";
    case TaskState::Sleeping:
        return "sleeping";
    case TaskState::Ready:
        return "ready";
    case TaskState::Free:
        break;
    }
    return "free";
}

// Fills in ids and timer callbacks during static initialisation. The object is defined after
// tasks, so the records are already constructed when it runs.
struct TaskTableInit {
    TaskTableInit() {
        for (int id = 0; id < TASK_MAX; ++id)
            record_reset(&tasks[id], id);
    }
} task_table_init;

} // namespace

// Runs the body on the task's own stack. A body that returns ends its task just as a direct
// task_exit does, since there is no caller to go back to.
extern "C" void task_run_body() {
#if TASK_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &kernel_stack_bottom, &kernel_stack_size);
#endif
    current->body(current->argument1, current->argument2);
    task_exit();
}

// Rounds up to whole pages. With factor 8 and 4096-byte pages, 1000 units are 128000 bytes and
// become 131072. A count of zero or less is taken as one unit.
size_t task_stack_bytes(int stack_units) {
    size_t bytes = size_t(stack_units > 0 ? stack_units : 1) * 16 * STACK_FACTOR;
    bytes = std::max(bytes, STACK_MINIMUM);
    size_t page = page_size();
    return (bytes + page - 1) / page * page;
}

// Takes the lowest free id and queues the task without switching, so the body starts when the
// scheduler reaches it. Gives -1 when the table is full, or when the stack or the frame hook
// fails.
int task_create(TaskBody body, int stack_units, intptr_t argument1, intptr_t argument2,
                const char* name) {
    Task* task = nullptr;
    for (int id = 0; id < TASK_MAX && !task; ++id)
        if (tasks[id].state == TaskState::Free)
            task = &tasks[id];
    if (!task)
        return -1;
    int id = int(task - tasks);
    // Clears what the last owner left, and also events posted to the id while it was free, which
    // task_post still records.
    record_reset(task, id);
    if (!stack_create(task, stack_units))
        return -1;
    if (frame_hooks.create) {
        task->frame_tx = frame_hooks.create(id);
        // A hook that gives null undoes the creation: the stack goes back before the reset forgets
        // it.
        if (!task->frame_tx) {
            stack_give(&task->stack);
            record_reset(task, id);
            return -1;
        }
    }
    task->body = body;
    task->argument1 = argument1;
    task->argument2 = argument2;
    // The pointer is kept, not the text, so the name has to outlive the task.
    task->name = name;
    highest_used = std::max(highest_used, id + 1);
    make_ready(task);
    return id;
}

// Must be called from a task. It releases what the task holds and leaves for good.
void task_exit() {
    Task* task = current;
    task->link.unlink();
    if (task->service_connections) {
        --*task->service_connections;
        task->service_connections = nullptr;
    }
    task->timer.link.unlink();
    if (frame_hooks.destroy && task->frame_tx)
        frame_hooks.destroy(task->frame_tx);
    task->frame_tx = nullptr;
    task->state = TaskState::Free;
    // Packets not yet fetched go back to the frame buffers; dropping them with the record would
    // lose those buffers.
    while (task->packets.count > 0)
        frame_buffer_return(task->packets.pop());
    task->message_count = task->message_read = task->message_write = 0;
    task->semaphore_granted = false;
    // This code is still running on that stack, so it is parked here and scheduler_step gives it
    // back after the switch.
    stack_to_free = task->stack;
    task->stack = TaskStack{};
#if TASK_ASAN
    // The null first argument tells the sanitizer that this stack will not be resumed, so it can
    // drop the fake frames kept for it.
    __sanitizer_start_switch_fiber(nullptr, kernel_stack_bottom, kernel_stack_size);
#endif
    void* discarded;
    task_switch(&discarded, kernel_sp);
    __builtin_unreachable();
}

int task_current() { return current ? current->id : KERNEL_TASK_ID; }

const char* task_name(int id) {
    if (id == KERNEL_TASK_ID)
        return "_Kernel_";
    Task* task = task_entry(id);
    return task && task->name ? task->name : "";
}

int task_find(const char* name) {
    for (int id = 0; id < TASK_MAX; ++id)
        if (tasks[id].state != TaskState::Free && tasks[id].name && strcmp(tasks[id].name, name) == 0)
            return id;
    return -1;
}

Task* task_entry(int id) { return id >= 0 && id < TASK_MAX ? &tasks[id] : nullptr; }

// wait_mask is cleared when the task resumes, not when it is woken, so a task that is ready but
// has not run yet still counts as waiting.
int task_waits_for(int id, uint32_t bits) {
    Task* task = task_entry(id);
    return task && task->state != TaskState::Free && (task->wait_mask & bits) ? 1 : 0;
}

void task_table_reset() {
    for (int id = 0; id < TASK_MAX; ++id) {
        // When a task makes this call, its own stack is left alone because the call is running on
        // it.
        if (&tasks[id] != current)
            stack_give(&tasks[id].stack);
        record_reset(&tasks[id], id);
    }
    stack_give(&stack_to_free);
    ready = ReadyRing();
    current = nullptr;
    highest_used = 1;
    wait_union = 0;
}

// Gives the awaited bits that have arrived and clears just those; others stay pending for a later
// wait. A timeout of 0 waits without limit, and outside a task the result is 0.
uint32_t task_wait(uint32_t bits, int32_t timeout) {
    Task* task = current;
    if (!task)
        return 0;
    uint32_t mask = bits | (timeout != 0 ? EV_TIMEOUT : 0);
    // Events posted before the wait are not lost: they are returned at once, with no switch to the
    // scheduler.
    if (uint32_t result = task->pending & mask) {
        task->pending &= ~result;
        return result;
    }
    // A value left from an earlier message must not be read as the new one; task_post_value sets
    // it again before it wakes the task.
    if (mask & EV_MESSAGE)
        task->value = 0;
    // The mask has to be in place before the switch, because posters compare their bits with it to
    // decide whether to wake the task.
    task->wait_mask = mask;
    wait_union |= mask;
    if (timeout != 0)
        timer_arm(&task->timer, timeout);
    task->state = TaskState::Sleeping;
    switch_to_kernel(task);
    // Another event may have come first. A timer left armed would post EV_TIMEOUT into some later
    // wait.
    if (timeout != 0)
        task->timer.link.unlink();
    uint32_t result = task->pending & mask;
    task->pending &= ~result;
    task->wait_mask = 0;
    return result;
}

uint32_t task_poll_events(uint32_t bits) {
    if (!current)
        return 0;
    uint32_t result = current->pending & bits;
    current->pending &= ~result;
    return result;
}

// The bits are recorded whatever the task is doing, but it is queued just when it sleeps and waits
// for one of them. An id outside the table is ignored.
void task_post(int id, uint32_t bits) {
    Task* task = task_entry(id);
    if (!task)
        return;
    task->pending |= bits;
    if ((bits & task->wait_mask) && task->state == TaskState::Sleeping)
        make_ready(task);
}

// Unlike task_post, this leaves no bits with tasks that are not waiting for them, so a later wait
// does not see an old broadcast.
void task_broadcast(uint32_t bits) {
    if (!(bits & wait_union))
        return;
    for (int id = 0; id < highest_used; ++id) {
        Task* task = &tasks[id];
        if (task->state == TaskState::Free || !(task->wait_mask & bits))
            continue;
        task->pending |= bits;
        if (task->state == TaskState::Sleeping)
            make_ready(task);
    }
    // The sleepers that waited for these bits are now ready, and the next task_wait adds its own
    // bits again.
    wait_union &= ~bits;
}

// There is one value per task, so a second post before the task runs replaces the first.
void task_post_value(int id, intptr_t value) {
    Task* task = task_entry(id);
    if (!task)
        return;
    task->value = value;
    task_post(id, EV_MESSAGE);
}

void task_yield() {
    Task* task = current;
    if (!task)
        return;
    // The task joins the end of the ring, so those already ready run before it continues.
    make_ready(task);
    switch_to_kernel(task);
}

void task_set_psocket(uint32_t ptype, uint16_t psocket) {
    if (!current)
        return;
    current->PType = ptype;
    current->PSocket = psocket;
}

int task_find_psocket(uint32_t bits, uint16_t key) {
    for (int id = 0; id < TASK_MAX; ++id)
        if (tasks[id].state != TaskState::Free && (tasks[id].PType & bits) &&
            tasks[id].PSocket == key)
            return id;
    return -1;
}

// Gives 0 and queues nothing for an unknown id, a full queue or an empty record; otherwise
// announces the packet with EV_QUEUE.
int task_queue_put(int id, const DataBlock* record) {
    Task* task = task_entry(id);
    if (!task || task->packets.full() || record->length == 0)
        return 0;
    task->packets.push(*record);
    task_post(id, EV_QUEUE);
    return 1;
}

int task_queue_get(DataBlock* record) {
    if (!current || current->packets.count == 0)
        return 0;
    *record = *current->packets.pop();
    return 1;
}

void msg_send(int id, intptr_t key, intptr_t payload) {
    Task* task = task_entry(id);
    if (!task)
        return;
    if (key == SEMAPHORE_KEY) {
        // The hand-over must never be lost: it is a flag of its own, not a ring entry.
        task->semaphore_granted = true;
        task_post(id, EV_MESSAGE);
        return;
    }
    task->pending |= EV_MESSAGE;
    // With a full ring the message is dropped, though the event is still set and the task still
    // woken.
    if (task->message_count < TASK_MESSAGES)
        message_put(task, {key, payload});
    if ((task->wait_mask & EV_MESSAGE) && task->state == TaskState::Sleeping)
        make_ready(task);
}

// Gives the payload of the first queued message with this key, where key 0 takes any message, or
// -1 on timeout, on cancel or outside a task.
intptr_t msg_receive(intptr_t key, int32_t timeout) {
    Task* task = current;
    if (!task)
        return -1;
    // Fixed once, so wake-ups for messages with other keys do not lengthen the total wait.
    Tick deadline = tick_add(ticks_now(), timeout);
    for (;;) {
        if (key == SEMAPHORE_KEY && task->semaphore_granted) {
            task->semaphore_granted = false;
            return 0;
        }
        int examined = task->message_count;
        // Takes each message once and puts the ones that do not match at the back. A full pass
        // keeps the order, but an early match turns the ring: with A, B, C queued and B wanted, C,
        // A remain.
        for (int i = 0; i < examined; ++i) {
            TaskMessage message;
            message_take(task, &message);
            if (key == 0 || message.key == key)
                return message.payload;
            message_put(task, message);
        }
        int32_t left = ticks_left(timeout, deadline);
        if (left < 0)
            return -1;
        // EV_MESSAGE may announce another key or a message already taken, so the loop looks
        // through the ring again before it trusts the event.
        if (!(task_wait(EV_MESSAGE | EV_CANCEL, left) & EV_MESSAGE))
            return -1;
    }
}

// Queues the caller and sleeps until sem_release hands the semaphore over, giving 1, or until
// timeout or cancel, giving 0. Both failing exits take the caller off count, which sem_release
// uses to decide on a hand-over.
int sem_acquire(Semaphore* semaphore, int32_t timeout) {
    Task* task = current;
    if (!task || semaphore->waiting >= SEMAPHORE_WAITERS) {
        --semaphore->count;
        return 0;
    }
    semaphore->waiters[semaphore->write] = task->id;
    semaphore->write = (semaphore->write + 1) % (SEMAPHORE_WAITERS + 1);
    ++semaphore->waiting;

    Tick deadline = tick_add(ticks_now(), timeout);
    bool other_message = false;
    int result = 0;
    for (;;) {
        // sem_release has already taken this task out of the waiters, so success needs no clean-up
        // of the queue.
        if (task->semaphore_granted) {
            task->semaphore_granted = false;
            result = 1;
            break;
        }
        int32_t left = ticks_left(timeout, deadline);
        if (left < 0)
            break;
        uint32_t events = task_wait(EV_MESSAGE | EV_CANCEL, left);
        // A grant wins over a timeout or cancel seen in the same wake. Reporting failure here
        // would leave the semaphore handed to a task that does not know it holds it.
        if (task->semaphore_granted)
            continue;
        if (!(events & EV_MESSAGE))
            break;
        // task_wait has consumed EV_MESSAGE. Setting it again inside the loop would make the next
        // wait return at once, so it is restored after the loop.
        other_message = true;
    }
    if (result == 0) {
        // Leave the queue: walk it once, keeping every other waiter in order.
        for (int n = semaphore->waiting; n > 0; --n) {
            int32_t id = semaphore->waiters[semaphore->read];
            semaphore->read = (semaphore->read + 1) % (SEMAPHORE_WAITERS + 1);
            --semaphore->waiting;
            if (id == task->id) {
                --semaphore->count;
                continue;
            }
            semaphore->waiters[semaphore->write] = id;
            semaphore->write = (semaphore->write + 1) % (SEMAPHORE_WAITERS + 1);
            ++semaphore->waiting;
        }
    }
    // A message that arrived while waiting stays announced for the task's own receive.
    if (other_message)
        task->pending |= EV_MESSAGE;
    return result;
}

// Passes the semaphore straight to the longest waiter and does not switch, so the releasing task
// goes on until it next waits or yields.
void sem_release(Semaphore* semaphore) {
    --semaphore->count;
    if (semaphore->count <= 0 || semaphore->waiting == 0)
        return;
    int32_t id = semaphore->waiters[semaphore->read];
    semaphore->read = (semaphore->read + 1) % (SEMAPHORE_WAITERS + 1);
    --semaphore->waiting;
    msg_send(id, SEMAPHORE_KEY, 0);
}

// Runs one ready task until it gives up the processor, or returns at once when none is ready.
void scheduler_step() {
    if (ready.count == 0)
        return;
    Task* task = ready.pop();
    Tick started = ticks_now();
    current = task;
    task->state = TaskState::Running;
#if TASK_ASAN
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, task->stack.words, task->stack.bytes);
#endif
    // Saves the scheduler's place in kernel_sp. Execution continues below when the task waits,
    // yields or exits.
    task_switch(&kernel_sp, task->saved_sp);
#if TASK_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
    current = nullptr;
    // A parked stack means the task has just exited. Its record no longer has a stack, so the
    // bounds check applies to the other case alone.
    if (stack_to_free.words) {
        stack_give(&stack_to_free);
    } else {
        auto sp = reinterpret_cast<uintptr_t>(task->saved_sp);
        auto low = reinterpret_cast<uintptr_t>(task->stack.words);
        auto high = low + task->stack.bytes;
        // Tests the depth at the moment of the switch. With a stack from 0x10000 to 0x20000 and a
        // saved pointer of 0xFFF0, it reports a need of 16391 words against 16384.
        if (sp <= low || sp >= high)
            printf("ERROR: stack overflow in task %s (need %lu, have %lu words)\n", task->name,
                   static_cast<unsigned long>((high + 12 - sp) / 4),
                   static_cast<unsigned long>(task->stack.bytes / 4));
    }
    int32_t ran = int32_t(uint32_t(ticks_now()) - uint32_t(started));
    // The longest single run in ticks, shown in the tmax column of the statistics page.
    task->tmax = std::max(task->tmax, ran);
}

bool scheduler_idle() { return ready.count == 0; }

// task_exit lowers this counter through the pointer, so the counter has to outlive the task.
void task_set_service(int id, int32_t* service_connections) {
    if (Task* task = task_entry(id))
        task->service_connections = service_connections;
}

void task_set_frame_hooks(const TaskFrameHooks& hooks) { frame_hooks = hooks; }

// Gives the number of characters written. Types other than STATS_HTML get the heading without the
// table.
int task_stats_page(char* buffer, size_t size, int type) {
    TextWriter out(buffer, size);
    if (type != STATS_HTML) {
        out.format("%s", "---------------------------------------------------------------\n");
        out.append("Task Statistic\n\n");
        return int(out.length());
    }
    out.format("<HR><H3>Task Statistic</H3>\n%s",
               "<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    static const int widths[] = {50, 100, 100, 100, 100, 200, 50, 0};
    char row[160];
    html_th_row(row, sizeof row, widths);
    out.append(row);
    out.append("<TR ALIGN=LEFT><TH>Id<TH>Name<TH>State<TH>Wait4<TH>Stack(words)"
               "<TH>PType/PSocket<TH>tmax\n");
    for (int id = 0; id < TASK_MAX; ++id) {
        const Task* task = &tasks[id];
        if (task->state == TaskState::Free)
            continue;
        // The stack column shows words used against the total, in 4-byte words.
        out.format("<TR><TD>%d<TD>%s<TD>%s<TD>%08x<TD>%d/%d<TD>%08x/%08x<TD>%d\n", id, task->name,
                   state_text(task->state), task->wait_mask, int(task_stack_words_used(task->stack)),
                   int(task->stack.bytes / 4), task->PType, unsigned(task->PSocket), task->tmax);
    }
    out.append("</tbody></TABLE>\n");
    return int(out.length());
}
