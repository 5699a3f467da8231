#include "core/timer.h"

#include <cstddef>

namespace {

// The head is constant-initialised, so timers may be armed from any static initialiser.
constinit Node timer_head(&timer_head, &timer_head);

Node& timer_list() { return timer_head; }

Timer* timer_of(Node* node) {
    return reinterpret_cast<Timer*>(reinterpret_cast<char*>(node) - offsetof(Timer, link));
}

struct TimerListAtExit {
    ~TimerListAtExit() { timer_list_dtor(); }
} timer_list_at_exit;

} // namespace

void timer_arm(Timer* timer, int32_t interval) {
    timer->interval = interval;
    timer->due = tick_add(ticks_now(), interval);
    timer->link.unlink();
    Node* head = &timer_list();
    Node* position = head->next;
    while (position != head && !tick_before(timer->due, timer_of(position)->due))
        position = position->next;
    list_insert_before(position, &timer->link);
}

void timer_disarm(Timer* timer) { timer->link.unlink(); }

void timers_run_list(Node* head, Tick now) {
    Node* current = head->next;
    while (current != head && tick_reached(now, timer_of(current)->due)) {
        Node* follower = current->next;
        current->unlink();
        Timer* timer = timer_of(current);
        if (timer->callback)
            timer->callback(timer->user, timer->argument, timer);
        // The callback may have re-armed or disarmed other timers: go on from the list,
        // which stays sorted, unless the follower is still in it.
        current = follower->linked() || follower == head ? follower : head->next;
    }
}

Tick timers_run(Tick now) {
    timers_run_list(&timer_list(), now);
    return now;
}

bool timers_next_due(Tick* due) {
    Node* head = &timer_list();
    if (head->next == head)
        return false;
    *due = timer_of(head->next)->due;
    return true;
}

void timer_list_dtor() {
    list_clear(&timer_list());
    timer_list().make_head();
}
