/*
 * Turns printer status changes and job state changes into mails for the IPP subscriptions. Both
 * kinds of event wait in rings until the task drains them and offers each one to the
 * subscriptions. A match function stores what matched in the subscription itself, and the mail
 * texts are built from those stored fields, so matching has to come before sending. A subscription
 * marked as ended is removed in the same pass, after its last mail.
 */
#include "services/ipp/ipp_notifier.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/task.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_printer.h"
#include "services/ipp/ipp_response.h"
#include "services/ipp/ipp_subscriptions.h"
#include "services/smtp/notify_mail.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int NOTIFIER_STACK = 2048;

// Printer events reach the notifier only while somebody has subscribed: without a
// subscription no task is started for them.
class IppSubscriber final : public PrtNotSubscription {
public:
    IppSubscriber() : PrtNotSubscription(ipp_notifier_task, "ippn", NOTIFIER_STACK) {}
    void notify(const StatusEvent& event) override {
        // An event that finds the list empty is dropped here; it is not kept for somebody who
        // subscribes later.
        if (ipp_subscription_list()->empty()) return;
        PrtNotSubscription::notify(event);
    }
};

IppSubscriber subscriber;
JobListener listener(ipp_notifier_task, "ippn", NOTIFIER_STACK);

// True (and marked) when the subscription has ended: cancelled, its job finished, or its
// lease run out.
bool ended(IppSubscription* subscription) {
    if (subscription->ended) return true;
    // Only printer subscriptions have a lease, and an expiration of 0 or below never runs out. The
    // limit itself counts as run out: with expiration 100 the subscription ends at up time 100.
    if (subscription->printer_subscription && subscription->expiration > 0 &&
        ipp_up_time() >= subscription->expiration)
        subscription->ended = true;
    return subscription->ended;
}

IppPrinter& printer_of(const IppSubscription& subscription) {
    int index = subscription.printer_index;
    // An index outside the table falls back to printer 0, so the reference is valid whatever the
    // subscription holds.
    return ipp_printers[index >= 0 && index < IPP_PRINTERS ? index : 0];
}

bool printer_event(int event) {
    // Relies on the printer events having keyword indexes in one unbroken run, both ends included.
    return event >= kw::PRINTER_EVENTS && event <= kw::PRINTER_EVENTS_END;
}

// Offers the event to every subscription registered now; each sees it once, also when a
// mail waits and others are removed meanwhile.
template <typename Match> void offer(Match match) {
    // The ids are copied, not the pointers. Each id is looked up before matching and again after
    // the mail, because a pointer held across the sending could belong to a subscription that has
    // since been removed.
    int32_t ids[IPP_SUBSCRIPTIONS_MAX];
    int count = ipp_subscription_ids(ids, IPP_SUBSCRIPTIONS_MAX);
    for (int n = 0; n < count; ++n) {
        IppSubscription* subscription = ipp_subscription_find(ids[n]);
        if (!subscription) continue;
        // The match is called before the scheme is tested because it also marks subscriptions as
        // ended; the other way round, one with another scheme would not be marked and would stay
        // registered.
        if (match(subscription) && subscription->scheme == kw::MAILTO) {
            ipp_mailto_send(*subscription);
            subscription = ipp_subscription_find(ids[n]);
        }
        // Removal waits until the mail is done, since the mail is made from the subscription's own
        // fields.
        if (subscription && subscription->ended) ipp_subscription_remove(subscription);
    }
}

const char* state_word(int32_t state) {
    switch (state) {
    case PRINTER_IDLE:
        return "ok";
    case PRINTER_PROCESSING:
        return "processing";
    default:
        return "stopped";
    }
}

const char* printer_phrase(int32_t state, int reason) {
    if (state == PRINTER_IDLE) return "is accepting jobs";
    if (state == PRINTER_PROCESSING) return "is processing";
    switch (reason) {
    case kw::MEDIA_EMPTY_ERROR:
        return "has stopped with paper empty";
    case kw::TONER_EMPTY_ERROR:
        return "has stopped with toner empty";
    case kw::COVER_OPEN_ERROR:
        return "has stopped with cover open";
    case kw::PAUSED_ERROR:
        return "has stopped because offline";
    default:
        return "has stopped";
    }
}

const char* job_word(int32_t state) {
    // Goes by the order of the state numbers: whatever lies above JOB_PROCESSING, a stopped or
    // canceled job included, reads as "completed".
    if (state <= JOB_PENDING) return "created";
    if (state <= JOB_PROCESSING) return "processing";
    return "completed";
}

// Control bytes would end a header line early and start one of the sender's choosing.
std::string header_safe(const char* text, size_t length) {
    std::string safe(text, length);
    // Each control byte becomes one blank, so the length stays and CR LF turns into two blanks.
    // The unsigned compare keeps bytes from 0x80 up, which as signed values would lie below the
    // blank.
    for (char& c : safe)
        if (uint8_t(c) < ' ' || uint8_t(c) == 0x7F) c = ' ';
    return safe;
}

// Three items joined by one blank; left empty when they do not fit.
void join(char* buffer, size_t size, const char* first, const std::string& second,
          const char* third) {
    int length = snprintf(buffer, size, "%s %s %s", first, second.c_str(), third);
    // The returned length is that of the whole text without its NUL. With a size of 512, 511
    // characters fit, while 512 would lose the last one.
    if (length < 0 || size_t(length) >= size) buffer[0] = '\0';
}

} // namespace

void ipp_notifier_register() {
    // Both are registered together, so the listener's link answers for the pair. A repeated call
    // leaves waiting events and task ids alone.
    if (listener.link.linked()) return;
    subscriber.task_id = listener.task_id = -1;
    subscriber.ring = {};
    listener.ring = {};
    subscription_register(&subscriber);
    job_listener_add(&listener);
}

bool ipp_printer_match(IppSubscription* subscription) {
    if (ended(subscription)) return false;
    IppPrinter& printer = printer_of(*subscription);
    for (int n = 0; n < SUBSCRIPTION_EVENTS && subscription->events[n] != kw::END; ++n) {
        int event = subscription->events[n];
        // The events are tried in their stored order and the first hit is remembered. The test for
        // a stopped printer needs a current printer.state, which ipp_offer_printer_event sets
        // beforehand.
        if (event == kw::PRINTER_STATE_CHANGED ||
            (event == kw::PRINTER_STOPPED && printer.state == PRINTER_STOPPED)) {
            subscription->matched_event = int16_t(event);
            subscription->printer_state = printer.state;
            ipp_printer_refresh(&printer);
            subscription->printer_reason = int16_t(printer.reason);
            return true;
        }
    }
    return false;
}

bool ipp_job_match(IppSubscription* subscription, const JobEvent& event) {
    if (ended(subscription)) return false;
    // A job subscription hears only its own job; a printer subscription passes this test for every
    // job.
    if (!subscription->printer_subscription && subscription->job_id != event.job_id) return false;
    bool matched = false;
    for (int n = 0; n < SUBSCRIPTION_EVENTS && subscription->events[n] != kw::END && !matched;
         ++n) {
        int wanted = subscription->events[n];
        // The comparisons rest on the order of the states: up to JOB_PROCESSING a job counts as
        // created, from JOB_CANCELED on as completed.
        matched = wanted == kw::JOB_STATE_CHANGED ||
                  (wanted == kw::JOB_CREATED && event.state <= JOB_PROCESSING) ||
                  (wanted == kw::JOB_COMPLETED && event.state >= JOB_CANCELED) ||
                  (wanted == kw::JOB_STOPPED && event.state == JOB_STOPPED);
        if (matched) subscription->matched_event = int16_t(wanted);
    }
    if (matched) {
        subscription->job_state = event.state;
        subscription->matched_job_id = event.job_id;
    }
    // A job subscription lives as long as its job.
    if (!subscription->printer_subscription && event.state > JOB_STOPPED)
        subscription->ended = true;
    // A match is reported even when the subscription has just been marked as ended, so the job's
    // last event is still mailed before the removal. A last event that does not match ends it too.
    return matched;
}

void ipp_offer_printer_event(const StatusEvent& event) {
    // Every printer on the event's port takes its new state before a subscription is asked, since
    // matching compares against that state.
    for (IppPrinter& printer : ipp_printers)
        if (ipp_printer_port(printer) == event.port_index)
            ipp_printer_state_from_word(&printer, event.status_word);
    offer([](IppSubscription* subscription) { return ipp_printer_match(subscription); });
}

void ipp_offer_job_event(const JobEvent& event) {
    offer([&event](IppSubscription* subscription) { return ipp_job_match(subscription, event); });
}

void ipp_mail_texts(const IppSubscription& subscription, char* subject, char* body, size_t size) {
    std::string model = port_model(ipp_printer_port(printer_of(subscription)));
    model = header_safe(model.c_str(), model.size());
    if (printer_event(subscription.matched_event)) {
        join(subject, size, "printer:", model, state_word(subscription.printer_state));
        join(body, size, "printer", model,
             printer_phrase(subscription.printer_state, subscription.printer_reason));
        return;
    }
    // The job's record may be gone by now. The name is then empty and the text keeps both blanks
    // around it, as in "print job:  completed".
    const PrintJob* job = job_find(subscription.matched_job_id);
    std::string name = job ? header_safe(job->name, strlen(job->name)) : std::string();
    join(subject, size, "print job:", name, job_word(subscription.job_state));
    join(body, size, "job", name, job_word(subscription.job_state));
}

void ipp_mailto_send(const IppSubscription& subscription) {
    char subject[NOTIFY_TEXT_SIZE];
    char body[NOTIFY_TEXT_SIZE];
    ipp_mail_texts(subscription, subject, body, sizeof subject);
    std::string model = port_model(ipp_printer_port(printer_of(subscription)));
    model = header_safe(model.c_str(), model.size());
    // The user data is a counted run of bytes, so its length is passed instead of looking for a
    // NUL.
    std::string reply_to = header_safe(reinterpret_cast<const char*>(subscription.user_data),
                                       size_t(subscription.user_data_length));
    // The recipient was checked when the subscription was made.
    notify_mail_send({subscription.recipient, reply_to.c_str(), model.c_str(), subject, body});
}

void ipp_notifier_task(intptr_t, intptr_t) {
    while (task_poll_events(EV_MESSAGE)) {
        // Both rings are drained on each message event, whichever of them raised it, printer
        // events first.
        StatusEvent status;
        while (subscription_event_take(&subscriber, &status))
            ipp_offer_printer_event(status);
        JobEvent job;
        while (job_listener_take(&listener, &job))
            ipp_offer_job_event(job);
    }
    subscriber.task_id = -1;
    listener.task_id = -1;
    task_exit();
}
