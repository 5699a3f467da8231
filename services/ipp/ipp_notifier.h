// The notifier of the IPP server, task "ippn": it hears printer status changes (as a
// status subscriber of the port status poll) and job state changes (as a job-event
// listener), offers each event to every registered subscription and sends a mail for each
// match. The task exists only while events wait.
#pragma once

#include "printer/job/job_events.h"
#include "printer/port/status_poll.h"

#include <cstddef>
#include <cstdint>

struct IppSubscription;

constexpr int NOTIFY_TEXT_SIZE = 512;

// Registers the printer-event subscriber and the job-event listener, with empty rings and
// no task; nothing while they are registered.
void ipp_notifier_register();

// Body of "ippn": takes the queued events while its message event is pending, then marks
// the subscriber and the listener as without task and ends.
void ipp_notifier_task(intptr_t, intptr_t);

// Offers one event to a subscription: true when it matches (the match is remembered in
// the subscription). A subscription whose lease has run out, or whose job has finished,
// is marked ended.
bool ipp_printer_match(IppSubscription* subscription);
bool ipp_job_match(IppSubscription* subscription, const JobEvent& event);

// Offers an event to every registered subscription, mails each match and removes the
// subscriptions that ended.
void ipp_offer_printer_event(const StatusEvent& event);
void ipp_offer_job_event(const JobEvent& event);

// The subject and body of the mail for a subscription's last match; texts bound for the
// mail's header lines hold no control bytes.
void ipp_mail_texts(const IppSubscription& subscription, char* subject, char* body, size_t size);

// Sends the mail of the last match to the subscription's recipient.
void ipp_mailto_send(const IppSubscription& subscription);
