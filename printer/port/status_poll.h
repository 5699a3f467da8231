// The port status poll and the status subscribers: once per main-loop pass every printer
// port is serviced, the tasks waiting for data from their printer are woken, and a change of
// a port's status word starts the status-change mail (when the masks ask for it) and reaches
// every subscriber (the SNMP trap sender and the IPP notifier).
#pragma once

#include "core/task.h"
#include "printer/port/event_ring.h"

#include <cstddef>
#include <cstdint>
#include <new>

// A change of a port's status: the port index, the new status word, and EV_SOCKET_READABLE
// when back-channel data waits on the port.
struct StatusEvent {
    int32_t port_index;
    uint32_t status_word;
    uint32_t event_bits;
};

// A subscriber to printer status changes. Its task is created with the first event (body,
// stack size, the subscription as first argument) and only woken after that; it takes the
// queued events with subscription_event_take. Subscriptions live as long as the process:
// deleting one is refused.
class PrtNotSubscription {
public:
    PrtNotSubscription(TaskBody body, const char* name, int stack_units)
        : task_body(body), task_name(name), stack_size(stack_units) {}
    virtual ~PrtNotSubscription() {}
    PrtNotSubscription(const PrtNotSubscription&) = delete;
    PrtNotSubscription& operator=(const PrtNotSubscription&) = delete;

    // Queues the event (a full ring of 8 drops it) and creates or wakes the task. A
    // subscriber may override it, for example to drop events while it has nobody to tell.
    virtual void notify(const StatusEvent& event);

    // Refuses: prints "PrtNotSubscription try to delete:%p?!" and leaves the object as it is.
    void operator delete(PrtNotSubscription* subscription, std::destroying_delete_t);

    TaskBody task_body;
    const char* task_name;
    int stack_size;
    int task_id = -1;
    EventRing<StatusEvent> ring;
};

// Appends a subscription to the subscriber list, for the life of the process.
void subscription_register(PrtNotSubscription* subscription);

// The oldest queued event of the subscription; false when none waits.
bool subscription_event_take(PrtNotSubscription* subscription, StatusEvent* event);

// notify on every registered subscription, in the order they registered.
void subscribers_notify(const StatusEvent& event);

// Called by the main loop on every pass (never inside a task): services the ports, wakes
// the owners of ports with data waiting, and handles each change of a status word.
void port_status_poll();

// Grows by 1 with every status change, skipping 0; served by the SNMP agent.
extern uint32_t status_change_counter;

// The texts of the set flags, lowest bit first, joined by ","; a text that does not fit is
// skipped. Always terminated when capacity > 0. Returns flags.
uint32_t port_status_flags_text(uint32_t flags, char* buffer, size_t capacity);

// One line per port, "Printer Port[ n]: <flags text or No error>\n", from the last polled
// status words, bounded by capacity; nothing when quiet. Returns the length written.
int port_status_list_text(char* buffer, size_t capacity, int quiet);

// The status-word bits for a printer's numeric status code and subcode.
uint32_t status_code_bits(int code, int subcode);

// Empties the subscriber list (tests only: subscriptions are otherwise never removed).
void subscriptions_clear_for_test();
