/*
 * Keeps the listeners in a circular list and hands each job state change to all of them, by way of
 * a ring and a task of their own.
 */
#include "printer/job/job_events.h"

#include <cstddef>

namespace {
// An empty list is a head linked to itself; reaching the head again ends a walk.
Node listeners(&listeners, &listeners);
}

void job_listener_add(JobListener* listener) {
    list_append(&listeners, &listener->link);
}

void job_listener_notify(JobListener* listener, const JobEvent& event) {
    // Queued before the wake-up, so the task finds the event when it runs.
    listener->ring.put(event);
    task_wake_or_create(&listener->task_id, listener->body, listener->stack_units, 0,
                        listener->task_name);
}

void job_listeners_clear_for_test() {
    while (!listeners.empty())
        listeners.next->unlink();
}

bool job_listener_take(JobListener* listener, JobEvent* event) {
    return listener->ring.take(event);
}

void job_state_broadcast(int32_t new_state, int32_t old_state, int32_t job_id) {
    if (new_state == old_state) return;
    for (Node* node = listeners.next; node != &listeners;) {
        // Read first, so the walk survives a listener that is unlinked during the call.
        Node* next = node->next;
        job_listener_notify(reinterpret_cast<JobListener*>(reinterpret_cast<char*>(node) -
                                                           offsetof(JobListener, link)),
                            {job_id, new_state});
        node = next;
    }
}
