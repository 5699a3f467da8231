// A small event ring with a task made on demand: the job-event listeners and the printer
// status subscribers queue their events here, and their task is created with the first
// event and only woken after that.
#pragma once

#include "core/task.h"

#include <cstdint>

// At most QUEUED events wait in SLOTS slots; an event that finds the ring full is dropped.
template <typename Event, int SLOTS = 9, int QUEUED = 8> struct EventRing {
    Event slots[SLOTS] = {};
    int write = 0;
    int read = 0;
    int count = 0;

    bool put(const Event& event) {
        if (count >= QUEUED) return false;
        slots[write] = event;
        write = (write + 1) % SLOTS;
        ++count;
        return true;
    }

    bool take(Event* event) {
        if (count == 0) return false;
        *event = slots[read];
        read = (read + 1) % SLOTS;
        --count;
        return true;
    }
};

// Creates the task when *task_id is -1 (a failed creation leaves it -1 for the next try),
// then wakes it with the value 0 (EV_MESSAGE).
inline void task_wake_or_create(int* task_id, TaskBody body, int stack_units, intptr_t argument,
                                const char* name) {
    if (*task_id < 0) *task_id = task_create(body, stack_units, argument, 0, name);
    if (*task_id >= 0) task_post_value(*task_id, 0);
}
