// Job events: other parts of the system learn of job state changes through listeners. Each
// listener owns a ring of eight events and a task made when the first event arrives; the
// IPP notifier is the listener of this system.
#pragma once

#include "core/node.h"
#include "core/task.h"
#include "printer/port/event_ring.h"

#include <cstdint>

struct JobEvent {
    int32_t job_id;
    int32_t state; // the new state
    bool operator==(const JobEvent&) const = default;
};

struct JobListener {
    Node link; // in the listener list; unlinked when the listener goes
    TaskBody body;
    const char* task_name;
    int stack_units;
    int task_id = -1;
    EventRing<JobEvent> ring;

    JobListener(TaskBody task_body, const char* name, int stack)
        : body(task_body), task_name(name), stack_units(stack) {}
};

// Appends the listener to the list (it stays there for its life).
void job_listener_add(JobListener* listener);

// Queues the event (a full ring drops it), creates the listener's task when it has none
// (arguments 0, 0) and wakes it with the value 0.
void job_listener_notify(JobListener* listener, const JobEvent& event);

// The oldest queued event, for the listener's task; false when none waits.
bool job_listener_take(JobListener* listener, JobEvent* event);

// Queues {job id, new state} to every listener in list order; nothing when the states are
// equal.
void job_state_broadcast(int32_t new_state, int32_t old_state, int32_t job_id);

// Empties the listener list (tests only: listeners otherwise stay for the process's life).
void job_listeners_clear_for_test();
